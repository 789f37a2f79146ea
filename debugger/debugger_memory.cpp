// The memory grid and the memory tools.
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QStandardItem>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "cpc.h"
#include "debugger.h"
#include "enterbytesdialog.h"
#include "file_dialog.h"
#include "memorytools.h"
#include "ui_debugger.h"

namespace {

// Shows a memory block as rows of one address and sixteen byte cells, writes edited cells back,
// and carries out the load, save, find and go-to commands. refillMemoryGrid fills the cells from a
// MemoryTools snapshot and tags each byte cell with its address under this role;
// onMemoryItemChanged reads the tag to learn where an edit belongs. updatingMemory is set while
// the code itself changes items, so that those changes are not taken for edits. memorySource and
// memoryDetail pick the block for the grid, edits and searches; load and save do not use them.
constexpr int kAddressRole = Qt::UserRole + 1;

QString BinFolder() { return QString::fromStdString(dataDir) + "/BIN"; }

// Makes the byte cell at offset o of the source current, its row centred.
void ShowCell(QTableView* view, QStandardItemModel* model, int o) {
    // Column 0 holds the address, so bytes start at column 1: offset 0123 is row 18, column 4.
    const QModelIndex rowStart = model->index(o / 16, 0);
    const QModelIndex cell = model->index(o / 16, (o & 0xF) + 1);
    // The cell does not exist when the grid shows only its one-column message or has too few rows;
    // the view then stays as it is.
    if (!rowStart.isValid() || !cell.isValid()) return;
    view->scrollTo(rowStart, QAbstractItemView::PositionAtCenter);
    view->horizontalScrollBar()->setValue(0);
    view->setCurrentIndex(cell);
}

// A dialog of labelled line edits in a form, with OK and Cancel.
struct FormDialog {
    // Declared before form because form's initializer passes &dialog to the layout. The dialog
    // owns the layout, the edits and the buttons, and they go with it.
    QDialog dialog;
    QFormLayout* form;
    explicit FormDialog(QWidget* parent, const QString& title) : dialog(parent), form(new QFormLayout(&dialog)) {
        dialog.setWindowTitle(title);
    }
    // The returned edit belongs to the dialog, so its text can be read after run for as long as
    // the FormDialog lives.
    QLineEdit* addField(const QString& label, const QString& text, const char* name) {
        auto* edit = new QLineEdit(text, &dialog);
        edit->setObjectName(name);
        form->addRow(label, edit);
        return edit;
    }
    // Call once, after the last addField: each call appends a button row, and fields added later
    // would land below it.
    bool run() {
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        return dialog.exec() == QDialog::Accepted;
    }
};

}  // namespace

