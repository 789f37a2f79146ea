// The status bar's chips and LED, the media commands, dropped files and the
// cartridge whose write-back fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <deque>
#include <functional>

#include "between_frames.h"
#include "cpc.h"
#include "dsk_fixtures.h"
#include "emulatorthread.h"
#include "gui_support.h"
#include "modal_support.h"
#include "tape_images.h"
#include "ui_mainwindow.h"

namespace {

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

template <class T>
QByteArray AsBytes(const T& v) {
    // The bytes are copied, so a temporary may be passed. size() is taken as a byte count, so the
    // container's elements must be one byte wide.
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

QString Disc(const QString& name) { return WriteTestFile(TestFolder("media") + "/" + name, AsBytes(fixture::BlankData())); }

QString Cdt(const QString& name) {
    CdtBuilder b;
    // Two blocks of 200 bytes give the tape enough length for a test to stand well past its start.
    b.Pause(100).Standard(500, Bytes(200, 0x55)).Standard(500, Bytes(200, 0xAA));
    return WriteTestFile(TestFolder("media") + "/" + name, AsBytes(b.bytes));
}

QString Wav(const QString& name) {
    std::vector<int> samples;
    // A square wave: samples 0 to 9 are 50, 10 to 19 are 200, and so on. One period is 20 samples,
    // about 2205 Hz at 44100 samples a second.
    for (int i = 0; i < 4000; ++i) samples.push_back((i / 10) % 2 ? 200 : 50);
    return WriteTestFile(TestFolder("media") + "/" + name, AsBytes(MakeWav(44100, 8, 1, samples)));
}

// Only the double-click event itself is sent, without the presses and releases around it.
// sendEvent returns after the handler has run, so a modal dialog opened by the chip is already
// answered by then.
void DoubleClick(QWidget* chip) {
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), chip->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chip, &e);
}

// Drags the files onto the window and drops them there; true when the window took
// the drag.
bool Drop(QWidget* window, const QStringList& paths) {
    // The events keep only a pointer to this data, so it has to outlive both of them.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // Qt delivers no drop to a widget that refused the drag, so none is sent here either.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}


// A folder that the program cannot write into. Root writes anywhere, so for root
// the file-size limit is lowered too (with SIGXFSZ ignored): the temporary file of
// a write-back then cannot take the image either, and the write fails the same way.
class UnwritableFolder {
public:
    // The folder must already hold the test's files, since nothing can be added afterwards. The
    // file-size limit applies to the whole process, so while it is lowered no other file can grow
    // past 4096 bytes either.
    explicit UnwritableFolder(const QString& dir) : dir_(dir.toLocal8Bit()) {
        chmod(dir_.constData(), 0555);
        if (geteuid() == 0) {
            getrlimit(RLIMIT_FSIZE, &old_);
            rlimit limited = old_;
            // Only the soft limit is lowered, so Lift can raise it again. 4096 bytes is less than
            // the 16384 of a one-page cartridge, so the write stops partway.
            limited.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &limited);
            // By default SIGXFSZ ends the process. When it is ignored, the write that exceeds the
            // limit returns an error instead, which is the failure wanted here.
            oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
            limited_ = true;
        }
    }
    ~UnwritableFolder() { Lift(); }
    // May be called early and again by the destructor: limited_ makes sure the old limit and
    // signal handler are put back only once, and repeating the chmod changes nothing.
    void Lift() {
        if (limited_) {
            setrlimit(RLIMIT_FSIZE, &old_);
            std::signal(SIGXFSZ, oldSignal_);
            limited_ = false;
        }
        chmod(dir_.constData(), 0755);
    }

private:
    QByteArray dir_;
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
    bool limited_ = false;
};

// A cartridge of one page (a loop at 0000), inserted and then changed in memory.
struct ChangedCartridge {
    QString path;
    QByteArray original;
    // The file is written and loaded here, so a test must construct this before it makes the
    // folder unwritable. Emulation stays stopped afterwards.
    explicit ChangedCartridge(MainWindow* win, const QString& folder) {
        QByteArray page(16384, char(0));
        page[0] = char(0x18);  // JR -2
        page[1] = char(0xFE);
        path = WriteTestFile(folder + "/game.cpr", page);
        original = page;
        EXPECT_TRUE(win->mediaController->LoadCartridge(path)) << win->mediaController->lastError.toStdString();
        // The emulator threads are stopped before the cartridge memory is touched, so the change
        // cannot race with a running frame.
        EXPECT_TRUE(QMetaObject::invokeMethod(win, "StopThreads"));
        // Byte 100 lies outside the two-byte loop and was 0 in the file, so 0x42 there shows
        // whether the change was saved. A plain store does not mark the cartridge changed, so the
        // flag is set by hand.
        CPC::Cartridge[100] = 0x42;
        CPC::cartridgeDirty = true;
    }
};

}  // namespace

