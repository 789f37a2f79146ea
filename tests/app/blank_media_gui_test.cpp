// The two blank-media commands through their dialogs: the new file lands in the
// drive or the cartridge port, an existing file is replaced only when confirmed
// under its final name, and a failed write changes nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QRadioButton>

#include "between_frames.h"
#include "blankmedia.h"
#include "cartridge.h"
#include "cpc.h"
#include "emulatorthread.h"
#include "dsk_fixtures.h"
#include "gui_support.h"
#include "modal_support.h"
#include "ui_mainwindow.h"

namespace {

QString Folder() { return TestFolder("media"); }

// A file that cannot be opened gives an empty array, just as an empty file does, so callers
// compare a size or known contents instead of testing for emptiness.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The QFile closes at the end of the function, so the bytes are on file before the caller hands
// the path to the program. A failed ASSERT_TRUE leaves only this helper; the calling test runs on.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray SomeDisc() {
    const auto image = fixture::BlankData();
    return QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
}

// Picks the options of the blank-disc dialog by their texts, then OK.
void ChooseDiscOptions(const QStringList& picks, QStringList* groups = nullptr) {
    // This only queues the answer, so it has to be called before the command is triggered. The
    // lambda runs later, which is why picks is captured by value and why the list behind groups
    // must outlive the trigger.
    OnNextModal([picks, groups](QWidget* w) {
        auto* d = qobject_cast<QDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "New blank disc");
        if (groups)
            for (auto* g : d->findChildren<QGroupBox*>()) *groups << g->title();
        // Buttons are matched by text across all groups, so a text has to be unique in the whole
        // dialog. Options not named in picks keep their preset, and an empty list accepts the
        // defaults.
        for (auto* b : d->findChildren<QRadioButton*>())
            if (picks.contains(b->text())) b->setChecked(true);
        d->accept();
    });
}

}  // namespace

TEST(BlankMediaCommands, NewBlankDiscGoesIntoDriveA) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    QString title;
    QStringList groups;
    ChooseFile(Folder() + "/work", &title);
    ChooseDiscOptions({"80", "Double", "VENDOR"}, &groups);
    win->ui->actionNew_blank_disk->trigger();
    EXPECT_EQ(title, "New blank disc");
    EXPECT_EQ(groups, QStringList({"Tracks", "Sides", "Format"}));
    const QString path = Folder() + "/work.dsk";
    const QByteArray bytes = Read(path);
    // 256 bytes of disc header plus 80 * 2 tracks, each with a 256-byte track header and nine
    // 512-byte sectors: 256 + 160 * 4864 = 778496.
    ASSERT_EQ(bytes.size(), 778496);
    // 14848 is 256 + 3 * 4864, the fourth track block, so the numbering is checked beyond the
    // first track. The sector list starts at 0x18 in the block, and byte 2 of an entry is the
    // sector ID.
    EXPECT_EQ(u8(bytes[14848 + 0x18 + 2]), 0x01);
    EXPECT_EQ(win->mediaController->diskAPath, path);
    EXPECT_EQ(win->diskALabel->text(), "work.dsk");
    // The track count comes from the drive itself, which shows that the new image was really
    // loaded and not just named in the label.
    EXPECT_EQ(CPC::fdc.drive[0].dsk.tracks, 80);
    // Both sides go through QDir so that a different spelling of the same folder, such as a
    // trailing slash, does not matter.
    EXPECT_EQ(QDir(win->settings.diskDir).absolutePath(), QDir(Folder()).absolutePath());

    // Defaults: 40 tracks, single side, DATA.
    ChooseFile(Folder() + "/DEFAULT.DSK");
    ChooseDiscOptions({});
    win->ui->actionNew_blank_disk->trigger();
    const QByteArray d = Read(Folder() + "/DEFAULT.DSK");
    // 256 + 40 * 4864 = 194816 for one side of 40 tracks.
    ASSERT_EQ(d.size(), 194816);
    EXPECT_EQ(u8(d[256 + 0x18 + 2]), 0xC1);
    // An upper-case suffix counts as a suffix, so no second one is appended.
    EXPECT_FALSE(QFile::exists(Folder() + "/DEFAULT.DSK.dsk"));
}

