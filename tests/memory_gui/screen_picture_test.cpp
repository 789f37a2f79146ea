/*
 * Renders video memory through the graphics inspector and compares the resulting pixmap pixel by
 * pixel with known bytes or with the emulator's own screen. Most checks use BlankInspector: RAM is
 * cleared and two pens get known colours, a test pokes a few bytes, Show types the fields, and
 * Picture fetches the image for InkColumns to turn into text. A character cell is two bytes wide
 * and eight raster lines high and is drawn as 16 by 16 pixels, which is the basis of the expected
 * sizes and positions. The remaining checks run the real firmware or the main window.
 */
#include <gtest/gtest.h>

#include <QGraphicsPixmapItem>
#include <QImage>
#include <QTest>
#include <cstring>
#include <string>

#include "blank_machine.h"
#include "cpc.h"
#include "firmware.h"
#include "screenpicture.h"
#include "gui_support.h"
#include "headless.h"
#include "ui_screenpicture.h"
#include "ui_mainwindow.h"

namespace {

// An entry takes three bytes in the order red, green, blue, so entry 4 starts at byte 12.
QRgb Colour(const u8* palette, int entry) {
    return qRgb(palette[entry * 3], palette[entry * 3 + 1], palette[entry * 3 + 2]);
}
// Uses the fixed colour palette rather than the gate array's active one, so the expectation holds
// while the green monitor is on.
QRgb HardwareColour(int colour) { return Colour(GateArray::Palette, colour); }

// Gives a null image when there is no pixmap item. The conversion to one format lets whole images
// be compared with ==.
QImage Picture(const GraphicsInspector& g) {
    return g.pixmapItem ? g.pixmapItem->pixmap().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// Sets a field as the user does: type, then Return ends the edit and redraws.
void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    // Selecting and deleting first makes an empty text clear the field; typing alone would leave
    // the old number in place.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// A machine without firmware: all RAM zero, pens 0 and 1 in two known colours.
struct BlankInspector : ::testing::Test {
    BlankMachine machine;
    GraphicsInspector inspector;
    static constexpr int kPaper = 4, kInk = 24;
    void SetUp() override {
        // Clears the extra banks as well, since a test may map one of them into view.
        for (int b = 0; b < CPC::RAMBlockCount(); ++b) std::memset(CPC::RAMs[b], 0, CPC::kBlockSize);
        CPC::gateArray.inks[0] = kPaper;
        CPC::gateArray.inks[1] = kInk;
    }
    // Shows characters at address in mode, drawn by typing into the fields.
    QImage Show(const char* address, int width, int height, QRadioButton* mode) {
        // Each Return redraws, so pictures with the old width or height occur on the way. Only the
        // one after the last field counts.
        mode->setChecked(true);
        Type(inspector.ui->inputAddress, address);
        Type(inspector.ui->inputWidth, QString::number(width));
        Type(inspector.ui->inputHeight, QString::number(height));
        return Picture(inspector);
    }
    // The image columns whose pixel in line y has pen 1's colour.
    static std::string InkColumns(const QImage& image, int y) {
        std::string s;
        // Any other colour becomes a dot, not just pen 0's, so a test that cares about the paper
        // has to check it separately.
        for (int x = 0; x < image.width(); ++x) s += image.pixel(x, y) == HardwareColour(kInk) ? '1' : '.';
        return s;
    }
};

}  // namespace

TEST(GraphicsInspectorWindow, FirmwareScreenGivesTheVisiblePicture) {
    ASSERT_TRUE(FirmwarePresent("BIOS_6128.bin"));
    dataDir = FirmwareDataDir();
    CPC::cpcType = CPC6128;
    CPC::Init();
    CPC::Reset();
    // Gives the firmware time to set up its screen and print text, which the alignment below
    // depends on.
    Headless::RunFrames(100);

    GraphicsInspector g;
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    EXPECT_EQ(g.windowTitle(), "Graphics Inspector");
    EXPECT_EQ(g.ui->inputAddress->text(), "C000");
    EXPECT_EQ(g.ui->inputWidth->text(), "40");
    EXPECT_EQ(g.ui->inputHeight->text(), "25");
    EXPECT_TRUE(g.ui->rbMode1->isChecked());
    EXPECT_TRUE(g.ui->rbPaletteOriginal->isChecked());
    const QImage image = Picture(g);
    // 40 characters of 16 pixels, and 25 rows of 8 raster lines drawn twice.
    ASSERT_EQ(image.size(), QSize(640, 400));
    const int frame = g.ui->graphicsView->frameWidth();
    EXPECT_EQ(g.ui->graphicsView->size(), QSize(640 + 2 * frame, 400 + 2 * frame));
    // The view starts at 10, 100 and leaves 10 pixels at the right and below, less one. With a
    // frame of 1 that makes 661 by 511.
    EXPECT_EQ(g.size(), QSize(10 + 640 + 2 * frame - 1 + 10, 100 + 400 + 2 * frame - 1 + 10));

    // The machine's own picture holds the same pixels, undoubled: find the first
    // text pixel in both and compare the whole screen area from there.
    const QRgb ink = HardwareColour(CPC::gateArray.inks[1]);
    // Scans line by line from the top and takes the pixel source as a parameter, so both pictures
    // are searched in the same order and give the same text pixel. Returns -1, -1 if the colour is
    // not found.
    auto firstInk = [&](int w, int h, auto pixel) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pixel(x, y) == ink) return QPoint(x, y);
        return QPoint(-1, -1);
    };
    auto screenPixel = [](int x, int y) {
        const u8* p = &CPC::screen.pixels[(y * ScreenBuffer::kWidth + x) * 3];
        return qRgb(p[0], p[1], p[2]);
    };
    const QPoint inImage = firstInk(640, 400, [&](int x, int y) { return image.pixel(x, y); });
    const QPoint onScreen = firstInk(ScreenBuffer::kWidth, ScreenBuffer::kHeight, screenPixel);
    ASSERT_GE(inImage.x(), 0) << "no text in the picture";
    // With doubled lines the first text pixel is in the upper line of a pair; an odd line would
    // make the halving below wrong.
    ASSERT_EQ(inImage.y() % 2, 0) << "lines are not doubled";
    // The offset of the screen area within the whole picture with its border. If no ink was found
    // on the screen, -1 makes dx negative and the check below fails.
    const int dx = onScreen.x() - inImage.x(), dy = onScreen.y() - inImage.y() / 2;
    ASSERT_GE(dx, 0);
    ASSERT_GE(dy, 0);
    // Keeps the comparison inside the pixel buffer, which is read without any bounds check.
    ASSERT_LE(dx + 640, ScreenBuffer::kWidth);
    ASSERT_LE(dy + 200, ScreenBuffer::kHeight);
    // Counted rather than checked one by one, so a shifted picture gives one failure and not up to
    // 256000.
    int differences = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) differences += image.pixel(x, y) != screenPixel(dx + x, dy + y / 2);
    EXPECT_EQ(differences, 0);

    // What the view shows is that picture.
    const QImage shown = g.ui->graphicsView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.copy(0, 0, 640, 400), image);
    CPC::Finalize();
}

