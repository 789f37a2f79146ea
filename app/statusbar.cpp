// The status bar (media chips, drive LED, tape progress) and the media commands:
// insert, remove, rewind, write protect, chip double-clicks and dropped files.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "between_frames.h"
#include "cpc.h"
#include "file_dialog.h"
#include "machine_link.h"
#include "mainwindow.h"
#include "startup.h"
#include "ui_mainwindow.h"

namespace {

// Puts a one-pixel grey edge around a picture: a grey copy with the same alpha is drawn shifted
// up, left, right and down, then the picture goes on top in the middle. The result is two pixels
// larger each way, so 24 by 12 becomes 26 by 14.
QPixmap Outlined(const QPixmap& picture) {
    // ARGB32 keeps colour and alpha unmultiplied in one 32-bit value per pixel, which is what the
    // QRgb access below relies on.
    QImage silhouette = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < silhouette.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(silhouette.scanLine(y));
        for (int x = 0; x < silhouette.width(); ++x) line[x] = qRgba(0x60, 0x60, 0x60, qAlpha(line[x]));
    }
    QPixmap result(picture.width() + 2, picture.height() + 2);
    result.fill(Qt::transparent);
    QPainter p(&result);
    for (QPoint at : {QPoint(1, 0), QPoint(0, 1), QPoint(2, 1), QPoint(1, 2)}) p.drawImage(at, silhouette);
    p.drawPixmap(1, 1, picture);
    return result;
}

