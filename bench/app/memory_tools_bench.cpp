// GUI-thread cost of the memory tools: the graphics inspector's picture (the drawing
// alone, and the whole refresh with the pixmap and the view) at the firmware's 40x25
// characters and at the largest 255x255. Run under a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <vector>

#include "cpc.h"
#include "debugger.h"
#include "screenpicture.h"
#include "ui_debugger.h"
#include "ui_screenpicture.h"

namespace {

// A machine's worth of memory with a varied picture in it, without firmware.
void FillMachine() {
    static bool done = false;
    if (done) return;
    done = true;
    dataDir = VELMORA_FIRMWARE_DIR;
    CPC::cpcType = CPC6128;
    CPC::Init();
    CPC::Reset();
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < CPC::kBlockSize; ++i) CPC::RAM[b][i] = u8(i * 13 + b);
    for (int p = 0; p < 16; ++p) CPC::gateArray.inks[p] = u8(p * 2);
}

}  // namespace

static void BM_InspectorRender(benchmark::State& state) {
    FillMachine();
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<u8> out(size_t(w) * h * 768);
    u8 palette[48];
    for (int i = 0; i < 48; ++i) palette[i] = u8(i * 5);
    for (auto _ : state) {
        GraphicsInspector::Render(out.data(), CPC::RAM[3], 0, w, h, 1, palette);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_InspectorRender)->Args({40, 25})->Args({255, 255})->Unit(benchmark::kMicrosecond);

static void BM_UpdateGraphics(benchmark::State& state) {
    FillMachine();
    static GraphicsInspector* inspector = [] {
        auto* g = new GraphicsInspector;
        g->show();
        QApplication::processEvents();
        return g;
    }();
    inspector->ui->inputWidth->setText(QString::number(state.range(0)));
    inspector->ui->inputHeight->setText(QString::number(state.range(1)));
    for (auto _ : state) {
        inspector->UpdateGraphics();
        benchmark::ClobberMemory();
    }
    QApplication::processEvents();
}
BENCHMARK(BM_UpdateGraphics)->Args({40, 25})->Args({255, 255})->Unit(benchmark::kMicrosecond);

// The debugger's whole refresh, with the memory grid rebuilt over a source of 4,096
// rows (CPU view), 1,024 rows (lower ROM) or the one message row (no cartridge), so
// the differences are the grid's own cost.
static void BM_DebuggerUpdateWithGrid(benchmark::State& state) {
    FillMachine();
    static Debugger* debugger = [] {
        auto* d = new Debugger;
        d->show();
        QApplication::processEvents();
        return d;
    }();
    debugger->ui->cmbMemorySource->setCurrentIndex(int(state.range(0)));
    for (auto _ : state) {
        debugger->Update();
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = debugger->memoryModel->rowCount();
    QApplication::processEvents();
}
BENCHMARK(BM_DebuggerUpdateWithGrid)->Arg(0)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
