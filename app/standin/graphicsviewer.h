#pragma once
// Minimal graphics inspector until the real one lands.
#include <QDialog>

class GraphicsInspector : public QDialog {
    Q_OBJECT
public:
    explicit GraphicsInspector(QWidget* parent = nullptr) : QDialog(parent) { setWindowTitle(tr("Graphics inspector")); }
    void UpdateGraphics() { ++updates; }
    int updates = 0;
};