TEST(BlankMediaCommands, AnExistingFileIsReplacedOnlyWhenItsFinalNameIsConfirmed) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString old = Folder() + "/old.dsk";
    Write(old, "precious");

    // Typed without the suffix: the file that would be replaced is old.dsk.
    QString text;
    ChooseFile(Folder() + "/old");
    // No answer is queued for the options dialog: after No the command has to end without asking
    // for a format.
    AnswerMessage(QMessageBox::No, nullptr, &text);
    win->ui->actionNew_blank_disk->trigger();
    EXPECT_TRUE(text.contains("old.dsk")) << text.toStdString();
    EXPECT_EQ(Read(old), "precious");
    EXPECT_TRUE(win->mediaController->diskAPath.isEmpty());

    ChooseFile(Folder() + "/old");
    AnswerMessage(QMessageBox::Yes);
    ChooseDiscOptions({});
    win->ui->actionNew_blank_disk->trigger();
    EXPECT_EQ(Read(old).size(), 194816);
    EXPECT_EQ(win->mediaController->diskAPath, old);
}

TEST(BlankMediaCommands, AFailedWriteChangesNothing) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString inA = Folder() + "/ina.dsk";
    Write(inA, SomeDisc());
    ASSERT_TRUE(win->mediaController->LoadDiskA(inA));
    const FloppyDrive& d = CPC::fdc.drive[0];
    // This constructor copies the bytes, so the later comparison still holds the old contents even
    // if the drive's buffer is overwritten or replaced.
    const QByteArray inMemory(reinterpret_cast<const char*>(d.fileData), qsizetype(d.fileSize));

    QString title, text;
    // A folder that is not there; drive A's own file, made read-only after the disc
    // went in (which stops root too): either way drive A keeps its disc.
    for (const QString& target : {Folder() + "/no/such/folder/new.dsk", inA}) {
        SCOPED_TRACE(target.toStdString());
        if (target == inA) {
            ASSERT_TRUE(QFile::setPermissions(inA, QFile::ReadOwner | QFile::ReadGroup));
        }
        AnswerMessage(QMessageBox::Ok, &title, &text);
        EXPECT_FALSE(BlankMedia::CreateDisc(win, target, 80, 2, BlankMedia::kDataFirstSector));
        EXPECT_EQ(title, "New blank disc");
        EXPECT_EQ(text, "Could not write " + target);
        EXPECT_EQ(win->mediaController->diskAPath, inA);
        EXPECT_TRUE(d.inserted);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.fileData), qsizetype(d.fileSize)), inMemory);
        EXPECT_EQ(win->diskALabel->text(), "ina.dsk");
        EXPECT_EQ(Read(inA), SomeDisc());
    }

    // The cartridge: a folder that cannot be made (a file stands in its place).
    Write(Folder() + "/plainfile", "x");
    u8* cartridge = CPC::Cartridge;
    const bool enabled = CPC::cartridgeEnabled;
    AnswerMessage(QMessageBox::Ok, &title, &text);
    const QString blocked = Folder() + "/plainfile/new.cpr";
    EXPECT_FALSE(BlankMedia::CreateCartridge(win, blocked));
    EXPECT_EQ(title, "New blank cartridge");
    EXPECT_EQ(text, "Could not write " + blocked);
    EXPECT_EQ(CPC::Cartridge, cartridge);
    EXPECT_EQ(CPC::cartridgeEnabled, enabled);
    EXPECT_TRUE(win->mediaController->cartridgePath.isEmpty());
}

