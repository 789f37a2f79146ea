#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

// Every run gets its own data folder: HOME and the XDG folders point into a fresh
// temporary folder before Qt computes its standard paths.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir root(QDir::tempPath() + "/velmora-shell-XXXXXX");
    if (!root.isValid()) return 1;
    for (const char* sub : {"home", "data", "config"}) QDir(root.path()).mkpath(sub);
    setenv("HOME", qPrintable(root.path() + "/home"), 1);
    setenv("XDG_DATA_HOME", qPrintable(root.path() + "/data"), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(root.path() + "/config"), 1);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Velmora");
    return RUN_ALL_TESTS();
}
