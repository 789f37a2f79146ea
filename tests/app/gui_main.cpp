#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "modal_support.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests must work without a display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // Keep the OpenGL driver loaded until exit, so that the leak checker can name
    // (and lsan.supp can silence) what the driver keeps.
    for (const char* lib : {"libGLX_mesa.so.0", "swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setApplicationVersion("0.2a");
    ModalWatchdog watchdog;
    return RUN_ALL_TESTS();
}
