// The preferences dialog: its form, and that OK applies exactly what changed
// through the menu actions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <cstring>
#include <memory>
#include <vector>

#include "cpc.h"
#include "emulatorthread.h"
#include "gui_support.h"
#include "modal_support.h"
#include "preferencesdialog.h"
#include "romboxdialog.h"
#include "speedcontroller.h"
#include "ui_mainwindow.h"

namespace {

// Runs the preferences command; change edits the dialog, then OK or Cancel.
void RunPreferences(MainWindow* win, const std::function<void(PreferencesDialog*)>& change, bool ok) {
    // Set only inside the handler. A failed ASSERT there leaves just the lambda, so a wrong dialog
    // type also shows up in the check after the trigger.
    bool seen = false;
    // Armed before the trigger, because the dialog's event loop runs inside trigger(). The locals
    // captured by reference outlive that loop.
    OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<PreferencesDialog*>(w);
        ASSERT_NE(d, nullptr);
        seen = true;
        change(d);
        if (ok)
            d->accept();
        else
            d->reject();
    });
    win->ui->actionPreferences->trigger();
    EXPECT_TRUE(seen);
}

// findChildren searches the whole widget tree, so check boxes and radio buttons count as buttons
// at any depth. The entries of a combo box are not widgets and are missing here, which is why the
// persistence list is read separately.
QStringList Texts(QWidget* root) {
    QStringList texts;
    for (auto* b : root->findChildren<QAbstractButton*>()) texts << b->text();
    for (auto* g : root->findChildren<QGroupBox*>()) texts << g->title();
    for (auto* l : root->findChildren<QLabel*>()) texts << l->text();
    return texts;
}

}  // namespace

TEST(Preferences, FormTextsAndInitialStates) {
    ShownMainWindow w;
    // The form is only read, and the run ends with Cancel.
    RunPreferences(
        w.window,
        [](PreferencesDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Preferences");
            const QStringList texts = Texts(d);
            // contains() compares whole strings, so a mnemonic ampersand or a missing colon in a
            // label would fail. The text after "Right shift as" is a single backslash.
            for (const char* t : {"Input", "Hardware", "Screen", "Audio", "Performance", "Smooth", "Green monitor",
                                  "Full screen", "Phosphor persistence:", "Audio enabled", "SFX", "Tape",
                                  "Right shift as \\", "Joystick emulation", "CRTC type:", "0 - HD6845S",
                                  "1 - UM6845R", "2 - MC6845", "3 - Pre-ASIC", "4 - ASIC", "512k RAM expansion",
                                  "ROM Box...", "Unlock speed"})
                EXPECT_TRUE(texts.contains(t)) << t;
            // The index of an entry equals its number of frames, with Off at 0. The persistence
            // test relies on this when it expects index 3 and selects index 0.
            QStringList items;
            for (int i = 0; i < d->persistence->count(); ++i) items << d->persistence->itemText(i);
            EXPECT_EQ(items, QStringList({"Off", "1 frame", "2 frames", "3 frames", "4 frames", "5 frames"}));
            EXPECT_TRUE(d->smooth->isChecked());
            EXPECT_TRUE(d->crtcButtons[0]->isChecked());
            EXPECT_FALSE(d->unlockSpeed->isChecked());
            EXPECT_TRUE(d->rightShift->isChecked());
        },
        false);
}

// An OK that changes nothing must not touch a single action, even by setting it to the state it
// already has through a route that emits a signal.
TEST(Preferences, OkWithoutChangesChecksNothingAndRestartsNothing) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    // A QSignalSpy cannot be copied, so the vector holds pointers. Each action gets two spies:
    // changed catches a new check state, text or enabled state, triggered catches a command that
    // ran. The preferences action is left out because RunPreferences triggers it itself.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* a : win->findChildren<QAction*>()) {
        if (a == win->ui->actionPreferences) continue;
        spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::changed));
        spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
    }
    // Both spies start counting here, so the thread's first start is not included and a restart
    // would show up in both.
    QSignalSpy started(win->emulatorThread, &QThread::started);
    QSignalSpy finished(win->emulatorThread, &QThread::finished);
    u8* lowerROM = CPC::LoROM;
    RunPreferences(win, [](PreferencesDialog*) {}, true);
    // Delivers whatever the OK left queued for this thread before the counts are read.
    QCoreApplication::processEvents();
    size_t fired = 0;
    for (auto& s : spies) fired += s->count();
    EXPECT_EQ(fired, 0u);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(CPC::LoROM, lowerROM);
    EXPECT_TRUE(win->emulatorThread->isRunning());
}

