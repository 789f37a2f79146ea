/*
 * Checks what the picture widget draws, how old frames fade, and how the main window lays out full
 * screen, the drive LED and the tape label. The widget tests pass hand-made RGB pictures to
 * presentFrame and read back either the OpenGL framebuffer or the buffer chosen for display. The
 * window tests work through actions, slots and signals and wait for the result, because window
 * changes and emulator frames arrive through the event loop. Pictures are 1024 x 312 pixels of
 * three bytes; 768 x 272 of them are shown, each line twice.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>
#include <set>

#include "cpc.h"
#include "emulatorthread.h"
#include <vector>

#include "gui_support.h"
#include "pbowidget.h"
#include "ui_mainwindow.h"

namespace {

// Each picture pixel carries its own position: R = x low byte, G = y low byte,
// B = x high bits | y high bits << 4.
std::vector<u8> PositionPattern() {
    std::vector<u8> p(PboWidget::kPictureBytes);
    for (int y = 0; y < 312; ++y)
        for (int x = 0; x < 1024; ++x) {
            u8* px = &p[size_t(y * 1024 + x) * 3];
            px[0] = u8(x & 255);
            px[1] = u8(y & 255);
            // x >> 8 is at most 3 and y >> 8 at most 1, so the two never overlap. For x = 1007, y
            // = 299 the bytes are 239, 43 and 3 | 1 << 4 = 19.
            px[2] = u8((x >> 8) | ((y >> 8) << 4));
        }
    return p;
}

// Undoes the packing of PositionPattern: 239, 43, 19 gives 239 | 3 << 8 = 1007 and 43 | 1 << 8 =
// 299. This works only on unblended pixels, as a mix of two neighbours decodes to a meaningless
// position.
QPoint PictureAt(const QImage& img, int x, int y) {
    QRgb c = img.pixel(x, y);
    return QPoint(qRed(c) | (qBlue(c) & 15) << 8, qGreen(c) | (qBlue(c) >> 4) << 8);
}

struct ShownDisplay {
    PboWidget widget;
    ShownDisplay() {
        widget.resize(768, 544);
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // The tests bind this texture by its id, so it must exist before they start. EXPECT is
        // used because googletest's ASSERT macros cannot return from a constructor.
        EXPECT_TRUE(WaitFor([&] { return widget.texture != 0; }));
    }
    // With persistence off the widget keeps the caller's pointer instead of a copy, so the picture
    // must live until the grab is done. A temporary argument does, as it lasts to the end of the
    // calling statement.
    QImage Show(const std::vector<u8>& picture) {
        widget.presentFrame(picture.data());
        return widget.grabFramebuffer();
    }
};

}  // namespace

TEST(Display, ShowsLines28To299DoubledAndPixels240To1007) {
    ShownDisplay d;
    d.widget.smooth = false;
    d.widget.makeCurrent();
    // Texture filters belong to the bound texture of the current context, so both must be in place
    // before applySmoothing runs.
    d.widget.context()->functions()->glBindTexture(GL_TEXTURE_2D, d.widget.texture);
    d.widget.applySmoothing();
    d.widget.doneCurrent();
    QImage img = d.Show(PositionPattern());
    ASSERT_EQ(img.size(), QSize(768, 544));
    const struct {
        int wx, wy, px, py;
    } cases[] = {{0, 0, 240, 28}, {2, 2, 242, 29}, {1, 1, 241, 28}, {767, 543, 1007, 299}, {384, 272, 624, 164}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "widget " << c.wx << "," << c.wy);
        EXPECT_EQ(PictureAt(img, c.wx, c.wy), QPoint(c.px, c.py));
    }
}

TEST(Display, NearestKeepsLinesSharpLinearBlendsThem) {
    // Alternate white and black picture lines: doubled lines blend only when smoothing.
    std::vector<u8> stripes(PboWidget::kPictureBytes, 0);
    for (int y = 0; y < 312; y += 2) std::fill_n(&stripes[size_t(y) * 1024 * 3], 1024 * 3, u8(255));
    ShownDisplay d;
    auto distinctGreys = [&](bool smooth) {
        d.widget.smooth = smooth;
        d.widget.makeCurrent();
        d.widget.context()->functions()->glBindTexture(GL_TEXTURE_2D, d.widget.texture);
        d.widget.applySmoothing();
        d.widget.doneCurrent();
        QImage img = d.Show(stripes);
        std::set<int> values;
        // Every picture line has one colour, so a single column tells all; the set reduces its 544
        // samples to the distinct levels.
        for (int y = 0; y < 544; ++y) values.insert(qRed(img.pixel(100, y)));
        return values;
    };
    EXPECT_EQ(distinctGreys(false), (std::set<int>{0, 255}));
    std::set<int> linear = distinctGreys(true);
    // Each doubled line sits a quarter texel off a line centre: a 1:3 mix of neighbours.
    ASSERT_FALSE(linear.empty());
    // A 1:3 mix of 0 and 255 gives about 64 or 191. The limits leave room for rounding but still
    // reject an unblended line.
    for (int v : linear) {
        EXPECT_GT(v, 40);
        EXPECT_LT(v, 215);
    }
}

TEST(Display, PersistenceFollowsTheRetentionTable) {
    PboWidget w;  // blending needs no OpenGL
    std::vector<u8> white(PboWidget::kPictureBytes, 255), black(PboWidget::kPictureBytes, 0);
    const struct {
        int frames;
        std::vector<int> fade;
    } cases[] = {{5, {224, 197, 173, 152}}, {1, {76, 22, 6, 1, 0}}, {3, {178, 124, 86}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        // Going through 0 wipes the history, so light from the previous row cannot brighten this
        // one.
        w.setPersistence(0);
        w.setPersistence(c.frames);
        EXPECT_EQ(w.retention, PboWidget::retentionByFrames[c.frames]);
        w.presentFrame(white.data());
        EXPECT_EQ(w.lastSource()[1000], 255);
        for (int v : c.fade) {
            w.presentFrame(black.data());
            EXPECT_EQ(w.lastSource()[1000], v);
            // The very last byte is checked too, to show that blending reaches the end of the
            // buffer.
            EXPECT_EQ(w.lastSource()[PboWidget::kPictureBytes - 1], v);
        }
        // New light shows at once at full strength.
        std::vector<u8> grey(PboWidget::kPictureBytes, 200);
        w.presentFrame(grey.data());
        // The remaining fade is at most 152 by now, so a value of 200 can only come from the new
        // frame.
        EXPECT_GE(w.lastSource()[0], 200);
    }
    // Off: the picture itself is shown and the history is zeroed.
    w.setPersistence(0);
    w.presentFrame(white.data());
    // Comparing addresses shows that no copy is made while persistence is off.
    EXPECT_EQ(w.lastSource(), white.data());
    EXPECT_TRUE(std::all_of(w.history, w.history + PboWidget::kPictureBytes, [](u8 b) { return b == 0; }));
    // Switching it on again starts from black.
    w.setPersistence(2);
    // The white frame shown while persistence was off must not have entered the history, or this
    // black frame would glow.
    w.presentFrame(black.data());
    EXPECT_EQ(w.lastSource()[5], 0);
    // Out-of-range settings clamp.
    w.setPersistence(9);
    // 9 is cut to the highest setting, whose retention is 88; -3 below becomes 0, which is off.
    EXPECT_EQ(w.retention, 88);
    w.setPersistence(-3);
    EXPECT_EQ(w.retention, 0);
}

// On the test display's screen (fullscreen_test.cpp tries other shapes): the picture is
// fitted into whatever the central widget is, and leaving gives back the fixed window.
TEST(Display, FullScreenFitsThePictureAndLeavingRestoresTheWindow) {
    ShownMainWindow w;
    Ui_MainWindow* ui = w.window->ui;
    const QRect before = w.window->geometry();
    const int menuHeight = w.window->menuBar()->height();
    ui->actionFull_screen->setChecked(true);
    // The full-screen flag, the window size and the widget's layout need not change together, so
    // the wait covers all three before anything is measured.
    ASSERT_TRUE(WaitFor([&] {
        return w.window->isFullScreen() && w.window->geometry().size() == w.window->screen()->size() &&
               ui->openGLWidget->geometry() == w.window->lastDisplayRect;
    }));
    const QSize area = w.window->centralWidget()->size();
    const QRect r = ui->openGLWidget->geometry();
    EXPECT_EQ(r, w.window->lastDisplayRect);
    // The picture grows until one side meets the area. In an area of 1024 x 768 the factor is 1024
    // / 768, giving 1024 x 725 with bars above and below.
    EXPECT_TRUE(r.width() == area.width() || r.height() == area.height());
    EXPECT_LE(r.width(), area.width());
    EXPECT_LE(r.height(), area.height());
    EXPECT_NEAR(double(r.width()) / r.height(), 768.0 / 544.0, 0.01);
    // QRect::right() is left + width - 1, hence the extra 1. An odd remainder cannot be halved, so
    // the two margins may differ by a pixel.
    EXPECT_LE(std::abs(r.left() - (area.width() - r.right() - 1)), 1);
    EXPECT_LE(std::abs(r.top() - (area.height() - r.bottom() - 1)), 1);
    EXPECT_TRUE(w.window->statusBar()->isHidden());
    EXPECT_EQ(w.window->menuBar()->maximumHeight(), 0);
    EXPECT_EQ(w.window->centralWidget()->styleSheet(), "background-color:black;");

    ui->actionFull_screen->setChecked(false);
    ASSERT_TRUE(WaitFor([&] { return !w.window->isFullScreen() && w.window->geometry() == before; }));
    EXPECT_EQ(w.window->lastDisplaySize, QSize(768, 544));
    EXPECT_EQ(ui->openGLWidget->geometry(), QRect(0, 0, 768, 544));
    // The central widget is fixed at 3 pixels more than the display each way: 768 + 3 and 544 + 3.
    EXPECT_EQ(w.window->centralWidget()->minimumSize(), QSize(771, 547));
    EXPECT_EQ(w.window->centralWidget()->maximumSize(), QSize(771, 547));
    EXPECT_FALSE(w.window->statusBar()->isHidden());
    EXPECT_EQ(w.window->menuBar()->height(), menuHeight);
    EXPECT_EQ(w.window->minimumSize(), w.window->maximumSize());
    EXPECT_EQ(w.window->geometry(), before);
}

TEST(Display, FramesFromTheEmulatorReachTheWidget) {
    ShownMainWindow w;
    PboWidget* display = w.window->ui->openGLWidget;
    int frames = 0;
    // With the window as context object the lambda runs on the GUI thread, so a plain int will do
    // as the counter.
    QObject::connect(w.window->emulatorThread, &EmulatorThread::OnFinishedFrame, w.window, [&] { ++frames; });
    EXPECT_TRUE(WaitFor([&] { return frames >= 5; }));
    EXPECT_NE(display->lastSource(), nullptr);
}

TEST(StatusBar, FramesLightTheDriveLedAndShowTheTapePosition) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    // With the machine stopped the test owns the drive and tape records.
    ASSERT_TRUE(QMetaObject::invokeMethod(win, "StopThreads"));
    auto frame = [&] { ASSERT_TRUE(QMetaObject::invokeMethod(win, "onEmulatorFinishedFrame")); };

    CPC::fdc.phase = FDCPhase::Execution;
    frame();
    // QPixmap has no comparison operator; equal cache keys mean that the label shows this very
    // pixmap.
    EXPECT_EQ(win->driveLed->pixmap().cacheKey(), win->ledOnPixmap.cacheKey());
    CPC::fdc.phase = FDCPhase::Result;
    frame();
    EXPECT_EQ(win->driveLed->pixmap().cacheKey(), win->ledOnPixmap.cacheKey());
    CPC::fdc.phase = FDCPhase::Command;
    frame();
    EXPECT_EQ(win->driveLed->pixmap().cacheKey(), win->ledOffPixmap.cacheKey());

    // Gives the label its base name, to which the frame slot adds the percentage.
    emit win->mediaController->mediaChanged(MediaSlot::Tape, "a.cdt");
    Tape& t = CPC::tape;
    // CDT rows use position * 100 / size, rounded down: 259 of 1000 is 25 %. WAV rows leave out
    // the header on both sides: (544 - 44) of (1044 - 44) is 50 %.
    const struct {
        TapeMode mode;
        u64 size, dataStart, wavPosition;
        u32 cdtPosition;
        const char* label;
    } cases[] = {
        {TapeMode::CDT, 1000, 44, 0, 5, "a.cdt"},         // 0 %: no suffix
        {TapeMode::CDT, 1000, 44, 0, 250, "a.cdt (25%)"},
        {TapeMode::CDT, 1000, 44, 0, 259, "a.cdt (25%)"},
        {TapeMode::CDT, 0, 44, 0, 259, "a.cdt"},          // no length: plain name
        {TapeMode::WAV, 1044, 44, 544, 0, "a.cdt (50%)"},
        {TapeMode::WAV, 44, 44, 544, 0, "a.cdt"},         // data start not below the size
        {TapeMode::None, 1000, 44, 500, 500, "a.cdt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        t.mode = c.mode;
        t.size = c.size;
        t.wavDataStart = c.dataStart;
        t.wavPosition = c.wavPosition;
        t.cdt.position = c.cdtPosition;
        frame();
        EXPECT_EQ(win->tapeLabel->text(), c.label);
    }
    // The label is rewritten only when the figure changes.
    t.mode = TapeMode::CDT;
    t.size = 1000;
    t.cdt.position = 500;
    frame();
    EXPECT_EQ(win->tapeLabel->text(), "a.cdt (50%)");
    win->tapeLabel->setText("marker");
    // 505 of 1000 is still 50 %, so the marker must survive this frame.
    t.cdt.position = 505;
    frame();
    EXPECT_EQ(win->tapeLabel->text(), "marker");
    // The tape record is global and outlives this window, so it is put back for the tests that
    // follow.
    t.mode = TapeMode::None;
    t.size = 0;
    t.cdt.position = 0;
}