TEST(StatusBar, DroppedFilesLoadByTheirKind) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    MediaController* media = win->mediaController;

    // The suffix counts in lower case; discs always go to drive A.
    const QString game = Disc("game.DSK");
    EXPECT_TRUE(Drop(win, {game}));
    EXPECT_EQ(media->diskAPath, game);
    EXPECT_EQ(win->diskALabel->text(), "game.DSK");
    EXPECT_TRUE(media->diskBPath.isEmpty());

    // A disc and a tape in one drop load both.
    const QString other = Disc("other.dsk"), tape = Cdt("music.cdt");
    EXPECT_TRUE(Drop(win, {other, tape}));
    EXPECT_EQ(media->diskAPath, other);
    EXPECT_EQ(media->tapePath, tape);
    EXPECT_EQ(win->tapeLabel->property("fullText").toString(), "music.cdt");

    // Several discs in one drop: the last one stays. A WAV is a tape too.
    const QString first = Disc("first.dsk"), last = Disc("last.dsk"), wav = Wav("speech.wav");
    // The WAV sits between the two discs, so the result also shows that a tape in the middle does
    // not stop the later disc from loading.
    EXPECT_TRUE(Drop(win, {first, wav, last}));
    EXPECT_EQ(media->diskAPath, last);
    EXPECT_EQ(media->tapePath, wav);

    // A .bin cartridge is not taken by a drop; nor is a drag of nothing but other files.
    const QString bin = WriteTestFile(TestFolder("media") + "/rom.bin", QByteArray(16384, char(0xC9)));
    const QString text = WriteTestFile(TestFolder("media") + "/notes.txt", "hello");
    // With no file of a kind it takes, the window refuses the drag itself, so Drop returns false
    // before any drop event is sent.
    EXPECT_FALSE(Drop(win, {bin}));
    EXPECT_FALSE(Drop(win, {bin, text}));
    EXPECT_FALSE(CPC::cartridgeEnabled);
    EXPECT_TRUE(media->cartridgePath.isEmpty());

    // A file that is in drive B is refused for drive A, by drop as by menu; drive A
    // keeps its disc and says why.
    const QString inB = Disc("in-b.dsk");
    ASSERT_TRUE(media->LoadDiskB(inB));
    {
        // The answer is queued before the drop because the message box opens and closes inside it.
        ModalScript answers({[](QDialog* d) { d->accept(); }});
        // Drop still returns true: acceptance says that the window took the files, not that the
        // disc went in.
        EXPECT_TRUE(Drop(win, {inB}));
        ASSERT_EQ(answers.texts.size(), 1);
        EXPECT_TRUE(answers.texts[0].contains("already in drive B")) << answers.texts[0].toStdString();
    }
    EXPECT_EQ(media->diskBPath, inB);
    EXPECT_EQ(media->diskAPath, last);
    // The emulated drive is checked as well as the controller, since each holds a path of its own
    // and the two must agree.
    EXPECT_EQ(CPC::fdc.drive[0].path, last.toStdString());

    // Dropping leaves the remembered folders alone.
    EXPECT_TRUE(win->settings.diskDir.isEmpty());
    EXPECT_TRUE(win->settings.tapeDir.isEmpty());
}

TEST(StatusBar, ADroppedCartridgeGoesInAndResets) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    QByteArray page(16384, char(0));
    // 18 FE is a relative jump back over its own two bytes, so the machine loops at address 0 when
    // it starts from the cartridge.
    page[0] = char(0x18);
    page[1] = char(0xFE);
    const QString cpr = WriteTestFile(TestFolder("media") + "/game.cpr", page);
    EXPECT_TRUE(Drop(win, {cpr}));
    EXPECT_TRUE(CPC::cartridgeEnabled);
    EXPECT_EQ(win->mediaController->cartridgePath, cpr);
    EXPECT_EQ(win->cartridgeLabel->text(), "game.cpr");
}

