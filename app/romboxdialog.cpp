/*
 * Lets the user fill and empty the sixteen upper ROM slots while the machine runs. A Load button
 * goes through loadSlot, which asks for a file and passes it to loadSlotFrom; a Clear button calls
 * clearSlot directly. Both paths change the machine between frames, update the caller's Settings
 * object in place, and end in refreshRow, which takes the row's text from SlotText. That object is
 * only borrowed, so it has to outlive the dialog.
 */
#include "romboxdialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "between_frames.h"
#include "cpc.h"
#include "file_dialog.h"
#include "startup.h"

ROMBoxDialog::ROMBoxDialog(Settings* settings, QWidget* parent) : QDialog(parent), settings(settings) {
    setWindowTitle(tr("ROM Box"));
    resize(560, 480);
    auto* layout = new QVBoxLayout(this);
    table = new QTableWidget(16, 4, this);
    table->setHorizontalHeaderLabels({tr("Slot"), tr("ROM"), QString(), QString()});
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    for (int i = 0; i < 16; ++i) {
        auto* number = new QTableWidgetItem(QString::number(i));
        number->setTextAlignment(Qt::AlignCenter);
        table->setItem(i, 0, number);
        // refreshRow writes through table->item(row, 1), which is null for a cell without an item,
        // so this one must be in place before the call.
        table->setItem(i, 1, new QTableWidgetItem);
        refreshRow(i);
        auto* load = new QPushButton(tr("Load..."), table);
        auto* clear = new QPushButton(tr("Clear"), table);
        load->setObjectName(QString("load%1").arg(i));
        clear->setObjectName(QString("clear%1").arg(i));
        // The slot number is captured by value, since the loop variable is gone by the time a
        // button is clicked.
        connect(load, &QPushButton::clicked, this, [this, i] { loadSlot(i); });
        connect(clear, &QPushButton::clicked, this, [this, i] { clearSlot(i); });
        table->setCellWidget(i, 2, load);
        table->setCellWidget(i, 3, clear);
    }
    layout->addWidget(table);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the box emits rejected; slot changes are already in effect by
    // then and are not undone.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// A recorded file wins over the built-in names, which depend on the model: with no file, slot 7
// reads "(built-in) AMSDOS" on a CPC6128 but "<empty>" on a CPC464.
QString ROMBoxDialog::SlotText(const Settings& settings, int slot) {
    const QString& path = settings.romSlots[slot];
    if (!path.isEmpty()) return QFileInfo(path).fileName() + "  [" + path + "]";
    if (slot == 0) {
        switch (CPC::cpcType) {
            case CPC464: return tr("(built-in) BASIC 464");
            case CPC664: return tr("(built-in) BASIC 664");
            default: return tr("(built-in) BASIC 6128");
        }
    }
    if (slot == 7 && CPC::cpcType != CPC464) return tr("(built-in) AMSDOS");
    return tr("<empty>");
}

void ROMBoxDialog::refreshRow(int row) {
    if (row < 0 || row > 15) return;
    table->item(row, 1)->setText(SlotText(*settings, row));
}

void ROMBoxDialog::loadSlot(int slot) {
    const QString path = AskOpenFileName(this, tr("Load ROM into slot %1").arg(slot), Startup::DataDirPath() + "/ROM",
                                         tr("ROM Files (*.bin *.rom *.BIN *.ROM)"));
    if (!path.isEmpty()) loadSlotFrom(slot, path);
}

void ROMBoxDialog::loadSlotFrom(int slot, const QString& path) {
    if (slot < 0 || slot > 15) return;
    // The bytes need a named local because constData() only points into them.
    const QByteArray name = Settings::ResolveROMPath(path).toUtf8();
    // ReadROM swaps the new block in, remaps and only then frees the old one; between
    // frames the emulator holds no pointer into the old block.
    CPC::RunBetweenFrames([&] { CPC::ReadROM(name.constData(), slot); });
    // The path is kept as given, not resolved, so a relative one stays relative to the data
    // folder.
    settings->romSlots[slot] = path;
    refreshRow(slot);
}

void ROMBoxDialog::clearSlot(int slot) {
    if (slot < 0 || slot > 15) return;
    settings->romSlots[slot].clear();
    CPC::RunBetweenFrames([slot] {
        u8* old = CPC::HiROMs[slot];
        CPC::HiROMs[slot] = nullptr;
        // Remap before the block goes, so nothing points at it.
        if (CPC::RAM[0]) CPC::SelectROM(CPC::selectedROM);
        // Deleting a null pointer does nothing, so clearing an empty slot is harmless here.
        delete[] old;
    });
    refreshRow(slot);
}
