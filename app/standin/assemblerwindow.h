#pragma once
// Minimal assembler window until the workbench lands; it never refuses to close.
#include <QMainWindow>

class AssemblerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit AssemblerWindow(QWidget* parent = nullptr) : QMainWindow(parent, Qt::Window) {
        setWindowTitle(tr("Assembler"));
        resize(640, 480);
    }
};