TEST(StatusBar, ChipsShowNamesWholeOrElidedAndGreyWhenEmpty) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    MediaController* media = win->mediaController;
    // The brightest pixel of the label: white text for a name, grey for "<Empty>".
    auto brightest = [](QLabel* label) {
        // Grabbed through the parent, cut to the label's area, so the chip's background is in the
        // picture as it is on screen.
        const QImage img = label->parentWidget()->grab(label->geometry()).toImage();
        int best = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) best = std::max(best, qGray(img.pixel(x, y)));
        return best;
    };

    const QString disc = Disc("game.dsk");
    ASSERT_TRUE(media->LoadDiskA(disc));
    EXPECT_GT(brightest(win->diskALabel), 200);
    EXPECT_EQ(win->diskAChip->toolTip(), "game.dsk");
    EXPECT_EQ(win->diskALabel->accessibleName(), "game.dsk");

    const QString bad = WriteTestFile(TestFolder("media") + "/bad.dsk", "not a disc image");
    EXPECT_TRUE(Drop(win, {bad}));
    // Unlike a disc refused because it is in the other drive, a file that cannot be read as a disc
    // leaves drive A empty: game.dsk is gone.
    EXPECT_TRUE(media->diskAPath.isEmpty());
    EXPECT_EQ(win->diskALabel->text(), "<Empty>");
    EXPECT_TRUE(win->diskALabel->property("mediaEmpty").toBool());
    EXPECT_LE(brightest(win->diskALabel), 0x70);

    const QString name = "a-disc-image-with-a-really-long-name-indeed.dsk";
    ASSERT_TRUE(media->LoadDiskA(Disc(name)));
    // U+2026 is the ellipsis. Only the visible text is shortened, to at most 110 pixels; the
    // property, the accessible name and the tooltip keep the whole name.
    EXPECT_TRUE(win->diskALabel->text().endsWith(QChar(0x2026)));
    EXPECT_LE(win->diskALabel->fontMetrics().horizontalAdvance(win->diskALabel->text()), 110);
    EXPECT_EQ(win->diskALabel->property("fullText").toString(), name);
    EXPECT_EQ(win->diskALabel->accessibleName(), name);
    EXPECT_EQ(win->diskAChip->toolTip(), name);

    // Every chip and the LED can be told apart by a screen reader.
    EXPECT_EQ(win->tapeChip->accessibleName(), "Tape");
    EXPECT_EQ(win->diskAChip->accessibleName(), "Drive A");
    EXPECT_EQ(win->diskBChip->accessibleName(), "Drive B");
    EXPECT_EQ(win->cartridgeChip->accessibleName(), "Cartridge");
    EXPECT_EQ(win->driveLed->accessibleName(), "Drive LED");
}

TEST(StatusBar, WriteProtectFollowsTheDrivesFlag) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    Ui_MainWindow* ui = win->ui;
    // Here the menu drives the flag: ticking the action must reach the drive at once, with no
    // medium in it.
    ui->actionWrite_protect_A->setChecked(true);
    EXPECT_TRUE(CPC::fdc.drive[0].writeProtected.load());
    EXPECT_TRUE(win->diskAChip->toolTip().contains("write-protected"));
    ui->actionWrite_protect_A->setChecked(false);
    EXPECT_FALSE(CPC::fdc.drive[0].writeProtected.load());

    // The drive's flag set by the machine side (a read-only image) shows in the
    // menu and on the chip when the medium changes.
    CPC::fdc.drive[1].writeProtected.store(1);
    ASSERT_TRUE(win->mediaController->LoadDiskB(Disc("protected.dsk")));
    EXPECT_TRUE(ui->actionWrite_protect_B->isChecked());
    EXPECT_EQ(win->diskBChip->toolTip(), "protected.dsk (write-protected)");
    // Cleared before the eject, so that the refresh made by the eject finds the flag down and
    // takes the tick away.
    CPC::fdc.drive[1].writeProtected.store(0);
    ASSERT_TRUE(win->mediaController->EjectDiskB());
    EXPECT_FALSE(ui->actionWrite_protect_B->isChecked());
    EXPECT_EQ(win->diskBChip->toolTip(), "<Empty>");
}

