/*
 * Lays out a dialog at fixed positions: an address line, a multi-line box for bytes, and OK and
 * Cancel buttons. setupUi creates the widgets and has to run before the pointers are used; it then
 * calls retranslateUi for the texts. The typed text is neither checked nor converted here.
 */
#pragma once
// The Enter-bytes dialog's form.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

class Ui_EnterBytesDialog {
public:
    QLabel* label;
    QLineEdit* inputAddress;
    QLabel* label_2;
    QTextEdit* inputBytes;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dialog) {
        if (dialog->objectName().isEmpty()) dialog->setObjectName("EnterBytesDialog");
        dialog->resize(400, 228);
        // The dialog is the parent of each widget, so Qt deletes them with it; the pointers here
        // own nothing.
        label = new QLabel(dialog);
        label->setObjectName("label");
        label->setGeometry(20, 20, 91, 18);
        inputAddress = new QLineEdit(dialog);
        inputAddress->setObjectName("inputAddress");
        inputAddress->setGeometry(120, 20, 71, 26);
        label_2 = new QLabel(dialog);
        label_2->setObjectName("label_2");
        label_2->setGeometry(20, 60, 211, 18);
        inputBytes = new QTextEdit(dialog);
        inputBytes->setObjectName("inputBytes");
        inputBytes->setGeometry(20, 90, 361, 70);
        buttonBox = new QDialogButtonBox(dialog);
        buttonBox->setObjectName("buttonBox");
        buttonBox->setGeometry(40, 180, 341, 32);
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
        label->setBuddy(inputAddress);
        label_2->setBuddy(inputBytes);

        retranslateUi(dialog);
        // Both buttons close the dialog; the caller tells them apart by its result, Accepted or
        // Rejected.
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }

    void retranslateUi(QDialog* dialog) {
        dialog->setWindowTitle(QDialog::tr("Dialog"));
        label->setText(QDialog::tr("Address (hex)"));
        label_2->setText(QDialog::tr("Bytes (hex separated by space)"));
    }
};