TEST(Preferences, ExpansionAndCRTCTypeInOneGo) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    // -1 is no CRTC type, so it tells a handler that never ran from one that read a type. toggled
    // is emitted while the action is being checked, so the value is the type in force at that
    // moment: 2 if the CRTC was applied first, the former type if it came second.
    int typeAtRebuild = -1;
    QObject::connect(win->ui->action512kExpansion, &QAction::toggled, win, [&] { typeAtRebuild = CPC::crtc.type; });
    QSignalSpy started(win->emulatorThread, &QThread::started);
    RunPreferences(
        win,
        [](PreferencesDialog* d) {
            d->ram512k->setChecked(true);
            d->crtcButtons[2]->setChecked(true);
        },
        true);
    EXPECT_EQ(typeAtRebuild, 2) << "the CRTC type is set before the machine is rebuilt";
    // QThread emits started from the new thread, which may happen after the dialog has closed, so
    // it is waited for.
    EXPECT_TRUE(WaitFor([&] { return started.count() == 1; }));
    EXPECT_TRUE(CPC::has512kExpansion);
    EXPECT_EQ(CPC::RAMBlockCount(), 36);
    EXPECT_EQ(CPC::crtc.type, 2);
    EXPECT_TRUE(win->ui->actionCRTC_2->isChecked());
    EXPECT_TRUE(win->ui->action512kExpansion->isChecked());
    EXPECT_EQ(win->settings.crtcType, 2);
    EXPECT_TRUE(win->settings.ram512kExpansion);
}

TEST(Preferences, PersistenceOffClearsTheHistoryAtOnce) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    win->ui->actionPersistence_3->trigger();
    PboWidget* display = win->ui->openGLWidget;
    int frames = 0;
    // With win as the context object the lambda runs on the window's thread, so frames can be a
    // plain int.
    QObject::connect(win->emulatorThread, &EmulatorThread::OnFinishedFrame, win, [&] { ++frames; });
    ASSERT_TRUE(WaitFor([&] { return frames > 60; }));
    // Stops at the first byte that is not zero; a cleared history is read to its end.
    auto anyHistory = [display] {
        for (int i = 0; i < PboWidget::kPictureBytes; ++i)
            if (display->history[i]) return true;
        return false;
    };
    // Without this the check after OK would pass even if the history had never been filled.
    ASSERT_TRUE(anyHistory()) << "the blend history fills while persistence is on";
    RunPreferences(
        win,
        [](PreferencesDialog* d) {
            // The action triggered above must already show in the form. With index 3 as the
            // starting point, choosing 0 is a real change for OK to apply.
            EXPECT_EQ(d->persistence->currentIndex(), 3);
            d->persistence->setCurrentIndex(0);
        },
        true);
    // Nothing is waited for here: retention and history must be reset by the time the dialog
    // returns.
    EXPECT_EQ(display->retention, 0);
    EXPECT_FALSE(anyHistory());
    EXPECT_TRUE(win->ui->actionPersistence_0->isChecked());
    EXPECT_EQ(win->settings.phosphorPersistence, 0);
}

TEST(Preferences, ROMBoxThenCancelKeepsTheLiveSlotButNotTheSetting) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString dir = TestFolder("roms");
    QFile f(dir + "/x.rom");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Filled with one value so that any offset but 0 identifies this image; the checks below read
    // offset 10.
    QByteArray bytes(16384, char(0x77));
    bytes[0] = char(0x01);
    f.write(bytes);
    // Closing flushes the bytes before the ROM box opens the file by its path. f itself stays in
    // use for its name.
    f.close();

    RunPreferences(
        win,
        [&](PreferencesDialog* d) {
            // The dialog's button opens the ROM box on the dialog's own copy.
            bool opened = false;
            // The preferences dialog is still the active modal widget, so it is passed as the
            // exception; otherwise the handler would fire on it rather than on the ROM box.
            OnNextModal(
                [&](QWidget* b) {
                    auto* box = qobject_cast<ROMBoxDialog*>(b);
                    ASSERT_NE(box, nullptr);
                    opened = true;
                    // The box must edit the dialog's copy and not the window's settings, or the
                    // Cancel below could not drop the path.
                    EXPECT_EQ(box->settings, &d->settings);
                    box->loadSlotFrom(4, f.fileName());
                    box->reject();
                },
                d);
            // click() returns once the box has closed, so opened is final when it is checked.
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->text() == "ROM Box...") b->click();
            EXPECT_TRUE(opened);
        },
        false);
    // Neither the box's reject nor the dialog's Cancel takes the loaded image out of the machine.
    // Only the path is dropped, and the next machine build then empties the slot.
    ASSERT_NE(CPC::HiROMs[4], nullptr);
    EXPECT_EQ(CPC::HiROMs[4][10], 0x77) << "the ROM box acts at once";
    EXPECT_TRUE(win->settings.romSlots[4].isEmpty()) << "the cancelled path is not kept";
    win->ui->actionAmstrad_CPC6128->trigger();
    EXPECT_EQ(CPC::HiROMs[4], nullptr) << "the next build uses the old slot files";

    // Accepted, the path is taken over and loaded.
    RunPreferences(
        win,
        [&](PreferencesDialog* d) {
            // The box is never shown: loadSlotFrom works without an event loop, and it writes to
            // the same copy that the button's box would use. OK then carries that copy over to the
            // window's settings.
            ROMBoxDialog box(&d->settings, d);
            box.loadSlotFrom(4, f.fileName());
        },
        true);
    EXPECT_EQ(win->settings.romSlots[4], f.fileName());
    win->ui->actionAmstrad_CPC6128->trigger();
    ASSERT_NE(CPC::HiROMs[4], nullptr);
    EXPECT_EQ(CPC::HiROMs[4][10], 0x77);
}