TEST(StatusBar, ChipDoubleClickEjectsThenOpensTheInsertDialog) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    MediaController* media = win->mediaController;
    ASSERT_TRUE(media->LoadDiskA(Disc("game.dsk")));
    ASSERT_TRUE(media->LoadTape(Cdt("music.cdt")));

    QString folder;
    // One answer for the disc dialog and one for the tape dialog. Both cancel, so the drive and
    // the tape stay empty.
    ModalScript answers({[&](QDialog* d) {
                               folder = qobject_cast<QFileDialog*>(d) ? qobject_cast<QFileDialog*>(d)->directory().absolutePath()
                                                                      : QString();
                               d->reject();
                           },
                           [](QDialog* d) { d->reject(); }});
    DoubleClick(win->diskAChip);
    EXPECT_TRUE(media->diskAPath.isEmpty());
    EXPECT_EQ(win->diskALabel->text(), "<Empty>");
    // The first double-click only ejected. The dialog belongs to the second one, when the chip is
    // already empty.
    EXPECT_TRUE(answers.titles.isEmpty());
    DoubleClick(win->diskAChip);
    ASSERT_EQ(answers.titles.size(), 1);
    EXPECT_EQ(answers.titles[0], "Load disc");
    // No folder is remembered yet, so the dialog starts in the data folder's DSK.
    EXPECT_EQ(folder, QDir(Startup::DataDirPath() + "/DSK").absolutePath());

    DoubleClick(win->tapeChip);
    EXPECT_TRUE(media->tapePath.isEmpty());
    DoubleClick(win->tapeChip);
    ASSERT_EQ(answers.titles.size(), 2);
    EXPECT_EQ(answers.titles[1], "Load tape");
    EXPECT_EQ(answers.unexpected, 0);
}

TEST(StatusBar, InsertCommandsRememberTheFolder) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString disc = Disc("chosen.dsk");
    QString secondFolder;
    // The ASSERTs in this answer return from the lambda only; the checks after the trigger still
    // run and fail if no disc was chosen.
    ModalScript answers({[&](QDialog* d) {
                               auto* fd = qobject_cast<QFileDialog*>(d);
                               ASSERT_NE(fd, nullptr);
                               // Typed into the name field and confirmed, as a user would.
                               auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
                               // The name field is looked up by the object name that Qt's own file
                               // dialog gives it, so this works only when no native dialog is
                               // used.
                               ASSERT_NE(edit, nullptr);
                               edit->setText(disc);
                               QTest::keyClick(edit, Qt::Key_Return);
                           },
                           [&](QDialog* d) {
                               secondFolder = qobject_cast<QFileDialog*>(d)->directory().absolutePath();
                               d->reject();
                           }});
    win->ui->actionInsert_disk_2->trigger();
    EXPECT_EQ(win->mediaController->diskBPath, disc);
    EXPECT_EQ(win->diskBLabel->text(), "chosen.dsk");
    // The folder is remembered from the chosen file, not from where the dialog opened.
    EXPECT_EQ(win->settings.diskDir, QFileInfo(disc).absolutePath());
    // Drive A's dialog starts there too: one folder for both drives.
    win->ui->actionInsert_disk->trigger();
    EXPECT_EQ(secondFolder, QFileInfo(disc).absolutePath());
    EXPECT_TRUE(answers.Done());
    EXPECT_EQ(answers.unexpected, 0);
}

TEST(StatusBar, RemoveCartridgeResetsTheMachine) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    ASSERT_TRUE(QMetaObject::invokeMethod(win, "StopThreads"));
    // A value other than 0 makes the reset visible, and with the threads stopped nothing moves PC
    // before it is checked. No cartridge is in yet: the command resets the machine all the same.
    CPC::z80.PC = 0x1234;
    win->ui->actionRemove_cartridge->trigger();
    EXPECT_EQ(CPC::z80.PC, 0);
    EXPECT_EQ(CPC::memPage[0], CPC::LoROM);
    EXPECT_EQ(win->cartridgeLabel->text(), "<Empty>");

    QByteArray page(16384, char(0));
    const QString cpr = WriteTestFile(TestFolder("media") + "/game.cpr", page);
    ASSERT_TRUE(win->mediaController->LoadCartridge(cpr));
    // The lowest memory page now points into the cartridge, so after the removal it has to point
    // to the built-in lower ROM again.
    EXPECT_EQ(CPC::memPage[0], CPC::Cartridge);
    CPC::z80.PC = 0x1234;
    win->ui->actionRemove_cartridge->trigger();
    EXPECT_EQ(CPC::z80.PC, 0);
    EXPECT_FALSE(CPC::cartridgeEnabled);
    EXPECT_EQ(CPC::memPage[0], CPC::LoROM);
    EXPECT_TRUE(win->mediaController->cartridgePath.isEmpty());
    EXPECT_EQ(win->cartridgeLabel->text(), "<Empty>");
}

