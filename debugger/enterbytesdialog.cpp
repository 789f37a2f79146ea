#include "enterbytesdialog.h"

#include <QDialogButtonBox>

#include "memorytools.h"
#include "ui_enterbytesdialog.h"

EnterBytesDialog::EnterBytesDialog(QWidget* parent) : QDialog(parent), ui(new Ui_EnterBytesDialog) {
    ui->setupUi(this);
    // After the form's own connection, so the dialog is hidden first.
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, [this] { onAccepted(); });
}

EnterBytesDialog::~EnterBytesDialog() { delete ui; }

void EnterBytesDialog::onAccepted() {
    MemoryTools::EnterBytes(ui->inputAddress->text(), ui->inputBytes->toPlainText());
}
