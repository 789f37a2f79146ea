// GUI-thread cost of one finished frame: phosphor blend (when on), texture upload
// and repaint request, at persistence 0 and 5; and the main window's whole frame
// handler with the status bar, repaints included (the LED and the tape figure
// unchanged from frame to frame, as almost always). Run under a display
// (xvfb-run), with HOME in a scratch folder: the window prepares its data folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "cpc.h"
#include "mainwindow.h"
#include "pbowidget.h"
#include "startup.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

static void BM_FrameHandler(benchmark::State& state) {
    static PboWidget* widget = [] {
        auto* w = new PboWidget;
        w->resize(768, 544);
        w->show();
        if (!QTest::qWaitForWindowExposed(w)) std::fprintf(stderr, "the display widget did not show\n");
        QApplication::processEvents();
        return w;
    }();
    widget->setPersistence(int(state.range(0)));
    std::vector<u8> picture(PboWidget::kPictureBytes);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = u8(i * 7);
    const long before = allocations.load();
    for (auto _ : state) {
        widget->presentFrame(picture.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
    state.counters["uploaded_texture"] = widget->texture != 0;
    QApplication::processEvents();
}
BENCHMARK(BM_FrameHandler)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

static void BM_MainWindowFrame(benchmark::State& state) {
    static MainWindow* window = [] {
        Startup::PrepareDataDir();
        auto* w = new MainWindow;
        w->show();
        if (!QTest::qWaitForWindowExposed(w)) std::fprintf(stderr, "the main window did not show\n");
        // The machine stands still; the handler sees the same drive and tape every frame.
        QMetaObject::invokeMethod(w, "StopThreads");
        emit w->mediaController->mediaChanged(MediaSlot::Tape, "a-tape.cdt");
        CPC::tape.mode = TapeMode::CDT;
        CPC::tape.size = 1000;
        CPC::tape.cdt.position = 500;
        QApplication::processEvents();
        return w;
    }();
    for (auto _ : state) {
        QMetaObject::invokeMethod(window, "onEmulatorFinishedFrame");
        QApplication::processEvents();
    }
    CPC::tape.mode = TapeMode::None;
    CPC::tape.size = 0;
    CPC::tape.cdt.position = 0;
}
BENCHMARK(BM_MainWindowFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