TEST(StatusBar, RewindInWavAndCdtMode) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    MediaController* media = win->mediaController;
    ASSERT_TRUE(QMetaObject::invokeMethod(win, "StopThreads"));
    Tape& t = CPC::tape;
    QAction* rewind = win->ui->actionTape_rewind;

    ASSERT_TRUE(media->LoadTape(Wav("speech.wav"))) << media->lastError.toStdString();
    ASSERT_EQ(t.mode, TapeMode::WAV);
    // Position, level and motor are all set away from their resting values, so the checks can tell
    // what a rewind resets from what it leaves.
    t.wavPosition = t.wavDataStart + 1000;
    t.level = 1;
    t.motor = 1;
    rewind->trigger();
    EXPECT_EQ(t.wavPosition, t.wavDataStart);
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.motor, 1);  // the motor is not the tape's to switch
    // A WAV that has played out is released: rewinding does nothing.
    t.wavPosition = t.size;
    t.mode = TapeMode::None;
    rewind->trigger();
    EXPECT_EQ(t.wavPosition, t.size);

    ASSERT_TRUE(media->LoadTape(Cdt("music.cdt")));
    ASSERT_EQ(t.mode, TapeMode::CDT);
    // pauseMs is set to 0 so that the 2000 found later can come only from the rewind.
    t.cdt.position = 300;
    t.cdt.state = CDTState::Data;
    t.cdt.pauseMs = 0;
    rewind->trigger();
    // A CDT file starts with a 10-byte header, so offset 10 is its first block. The rewind goes
    // there, not to 0, and waits 2000 ms before the data.
    EXPECT_EQ(t.cdt.position, 10u);
    EXPECT_EQ(t.cdt.state, CDTState::Pause);
    EXPECT_EQ(t.cdt.pauseMs, 2000);
    EXPECT_EQ(t.mode, TapeMode::CDT);
    // The tape is shared by the whole process, so the motor is switched off for whatever runs
    // next.
    t.motor = 0;
}

TEST(StatusBar, TheLedRepaintsOnlyWhenThePhaseChanges) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    // From here frames arrive only when the test calls onEmulatorFinishedFrame, so paints can be
    // counted against them exactly.
    ASSERT_TRUE(QMetaObject::invokeMethod(win, "StopThreads"));
    struct PaintCounter : QObject {
        int paints = 0;
        // Returning false lets the event go on to the LED, so counting does not stop it from being
        // painted.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    win->driveLed->installEventFilter(&counter);
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(QMetaObject::invokeMethod(win, "onEmulatorFinishedFrame"));
            QApplication::processEvents();
        }
        // The repaints that the frames asked for (posted update requests) are done.
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    };
    CPC::fdc.phase = FDCPhase::Command;
    // These frames let the LED settle and its first paints pass before the counter is cleared.
    frames(3);
    counter.paints = 0;
    frames(10);
    EXPECT_EQ(counter.paints, 0);
    // A cache key identifies a pixmap's contents, so equal keys mean that the LED shows this very
    // pixmap, without comparing pixels.
    EXPECT_EQ(win->driveLed->pixmap().cacheKey(), win->ledOffPixmap.cacheKey());

    CPC::fdc.phase = FDCPhase::Execution;
    frames(1);
    // A paint is posted rather than done at once, so it is waited for. The key is then checked
    // separately, since a paint alone does not tell which picture was drawn.
    EXPECT_TRUE(WaitFor([&] { return counter.paints >= 1; }));
    EXPECT_EQ(win->driveLed->pixmap().cacheKey(), win->ledOnPixmap.cacheKey());
    EXPECT_EQ(win->driveLed->accessibleDescription(), "on");
    counter.paints = 0;
    frames(10);
    EXPECT_EQ(counter.paints, 0);
    CPC::fdc.phase = FDCPhase::Command;
    frames(1);
    EXPECT_TRUE(WaitFor([&] { return counter.paints >= 1; }));
    EXPECT_EQ(win->driveLed->pixmap().cacheKey(), win->ledOffPixmap.cacheKey());
}

