#include <gtest/gtest.h>

#include <QImage>
#include <map>
#include <string>

#include "between_frames.h"
#include "cpc.h"
#include "emulatorthread.h"
#include "firmware.h"
#include "gui_support.h"
#include "headless.h"
#include "ui_mainwindow.h"

namespace {

// The text on the emulated screen, as the headless runner reads it.
std::string ScreenText() { return Headless::ScreenText(); }

QColor Hardware(int colour) {
    const u8* p = GateArray::Palette + colour * 3;
    return QColor(p[0], p[1], p[2]);
}

// Each chord is held, then released, for a few frames: the firmware scans the keys
// once a frame.
void Type(MainWindow* to, std::initializer_list<std::initializer_list<int>> keys) {
    for (auto chord : keys) {
        for (int code : chord) SendKey(to, QEvent::KeyPress, code);
        ASSERT_TRUE(WaitForFrames(to->emulatorThread, 4));
        for (int code : chord) SendKey(to, QEvent::KeyRelease, code);
        ASSERT_TRUE(WaitForFrames(to->emulatorThread, 4));
    }
}

}  // namespace

TEST(WindowBoot, ShowsThe6128PromptAndRunsATypedLine) {
    ASSERT_TRUE(FirmwarePresent("BIOS_6128.bin"));
    ShownMainWindow w;
    KeyPressFilter filter;
    qApp->installEventFilter(&filter);
    ASSERT_TRUE(WaitFor([] { return ScreenText().find("Ready") != std::string::npos; })) << ScreenText();
    EXPECT_NE(ScreenText().find("BASIC 1.1"), std::string::npos) << ScreenText();
    // A few more frames, so that the display shows the prompt too.
    ASSERT_TRUE(WaitForFrames(w.window->emulatorThread, 5));

    // The picture: paper in ink 0 fills the screen, text in ink 1, border in the paper colour.
    const QImage shot = w.window->ui->openGLWidget->grabFramebuffer();
    int paperInk = 0, penInk = 0, borderInk = 0;
    CPC::RunBetweenFrames([&] {
        paperInk = CPC::gateArray.inks[0];
        penInk = CPC::gateArray.inks[1];
        borderInk = CPC::gateArray.border;
    });
    const QColor paper = Hardware(paperInk), pen = Hardware(penInk);
    EXPECT_NE(paper, pen);
    std::map<QRgb, int> counts;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 2) ++counts[shot.pixel(x, y) | 0xFF000000];
    const int total = (shot.height() / 4) * (shot.width() / 2);
    EXPECT_GT(counts[paper.rgb()], total * 8 / 10) << "paper " << paper.name().toStdString();
    EXPECT_GT(counts[pen.rgb()], 20) << "pen " << pen.name().toStdString();
    EXPECT_EQ(QColor(shot.pixel(4, 4)), Hardware(borderInk));

    // PRINT 2+2 and Return, as X11 keycodes (without Shift BASIC echoes lower case).
    Type(w.window, {{33}, {27}, {31}, {57}, {28}, {65}, {11}, {50, 48}, {11}, {36}});
    ASSERT_TRUE(WaitFor([] { return ScreenText().find("\n 4\n") != std::string::npos; })) << ScreenText();
    EXPECT_NE(ScreenText().find("print 2+2"), std::string::npos) << ScreenText();
    qApp->removeEventFilter(&filter);
}