TEST(GraphicsInspectorWindow, TheMainWindowsCommandShowsTheScreen) {
    ShownMainWindow w;
    // Wait until the firmware has set up its screen.
    ASSERT_TRUE(WaitFor([] { return CPC::crtc.HD == 40 && CPC::crtc.VD == 25 && CPC::gateArray.mode == 1; }));
    w.window->ui->actionInspect_video_memory->trigger();
    GraphicsInspector* g = w.window->graphicsInspector;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g));
    EXPECT_EQ(g->windowTitle(), "Graphics Inspector");
    EXPECT_EQ(Picture(*g).size(), QSize(640, 400));
    EXPECT_TRUE(g->ui->rbMode1->isChecked());
}

// Quitting with the inspector active and a field being edited: the window goes with
// the program and nothing runs on its freed form.
TEST(GraphicsInspectorWindow, ClosingTheProgramWithTheInspectorActive) {
    // On the heap, so that the test decides when the window is destroyed, after close and while
    // the inspector still has its field in use.
    auto* w = new ShownMainWindow;
    w->window->ui->actionInspect_video_memory->trigger();
    GraphicsInspector* g = w->window->graphicsInspector;
    ASSERT_TRUE(ActivateWindow(g));
    g->ui->inputAddress->setFocus();
    ASSERT_TRUE(WaitFor([&] { return g->ui->inputAddress->hasFocus(); }));
    // Typed without Return, so the edit is still pending when the program closes. Losing the focus
    // can end it during the shutdown.
    QTest::keyClicks(g->ui->inputAddress, "4");
    EXPECT_TRUE(w->window->close());
    delete w;
}