TEST(CartridgeWriteBack, AFailedRemoveKeepsTheCartridgeAndSaysSo) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString folder = TestFolder("cartridge-remove");
    ChangedCartridge cart(win, folder);
    const QByteArray before = ReadFile(cart.path);

    // Locked only now, because ChangedCartridge had to write its file into the folder first.
    UnwritableFolder locked(folder);
    ModalScript answers({[](QDialog* d) { d->accept(); }});
    win->ui->actionRemove_cartridge->trigger();
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].contains(cart.path)) << answers.texts[0].toStdString();
    // A failed write must lose nothing: the cartridge stays in, still marked changed, with the new
    // byte in memory, so the command can be tried again.
    EXPECT_TRUE(CPC::cartridgeEnabled);
    EXPECT_TRUE(CPC::cartridgeDirty);
    EXPECT_EQ(win->mediaController->cartridgePath, cart.path);
    EXPECT_EQ(win->cartridgeLabel->text(), "game.cpr");
    EXPECT_EQ(CPC::Cartridge[100], 0x42);
    locked.Lift();
    EXPECT_EQ(ReadFile(cart.path), before);
    // The one file left shows that the failed attempt left no temporary file behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"game.cpr"});

    // Writable again, the same command writes the changes and takes it out.
    win->ui->actionRemove_cartridge->trigger();
    EXPECT_FALSE(CPC::cartridgeEnabled);
    EXPECT_EQ(ReadFile(cart.path).at(100), char(0x42));
    EXPECT_EQ(answers.unexpected, 0);
}

TEST(CartridgeWriteBack, ClosingOffersRetryCloseWithoutSavingOrStayingOpen) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString folder = TestFolder("cartridge-close");
    ChangedCartridge cart(win, folder);
    const QByteArray before = ReadFile(cart.path);

    UnwritableFolder locked(folder);
    {
        ModalScript answers({Click("Stay open")});
        // close() returns false when the window turns the close down, so the program goes on with
        // the cartridge still marked changed for the next attempt.
        EXPECT_FALSE(win->close());
        EXPECT_TRUE(win->isVisible());
        ASSERT_EQ(answers.texts.size(), 1);
        EXPECT_TRUE(answers.texts[0].contains(cart.path)) << answers.texts[0].toStdString();
        EXPECT_TRUE(CPC::cartridgeDirty);
    }
    {
        // Retry while it still fails asks again; then the user lets the changes go.
        ModalScript answers({Click("Retry"), Click("Close without saving")});
        // This close starts the write-back afresh. Retry fails and brings up the second box, whose
        // answer lets the window go without saving.
        EXPECT_TRUE(win->close());
        EXPECT_EQ(answers.texts.size(), 2);
        EXPECT_FALSE(win->isVisible());
    }
    locked.Lift();
    EXPECT_EQ(ReadFile(cart.path), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"game.cpr"});
}

TEST(CartridgeWriteBack, RetryAfterTheFolderIsWritableSaves) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString folder = TestFolder("cartridge-retry");
    ChangedCartridge cart(win, folder);

    // Held by pointer so that the answer below can lift the lock while close() is still waiting in
    // the dialog.
    auto locked = std::make_unique<UnwritableFolder>(folder);
    ModalScript answers({[&](QDialog* d) {
        locked.reset();  // the user made room, then retries
        Click("Retry")(d);
    }});
    // One box is enough: the lock is gone before Retry is clicked, so the second write succeeds
    // and the window closes.
    EXPECT_TRUE(win->close());
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_FALSE(CPC::cartridgeDirty);
    EXPECT_EQ(ReadFile(cart.path).at(100), char(0x42));
}

namespace {

// A disc of drive A changed in memory, as the assembler's disc writes do.
void ChangeDiscA(u8 value) {
    // The emulator may be running, so the change is made between two frames. Storing the byte does
    // not tell the drive, so MarkDirty has to follow or there would be nothing to write back.
    CPC::RunBetweenFrames([value] {
        FloppyDrive& d = CPC::fdc.drive[0];
        d.GetSectorDataById(0, 0, 0xC1)[0] = value;
        d.MarkDirty();
    });
}

// A disc in a folder of its own; `how` makes its write-back impossible from the start.
struct ReadOnlyDisc {
    const char* what;
    // Called after the disc file is written and before it is loaded. It gets both paths because
    // one case changes the file's mode and the other the folder's.
    std::function<void(const QString& folder, const QString& path)> how;
    QString says;  // the reason, %1 being the folder
};

const ReadOnlyDisc kReadOnlyDiscs[] = {
    {"a read-only file", [](const QString&, const QString& p) { chmod(p.toLocal8Bit().constData(), 0444); },
     "the file is read-only"},
    {"a folder that takes no new files",
     [](const QString& folder, const QString&) { chmod(folder.toLocal8Bit().constData(), 0555); },
     "the folder %1 cannot be written to"},
};

}  // namespace

