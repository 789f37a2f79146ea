/*
 * Draws a stretch of the machine's mapped RAM as an RGB picture in a dialog whose fields choose
 * size, address, mode and palette. showEvent fills the form from the current video registers; an
 * edited field or a toggled button calls UpdateGraphics, which builds the palette, has Render fill
 * rgbBuffer and puts the result in the scene as its one pixmap item. The dialog then takes its
 * size from the picture and the control groups.
 */
#include "screenpicture.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPixmap>
#include <QShowEvent>
#include <cstring>

#include "cpc.h"
#include "ui_screenpicture.h"

GraphicsInspector::GraphicsInspector(QWidget* parent) : QDialog(parent), ui(new Ui_GraphicsInspector) {
    ui->setupUi(this);
    scene = new QGraphicsScene(this);
    scene->setSceneRect(0, 0, 640, 400);
    ui->graphicsView->setScene(scene);
    ui->graphicsView->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    for (QLineEdit* edit : {ui->inputWidth, ui->inputHeight, ui->inputAddress})
        connect(edit, &QLineEdit::editingFinished, this, &GraphicsInspector::UpdateGraphics);
    for (QRadioButton* button : {ui->rbMode0, ui->rbMode1, ui->rbMode2, ui->rbMode3, ui->rbPaletteOriginal,
                                 ui->rbPaletteFalseColor})
        connect(button, &QRadioButton::toggled, this, &GraphicsInspector::UpdateGraphics);
}

GraphicsInspector::~GraphicsInspector() {
    // ~QDialog hides the dialog, which ends a pending field edit: its slot must not run
    // on a form that is gone.
    for (QObject* o : findChildren<QObject*>()) o->disconnect(this);
    delete ui;
}

void GraphicsInspector::showEvent(QShowEvent* event) {
    // The sizes come before the buttons: a button that changes state fires toggled, and
    // UpdateGraphics then reads these fields.
    ui->inputWidth->setText(QString::number(CPC::crtc.HD));
    ui->inputHeight->setText(QString::number(CPC::crtc.VD));
    QRadioButton* modes[] = {ui->rbMode0, ui->rbMode1, ui->rbMode2, ui->rbMode3};
    if (CPC::gateArray.mode < 4) modes[CPC::gateArray.mode]->setChecked(true);
    ui->rbPaletteOriginal->setChecked(true);
    QDialog::showEvent(event);
}

void GraphicsInspector::Render(u8* out, const u8* block, int offset, int width, int height, int mode,
                               const u8* palette) {
    // The 8 pixels of each byte value, worked out once per picture.
    u8 pixels[256][24];
    for (int b = 0; b < 256; ++b)
        for (int p = 0; p < 8; ++p)
            std::memcpy(&pixels[b][p * 3], &palette[GateArray::GetPenForPixel(u8(mode), u8(b), u8(p)) * 3], 3);

    const int lineBytes = width * 16 * 3;
    const int rowBytes = 2 * width;
    for (int r = 0; r < height; ++r) {
        for (int k = 0; k < 8; ++k) {
            u8* line = out + size_t(r * 16 + 2 * k) * lineBytes;
            for (int o = 0; o < rowBytes; ++o) {
                const int at = (offset + r * rowBytes + o + k * 2048) & 0x3FFF;
                std::memcpy(line + o * 24, pixels[block ? block[at] : 0], 24);
            }
            std::memcpy(line + lineBytes, line, size_t(lineBytes));
        }
    }
}

void GraphicsInspector::UpdateGraphics() {
    static constexpr u8 debugPaletteTable[16 * 3] = {
        0,   0,   0,    0,   0,   64,   0,   64,  0,    64,  0,   0,    // pens 0-3
        64,  64,  64,   0,   0,   128,  0,   128, 0,    128, 0,   0,    // 4-7
        128, 128, 128,  0,   0,   255,  0,   255, 0,    255, 0,   0,    // 8-11
        255, 255, 255,  0,   255, 255,  255, 255, 0,    255, 255, 255,  // 12-15
    };

    bool ok = false;
    // toInt gives 0 for text that is no number, and the mask holds the sizes within 0 to 255,
    // which bounds the buffer: 300 becomes 44.
    const int width = ui->inputWidth->text().toInt(&ok) & 0xFF;
    const int height = ui->inputHeight->text().toInt(&ok) & 0xFF;
    const uint address = ui->inputAddress->text().toUInt(&ok, 16);
    // Address C7D0 splits into block 3 and offset 0x07D0.
    const int offset = int(address & 0x3FFF);
    const int block = int((address >> 14) & 3);

    int mode = CPC::gateArray.mode;
    if (ui->rbMode0->isChecked())
        mode = 0;
    else if (ui->rbMode1->isChecked())
        mode = 1;
    else if (ui->rbMode2->isChecked())
        mode = 2;
    else if (ui->rbMode3->isChecked())
        mode = 3;

    // The colour palette also while the green monitor is on: pens stay told apart.
    u8 palette[16 * 3];
    if (ui->rbPaletteFalseColor->isChecked()) {
        std::memcpy(palette, debugPaletteTable, sizeof palette);
    } else {
        for (int p = 0; p < 16; ++p)
            std::memcpy(&palette[p * 3], &GateArray::Palette[(CPC::gateArray.inks[p] & 31) * 3], 3);
    }

    const int imageWidth = width * 16, imageHeight = height * 16;
    // A character has 16 x 16 pixels of 3 bytes, which makes 768, so 40 x 25 characters need
    // 768000 bytes.
    rgbBuffer.resize(qsizetype(width) * height * 768);
    // Taken from RAM and not memPage, so a ROM switched in over the area does not hide the screen
    // bytes.
    Render(reinterpret_cast<u8*>(rgbBuffer.data()), CPC::RAM[block], offset, width, height, mode, palette);

    if (pixmapItem) {
        scene->removeItem(pixmapItem);
        delete pixmapItem;
        pixmapItem = nullptr;
    }
    const QImage image(reinterpret_cast<const uchar*>(rgbBuffer.constData()), imageWidth, imageHeight,
                       imageWidth * 3, QImage::Format_RGB888);
    // The QImage only borrows rgbBuffer; fromImage gives the pixmap its own copy, so the next call
    // may resize the buffer.
    const QPixmap pixmap = QPixmap::fromImage(image);
    pixmapItem = scene->addPixmap(pixmap);
    pixmapItem->setPos(0, 0);
    scene->setSceneRect(0, 0, pixmap.width(), pixmap.height());

    const int frame = ui->graphicsView->frameWidth();
    // The view is resized first because its new geometry enters the union below, from which the
    // dialog's size follows.
    ui->graphicsView->setFixedSize(pixmap.width() + 2 * frame, pixmap.height() + 2 * frame);
    const QRect area = ui->graphicsView->geometry() | ui->groupBox->geometry() | ui->groupBoxSize->geometry();
    setFixedSize(area.right() + 10, area.bottom() + 10);
}
