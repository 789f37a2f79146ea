#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>
#include <functional>

#include "emulatorthread.h"
#include "mainwindow.h"
#include "startup.h"

// Waits (processing events) until pred holds or ms have passed.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

// Counts a signal on the test's thread, also one that another thread emits (the
// emulator thread's signals, QThread::started and finished): a QSignalSpy counts on
// the emitting thread, a race with the test that reads the count. Counted when the
// test processes events (WaitFor, qWait).
class SignalCount : public QObject {
public:
    template <typename Sender, typename Signal>
    SignalCount(const Sender* sender, Signal signal) {
        QObject::connect(sender, signal, this, [this] { ++n_; }, Qt::QueuedConnection);
    }
    int count() const { return n_; }
    void clear() { n_ = 0; }

private:
    int n_ = 0;
};

// Shows w if needed, makes it the active window and waits until it is. A window
// manager may pass over one request (focus-stealing prevention, a window still being
// framed): once the window is on screen, ask again every half second until it is
// active or the time is up. (QTest::qWaitForWindowActive will not do: it counts a
// dialog as active while its parent window is.)
inline bool ActivateWindow(QWidget* w, int ms = 30000) {
    QWidget* target = w->window();
    if (!target->isVisible()) target->show();
    QElapsedTimer t;
    t.start();
    if (!QTest::qWaitForWindowExposed(target, ms)) return false;
    while (QApplication::activeWindow() != target) {
        const int left = ms - int(t.elapsed());
        if (left <= 0) return false;
        target->activateWindow();
        WaitFor([target] { return QApplication::activeWindow() == target; }, std::min(500, left));
    }
    return true;
}

// Waits until the emulator thread has finished n more frames, as the GUI thread sees
// them: machine time, which a loaded test machine may stretch.
inline bool WaitForFrames(EmulatorThread* thread, int n, int ms = 30000) {
    SignalCount frames(thread, &EmulatorThread::OnFinishedFrame);
    return WaitFor([&frames, n] { return frames.count() >= n; }, ms);
}

// A folder under the test's own temporary root (see run_gui_test.sh), made if missing.
inline QString TestFolder(const QString& name) {
    const QString dir = qEnvironmentVariable("VELMORA_TEST_ROOT", QDir::tempPath()) + "/" + name;
    QDir().mkpath(dir);
    return dir;
}

// Writes bytes to path, failing the test when it cannot; returns the path.
inline QString WriteTestFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(f.write(bytes), bytes.size());
    return path;
}

// A key event as X11 delivers it: with its native scan code.
inline bool SendKey(QObject* to, QEvent::Type type, int scanCode, bool autoRepeat = false) {
    QKeyEvent e(type, Qt::Key_unknown, Qt::NoModifier, quint32(scanCode), 0, 0, QString(), autoRepeat);
    return QApplication::sendEvent(to, &e);
}

// The main window as main() builds it: data folder prepared, shown and active.
struct ShownMainWindow {
    MainWindow* window;
    ShownMainWindow() {
        Startup::PrepareDataDir();
        window = new MainWindow;
        EXPECT_TRUE(ActivateWindow(window));
    }
    ~ShownMainWindow() { delete window; }
};
