/*
 * Checks which key events become CPC key presses, depending on the scan code and on which window
 * has the keys. An event filter on the application sees each event first; in the fixture it passes
 * accepted keys to a recording function, while the matrix test lets it drive the real keyboard.
 * Key events are sent synchronously, so their effect can be checked at once, but window activation
 * is asynchronous and has to be waited for. The last test covers menu shortcuts with the filter
 * still installed.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <utility>
#include <vector>

#include "cpc.h"
#include "debugger.h"
#include "emulatorthread.h"
#include "gui_support.h"
#include "ui_mainwindow.h"

namespace {

// The log is a global because Record is a plain function with no object to write to; SetUp empties
// it for each test.
std::vector<std::pair<int, bool>> sent;
void Record(int code, bool released) { sent.emplace_back(code, released); }

// The window is already shown and active when SetUp installs the filter, so the events of its
// opening are not seen. TearDown takes the filter off before the members are destroyed.
struct KeyRouting : ::testing::Test {
    ShownMainWindow w;
    KeyPressFilter filter{Record};
    void SetUp() override {
        sent.clear();
        qApp->installEventFilter(&filter);
    }
    void TearDown() override { qApp->removeEventFilter(&filter); }
};

using Events = std::vector<std::pair<int, bool>>;

}  // namespace

TEST_F(KeyRouting, PressesAndReleasesWithScanCodesReachTheKeyboard) {
    QWidget* target = w.window->ui->openGLWidget;
    EXPECT_TRUE(SendKey(target, QEvent::KeyPress, 38));
    EXPECT_TRUE(SendKey(target, QEvent::KeyPress, 38, true));  // auto-repeat: dropped
    EXPECT_TRUE(SendKey(target, QEvent::KeyPress, 38, true));
    EXPECT_TRUE(SendKey(target, QEvent::KeyRelease, 38, true));
    EXPECT_TRUE(SendKey(target, QEvent::KeyRelease, 38));
    // Five events leave two entries: auto-repeat is dropped for the release as well, otherwise a
    // held key would seem to be let go and pressed again.
    EXPECT_EQ(sent, (Events{{38, false}, {38, true}}));
}

TEST_F(KeyRouting, OnlyScanCodes9To136AreUsedButEveryKeyIsConsumed) {
    // The rows sit on both sides of each limit: 8 and 9, 136 and 137.
    const struct {
        int code;
        bool used;
    } cases[] = {{0, false}, {8, false}, {9, true}, {100, true}, {136, true}, {137, false}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        sent.clear();
        EXPECT_TRUE(SendKey(w.window, QEvent::KeyPress, c.code));
        EXPECT_TRUE(SendKey(w.window, QEvent::KeyRelease, c.code));
        // A used key leaves one press and one release. An unused one leaves nothing, though
        // SendKey still returned true.
        EXPECT_EQ(sent.size(), c.used ? 2u : 0u);
    }
}

TEST_F(KeyRouting, OtherWindowsGetTheirKeysAndLeavingReleasesHeldKeys) {
    SendKey(w.window, QEvent::KeyPress, 50);
    // Key 40 is pressed and released again, so only 50 is still held when the window loses the
    // keys.
    SendKey(w.window, QEvent::KeyPress, 40);
    SendKey(w.window, QEvent::KeyRelease, 40);
    ASSERT_EQ(sent, (Events{{50, false}, {40, false}, {40, true}}));
    sent.clear();
    // The debugger becomes active: the Shift still held is released once.
    w.window->debugger->show();
    ASSERT_TRUE(ActivateWindow(w.window->debugger));
    // The release comes with the main window's deactivation, which may trail the change.
    WaitFor([&] { return !sent.empty(); });
    EXPECT_EQ(sent, (Events{{50, true}}));
    sent.clear();
    SendKey(w.window->debugger, QEvent::KeyPress, 41);
    SendKey(w.window->debugger, QEvent::KeyRelease, 41);
    EXPECT_TRUE(sent.empty());
    w.window->debugger->hide();
    ASSERT_TRUE(ActivateWindow(w.window));
    SendKey(w.window, QEvent::KeyPress, 41);
    // The list has one entry: coming back to the main window does not press the earlier Shift
    // again.
    EXPECT_EQ(sent, (Events{{41, false}}));
}

TEST_F(KeyRouting, AnOpenMenuTakesTheKeys) {
    SendKey(w.window, QEvent::KeyPress, 27);
    QMenu* menu = w.window->ui->menuSystem;
    sent.clear();
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
    menu->popup(w.window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Opening the menu lets the held key go; keys while it is open go to the menu.
    EXPECT_EQ(sent, (Events{{27, true}}));
    SendKey(menu, QEvent::KeyPress, 116);
    SendKey(menu, QEvent::KeyRelease, 116);
    EXPECT_EQ(sent, (Events{{27, true}}));
    menu->close();
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    sent.clear();
    // The same key 116 that the menu kept for itself is now recorded, so it was the open menu and
    // not the scan code that held it back.
    SendKey(w.window, QEvent::KeyPress, 116);
    EXPECT_EQ(sent, (Events{{116, false}}));
}

TEST(KeyMatrix, KeysReachTheMatrixOnlyWhileTheMainWindowIsActive) {
    ShownMainWindow w;
    KeyPressFilter filter;  // the real keyboard
    qApp->installEventFilter(&filter);
    auto aDown = [] {
        // The emulator thread runs meanwhile, so the matrix is read under its mutex. A pressed key
        // is a cleared bit, hence the comparison with 0.
        std::lock_guard<std::mutex> lock(CPC::keyboard.mutex);
        return (CPC::keyboard.matrix[8] & 0x20) == 0;  // "a": line 8, bit 5
    };
    ASSERT_FALSE(aDown());
    SendKey(w.window, QEvent::KeyPress, 38);
    EXPECT_TRUE(aDown());
    SendKey(w.window, QEvent::KeyRelease, 38);
    EXPECT_FALSE(aDown());
    // Held when the debugger takes over: released at once, and its keys stay its own.
    SendKey(w.window, QEvent::KeyPress, 38);
    w.window->debugger->show();
    ASSERT_TRUE(ActivateWindow(w.window->debugger));
    EXPECT_FALSE(aDown());
    // The debugger is active now, so the same scan code that worked above must leave the matrix
    // alone.
    SendKey(w.window->debugger, QEvent::KeyPress, 38);
    EXPECT_FALSE(aDown());
    SendKey(w.window->debugger, QEvent::KeyRelease, 38);
    // Right Shift follows its switch: CPC "\\" (line 2 bit 6) or SHIFT (line 2 bit 5).
    w.window->ui->actionRight_shift_as_backslash->setChecked(false);
    EXPECT_EQ(Keyboard::translation[53], 52);
    w.window->ui->actionRight_shift_as_backslash->setChecked(true);
    EXPECT_EQ(Keyboard::translation[53], 62);
    qApp->removeEventFilter(&filter);
}

TEST_F(KeyRouting, ShortcutsActAsCommandsWithoutAMenu) {
    Ui_MainWindow* ui = w.window->ui;
    // QTest::keyClick tries shortcuts before it delivers the key press, so the filter, which
    // consumes presses, does not get in their way.
    QTest::keyClick(w.window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(ui->actionPersistence_3->isChecked());
    EXPECT_EQ(ui->openGLWidget->retention, 70);
    QTest::keyClick(w.window, Qt::Key_F9);
    EXPECT_TRUE(ui->actionUnlock_speed->isChecked());
    QTest::keyClick(w.window, Qt::Key_F10);
    EXPECT_TRUE(ui->actionJoystick_emulation->isChecked());
    QTest::keyClick(w.window, Qt::Key_F11, Qt::ShiftModifier);
    EXPECT_TRUE(ui->actionGreen_monitor->isChecked());
    QTest::keyClick(w.window, Qt::Key_F11, Qt::ControlModifier);
    // A press toggles the action, so this check relies on smoothing being on at the start, just as
    // the ones above rely on their options being off.
    EXPECT_FALSE(ui->actionSmooth->isChecked());
    // Connected before the key is sent, as a start that came earlier would not be counted.
    SignalCount started(w.window->emulatorThread, &QThread::started);
    QTest::keyClick(w.window, Qt::Key_F12);
    EXPECT_TRUE(WaitFor([&] { return started.count() == 1; }));
}