// The tick stays and says why; changes made anyway are told lost at eject.
TEST(ReadOnlyDiscs, StayWriteProtectedAndTheirChangesAreToldNotSavedAtEject) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    QAction* protect = win->ui->actionWrite_protect_A;
    int n = 0;
    for (const ReadOnlyDisc& c : kReadOnlyDiscs) {
        SCOPED_TRACE(c.what);
        // The counter gives each case its own folder, so a mode set for one cannot affect the
        // next.
        const QString folder = TestFolder(QString("read-only-%1").arg(n++));
        const QString path = WriteTestFile(folder + "/game.dsk", AsBytes(fixture::BlankData(2)));
        c.how(folder, path);
        const QString why = c.says.arg(folder);
        const QByteArray original = ReadFile(path);

        ASSERT_TRUE(win->mediaController->LoadDiskA(path)) << win->mediaController->lastError.toStdString();
        // The tick is already there after loading, without the user or the test setting it.
        EXPECT_TRUE(protect->isChecked());
        EXPECT_EQ(win->diskAChip->toolTip(), "game.dsk (write-protected: " + why + ")");
        EXPECT_EQ(protect->statusTip(), "Drive A stays write-protected: " + why);
        EXPECT_EQ(protect->toolTip(), protect->statusTip());
        // Triggering a checkable action flips it, so the tick really goes away for a moment. It
        // has to come back, with the drive's flag still at 1.
        protect->trigger();  // the user unticks it
        EXPECT_TRUE(protect->isChecked());
        EXPECT_EQ(CPC::fdc.drive[0].writeProtected.load(), 1);

        // This writes into the disc's memory directly and so gets past the write protection, which
        // is how a protected disc can have changes to lose.
        ChangeDiscA(0x42);
        ModalScript answers({[](QDialog* d) { d->accept(); }});
        win->ui->actionRemove_disk->trigger();
        ASSERT_EQ(answers.texts.size(), 1);
        EXPECT_EQ(answers.titles[0], "Changes not saved");
        EXPECT_EQ(answers.texts[0], "The changes to " + path + " were not saved: " + why + ".");
        EXPECT_TRUE(win->mediaController->diskAPath.isEmpty());
        EXPECT_FALSE(protect->isChecked()) << "the tick went up for that disc only";
        EXPECT_TRUE(protect->statusTip().isEmpty());
        // Makes the folder writable again, which undoes the second case. That is why the case is
        // applied once more before the disc is loaded a second time.
        chmod(folder.toLocal8Bit().constData(), 0755);
        EXPECT_EQ(ReadFile(path), original);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"game.dsk"});

        // Unchanged, it goes without a word.
        c.how(folder, path);
        ASSERT_TRUE(win->mediaController->LoadDiskA(path));
        win->ui->actionRemove_disk->trigger();
        // The script had a single answer, used by the first eject, so any box from the second one
        // would be counted as unexpected.
        EXPECT_EQ(answers.unexpected, 0);
        chmod(folder.toLocal8Bit().constData(), 0755);
    }
}

