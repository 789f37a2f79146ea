#pragma once
#include <QDialog>

// The program's name, version and icon in a frameless box.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
