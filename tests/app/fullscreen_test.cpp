// Full screen under a real window manager, on screens of other shapes: each driver
// test runs this program's worker test on a display of that shape.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QWindow>
#include <memory>
#include <vector>

#include "cpc.h"
#include "gui_support.h"
#include "pbowidget.h"
#include "ui_mainwindow.h"

namespace {

// Set only for the worker process, with the screen shape as its value, such as "1024x768". When it
// is absent the worker test skips itself, so an ordinary run of all tests does not run it on the
// shared display.
constexpr const char* kWorkerVariable = "VELMORA_FULLSCREEN_WORKER";

// Owns a helper process and ends it on every way out of the scope, including a failed ASSERT. It
// asks politely first and kills after three seconds.
struct Child {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Child() {
        if (process->state() == QProcess::NotRunning) return;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
};

// The display's _NET_WM_STATE of the window, as xprop reads it.
QString WindowState(const QString& display, WId window) {
    const QString xprop = QStandardPaths::findExecutable("xprop");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start(xprop, {"-id", QString::number(window), "_NET_WM_STATE"});
    p.waitForFinished(5000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Runs this program's worker test through the GUI test runner on a display of its own
// with the given screen shape (the test process itself has the runner's usual one).
void RunWorkerOnScreen(int width, int height) {
    const QString shape = QString("%1x%2").arg(width).arg(height);
    Child worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_TEST_SCREEN", shape);
    env.insert(kWorkerVariable, shape);
    worker.process->setProcessEnvironment(env);
    worker.process->setProcessChannelMode(QProcess::MergedChannels);
    worker.process->start(VELMORA_SOURCE_DIR "/tests/app/run_gui_test.sh",
                          {QCoreApplication::applicationFilePath(), "--gtest_filter=FullScreenWorker.*"});
    // (The worker is a test only in that process: see WorkerTest below.)
    ASSERT_TRUE(worker.process->waitForStarted(5000));
    ASSERT_TRUE(worker.process->waitForFinished(240000));
    const QString out = QString::fromLocal8Bit(worker.process->readAll());
    EXPECT_EQ(worker.process->exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// The picture: red, with its right-most visible columns (996..1007) green and its
// bottom visible lines (292..299) blue, so that a cut edge shows.
std::vector<u8> EdgePicture() {
    std::vector<u8> p(PboWidget::kPictureBytes);
    for (int y = 0; y < 312; ++y)
        for (int x = 0; x < 1024; ++x) {
            u8* px = &p[size_t(y * 1024 + x) * 3];
            // Where the two bands cross, green wins. The bands run on into the invisible part of
            // the picture, so only the inner borders at 996 and 292 matter.
            const bool right = x >= 996, bottom = y >= 292;
            px[0] = right || bottom ? 0 : 255;
            px[1] = right ? 255 : 0;
            px[2] = bottom && !right ? 255 : 0;
        }
    return p;
}

// The margin of 60 per channel allows for blending when the picture is scaled, yet still tells
// pure red, green, blue and black apart.
bool Near(QRgb c, int r, int g, int b) {
    return std::abs(qRed(c) - r) < 60 && std::abs(qGreen(c) - g) < 60 && std::abs(qBlue(c) - b) < 60;
}

std::string Describe(QRgb c) {
    return QString("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).toStdString();
}

}  // namespace

TEST(FullScreen, StaysAndFitsTheWholePictureOnA4By3Screen) { RunWorkerOnScreen(1024, 768); }

TEST(FullScreen, StaysAndFitsTheWholePictureOnAWideScreen) { RunWorkerOnScreen(1920, 1080); }

// The worker runs in the process that a driver test starts on its own display; it is
// registered only there, so it is no test of its own in the suite's list.
class WorkerTest : public testing::Test {
    void TestBody() override;
};

const bool workerRegistered = [] {
    if (!getenv(kWorkerVariable)) return false;
    testing::RegisterTest("FullScreenWorker", "EnterStayAndLeave", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new WorkerTest; });
    return true;
}();

void WorkerTest::TestBody() {
    const QString shape = qEnvironmentVariable(kWorkerVariable);
    const QStringList wh = shape.split('x');
    const QSize screen(wh.value(0).toInt(), wh.value(1).toInt());

    ShownMainWindow w;
    MainWindow* win = w.window;
    Ui_MainWindow* ui = win->ui;
    ASSERT_EQ(win->screen()->size(), screen);
    const QString display = qEnvironmentVariable("DISPLAY");

    // The picture stays as the test puts it: no frames arrive.
    ASSERT_TRUE(QMetaObject::invokeMethod(win, "StopThreads"));
    QCoreApplication::processEvents();  // frames already on their way
    const std::vector<u8> picture = EdgePicture();
    ui->openGLWidget->presentFrame(picture.data());
    // The window manager has placed and framed the window.
    ASSERT_TRUE(WaitFor([&] { return win->frameGeometry() != win->geometry(); }));
    const QRect before = win->geometry();
    const QPoint framePos = win->pos();

    ui->actionFull_screen->setChecked(true);
    ASSERT_TRUE(WaitFor([&] { return win->isFullScreen() && win->geometry() == QRect(QPoint(0, 0), screen); }))
        << "geometry " << win->geometry().width() << "x" << win->geometry().height();
    // Leaving at once was the fault: once the window manager has taken the state, and
    // the program has seen what it did, it is still full screen.
    EXPECT_TRUE(WaitFor([&] { return WindowState(display, win->winId()).contains("_NET_WM_STATE_FULLSCREEN"); }))
        << WindowState(display, win->winId()).toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(win->isFullScreen());
    EXPECT_EQ(win->geometry(), QRect(QPoint(0, 0), screen));

    // The whole picture, as large as it fits, aspect kept, centred.
    const double scale = std::min(screen.width() / 768.0, screen.height() / 544.0);
    const QSize fit(int(768 * scale + 0.5), int(544 * scale + 0.5));
    const QRect expected(QPoint((screen.width() - fit.width()) / 2, (screen.height() - fit.height()) / 2), fit);
    EXPECT_EQ(ui->openGLWidget->geometry(), expected);
    EXPECT_TRUE(fit.width() == screen.width() || fit.height() == screen.height());

    ui->openGLWidget->presentFrame(picture.data());
    const QRect r = expected;
    const QPoint centre = r.center();
    QImage shot;
    EXPECT_TRUE(WaitFor([&] {
        shot = win->screen()->grabWindow(0).toImage();
        return shot.size() == screen && Near(shot.pixel(centre), 255, 0, 0);
    })) << "centre " << Describe(shot.pixel(centre));
    ASSERT_EQ(shot.size(), screen);
    // The right and bottom edges of the picture are on the screen.
    const QPoint right(r.right() - 3, r.center().y()), bottom(r.center().x(), r.bottom() - 3);
    EXPECT_TRUE(Near(shot.pixel(right), 0, 255, 0)) << "right edge " << Describe(shot.pixel(right));
    EXPECT_TRUE(Near(shot.pixel(bottom), 0, 0, 255)) << "bottom edge " << Describe(shot.pixel(bottom));
    // Black around it.
    if (r.left() > 0) {
        EXPECT_EQ(shot.pixel(r.left() / 2, centre.y()) & 0xFFFFFF, 0u);
        EXPECT_EQ(shot.pixel(r.right() + (screen.width() - r.right()) / 2, centre.y()) & 0xFFFFFF, 0u);
    }
    if (r.top() > 0) {
        EXPECT_EQ(shot.pixel(centre.x(), r.top() / 2) & 0xFFFFFF, 0u);
        EXPECT_EQ(shot.pixel(centre.x(), r.bottom() + (screen.height() - r.bottom()) / 2) & 0xFFFFFF, 0u);
    }

    // Leaving restores the window as it was.
    ui->actionFull_screen->setChecked(false);
    ASSERT_TRUE(WaitFor([&] { return !win->isFullScreen() && win->geometry() == before; }))
        << "geometry " << win->geometry().x() << "," << win->geometry().y() << " " << win->geometry().width() << "x"
        << win->geometry().height();
    EXPECT_TRUE(WaitFor([&] { return !WindowState(display, win->winId()).contains("_NET_WM_STATE_FULLSCREEN"); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(win->isFullScreen());
    EXPECT_EQ(win->geometry(), before);
    EXPECT_EQ(win->pos(), framePos);
    EXPECT_EQ(ui->openGLWidget->geometry(), QRect(0, 0, 768, 544));
    EXPECT_FALSE(win->statusBar()->isHidden());
    EXPECT_EQ(win->minimumSize(), win->maximumSize());
}
