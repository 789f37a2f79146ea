#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <map>
#include <string>

#include "cpc.h"
#include "emulatorthread.h"
#include "firmware.h"
#include "gui_support.h"
#include "ui_mainwindow.h"

namespace {

// The text on the emulated screen, read from screen memory in mode 1 and matched
// against the font in the lower ROM.
std::string ScreenText() {
    if (!CPC::LoROM || !CPC::RAMs[3]) return {};
    const u16 sa = CPC::crtc.SA;
    const int page = (sa & 0x3000) << 2;
    const int start = (sa & 0x3FF) << 1;
    const u8* font = CPC::LoROM + 0x3800;
    std::string text;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int col = 0; col < 40; ++col) {
            u8 glyph[8];
            for (int l = 0; l < 8; ++l) {
                const int offset = (start + row * 80 + col * 2) & 0x7FF;
                const u8* cell = CPC::RAMs[page >> 14] + (l * 0x800 + offset) % 0x4000;
                auto pixels = [](u8 b) { return u8((b | b << 4) & 0xF0); };
                glyph[l] = u8(pixels(cell[0]) | pixels(cell[1]) >> 4);
            }
            char found = '?';
            for (int ch = 32; ch < 127; ++ch)
                if (std::equal(glyph, glyph + 8, font + ch * 8)) {
                    found = char(ch);
                    break;
                }
            line += found;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

QColor Hardware(int colour) {
    const u8* p = GateArray::Palette + colour * 3;
    return QColor(p[0], p[1], p[2]);
}

void Type(QWidget* to, std::initializer_list<std::initializer_list<int>> keys) {
    for (auto chord : keys) {
        for (int code : chord) SendKey(to, QEvent::KeyPress, code);
        QTest::qWait(80);
        for (int code : chord) SendKey(to, QEvent::KeyRelease, code);
        QTest::qWait(80);
    }
}

}  // namespace

TEST(WindowBoot, ShowsThe6128PromptAndRunsATypedLine) {
    ASSERT_TRUE(FirmwarePresent("BIOS_6128.bin"));
    ShownMainWindow w;
    KeyPressFilter filter;
    qApp->installEventFilter(&filter);
    ASSERT_TRUE(WaitFor([] { return ScreenText().find("Ready") != std::string::npos; }, 30000)) << ScreenText();
    EXPECT_NE(ScreenText().find("BASIC 1.1"), std::string::npos) << ScreenText();
    QTest::qWait(200);

    // The picture: paper in ink 0 fills the screen, text in ink 1, border in the paper colour.
    const QImage shot = w.window->ui->openGLWidget->grabFramebuffer();
    const QColor paper = Hardware(CPC::gateArray.inks[0]), pen = Hardware(CPC::gateArray.inks[1]);
    EXPECT_NE(paper, pen);
    std::map<QRgb, int> counts;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 2) ++counts[shot.pixel(x, y) | 0xFF000000];
    const int total = (shot.height() / 4) * (shot.width() / 2);
    EXPECT_GT(counts[paper.rgb()], total * 8 / 10) << "paper " << paper.name().toStdString();
    EXPECT_GT(counts[pen.rgb()], 20) << "pen " << pen.name().toStdString();
    EXPECT_EQ(QColor(shot.pixel(4, 4)), Hardware(CPC::gateArray.border));

    // PRINT 2+2 and Return, as X11 keycodes (without Shift BASIC echoes lower case).
    Type(w.window, {{33}, {27}, {31}, {57}, {28}, {65}, {11}, {50, 48}, {11}, {36}});
    ASSERT_TRUE(WaitFor([] { return ScreenText().find("\n 4\n") != std::string::npos; }, 10000)) << ScreenText();
    EXPECT_NE(ScreenText().find("print 2+2"), std::string::npos) << ScreenText();
    qApp->removeEventFilter(&filter);
}
