// Assemble-and-deliver latency: a 5,000-line source assembled and delivered into the
// 6128's RAM, with one AMSDOS file onto the disc in drive A and the labels published.
#include <benchmark/benchmark.h>

#include <QString>
#include <vector>

#include "asm_core.h"
#include "cpc.h"
#include "delivery.h"
#include "emulatorthread.h"
#include "floppy.h"

namespace {

// n counts the lines written: one for org, with four kept back for the closing text. A label round
// adds three at once, so the result can exceed the requested number by up to two lines.
QString generatedSource(int lines) {
    QString s;
    s += " org &4000\n";
    static const char* const body[] = {" ld a,(ix+%1)\n", " add a,%1\n", " ld (hl),a\n", " inc hl\n",
                                       " djnz loop%2\n",  " call sub%2\n", " db %1,2,3\n", " jr nz,loop%2\n"};
    int n = 1;
    for (int i = 0; n < lines - 4; ++i) {
        // Each group of 16 body lines starts with its own labels and assembles to 35 bytes (the
        // nop and twice 17), so the backward djnz and jr stay within the reach of a relative jump.
        if (i % 16 == 0) {
            s += QStringLiteral("loop%1:\nsub%1: nop\n").arg(i / 16);
            n += 2;
        }
        // The % 100 keeps the value usable as an index displacement, which ends at 127. For i = 20
        // the line is body[4] in group 1: djnz loop1.
        s += QString::fromLatin1(body[i % std::size(body)])
                 .replace(QLatin1String("%1"), QString::number(i % 100))
                 .replace(QLatin1String("%2"), QString::number(i / 16));
        ++n;
    }
    s += " write direct \"bench.bin\"\n ds 2000,1\n write direct\n run &4000\n";
    return s;
}

// A formatted DATA disc: 40 tracks of nine 512-byte sectors C1..C9.
std::vector<u8> BlankDataDisc() {
    // 0x1300 is 4864: a 256-byte track header and nine sectors of 512 bytes.
    const int trackSize = 0x1300;
    std::vector<u8> d(256 + 40 * trackSize, 0);
    const char* sig = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(sig, sig + 34, d.begin());
    d[0x30] = 40;
    d[0x31] = 1;
    d[0x32] = trackSize & 0xFF;
    d[0x33] = trackSize >> 8;
    for (int t = 0; t < 40; ++t) {
        u8* info = d.data() + 256 + t * trackSize;
        const char* ti = "Track-Info\r\n";
        std::copy(ti, ti + 12, info);
        info[0x10] = u8(t);
        info[0x14] = 2;
        info[0x15] = 9;
        for (int k = 0; k < 9; ++k) {
            // Eight bytes per sector from 0x18 on: track, head (left 0), sector ID and size code,
            // where 2 means 128 << 2 = 512 bytes.
            u8* e = info + 0x18 + 8 * k;
            e[0] = u8(t);
            e[2] = u8(0xC1 + k);
            e[3] = 2;
        }
        // AMSDOS takes a directory entry starting with 0xE5 as free, so this filler makes an empty
        // disc.
        std::fill(info + 0x100, info + 0x100 + 9 * 512, 0xE5);
    }
    return d;
}

void BM_AssembleAndDeliver(benchmark::State& state) {
    dataDir = VELMORA_FIRMWARE_DIR;
    CPC::cpcType = CPC6128;
    CPC::Init();
    CPC::Reset();
    const std::vector<u8> disc = BlankDataDisc();
    const QString src = generatedSource(int(state.range(0)));
    bool ok = true;
    for (auto _ : state) {
        // Each round gets the blank image again, outside the measured time, so that a file
        // delivered earlier is not there to change the work.
        state.PauseTiming();
        CPC::fdc.drive[0].dirty.store(0);
        CPC::fdc.drive[0].InsertImage(disc.data(), disc.size(), "");
        EmulatorThread::running.store(false);  // a paused machine: no emulator thread here
        state.ResumeTiming();
        vasm::Core core;
        const vasm::AssemblerResult r = core.run(src, QString(), {}, readTargetMemory);
        DeliveryContext context;
        // Once ok is false the && chain stops early: later rounds still assemble but no longer
        // deliver.
        ok = ok && r.ok && deliverAssembly(r, context) == DeliveryStatus::Delivered;
    }
    if (!ok) state.SkipWithError("the source did not assemble and deliver cleanly");
    EmulatorThread::running.store(false);
    CPC::fdc.drive[0].dirty.store(0);
    CPC::fdc.drive[0].Eject();
    CPC::Finalize();
}
BENCHMARK(BM_AssembleAndDeliver)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