TEST_F(BlankInspector, EachModeSpreadsAByteOver16Pixels) {
    inspector.show();
    // A byte covers 8 columns: mode 2 gives a pixel one column, mode 1 two, modes 0 and 3 four. In
    // mode 1, 10 is the fourth pixel and so fills columns 6 and 7. Only the first byte is set, so
    // the right half stays paper.
    const struct {
        QRadioButton* mode;
        u8 byte;
        const char* inkColumns;
    } cases[] = {
        {inspector.ui->rbMode2, 0x80, "1..............."},
        {inspector.ui->rbMode2, 0x01, ".......1........"},
        {inspector.ui->rbMode1, 0x80, "11.............."},
        {inspector.ui->rbMode1, 0x10, "......11........"},
        {inspector.ui->rbMode0, 0x80, "1111............"},
        {inspector.ui->rbMode0, 0x40, "....1111........"},
        {inspector.ui->rbMode3, 0x02, "1111............"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode->text().toStdString()) + " byte " + std::to_string(c.byte));
        CPC::RAM[3][0] = c.byte;
        const QImage image = Show("C000", 1, 1, c.mode);
        ASSERT_EQ(image.size(), QSize(16, 16));
        EXPECT_EQ(InkColumns(image, 0), c.inkColumns);
        EXPECT_EQ(InkColumns(image, 1), c.inkColumns);  // each raster line twice
        // The seven raster lines below read other addresses, which are still zero.
        for (int y = 2; y < 16; ++y) EXPECT_EQ(InkColumns(image, y), "................") << "line " << y;
        // Shows that the dots are pen 0's colour and not merely something other than ink.
        EXPECT_EQ(image.pixel(15, 0), HardwareColour(kPaper));
    }
}

TEST_F(BlankInspector, RasterLinesAre2048BytesApartAndCharacterRowsFollow) {
    inspector.show();
    CPC::RAM[3][0x0800 * 3] = 0x80;   // raster line 3 of row 0, byte 0
    CPC::RAM[3][0x0001] = 0x01;       // raster line 0 of row 0, byte 1
    CPC::RAM[3][4 + 0x0800] = 0x80;   // row 1 (two characters = 4 bytes later), line 1
    const QImage image = Show("C000", 2, 2, inspector.ui->rbMode2);
    ASSERT_EQ(image.size(), QSize(32, 32));
    const std::string blank(32, '.');
    for (int y = 0; y < 32; ++y) {
        std::string expected = blank;
        if (y == 0 || y == 1) expected[15] = '1';
        if (y == 6 || y == 7) expected[0] = '1';
        if (y == 18 || y == 19) expected[0] = '1';
        EXPECT_EQ(InkColumns(image, y), expected) << "line " << y;
    }
}

TEST_F(BlankInspector, AddressesWrapInsideTheirBlock) {
    inspector.show();
    CPC::RAM[0][0x3FFF] = 0x80;
    CPC::RAM[0][0x0000] = 0x01;         // the line's second byte, from the same block
    CPC::RAM[1][0x0000] = 0xFF;         // not the next block
    CPC::RAM[0][0x07FF] = 0x80;         // raster line 1 wraps too
    const QImage image = Show("3FFF", 1, 1, inspector.ui->rbMode2);
    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(InkColumns(image, 0), "1..............1");
    EXPECT_EQ(InkColumns(image, 2), "1...............");
}