// At exit the discs are written back before the window goes; read-only media that
// were changed anyway are told not saved, all in one box.
TEST(MediaAtExit, DiscsAreWrittenBackAndReadOnlyChangesAreTold) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    MediaController* media = win->mediaController;
    const QString folder = TestFolder("exit");
    const QString a = WriteTestFile(folder + "/a.dsk", AsBytes(fixture::BlankData(2)));
    const QString b = WriteTestFile(folder + "/b.dsk", AsBytes(fixture::BlankData(2)));
    // Made read-only before it is loaded, since the reason for the protection is worked out when
    // the disc goes in.
    chmod(b.toLocal8Bit().constData(), 0444);
    ASSERT_TRUE(media->LoadDiskA(a));
    ASSERT_TRUE(media->LoadDiskB(b));
    ChangedCartridge cart(win, folder);
    // ChangedCartridge leaves the cartridge marked changed. The mark is taken off so that loading
    // again has nothing to write back, then the change is made anew.
    CPC::cartridgeDirty = false;
    chmod(cart.path.toLocal8Bit().constData(), 0444);
    // Read again, so that it is known read-only.
    ASSERT_TRUE(media->LoadCartridge(cart.path)) << media->lastError.toStdString();
    CPC::Cartridge[100] = 0x42;
    CPC::cartridgeDirty = true;
    ChangeDiscA(0x42);
    CPC::RunBetweenFrames([] {
        CPC::fdc.drive[1].GetSectorDataById(0, 0, 0xC1)[0] = 0x43;
        CPC::fdc.drive[1].MarkDirty();
    });

    ModalScript answers({[](QDialog* d) { d->accept(); }});
    EXPECT_TRUE(win->close());
    // The disc header and the first track's header take 256 bytes each, so offset 512 is the first
    // data byte of the first sector, the one ChangeDiscA set.
    EXPECT_EQ(u8(ReadFile(a)[256 + 256]), 0x42) << "written back before the window went";
    ASSERT_EQ(answers.texts.size(), 1);
    // Drive B comes before the cartridge, one line each. Disc A is missing because its changes
    // were saved.
    EXPECT_EQ(answers.texts[0], "The changes to " + b + " were not saved: the file is read-only.\n"
                                "The changes to " + cart.path + " were not saved: the file is read-only.");
    EXPECT_EQ(ReadFile(cart.path), cart.original);
    // E5 is what the blank disc holds there, so the 43 written in memory never reached the file.
    EXPECT_EQ(u8(ReadFile(b)[256 + 256]), 0xE5);
    EXPECT_EQ(answers.unexpected, 0);
}

namespace {

// A disc in drive A, changed in memory since it went in.
struct ChangedDisc {
    QString path;
    QByteArray original;
    // The original is read back from disk before the change, for comparing later. The threads keep
    // running here, unlike in ChangedCartridge, because ChangeDiscA waits for a gap between
    // frames.
    ChangedDisc(MainWindow* win, const QString& folder) {
        path = WriteTestFile(folder + "/a.dsk", AsBytes(fixture::BlankData(2)));
        original = ReadFile(path);
        EXPECT_TRUE(win->mediaController->LoadDiskA(path)) << win->mediaController->lastError.toStdString();
        ChangeDiscA(0x42);
    }
};

}  // namespace

TEST(MediaAtExit, AFailedDiscWriteBackOffersRetryCloseWithoutSavingOrStayingOpen) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString folder = TestFolder("disc-close");
    ChangedDisc disc(win, folder);
    const QString& a = disc.path;

    auto locked = std::make_unique<UnwritableFolder>(folder);
    {
        ModalScript answers({Click("Stay open")});
        EXPECT_FALSE(win->close());
        EXPECT_TRUE(win->isVisible());
        ASSERT_EQ(answers.texts.size(), 1);
        EXPECT_TRUE(answers.texts[0].startsWith("Changed discs could not be written back:"))
            << answers.texts[0].toStdString();
        EXPECT_TRUE(answers.texts[0].contains(a)) << answers.texts[0].toStdString();
        // Still marked changed after the refusal, so the next close tries the write again.
        EXPECT_EQ(CPC::fdc.drive[0].dirty.load(), 1);
    }
    {
        // Retry while it still fails asks again; then the user makes room and retries.
        ModalScript answers({Click("Retry"), [&](QDialog* d) {
                                   // The lock has to go before the click, since the write is tried
                                   // again once the dialog is answered.
                                   locked.reset();
                                   Click("Retry")(d);
                               }});
        EXPECT_TRUE(win->close());
        EXPECT_EQ(answers.texts.size(), 2);
    }
    EXPECT_EQ(CPC::fdc.drive[0].dirty.load(), 0);
    EXPECT_NE(ReadFile(a), disc.original);
    // Hidden files are listed as well, so a temporary file with a dot name left by a failed
    // attempt would show up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"a.dsk"});
}

TEST(MediaAtExit, ClosingWithoutSavingLeavesTheDiscsFileAsItWas) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString folder = TestFolder("disc-discard");
    ChangedDisc disc(win, folder);
    UnwritableFolder locked(folder);
    ModalScript answers({Click("Close without saving")});
    EXPECT_TRUE(win->close());
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_EQ(CPC::fdc.drive[0].writeBackFailed.load(), 1) << "the exit's last write-back leaves it alone";
    // Lifted only after close() has returned, so the refusal lasted through the whole exit. The
    // file must then match what was read before the change.
    locked.Lift();
    EXPECT_EQ(ReadFile(disc.path), disc.original);
}