void Debugger::refillMemoryGrid() {
    QTableView* view = ui->listMemory;
    const int scroll = view->verticalScrollBar()->value();
    // Each way out of this method has to clear the flag again; left set, it would make
    // onMemoryItemChanged ignore the user's edits.
    updatingMemory = true;

    ui->label->setText("MEM   0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F");
    std::vector<u8> bytes;
    MemoryTools::Span span;
    const bool data = MemoryTools::Snapshot(memorySource, memoryDetail, &bytes, &span);
    // Built on the first call and indexed by byte value. The format is the one onMemoryItemChanged
    // writes, so comparing texts is enough to find changed bytes.
    static const QList<QString> hex = [] {
        QList<QString> texts;
        for (int b = 0; b < 256; ++b) texts << QString::asprintf("%02X", b);
        return texts;
    }();
    // A grid of the same shape is brought up to date in place: between two steps only a
    // few bytes change, and the view then repaints just those cells.
    if (data && memoryModel->columnCount() == 17 && memoryModel->rowCount() == span.size / 16) {
        // Column and row counts match here, so every item exists. The one-column message grid
        // never gets this far and is rebuilt below.
        for (int r = 0; r < span.size / 16; ++r) {
            const uint rowAddress = uint(span.first + r * 16);
            QStandardItem* address = memoryModel->item(r, 0);
            const QString addressText = QString::asprintf("%04X", rowAddress);
            if (address->text() != addressText) address->setText(addressText);
            for (int c = 0; c < 16; ++c) {
                QStandardItem* cell = memoryModel->item(r, c + 1);
                const QString& text = hex[bytes[size_t(r * 16 + c)]];
                if (cell->text() != text) cell->setText(text);
                // Another source can have the same size but a different first address. The tags
                // must then follow, or an edit would be written to the old address.
                if (cell->data(kAddressRole).toUInt() != rowAddress + uint(c)) cell->setData(rowAddress + uint(c), kAddressRole);
            }
        }
        updatingMemory = false;
        view->verticalScrollBar()->setValue(scroll);
        return;
    }
    // Clearing deletes the items and drops the columns, so the column count is set anew in both
    // branches.
    memoryModel->clear();
    if (!data) {
        memoryModel->setColumnCount(1);
        auto* message = new QStandardItem(span.missing);
        // Enabled only, so the message can be neither selected nor edited; it also carries no
        // address tag.
        message->setFlags(Qt::ItemIsEnabled);
        memoryModel->appendRow(message);
        // Wide enough to be read in the one column, also before the window is shown.
        const int textWidth = view->fontMetrics().horizontalAdvance(span.missing) + 12;
        view->setColumnWidth(0, std::max(view->viewport()->width(), textWidth));
    } else {
        // Shared texts and a cloned prototype keep a 4,096-row rebuild fast: the items
        // then need few allocations of their own.
        QStandardItem byteItem(hex[0]);
        byteItem.setTextAlignment(Qt::AlignCenter);
        byteItem.setData(0u, kAddressRole);
        QStandardItem addressItem;
        addressItem.setForeground(QBrush(QColor(150, 150, 150)));
        // Address cells cannot be edited or selected, while clones of byteItem keep the default
        // flags, which allow editing.
        addressItem.setFlags(Qt::ItemIsEnabled);

        const int rows = span.size / 16;
        memoryModel->setColumnCount(17);
        QList<QStandardItem*> row;
        for (int r = 0; r < rows; ++r) {
            // With a first address of C000, row 2 begins at C020.
            const uint rowAddress = uint(span.first + r * 16);
            row.clear();
            row.reserve(17);
            QStandardItem* address = addressItem.clone();
            address->setText(QString::asprintf("%04X", rowAddress));
            row << address;
            for (int c = 0; c < 16; ++c) {
                QStandardItem* cell = byteItem.clone();
                cell->setText(hex[bytes[size_t(r * 16 + c)]]);
                cell->setData(rowAddress + uint(c), kAddressRole);
                row << cell;
            }
            // The model takes ownership of the seventeen items; the list holds bare pointers and
            // can be cleared for the next row.
            memoryModel->appendRow(row);
        }
        view->setColumnWidth(0, 40);
    }

    updatingMemory = false;
    // The layout is done now so that the scroll bar has the new range; otherwise setValue would be
    // limited to the old one and the position lost.
    view->doItemsLayout();
    view->verticalScrollBar()->setValue(scroll);
}

void Debugger::PopulateMemoryDetail() {
    QComboBox* box = ui->cmbMemoryDetail;
    // Clearing and filling the box changes its current index. Unblocked, those signals could reach
    // onMemoryDetailChanged, which overwrites memoryDetail and runs a full Update.
    const QSignalBlocker block(box);
    box->clear();
    const QStringList items = MemoryTools::DetailItems(memorySource);
    // Each item carries its own number as data, which onMemoryDetailChanged reads back.
    for (int i = 0; i < items.size(); ++i) box->addItem(items[i], i);
    box->setEnabled(!items.isEmpty());
    if (memoryDetail >= 0 && memoryDetail < box->count())
        box->setCurrentIndex(memoryDetail);
    else if (box->count() > 0)
        box->setCurrentIndex(0);
}

void Debugger::onMemorySourceChanged(int index) {
    // A combo box reports -1 when it has no current item.
    if (index < 0) return;
    memorySource = ui->cmbMemorySource->itemData(index).toInt();
    // Reset before PopulateMemoryDetail, which selects by memoryDetail; the old number belongs to
    // the previous source's list.
    memoryDetail = 0;
    PopulateMemoryDetail();
    Update();
}

void Debugger::onMemoryDetailChanged(int index) {
    if (index < 0) return;
    memoryDetail = ui->cmbMemoryDetail->itemData(index).toInt();
    Update();
}

void Debugger::onMemoryItemChanged(QStandardItem* item) {
    if (updatingMemory || !item) return;
    const QVariant tag = item->data(kAddressRole);
    // Address cells and the message have no tag, so changes to them stop here.
    if (!tag.isValid()) return;
    const int address = int(tag.toUInt());

    bool ok = false;
    uint value = item->text().toUInt(&ok, 16);
    bool present = false;
    // "3F" is written. "1FF" parses but is too large and "zz" does not parse, so both take the
    // other branch, which puts the byte now in memory back into the cell.
    if (ok && value <= 0xFF) {
        present = MemoryTools::WriteByte(memorySource, memoryDetail, address, u8(value));
    } else {
        u8 old = 0;
        present = MemoryTools::ReadByte(memorySource, memoryDetail, address, &old);
        value = old;
    }
    // The refill waits for the event loop because it may clear the model and so delete item, whose
    // change is still being handled here.
    if (!present) {
        // The block went away since the grid was filled: show what is there now.
        QTimer::singleShot(0, this, [this] { refillMemoryGrid(); });
        return;
    }
    // Brings the text to two upper-case digits, so "a" becomes "0A". The flag keeps this change
    // from entering the method again.
    updatingMemory = true;
    item->setText(QString::asprintf("%02X", value));
    updatingMemory = false;
}