TEST_F(BlankInspector, ReadsTheBlocksTheCpuWritesTo) {
    inspector.show();
    CPC::RAMs[5][0] = 0x80;  // RAM configuration 2 maps block 5 at 4000
    CPC::RAMs[1][0] = 0x01;
    QImage image = Show("4000", 1, 1, inspector.ui->rbMode2);
    EXPECT_EQ(InkColumns(image, 0), ".......1........");
    CPC::SelectRAM(2);
    // Only the mapping changes here; the picture needs the explicit redraw that follows to show
    // it.
    inspector.UpdateGraphics();
    image = Picture(inspector);
    EXPECT_EQ(InkColumns(image, 0), "1...............");
    CPC::SelectRAM(0);
}

TEST_F(BlankInspector, PalettesIgnoreTheGreenMonitor) {
    CPC::gateArray.greenMonitor = 1;
    CPC::gateArray.activePalette = GateArray::GreenPalette;
    // Pen and colour differ by 3, so a picture drawn with pen numbers in place of inks would fail.
    for (int p = 0; p < 16; ++p) CPC::gateArray.inks[p] = u8(p + 3);
    // One mode 0 byte per pen: byte columns 0-15 show pens 0-15 on the left half.
    for (int p = 0; p < 16; ++p) {
        // Mode 0 scatters the left pixel's pen over the byte: pen bit 0 goes to bit 7, bit 1 to
        // bit 3, bit 2 to bit 5 and bit 3 to bit 1. Pen 5 becomes 80 + 20 = A0. The right pixel's
        // bits stay zero.
        const int b = (p & 1) << 7 | (p & 2) << 2 | (p & 4) << 3 | (p & 8) >> 2;
        CPC::RAM[3][p] = u8(b);
    }
    inspector.show();
    const QImage original = Show("C000", 8, 1, inspector.ui->rbMode0);
    ASSERT_EQ(original.size(), QSize(128, 16));
    // Byte p starts at column p * 8, and its left four columns show the pen.
    for (int p = 0; p < 16; ++p) EXPECT_EQ(original.pixel(p * 8, 0), HardwareColour(p + 3)) << "pen " << p;

    // Switching the palette redraws on its own, so the picture is read without typing again.
    inspector.ui->rbPaletteFalseColor->setChecked(true);
    const QImage debug = Picture(inspector);
    // Indexed by pen, whatever ink it has. Pens 12 and 15 are both white and cannot be told apart
    // in this palette.
    const u8 table[16][3] = {{0, 0, 0},       {0, 0, 64},  {0, 64, 0},    {64, 0, 0},     {64, 64, 64},  {0, 0, 128},
                             {0, 128, 0},     {128, 0, 0}, {128, 128, 128}, {0, 0, 255},  {0, 255, 0},   {255, 0, 0},
                             {255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {255, 255, 255}};
    // Samples the last column of the pen's pixel and the second of the doubled lines, the opposite
    // corner from the check above.
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(debug.pixel(p * 8 + 3, 1), qRgb(table[p][0], table[p][1], table[p][2])) << "pen " << p;
    CPC::gateArray.greenMonitor = 0;
}

TEST_F(BlankInspector, SizesAreEightBitAndBadNumbersGiveNothing) {
    inspector.show();
    const int frame = inspector.ui->graphicsView->frameWidth();
    // Sizes keep their low eight bits: 300 - 256 = 44 characters, 704 pixels. Zero, text and an
    // empty field all give an empty picture, and the last case shows that a good size still works
    // after them.
    const struct {
        const char* width;
        const char* height;
        QSize image;
    } cases[] = {{"300", "1", {44 * 16, 16}}, {"0", "25", {0, 0}}, {"x", "25", {0, 0}}, {"2", "", {0, 0}},
                 {"3", "2", {48, 32}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        Type(inspector.ui->inputWidth, c.width);
        Type(inspector.ui->inputHeight, c.height);
        EXPECT_EQ(Picture(inspector).size(), c.image);
        // An empty picture shrinks the view to just its frame.
        EXPECT_EQ(inspector.ui->graphicsView->size(), c.image + QSize(2 * frame, 2 * frame));
        // A redraw has to replace the old item; one is there even for an empty picture.
        EXPECT_EQ(inspector.scene->items().size(), 1);
    }
}