// A picture that cannot be loaded becomes a transparent one of the same size, so the chip keeps
// its layout.
QPixmap Icon(const QString& path, int w, int h) {
    QPixmap pixmap(path);
    if (pixmap.isNull()) {
        pixmap = QPixmap(w, h);
        pixmap.fill(Qt::transparent);
    }
    return Outlined(pixmap.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// With nothing remembered, the dialog opens in a subfolder of the data folder; the kinds passed
// here (CDT, DSK, CPR) are among those PrepareDataDir creates.
QString StartFolder(const QString& remembered, const char* kind) {
    return remembered.isEmpty() ? Startup::DataDirPath() + "/" + kind : remembered;
}

// The text after the last dot of the file name, lower-cased; empty for anything
// that is not a local file.
QString DroppedKind(const QUrl& url) {
    if (!url.isLocalFile()) return QString();
    return QFileInfo(url.toLocalFile()).suffix().toLower();
}

// This list must match the branches in dropEvent: a kind named only here would be accepted while
// dragging and then ignored on the drop.
bool Droppable(const QString& kind) {
    return kind == "dsk" || kind == "cdt" || kind == "wav" || kind == "cpr";
}

// A rejected file is not worth a box; its reason goes to stderr.
void Report(const MediaController* media, bool ok) {
    if (!ok && !media->lastError.isEmpty()) std::fprintf(stderr, "velmora: %s\n", qPrintable(media->lastError));
}

// buildStatusBar picks these by index, so the order here and the indices there must change
// together.
const char* const kChipNames[] = {"Tape", "Drive A", "Drive B", "Cartridge"};

}  // namespace

// Creates the labels that the other status bar methods write to without a null check, so it has to
// run before the first media change or frame update. Filling a drive's chip can ask
// mediaController why the drive is protected, so that must exist too.
void MainWindow::buildStatusBar() {
    statusBar()->setSizeGripEnabled(false);
    // The selectors depend on names set elsewhere: mediaChip in makeChip, motorChip below, and the
    // mediaEmpty property in setMediaText. Renaming one side alone silently drops the styling.
    statusBar()->setStyleSheet(
        "QStatusBar::item { border: none; }"
        "QWidget#mediaChip {  border: 1px solid #606060;  border-radius: 4px;  background-color: #202020;}"
        "QWidget#mediaChip:hover {  background-color: #6a8fbf;  border-color: #3a5a8f;}"
        "QWidget#motorChip {  border: 1px solid #606060;  border-radius: 4px;  background-color: #202020;}"
        "QWidget#mediaChip QLabel, QWidget#motorChip QLabel { color: #FFFFFF; }"
        "QWidget#mediaChip QLabel[mediaEmpty=\"true\"] { color: #606060; }");
    ledOnPixmap = Icon(":/images/led_on.png", 24, 12);
    ledOffPixmap = Icon(":/images/led_off.png", 24, 12);
    auto stretch = [this] {
        auto* w = new QWidget(this);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        statusBar()->addWidget(w, 1);
    };
    // This spacer and the one after the last chip have the same stretch factor, which keeps the
    // chips centred between them.
    stretch();
    tapeChip = makeChip(":/images/tape.png", tr(kChipNames[0]), &tapeLabel);
    diskAChip = makeChip(":/images/disk.png", tr(kChipNames[1]), &diskALabel);
    diskBChip = makeChip(":/images/disk.png", tr(kChipNames[2]), &diskBLabel);
    // The LED sits in a chip of its own object name, so it gets the frame but no hover colour, and
    // it is left out of the event filter below because it has no double-click action.
    auto* motorChip = new QWidget(this);
    motorChip->setObjectName("motorChip");
    auto* motorLayout = new QHBoxLayout(motorChip);
    motorLayout->setContentsMargins(6, 2, 8, 2);
    motorLayout->setSpacing(6);
    driveLed = new QLabel(motorChip);
    driveLed->setPixmap(ledOffPixmap);
    driveLed->setAccessibleName(tr("Drive LED"));
    driveLed->setAccessibleDescription(tr("off"));
    // Matches the off picture just set, so an idle drive causes no redraw on the first frame.
    ledShown = 0;
    motorLayout->addWidget(driveLed);
    statusBar()->addWidget(motorChip, 0);
    cartridgeChip = makeChip(":/images/cartridge.png", tr(kChipNames[3]), &cartridgeLabel);
    stretch();
    for (QWidget* chip : {tapeChip, diskAChip, diskBChip, cartridgeChip}) chip->installEventFilter(this);
}

QWidget* MainWindow::makeChip(const QString& icon, const QString& name, QLabel** label) {
    auto* chip = new QWidget(this);
    chip->setObjectName("mediaChip");
    chip->setCursor(Qt::PointingHandCursor);
    chip->setAccessibleName(name);
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(6, 2, 8, 2);
    layout->setSpacing(6);
    auto* iconLabel = new QLabel(chip);
    iconLabel->setPixmap(Icon(icon, 24, 24));
    iconLabel->setAccessibleName(name);
    auto* text = new QLabel(chip);
    // The fixed width keeps the neighbouring chips from shifting when a name changes, and gives
    // the eliding code a steady width to measure against.
    text->setFixedWidth(110);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Both labels let the mouse through, so a double-click anywhere on the chip reaches the chip
    // widget, which is the object chipDoubleClicked compares with.
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(iconLabel);
    layout->addWidget(text);
    statusBar()->addWidget(chip, 0);
    *label = text;
    // The caller's pointer must be set before this call: it ends in updateChipInfo, which
    // recognises a drive by comparing the label with diskALabel and diskBLabel.
    setMediaText(text, "<Empty>");
    return chip;
}

void MainWindow::setMediaText(QLabel* label, const QString& text) {
    // The label itself may show a shortened name, so the whole one is kept as a property for
    // updateChipInfo to read back.
    label->setProperty("fullText", text);
    label->setProperty("mediaEmpty", text.isEmpty() || text == "<Empty>");
    // A style sheet rule that tests a property is not applied again when the property changes;
    // unpolish and polish force that. It comes before the measuring below, so the text is elided
    // with the font in effect.
    label->style()->unpolish(label);
    label->style()->polish(label);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    updateChipInfo(label);
}

// The whole name, elided or not, for the tooltip and for screen readers; a drive
// also says when it is write-protected, and why when its image cannot be written.
void MainWindow::updateChipInfo(QLabel* label) {
    QString text = label->property("fullText").toString();
    int unit = -1;
    if (label == diskALabel) unit = 0;
    if (label == diskBLabel) unit = 1;
    if (unit >= 0 && CPC::fdc.drive[unit].writeProtected.load()) {
        // An empty reason means the protection is only the drive's flag; a non-empty one means the
        // image itself cannot be written, and it is added to the text.
        const QString why = mediaController->ReadOnlyReason(unit == 0 ? MediaSlot::DiskA : MediaSlot::DiskB);
        text += why.isEmpty() ? tr(" (write-protected)") : tr(" (write-protected: %1)").arg(why);
    }
    label->setAccessibleName(text);
    if (QWidget* chip = label->parentWidget()) {
        chip->setToolTip(text);
        chip->setAccessibleDescription(text);
    }
}

// The menu's check marks show the drives' own flags, which can change with the
// media (a read-only image goes in write-protected); the entry of a drive that
// must stay protected says why.
void MainWindow::syncWriteProtect() {
    QAction* actions[] = {ui->actionWrite_protect_A, ui->actionWrite_protect_B};
    for (int unit = 0; unit < 2; ++unit) {
        const bool on = CPC::fdc.drive[unit].writeProtected.load() != 0;
        if (actions[unit]->isChecked() != on) actions[unit]->setChecked(on);
        const QString why = mediaController->ReadOnlyReason(unit == 0 ? MediaSlot::DiskA : MediaSlot::DiskB);
        const QString tip =
            why.isEmpty() ? QString() : tr("Drive %1 stays write-protected: %2").arg(QChar('A' + unit)).arg(why);
        // Set even when empty, so that the reason left by an earlier image disappears once the
        // drive no longer has one.
        actions[unit]->setToolTip(tip);
        actions[unit]->setStatusTip(tip);
    }
    updateChipInfo(diskALabel);
    updateChipInfo(diskBLabel);
}

void MainWindow::onMediaChanged(MediaSlot slot, QString text) {
    switch (slot) {
        case MediaSlot::Tape:
            tapeText = text;
            // No percentage equals -1, so the next updateMediaIndicators call is sure to write the
            // label for the new tape.
            lastTapePercent = -1;
            setMediaText(tapeLabel, text);
            break;
        case MediaSlot::DiskA: setMediaText(diskALabel, text); break;
        case MediaSlot::DiskB: setMediaText(diskBLabel, text); break;
        case MediaSlot::Cartridge: setMediaText(cartridgeLabel, text); break;
    }
    // A new disc can bring a different protection flag, so the menu ticks and chip texts are
    // refreshed after the name is in place.
    if (slot == MediaSlot::DiskA || slot == MediaSlot::DiskB) syncWriteProtect();
}

// Once per finished frame: every label is written only when what it shows changes,
// since each write repaints a part of the status bar.
void MainWindow::updateMediaIndicators() {
    const int busy = MachineLink::DriveBusy() ? 1 : 0;
    if (busy != ledShown) {
        ledShown = busy;
        driveLed->setPixmap(busy ? ledOnPixmap : ledOffPixmap);
        driveLed->setAccessibleDescription(busy ? tr("on") : tr("off"));
    }

    // Without a tape the label stays as setMediaText left it.
    if (tapeText.isEmpty() || tapeText == "<Empty>") return;
    int p = 0;
    if (!MachineLink::TapePercent(&p)) {
        // Here 0 stands both for no percentage and for 0 percent: both show the bare name, so
        // moving between them needs no redraw.
        if (lastTapePercent != 0) {
            lastTapePercent = 0;
            tapeLabel->setText(tapeLabel->fontMetrics().elidedText(tapeText, Qt::ElideRight,
                                                                  std::max(0, tapeLabel->width() - 4)));
        }
        return;
    }
    if (p == lastTapePercent) return;
    lastTapePercent = p;
    const QString suffix = p >= 1 ? QString(" (%1%)").arg(p) : QString();
    const QFontMetrics fm = tapeLabel->fontMetrics();
    // The name gives way to the percentage, which is added after eliding and so is not shortened.
    // With a label 110 wide and a suffix 36 wide, the name gets 110 - 36 - 4 = 70 pixels; max
    // keeps a narrow label from giving a negative width.
    const int width = std::max(0, tapeLabel->width() - fm.horizontalAdvance(suffix) - 4);
    tapeLabel->setText(fm.elidedText(tapeText, Qt::ElideRight, width) + suffix);
}

// Media commands.

// Runs a command that may take a medium out. A read-only medium that was changed
// anyway keeps its changes in memory only; when the command took it out, the user
// hears that they were not saved.
bool MainWindow::changeMedium(MediaSlot slot, const std::function<bool()>& command) {
    // The message has to be built before the command runs, because afterwards the path and the
    // reason may belong to another medium or be gone. If the slot still has unsavable changes
    // after the command, the medium stayed in and nothing was lost, so no box appears.
    const QString lost = unsavedChangesText(slot);
    const bool ok = command();
    if (!lost.isEmpty() && !mediaController->HasUnsavableChanges(slot)) tellChangesNotSaved({lost});
    return ok;
}

// Returns an empty string when there is nothing to report, which callers use as the test. Any slot
// other than the two drives is given the cartridge's path, so this must not be called for the
// tape.
QString MainWindow::unsavedChangesText(MediaSlot slot) const {
    if (!mediaController->HasUnsavableChanges(slot)) return QString();
    const QString path = slot == MediaSlot::DiskA   ? mediaController->diskAPath
                         : slot == MediaSlot::DiskB ? mediaController->diskBPath
                                                    : mediaController->cartridgePath;
    return tr("The changes to %1 were not saved: %2.")
        .arg(QDir::toNativeSeparators(path), mediaController->ReadOnlyReason(slot));
}

void MainWindow::tellChangesNotSaved(const QStringList& lines) {
    QMessageBox box(QMessageBox::Warning, tr("Changes not saved"), lines.join("\n"), QMessageBox::Ok, this);
    box.setObjectName("changesNotSavedBox");
    box.exec();
}

// A disc that goes in returns early. On failure, the drive's path is read after the attempt: if it
// is set, the old disc is still there and a box explains why; if it is empty, the reason goes to
// stderr through Report.
void MainWindow::loadDisc(int unit, const QString& path) {
    const MediaSlot slot = unit == 0 ? MediaSlot::DiskA : MediaSlot::DiskB;
    const bool ok = changeMedium(
        slot, [&] { return unit == 0 ? mediaController->LoadDiskA(path) : mediaController->LoadDiskB(path); });
    if (ok) return;
    // A drive that kept its disc (its changes could not be written back, or the
    // file sits in the other drive) says why; a plainly rejected image only
    // leaves the drive empty.
    const QString& kept = unit == 0 ? mediaController->diskAPath : mediaController->diskBPath;
    if (!kept.isEmpty() && !mediaController->lastError.isEmpty())
        QMessageBox::warning(this, tr("Load disc"),
                             tr("%1 was not inserted; drive %2 keeps %3:\n%4")
                                 .arg(QDir::toNativeSeparators(path), unit == 0 ? "A" : "B",
                                      QDir::toNativeSeparators(kept), mediaController->lastError));
    else
        Report(mediaController, false);
}

void MainWindow::ejectDisc(int unit) {
    // Copied before the command, so the warning names the disc that was in the drive when the
    // eject began.
    const QString path = unit == 0 ? mediaController->diskAPath : mediaController->diskBPath;
    const bool ok = changeMedium(unit == 0 ? MediaSlot::DiskA : MediaSlot::DiskB, [&] {
        return unit == 0 ? mediaController->EjectDiskA() : mediaController->EjectDiskB();
    });
    if (ok) return;
    QMessageBox::warning(this, tr("Remove disk"),
                         tr("The changes to %1 could not be written back; the disc stays in the drive:\n%2")
                             .arg(QDir::toNativeSeparators(path), mediaController->lastError));
}

// Tapes do not go through changeMedium, since unsavedChangesText has no case for them.
void MainWindow::loadTape(const QString& path) { Report(mediaController, mediaController->LoadTape(path)); }

void MainWindow::insertCartridge(const QString& path) {
    if (!changeMedium(MediaSlot::Cartridge, [&] { return mediaController->LoadCartridge(path); })) {
        // Nothing changed: the old cartridge (and its changes) is still inserted.
        QMessageBox::warning(this, tr("Load Cartridge"),
                             tr("%1 was not inserted:\n%2")
                                 .arg(QDir::toNativeSeparators(path), mediaController->lastError));
        return;
    }
    // The machine is reset only after a successful load, so a rejected file does not interrupt the
    // running program.
    ResetEmulation();
}

void MainWindow::onMenuMediaInsertTape() {
    const QString f =
        AskOpenFileName(this, tr("Load tape"), StartFolder(settings.tapeDir, "CDT"), tr("Tape Files (*.cdt *.wav)"));
    // A cancelled dialog gives an empty name and leaves the remembered folder alone. Otherwise the
    // folder is stored before loading, so it is remembered even when the file is then rejected.
    if (f.isEmpty()) return;
    settings.tapeDir = QFileInfo(f).absolutePath();
    loadTape(f);
}

void MainWindow::onMenuMediaRemoveTape() { mediaController->EjectTape(); }

void MainWindow::onMenuMediaInsertDiskA() {
    const QString f =
        AskOpenFileName(this, tr("Load disc"), StartFolder(settings.diskDir, "DSK"), tr("DSK Files (*.dsk)"));
    if (f.isEmpty()) return;
    settings.diskDir = QFileInfo(f).absolutePath();
    loadDisc(0, f);
}

void MainWindow::onMenuMediaRemoveDiskA() { ejectDisc(0); }

void MainWindow::onMenuMediaInsertDiskB() {
    const QString f =
        AskOpenFileName(this, tr("Load disc"), StartFolder(settings.diskDir, "DSK"), tr("DSK Files (*.dsk)"));
    if (f.isEmpty()) return;
    // Both drives share diskDir, so a folder chosen for one is where the dialog for the other
    // opens next.
    settings.diskDir = QFileInfo(f).absolutePath();
    loadDisc(1, f);
}

void MainWindow::onMenuMediaRemoveDiskB() { ejectDisc(1); }

void MainWindow::onMenuMediaWriteProtectA() { applyWriteProtect(0); }

void MainWindow::onMenuMediaWriteProtectB() { applyWriteProtect(1); }

// A read-only image keeps its drive protected: the tick comes back, and the entry
// and the chip say why.
void MainWindow::applyWriteProtect(int unit) {
    QAction* action = unit == 0 ? ui->actionWrite_protect_A : ui->actionWrite_protect_B;
    // The action already carries the state the user asked for. A false result means the drive
    // refused it, and the tick is put back to match the drive.
    if (!CPC::fdc.drive[unit].SetWriteProtected(action->isChecked())) action->setChecked(true);
    updateChipInfo(unit == 0 ? diskALabel : diskBLabel);
}

void MainWindow::onMenuMediaInsertCartridge() {
    const QString f = AskOpenFileName(this, tr("Load Cartridge"), StartFolder(settings.cartridgeDir, "CPR"),
                                      tr("Cartridge Files (*.cpr *.bin *.CPR *.BIN)"));
    if (f.isEmpty()) return;
    settings.cartridgeDir = QFileInfo(f).absolutePath();
    insertCartridge(f);
}

// Reads lastError when called, so it must come straight after the failed save, before another
// media command can replace the text.
void MainWindow::tellCartridgeNotSaved(const QString& what) {
    QMessageBox::warning(this, tr("Remove cartridge"),
                         tr("The cartridge could not be written back to %1:\n%2\n\n%3")
                             .arg(QDir::toNativeSeparators(mediaController->cartridgePath), mediaController->lastError,
                                  what));
}

void MainWindow::onMenuMediaRemoveCartridge() {
    // The result tells changeMedium's caller nothing here; what counts is that the early return
    // leaves the cartridge in, with its path and enabled flag untouched.
    changeMedium(MediaSlot::Cartridge, [this] {
        // A cartridge whose changes cannot be written stays in, changes and all.
        if (!mediaController->SaveCartridgeIfDirty()) {
            tellCartridgeNotSaved(tr("It stays inserted with its changes."));
            return false;
        }
        // The flags and the reset are applied together between two frames, so no frame runs with
        // the cartridge switched off but the machine not yet reset.
        CPC::RunBetweenFrames([] {
            CPC::cartridgeDirty = false;
            CPC::cartridgeEnabled = false;
            CPC::Reset();
        });
        // Clearing the path here does not harm the message about lost changes, because
        // changeMedium built it before this command started.
        mediaController->cartridgePath.clear();
        mediaController->notify(MediaSlot::Cartridge, QString());
        showChangedMachine();
        return true;
    });
}

// Before the window closes, the changed discs and cartridge are written back; one
// that cannot be is the user's call. True when the window may close.
bool MainWindow::saveMediaBeforeClose() {
    // Each pass tries the discs and the cartridge, even if the first save fails, so one box covers
    // all failures and Retry repeats both. lastError is copied into the list right after each
    // save, before the next one can overwrite it.
    for (;;) {
        QStringList failures;
        if (!mediaController->SaveDiscsIfDirty())
            failures << tr("Changed discs could not be written back:\n%1").arg(mediaController->lastError);
        if (!mediaController->SaveCartridgeIfDirty())
            failures << tr("The cartridge could not be written back to %1:\n%2")
                            .arg(QDir::toNativeSeparators(mediaController->cartridgePath), mediaController->lastError);
        if (failures.isEmpty()) break;
        QMessageBox box(QMessageBox::Warning, tr("Velmora"), failures.join("\n\n"), QMessageBox::NoButton, this);
        box.setObjectName("mediaNotSavedBox");
        QPushButton* retry = box.addButton(tr("Retry"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(tr("Close without saving"), QMessageBox::DestructiveRole);
        QPushButton* stay = box.addButton(tr("Stay open"), QMessageBox::RejectRole);
        box.setDefaultButton(retry);
        box.setEscapeButton(stay);
        box.exec();
        if (box.clickedButton() == retry) continue;
        // Only the explicit discard button lets the window close with failed saves; Stay open,
        // also reached with Escape, returns false.
        if (box.clickedButton() != discard) return false;
        break;
    }
    // Reached only when the window is going to close. Changes to read-only media are announced
    // here rather than offered for a retry, which could not save them.
    QStringList lost;
    for (MediaSlot slot : {MediaSlot::DiskA, MediaSlot::DiskB, MediaSlot::Cartridge})
        if (const QString line = unsavedChangesText(slot); !line.isEmpty()) lost << line;
    if (!lost.isEmpty()) tellChangesNotSaved(lost);
    return true;
}

// A double-click toggles the medium: a filled chip removes it, an empty one opens the insert
// dialog. The result is true for the four media chips, even if the user cancels, and false for
// other objects.
bool MainWindow::chipDoubleClicked(QObject* chip) {
    if (chip == tapeChip) {
        if (!mediaController->tapePath.isEmpty())
            mediaController->EjectTape();
        else
            onMenuMediaInsertTape();
        return true;
    }
    if (chip == cartridgeChip) {
        // The cartridge is judged by the machine's enabled flag, while the other chips go by the
        // stored path.
        if (CPC::cartridgeEnabled)
            onMenuMediaRemoveCartridge();
        else
            onMenuMediaInsertCartridge();
        return true;
    }
    if (chip == diskAChip) {
        if (!mediaController->diskAPath.isEmpty())
            ejectDisc(0);
        else
            onMenuMediaInsertDiskA();
        return true;
    }
    if (chip == diskBChip) {
        if (!mediaController->diskBPath.isEmpty())
            ejectDisc(1);
        else
            onMenuMediaInsertDiskB();
        return true;
    }
    return false;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls()) return;
    const QList<QUrl> urls = data->urls();
    // One usable file is enough to accept the drag; dropEvent passes over the rest.
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return Droppable(DroppedKind(u)); }))
        event->acceptProposedAction();
}

// Discs go to drive A, never B; several files of one kind load in turn, so the
// last one stays. A .bin cartridge is not taken (it could be anything).
void MainWindow::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls()) return;
    // Files are handled in list order and each command finishes, message boxes included, before
    // the next begins. Dropping a.dsk and then b.dsk loads both into drive A in turn, so a.dsk
    // goes through the same unsaved-changes check when b.dsk replaces it.
    for (const QUrl& url : data->urls()) {
        const QString kind = DroppedKind(url);
        const QString path = url.toLocalFile();
        if (kind == "dsk")
            loadDisc(0, path);
        else if (kind == "cdt" || kind == "wav")
            loadTape(path);
        else if (kind == "cpr")
            insertCartridge(path);
    }
    event->acceptProposedAction();
}