TEST(BlankMediaCommands, ReplacingTheDiscInDriveAKeepsTheNewBlankImage) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString inA = Folder() + "/busy.dsk";
    Write(inA, SomeDisc());
    ASSERT_TRUE(win->mediaController->LoadDiskA(inA));
    // The dirty mark makes the old disc a candidate for being written back to busy.dsk, the very
    // file that is about to be replaced.
    CPC::RunBetweenFrames([] { CPC::fdc.drive[0].MarkDirty(); });
    ASSERT_TRUE(BlankMedia::CreateDisc(win, inA, 80, 2, BlankMedia::kSystemFirstSector));
    EXPECT_EQ(win->mediaController->diskAPath, inA);
    EXPECT_EQ(CPC::fdc.drive[0].dsk.tracks, 80);
    EXPECT_EQ(Read(inA).size(), 778496);
    // Ejecting now writes nothing over it.
    ASSERT_TRUE(win->mediaController->EjectDiskA());
    // Had the old image or its dirty mark survived in the drive, the eject could have put the old
    // disc back over the new file and the size would differ.
    EXPECT_EQ(Read(inA).size(), 778496);

    // A file that drive B holds is not taken for drive A.
    const QString inB = Folder() + "/b.dsk";
    Write(inB, SomeDisc());
    ASSERT_TRUE(win->mediaController->LoadDiskB(inB));
    QString text;
    AnswerMessage(QMessageBox::Ok, nullptr, &text);
    EXPECT_FALSE(BlankMedia::CreateDisc(win, inB, 40, 1, BlankMedia::kDataFirstSector));
    EXPECT_TRUE(text.contains("drive B")) << text.toStdString();
    EXPECT_EQ(Read(inB), SomeDisc());
}

TEST(BlankMediaCommands, NewBlankCartridgeSavesTheOldOneAndStartsEmpty) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    // A modified cartridge is inserted.
    const QString oldPath = Folder() + "/old.cpr";
    {
        std::vector<u8> zero(CPC::kCartridgeSize, 0);
        const auto file = CPC::BuildCartridgeFile(zero.data(), CartridgeFileInfo{});
        Write(oldPath, QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())));
    }
    ASSERT_TRUE(win->mediaController->LoadCartridge(oldPath));
    CPC::RunBetweenFrames([] {
        // Byte 5 is the marker looked for in the old file later; the dirty flag is what tells the
        // program that there is a change to save.
        CPC::Cartridge[5] = 0x42;
        CPC::cartridgeDirty = true;
    });

    QString title;
    // Counting starts before the command is triggered, so a restart that happens during the
    // trigger is not missed.
    SignalCount started(win->emulatorThread, &QThread::started);
    QDir().mkpath(Folder() + "/sub");
    ChooseFile(Folder() + "/sub/fresh", &title);
    win->ui->actionInsert_blank_cartridge->trigger();
    EXPECT_EQ(title, "New blank cartridge");
    const QString path = Folder() + "/sub/fresh.cpr";
    // A 12-byte RIFF header plus 32 banks of 16384 bytes, each behind an 8-byte chunk header: 12 +
    // 32 * 16392 = 524556.
    EXPECT_EQ(Read(path).size(), 524556);
    // The offset skips the RIFF tag and size (8), the form type (4) and the first chunk's header
    // (8), then goes to byte 5 of the first bank.
    EXPECT_EQ(u8(Read(oldPath)[8 + 4 + 8 + 5]), 0x42) << "the old cartridge's change reached its file first";
    EXPECT_EQ(win->mediaController->cartridgePath, path);
    EXPECT_EQ(win->cartridgeLabel->text(), "fresh.cpr");
    EXPECT_TRUE(CPC::cartridgeEnabled);
    EXPECT_FALSE(CPC::cartridgeDirty);
    EXPECT_TRUE(WaitFor([&] { return started.count() >= 1; })) << "the machine restarts";
    bool zero = true;
    CPC::RunBetweenFrames([&] {
        // The scan includes byte 5, so the 0x42 from the old cartridge would show up here if the
        // buffer had not been cleared.
        for (int i = 0; i < CPC::kCartridgeSize; ++i) zero = zero && CPC::Cartridge[i] == 0;
    });
    EXPECT_TRUE(zero);
    EXPECT_EQ(QDir(win->settings.cartridgeDir).absolutePath(), QDir(Folder() + "/sub").absolutePath());
}