void Debugger::onMenuMemoryEnterBytes() {
    if (!enterBytesDialog || enterBytesDialog->isVisible()) return;
    enterBytesDialog->show();
}

void Debugger::onMenuMemoryLoadBinaryFile() {
    const QString path = AskOpenFileName(this, tr("Load binary"), BinFolder(), tr("Binary Files (*.bin)"));
    if (path.isEmpty()) return;
    MemoryTools::FoldedFile data;
    QString error;
    // The file is read before the address is asked for, so an unreadable one ends here with a
    // message and memory untouched.
    if (!MemoryTools::ReadFolded(path, &data, &error)) {
        QMessageBox::warning(this, tr("Load binary"), tr("Cannot read %1: %2").arg(path, error));
        return;
    }

    bool ok = false;
    const QString target = QInputDialog::getText(this, tr("Target address"), tr("Target address (hex):"),
                                                 QLineEdit::Normal, "4000", &ok);
    if (!ok) return;
    MemoryTools::PokeFolded(data, MemoryTools::Hex16OrZero(target));
}

void Debugger::onMenuMemorySaveBinaryFile() {
    FormDialog ask(this, tr("Save binary"));
    QLineEdit* source = ask.addField(tr("Source address (hex):"), "0000", "inputSource");
    QLineEdit* length = ask.addField(tr("Length (hex):"), "4000", "inputLength");
    if (!ask.run()) return;
    const u16 from = MemoryTools::Hex16OrZero(source->text());
    bool ok = false;
    const int count = length->text().toInt(&ok, 16);
    // Refuses text that is not hex, values too large for an int, zero and negative lengths. The
    // default 4000 stands for 16,384 bytes.
    if (!ok || count <= 0) return;

    const QString path = AskSaveFileName(this, tr("Save binary"), BinFolder(), tr("Binary Files (*.bin)"));
    if (path.isEmpty()) return;
    QString error;
    if (!MemoryTools::SaveCpuView(path, from, count, &error))
        QMessageBox::warning(this, tr("Save binary"), tr("The file was not saved: %1").arg(error));
}

void Debugger::onMenuMemoryFindBytes() {
    FormDialog ask(this, tr("Find bytes"));
    QLineEdit* bytes = ask.addField(tr("Bytes (hex separated by space):"), lastFindText, "inputBytes");
    if (!ask.run()) return;
    lastFindText = bytes->text().trimmed();
    // A new pattern is searched from the start of the block; Find Next alone continues from
    // findPos.
    findPos = 0;
    onMenuMemoryFindNext();
}

void Debugger::onMenuMemoryFindNext() {
    if (lastFindText.isEmpty()) return;
    std::vector<u8> pattern;
    if (!MemoryTools::ParsePattern(lastFindText, &pattern)) return;
    std::vector<u8> bytes;
    // The search runs over a fresh copy of the selected block, not over the grid's texts, so at is
    // an offset into the block as ShowCell expects.
    if (!MemoryTools::Snapshot(memorySource, memoryDetail, &bytes)) return;
    const int at = MemoryTools::FindPattern(bytes, pattern, findPos);
    if (at < 0) return;
    ShowCell(ui->listMemory, memoryModel, at);
    // Moving on by one byte also finds overlapping matches: 00 00 in three zero bytes at offset 10
    // is found at 10 and 11. The remainder wraps a match on the last byte back to 0.
    findPos = (at + 1) % int(bytes.size());
}

void Debugger::onMenuMemoryGoTo() {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, tr("Go to address"), tr("Address (hex):"), QLineEdit::Normal, QString(), &ok)
            .trimmed();
    if (!ok || text.isEmpty()) return;
    const uint value = text.toUInt(&ok, 16);
    const MemoryTools::Span range = MemoryTools::RangeOf(memorySource);
    // The 10000 limit is tested before the casts to int. For a block at C000 of size 4000, C123 is
    // accepted and becomes offset 0123, while 8000 is ignored.
    if (!ok || value >= 0x10000 || int(value) < range.first || int(value) >= range.first + range.size) return;
    ShowCell(ui->listMemory, memoryModel, int(value) - range.first);
}
