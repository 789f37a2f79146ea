/*
 * Builds blank disc and cartridge images in memory, writes them to a file the user names and puts
 * them into the machine. The two menu commands run the dialogs and pass a finished path to
 * CreateDisc or CreateCartridge, which return true once the new medium is in place. Those two
 * first deal with what the drives or the cartridge port hold, then write the file, then load it
 * from disk through the window's media controller, so the order of their steps matters. The folder
 * picked in the save dialog is kept in the window's settings for next time.
 */
#include "blankmedia.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <string>

#include "cartridge.h"
#include "cpc.h"
#include "file_dialog.h"
#include "mainwindow.h"
#include "safe_file.h"
#include "startup.h"

namespace BlankMedia {

// The image is a 256-byte disc header followed by one 4864-byte block per track and side: 256
// bytes of track header and 9 * 512 of data. 40 tracks on one side give 40 * 4864 + 256 = 194816
// bytes. Header fields not set below stay zero from the vector's fill.
std::vector<u8> BuildDisc(int tracks, int sides, u8 firstSector) {
    std::vector<u8> image(size_t(tracks) * size_t(sides) * kTrackBlockSize + 256, 0);
    std::memcpy(image.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    // The signature fills bytes 0 to 0x21, so this 14-byte name starts at 0x22 and ends just
    // before the track count at 0x30. Both copies leave out the terminating zero.
    std::memcpy(image.data() + 0x22, "Velmora       ", 14);
    image[0x30] = u8(tracks);
    image[0x31] = u8(sides);
    // The block size is stored low byte first: 4864 is 0x1300, so 0x00 and then 0x13.
    image[0x32] = kTrackBlockSize & 0xFF;
    image[0x33] = kTrackBlockSize >> 8;
    for (int t = 0; t < tracks; ++t) {
        for (int s = 0; s < sides; ++s) {
            // The sides of a track lie next to each other. With two sides, track 1 side 0 is block
            // 2 and starts at 256 + 2 * 4864 = 9984.
            u8* block = image.data() + 256 + size_t(t * sides + s) * kTrackBlockSize;
            std::memcpy(block, "Track-Info\r\n", 12);
            block[0x10] = u8(t);
            block[0x11] = u8(s);
            // Size code 2 means 128 << 2 = 512 bytes per sector; the same code is repeated in each
            // sector entry below.
            block[0x14] = 2;
            block[0x15] = 9;
            block[0x16] = 0x4E;
            block[0x17] = 0xE5;
            // Sector numbers rise without interleave: a first sector of 0xC1 gives 0xC1 to 0xC9.
            // The nine 8-byte entries end at 0x60, well inside the 256-byte track header.
            for (int k = 0; k < 9; ++k) {
                u8* info = block + 0x18 + 8 * k;
                info[0] = u8(t);
                info[1] = u8(s);
                info[2] = u8(firstSector + k);
                info[3] = 2;
            }
            std::memset(block + 0x100, 0xE5, 9 * 512);
        }
    }
    return image;
}

std::vector<u8> BuildCartridge() {
    std::vector<u8> zero(CPC::kCartridgeSize, 0);
    return CPC::BuildCartridgeFile(zero.data(), CartridgeFileInfo{});
}

QString WithSuffix(const QString& name, const QString& suffix) {
    return name.endsWith(suffix, Qt::CaseInsensitive) ? name : name + suffix;
}

namespace {

// Canonical paths resolve links and relative parts, so two spellings of one file match. A file
// that does not exist has an empty canonical path and matches nothing, which lets a new name pass.
bool SameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// The detailed reason goes to standard error; the message box names just the path.
void TellNotWritten(MainWindow* window, const QString& title, const QString& path, const std::string& error) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    QMessageBox::warning(window, title, QObject::tr("Could not write %1").arg(path), QMessageBox::Ok);
}

bool WriteImage(MainWindow* window, const QString& title, const QString& path, const std::vector<u8>& bytes) {
    std::string error;
    if (WriteFileAtomically(path.toStdString(), bytes.data(), bytes.size(), &error)) return true;
    TellNotWritten(window, title, path, error);
    return false;
}

// The save dialog itself confirms only the name as typed; the suffix may make it
// another file, so the final name is confirmed here, once.
QString AskFileName(MainWindow* window, const QString& title, const QString& folder, const QString& filter,
                    const QString& suffix, QString* rememberedFolder) {
    const QString chosen = AskSaveFileName(window, title, folder, filter, QFileDialog::DontConfirmOverwrite);
    // Cancelling leaves the remembered folder alone. Once a name is chosen its folder is kept,
    // even if the replacement is then declined.
    if (chosen.isEmpty()) return QString();
    *rememberedFolder = QFileInfo(chosen).absolutePath();
    const QString path = WithSuffix(chosen, suffix);
    if (QFileInfo::exists(path)) {
        const auto answer = QMessageBox::question(
            window, title, QObject::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return QString();
    }
    return path;
}

// Radio buttons with the same parent exclude one another, so each group box holds its own choice.
// The options must not be empty, because the first one is checked, and the buttons come back in
// the order of the options.
QList<QRadioButton*> AddGroup(QDialog* dialog, QVBoxLayout* layout, const QString& title, const QStringList& options) {
    auto* box = new QGroupBox(title, dialog);
    auto* row = new QHBoxLayout(box);
    QList<QRadioButton*> buttons;
    for (const QString& option : options) {
        auto* b = new QRadioButton(option, box);
        row->addWidget(b);
        buttons << b;
    }
    buttons.first()->setChecked(true);
    layout->addWidget(box);
    return buttons;
}

}  // namespace

bool CreateDisc(MainWindow* window, const QString& path, int tracks, int sides, u8 firstSector) {
    const QString title = QObject::tr("New blank disc");
    MediaController* media = window->mediaController;
    // The new disc goes into drive A; a file held by drive B stays with drive B.
    if (SameFile(path, media->diskBPath)) {
        QMessageBox::warning(window, title,
                             QObject::tr("%1 is already in drive B; one file cannot be in two drives").arg(path),
                             QMessageBox::Ok);
        return false;
    }
    const std::vector<u8> image = BuildDisc(tracks, sides, firstSector);
    // Replacing the image in drive A: its own write-back must not land on the new
    // file afterwards, and a failed write keeps it in the drive.
    if (SameFile(path, media->diskAPath)) {
        bool notWritten = false;
        // On failure, notWritten tells a file that could not be written from other errors, which
        // are shown with the controller's own text.
        if (media->ReplaceDiskAFile(path, image.data(), image.size(), &notWritten)) return true;
        if (notWritten)
            TellNotWritten(window, title, path, media->lastError.toStdString());
        else
            QMessageBox::warning(window, title, media->lastError, QMessageBox::Ok);
        return false;
    }
    if (!WriteImage(window, title, path, image)) return false;
    if (!media->LoadDiskA(path)) {
        QMessageBox::warning(window, title, media->lastError, QMessageBox::Ok);
        return false;
    }
    return true;
}

bool CreateCartridge(MainWindow* window, const QString& path) {
    const QString title = QObject::tr("New blank cartridge");
    MediaController* media = window->mediaController;
    // The default folder may not exist yet; mkpath also succeeds when it is already there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The changes of the cartridge now inserted reach its own file first.
    if (!media->SaveCartridgeIfDirty()) {
        QMessageBox::warning(window, title, media->lastError, QMessageBox::Ok);
        return false;
    }
    if (!WriteImage(window, title, path, BuildCartridge())) return false;
    // The controller swaps the block in between frames; the restart resets into it.
    if (!media->LoadCartridge(path)) {
        QMessageBox::warning(window, title, media->lastError, QMessageBox::Ok);
        return false;
    }
    window->ResetEmulation();
    return true;
}

void NewBlankDisc(MainWindow* window) {
    Settings& settings = window->settings;
    const QString title = QObject::tr("New blank disc");
    const QString folder = settings.diskDir.isEmpty() ? Startup::DataDirPath() + "/DSK" : settings.diskDir;
    const QString path =
        AskFileName(window, title, folder, QObject::tr("DSK Files (*.dsk)"), ".dsk", &settings.diskDir);
    if (path.isEmpty()) return;

    // The name is settled before the format is asked for. The dialog lives on the stack and takes
    // its child widgets with it.
    QDialog dialog(window);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    const auto tracks = AddGroup(&dialog, layout, QObject::tr("Tracks"), {"40", "80"});
    const auto sides = AddGroup(&dialog, layout, QObject::tr("Sides"), {QObject::tr("Single"), QObject::tr("Double")});
    const auto format = AddGroup(&dialog, layout, QObject::tr("Format"), {"DATA", "SYSTEM", "VENDOR"});
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return;

    // The index follows the order of the labels given to AddGroup above; changing one list means
    // changing the other.
    const u8 first = format[0]->isChecked()   ? kDataFirstSector
                     : format[1]->isChecked() ? kSystemFirstSector
                                              : kVendorFirstSector;
    // The result is not needed here, since CreateDisc has already told the user about a failure.
    CreateDisc(window, path, tracks[0]->isChecked() ? 40 : 80, sides[0]->isChecked() ? 1 : 2, first);
}

void NewBlankCartridge(MainWindow* window) {
    Settings& settings = window->settings;
    const QString title = QObject::tr("New blank cartridge");
    const QString folder =
        settings.cartridgeDir.isEmpty() ? Startup::DataDirPath() + "/CPR" : settings.cartridgeDir;
    const QString path =
        AskFileName(window, title, folder, QObject::tr("Cartridge Files (*.cpr)"), ".cpr", &settings.cartridgeDir);
    if (!path.isEmpty()) CreateCartridge(window, path);
}

}  // namespace BlankMedia
