#pragma once
// A small modeless dialog that pokes a list of bytes into RAM.
#include <QDialog>

class Ui_EnterBytesDialog;

class EnterBytesDialog : public QDialog {
    Q_OBJECT
public:
    explicit EnterBytesDialog(QWidget* parent = nullptr);
    ~EnterBytesDialog() override;

    // Writes the bytes typed (run when OK has hidden the dialog).
    void onAccepted();

    Ui_EnterBytesDialog* ui = nullptr;
};
