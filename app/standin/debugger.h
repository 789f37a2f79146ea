#pragma once
// Minimal debugger window until the real one lands: refreshed at every pause.
#include <QDialog>

class Debugger : public QDialog {
    Q_OBJECT
public:
    explicit Debugger(QWidget* parent = nullptr) : QDialog(parent) { setWindowTitle(tr("Debugger")); }
    void Update() {
        ++updates;
        setEnabled(true);
    }
    int updates = 0;
};
