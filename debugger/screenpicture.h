#pragma once
// Shows an area of the machine's memory as a picture, laid out like the CPC screen.
#include <QByteArray>
#include <QDialog>

#include "types.h"

class QGraphicsScene;
class QGraphicsPixmapItem;
class QShowEvent;
class Ui_GraphicsInspector;

class GraphicsInspector : public QDialog {
    Q_OBJECT
public:
    explicit GraphicsInspector(QWidget* parent = nullptr);
    ~GraphicsInspector() override;

    void UpdateGraphics();

    // Draws width x height characters of the 16 KiB block from offset (wrapping inside
    // the block) into out, RGB888 of width*16 x height*16 pixels: every screen byte
    // becomes 8 x 2 pixels, each raster line doubled. palette holds 16 RGB entries.
    // A null block draws as zeros.
    static void Render(u8* out, const u8* block, int offset, int width, int height, int mode, const u8* palette);

    QGraphicsScene* scene = nullptr;
    QGraphicsPixmapItem* pixmapItem = nullptr;
    QByteArray rgbBuffer;
    Ui_GraphicsInspector* ui = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
