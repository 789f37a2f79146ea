/*
 * Checks that the disc and cartridge chips of the main window agree with the emulated drives.
 * Discs are written from a blank fixture image into the test's own folder and loaded through the
 * MediaController; its path, the chip's label and the drive's inserted flag are then compared. The
 * steps of the disc test build on each other: the disc loaded first is the one that must survive
 * the rebuilds and is later ejected.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMouseEvent>

#include "cpc.h"
#include "dsk_fixtures.h"
#include "gui_support.h"
#include "emulatorthread.h"
#include "ui_mainwindow.h"

namespace {

QString WriteFile(const QString& name, const QByteArray& bytes) { return WriteTestFile(TestFolder("media") + "/" + name, bytes); }

// Discs made here have the same contents and differ only in name. The QByteArray copies the bytes,
// so the image may go when the function returns.
QString Disc(const QString& name) {
    const auto image = fixture::BlankData();
    return WriteFile(name, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));
}

void DoubleClick(QWidget* chip) {
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), chip->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the caller can check the ejection on the
    // next line.
    QApplication::sendEvent(chip, &e);
}

}  // namespace

TEST(Media, DiscChipsFollowInsertRejectAndEject) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    MediaController* media = win->mediaController;
    EXPECT_EQ(win->diskALabel->text(), "<Empty>");
    EXPECT_TRUE(win->diskALabel->property("mediaEmpty").toBool());

    const QString disc = Disc("game.dsk");
    ASSERT_TRUE(media->LoadDiskA(disc)) << media->lastError.toStdString();
    EXPECT_EQ(media->diskAPath, disc);
    EXPECT_EQ(win->diskALabel->text(), "game.dsk");
    EXPECT_FALSE(win->diskALabel->property("mediaEmpty").toBool());
    EXPECT_TRUE(CPC::fdc.drive[0].inserted);

    // A machine rebuild and a reset keep the disc in its drive.
    win->ui->actionAmstrad_CPC464->trigger();
    win->ui->actionReset->trigger();
    win->ui->actionAmstrad_CPC6128->trigger();
    EXPECT_TRUE(CPC::fdc.drive[0].inserted);
    EXPECT_EQ(media->diskAPath, disc);

    // A rejected image leaves the drive empty and the chip grey.
    const QString bad = WriteFile("bad.dsk", QByteArray("not a disc image"));
    EXPECT_FALSE(media->LoadDiskB(bad));
    EXPECT_FALSE(media->lastError.isEmpty());
    EXPECT_TRUE(media->diskBPath.isEmpty());
    EXPECT_EQ(win->diskBLabel->text(), "<Empty>");
    EXPECT_TRUE(win->diskBLabel->property("mediaEmpty").toBool());

    // Double-clicking the chip of a loaded drive ejects without asking.
    DoubleClick(win->diskAChip);
    EXPECT_TRUE(media->diskAPath.isEmpty());
    EXPECT_FALSE(CPC::fdc.drive[0].inserted);
    EXPECT_EQ(win->diskALabel->text(), "<Empty>");

    // Long names are elided in the 110-pixel label; the whole name is kept.
    const QString longName = Disc("a-disc-image-with-a-really-long-name-indeed.dsk");
    ASSERT_TRUE(media->LoadDiskA(longName));
    EXPECT_NE(win->diskALabel->text(), "a-disc-image-with-a-really-long-name-indeed.dsk");
    // 0x2026 is the ellipsis character; finding it at the end shows that the name is cut on the
    // right.
    EXPECT_TRUE(win->diskALabel->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(win->diskALabel->property("fullText").toString(), "a-disc-image-with-a-really-long-name-indeed.dsk");

    win->ui->actionWrite_protect_B->setChecked(true);
    EXPECT_TRUE(CPC::fdc.drive[1].writeProtected.load());
    win->ui->actionWrite_protect_B->setChecked(false);
    EXPECT_FALSE(CPC::fdc.drive[1].writeProtected.load());
}

TEST(Media, RemovingTheCartridgeAlwaysResetsAndEmptiesTheChip) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    // This test inserts no cartridge first, so the command has to work without one, and the frames
    // counted below show the machine running afterwards.
    win->ui->actionRemove_cartridge->trigger();
    EXPECT_EQ(win->cartridgeLabel->text(), "<Empty>");
    EXPECT_FALSE(CPC::cartridgeEnabled);
    int frames = 0;
    QObject::connect(win->emulatorThread, &EmulatorThread::OnFinishedFrame, win, [&] { ++frames; });
    EXPECT_TRUE(WaitFor([&] { return frames >= 3; }));
}
