// The settings file at start-up and at exit: edge values applied as the defaults,
// remembered media re-inserted, ROM slot files found below the data folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <memory>

#include "between_frames.h"
#include "cpc.h"
#include "dsk_fixtures.h"
#include "emulatorthread.h"
#include "gui_support.h"
#include "modal_support.h"
#include "romboxdialog.h"
#include "settings.h"
#include "ui_mainwindow.h"

namespace {

// Has to run before the main window is created, since the settings are read at start-up. Opening
// with WriteOnly truncates, so nothing of an earlier file is left. The ASSERT leaves only this
// helper, not the calling test.
void WriteSettings(const QByteArray& text) {
    Startup::PrepareDataDir();
    QFile f(Settings::FilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Creates missing parent folders and hands the path back unchanged, so that a call can stand where
// the path is needed.
QString WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Falls back to the system's temporary folder when the variable is not set. The folder is not
// created here; WriteFile does that.
QString Scratch() { return qEnvironmentVariable("VELMORA_TEST_ROOT", QDir::tempPath()) + "/scratch"; }

// A checked action adds 1, so a result of 1 shows that exactly one choice of a group is active.
int CheckedCount(const QList<QAction*>& actions) {
    int n = 0;
    for (QAction* a : actions) n += a->isChecked();
    return n;
}

}  // namespace

TEST(SettingsAtStart, EdgeValuesStartAsDefaultsAndAreSavedBack) {
    // Values out of range fall back: CRTC type 7 becomes 0, persistence -1 becomes 0, and the
    // lower-case model name gives the 6128. The valid switches are taken as written. In the
    // breakpoint list zz is no hex number, one entry is empty, and 10000 hex is 65536, one past
    // the last address. The backslash in a key is the INI form of a group separator.
    WriteSettings(
        "[assembler]\ndir=/home/user/src\n"
        "[machine]\ncrtc_type=7\nsystem=cpc464\n"
        "[screen]\nphosphor_persistence=-1\nsmooth=false\n"
        "[input]\njoystick_emulation=true\n"
        "[debugger]\nbreakpoints_enabled=false\nbreakpoints=10,zz,,10000,C000\n"
        "breakpoint_conditions\\C000=\nbreakpoint_conditions\\4000=A == 1\n");
    // Held by pointer because the test destroys the window midway to have the settings saved.
    auto w = std::make_unique<ShownMainWindow>();
    Ui_MainWindow* ui = w->window->ui;
    EXPECT_EQ(CPC::cpcType, CPC6128) << "model names are compared case-sensitively";
    EXPECT_TRUE(ui->actionAmstrad_CPC6128->isChecked());
    EXPECT_EQ(CPC::crtc.type, 0);
    EXPECT_TRUE(ui->actionCRTC_0->isChecked());
    EXPECT_TRUE(ui->actionPersistence_0->isChecked());
    EXPECT_EQ(w->window->settings.phosphorPersistence, 0) << "the record holds what runs";
    EXPECT_EQ(CheckedCount({ui->actionAmstrad_CPC464, ui->actionAmstrad_CPC664, ui->actionAmstrad_CPC6128}), 1);
    EXPECT_EQ(CheckedCount({ui->actionCRTC_0, ui->actionCRTC_1, ui->actionCRTC_2, ui->actionCRTC_3,
                            ui->actionCRTC_4}),
              1);
    EXPECT_EQ(CheckedCount({ui->actionPersistence_0, ui->actionPersistence_1, ui->actionPersistence_2,
                            ui->actionPersistence_3, ui->actionPersistence_4, ui->actionPersistence_5}),
              1);
    EXPECT_FALSE(ui->actionSmooth->isChecked());
    EXPECT_FALSE(EmulatorThread::breakpointsEnabled.load());
    EXPECT_FALSE(ui->actionEnable_breakpoints->isChecked());
    EXPECT_TRUE(Keyboard::joystickEmulation);
    EXPECT_TRUE(ui->actionJoystick_emulation->isChecked());
    int set = 0;
    for (int a = 0; a < 65536; ++a) set += CPC::Breakpoint[a] != 0;
    // 10 and C000 come from the list, and 4000 comes from its condition alone. The empty condition
    // for C000 leaves that breakpoint unconditional.
    EXPECT_EQ(set, 3);
    EXPECT_TRUE(CPC::Breakpoint[0x10] && CPC::Breakpoint[0xC000] && CPC::Breakpoint[0x4000]);
    EXPECT_EQ(CPC::BreakpointCondition[0x4000], "A == 1");
    EXPECT_TRUE(CPC::BreakpointCondition[0xC000].empty());

    // A condition removed while the program ran is gone from the file after exit.
    CPC::SetBreakpointCondition(0x4000, "");
    // The breakpoint goes as well as its condition, which leaves 10 and C000 for the saved list.
    CPC::SetBreakpoint(0x4000, 0);
    // Destroying the window writes the file, so QSettings is opened only afterwards.
    w.reset();
    QSettings saved(Settings::FilePath(), QSettings::IniFormat);
    // The values in force are saved, not the ones read: the 7 and the -1 are gone from the file.
    EXPECT_EQ(saved.value("machine/crtc_type").toInt(), 0);
    EXPECT_EQ(saved.value("screen/phosphor_persistence").toInt(), 0);
    EXPECT_EQ(saved.value("debugger/breakpoints").toString(), "10,C000");
    EXPECT_EQ(saved.value("debugger/breakpoints_enabled").toString(), "false");
    // This value must survive the round trip although nothing in the test uses it.
    EXPECT_EQ(saved.value("assembler/dir").toString(), "/home/user/src");
    saved.beginGroup("debugger/breakpoint_conditions");
    // Neither the removed condition of 4000 nor the empty one of C000 may leave a key behind.
    EXPECT_TRUE(saved.childKeys().isEmpty());
}

TEST(SettingsAtStart, RememberedMediaComeBackButOneFileNeverSitsInTwoDrives) {
    const auto image = fixture::BlankData();
    const QString disc =
        WriteFile(Scratch() + "/game.dsk", QByteArray(reinterpret_cast<const char*>(image.data()), image.size()));
    // The same file by another spelling of its path, and a tape that is gone.
    const QString sameDisc = Scratch() + "/./game.dsk";
    // One arg() call with three strings replaces all markers in a single pass, so a percent sign
    // inside a path is not taken for a marker.
    WriteSettings(QString("[media]\ndisk_a=%1\ndisk_b=%2\ntape=%3\n")
                      .arg(disc, sameDisc, Scratch() + "/gone.cdt")
                      .toUtf8());
    auto w = std::make_unique<ShownMainWindow>();
    MainWindow* win = w->window;
    // Drive A gets the file under the path as written. The path for B differs as a string but
    // leads to the same file, so B stays empty; a plain string comparison would have let it in.
    EXPECT_EQ(win->mediaController->diskAPath, disc);
    EXPECT_TRUE(CPC::fdc.drive[0].inserted);
    EXPECT_FALSE(CPC::fdc.drive[1].inserted);
    EXPECT_TRUE(win->mediaController->diskBPath.isEmpty());
    EXPECT_EQ(win->diskALabel->text(), "game.dsk");
    EXPECT_EQ(win->diskBLabel->text(), "<Empty>");
    EXPECT_EQ(win->tapeLabel->text(), "<Empty>");
    w.reset();
    // The refused second disc and the missing tape are not remembered: their entries come back
    // empty, so the next start does not try them again.
    QSettings saved(Settings::FilePath(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("media/disk_a").toString(), disc);
    EXPECT_EQ(saved.value("media/disk_b").toString(), "");
    EXPECT_EQ(saved.value("media/tape").toString(), "");
}

TEST(SettingsAtStart, RelativeROMSlotFilesAreFoundBelowTheDataFolder) {
    Startup::PrepareDataDir();
    QByteArray rom(16384, '\0');
    // The second byte tells this image from other ROMs when the slot is checked below; the rest
    // stays zero.
    rom[0] = char(0x01);
    rom[1] = char(0xAB);
    WriteFile(Startup::DataDirPath() + "/ROM/util.rom", rom);
    WriteSettings("[rom]\nslot_3=ROM/util.rom\n");
    // The working folder has nothing to do with it.
    ASSERT_EQ(chdir("/"), 0);
    // Created after the change of folder, so a lookup relative to the working folder would try
    // /ROM/util.rom and miss the file.
    ShownMainWindow w;
    ASSERT_NE(CPC::HiROMs[3], nullptr);
    EXPECT_EQ(CPC::HiROMs[3][1], 0xAB);
    EXPECT_TRUE(w.window->romProblems.isEmpty()) << w.window->romProblems.join('\n').toStdString();
    // The brackets show the path as the settings hold it, still relative, not the full path it was
    // found under.
    EXPECT_EQ(ROMBoxDialog::SlotText(w.window->settings, 3), "util.rom  [ROM/util.rom]");
}

// A settings file in the data folder that is a FIFO: the window still comes up (with
// the defaults) and says why, and at exit it says, in a window, that the settings were
// not saved; the FIFO is left as it was.
TEST(SettingsAtStart, AFifoInPlaceOfTheFileNeitherBlocksNorIsReplaced) {
    Startup::PrepareDataDir();
    const QByteArray fifo = QFile::encodeName(Settings::FilePath());
    // mkfifo fails if the name already exists, so success also shows that no settings file was
    // there before.
    ASSERT_EQ(mkfifo(fifo.constData(), 0644), 0);
    // Created and deleted by hand, so that the message box raised at exit comes at a known point,
    // after its answer has been armed.
    auto* window = new MainWindow;
    window->show();
    QPointer<QMessageBox> box;
    // The box is looked up by object name on each try, since it may appear only after the window.
    // box keeps the last result and turns null if the box is destroyed.
    ASSERT_TRUE(WaitFor([&] { return (box = window->findChild<QMessageBox*>("settingsProblemBox")) && box->isVisible(); }));
    EXPECT_EQ(box->text(), QString("The settings in %1 were not read: it is not a regular file\n\nThe program starts "
                                   "with the default settings.")
                               .arg(Settings::FilePath()));
    // Closed before the exit is tested, so that AnswerMessage below cannot take this box for the
    // one it waits for.
    box->accept();
    EXPECT_TRUE(window->ui->actionSmooth->isChecked()) << "the defaults";

    QString title, text;
    // Armed before the delete, because the message box runs its event loop inside the window's
    // destructor. title and text are filled in during that call.
    AnswerMessage(QMessageBox::Ok, &title, &text);
    delete window;
    EXPECT_EQ(title, "Velmora");
    EXPECT_TRUE(text.startsWith(QString("The settings could not be saved to %1:\nit is not a regular file")
                                    .arg(Settings::FilePath())))
        << text.toStdString();
    // lstat inspects the entry without opening it, so it cannot block on the FIFO, and it would
    // report a symbolic link as such instead of following it.
    struct stat st {};
    ASSERT_EQ(lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Settings that really cannot be written (a folder where the file goes) are told in a
// window at exit; a garbled file is simply rewritten, without a word.
TEST(SettingsAtExit, OnlyAWriteThatFailedIsToldAndItIsToldInAWindow) {
    WriteSettings("\x01\x02[[[garbage\n=\n\xff\xfe zz\n[a\nb");
    auto w = std::make_unique<ShownMainWindow>();
    // Smooth is on by default, so false in the saved file shows that the garbled one was really
    // rewritten.
    w->window->ui->actionSmooth->setChecked(false);
    {
        // Any window that the exit would raise is noted and closed.
        bool asked = false;
        // OnNextModal does not fit here: with no dialog expected, its timer would keep running and
        // act on a later one. This timer ends with the block, before the second half raises a
        // window on purpose.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                asked = true;
                modal->close();
            }
        });
        // The timer fires only while an event loop runs, and a modal window at exit would bring
        // its own.
        watch.start(5);
        w.reset();
        EXPECT_FALSE(asked);
    }
    QSettings saved(Settings::FilePath(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("screen/smooth").toString(), "false");

    // This window starts with a readable file. The file is replaced by a folder while the program
    // runs, so only the write at exit can fail.
    w = std::make_unique<ShownMainWindow>();
    ASSERT_TRUE(QFile::remove(Settings::FilePath()));
    ASSERT_TRUE(QDir().mkpath(Settings::FilePath()));
    QString text;
    AnswerMessage(QMessageBox::Ok, nullptr, &text);
    w.reset();
    // Only the start is compared, up to the line break; the reason that follows is left open.
    EXPECT_TRUE(text.startsWith("The settings could not be saved to " + Settings::FilePath() + ":\n")) << text.toStdString();
    // The failed save must leave the folder in place, neither removed nor replaced by a file.
    EXPECT_TRUE(QFileInfo(Settings::FilePath()).isDir());
}
