/*
 * Sets up the application's data folder, style and palette, shows the main window and runs the
 * event loop until it ends.
 */
#include <QApplication>
#include <QIcon>
#include <QStyleFactory>
#include <QTimer>

#include "mainwindow.h"
#include "safe_file.h"
#include "startup.h"

int main(int argc, char* argv[]) {
    IgnoreFileSizeSignal();
    Startup::SetAudioEnvironment();
    auto* app = new QApplication(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setApplicationVersion("0.2a");
    Startup::PrepareDataDir();
    QApplication::setStyle(new MenuIndicatorStyle(QStyleFactory::create("Fusion")));
    auto* palette = new QPalette(Startup::DarkPalette());
    QApplication::setPalette(*palette);
    QApplication::setWindowIcon(QIcon(":/images/velmora.png"));

    auto* window = new MainWindow;
    window->show();
    // Queued, so the box opens once the event loop runs, over a window already shown.
    QTimer::singleShot(0, window, [window] { window->reportStartupProblems(); });
    auto* filter = new KeyPressFilter;
    app->installEventFilter(filter);

    const int code = QApplication::exec();
    delete filter;
    // The window goes before the application object, which widgets need while they live.
    delete window;
    delete palette;
    delete app;
    return code;
}
