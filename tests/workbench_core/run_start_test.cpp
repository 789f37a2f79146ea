// RUN on the 6128 firmware at its prompt: the program starts as a CALL from BASIC
// would start it, so it gives the same result.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <vector>

#include "asm_core.h"
#include "between_frames.h"
#include "cpc.h"
#include "delivery.h"
#include "emulatorthread.h"
#include "firmware.h"
#include "firmware_session.h"
#include "tick.h"

namespace {

// Copies the 16 KiB from &2100, which lies under the lower ROM, to the screen.
const char* const kCopyToScreen =
    "org &8000\n"
    "start: ld hl,&2100\n"
    " ld de,&c000\n"
    " ld bc,&4000\n"
    " ldir\n"
    "done: jr done\n"
    "run start,done\n";

constexpr u16 kStart = 0x8000, kDone = 0x800B;

u8& Ram(int a) { return CPC::RAMs[(a >> 14) & 3][a & 0x3FFF]; }

// Bytes that the lower ROM does not hold at the same place.
void FillSource() {
    for (int a = 0x2100; a < 0x6100; ++a) Ram(a) = u8((a * 7) ^ (a >> 8));
}

std::vector<u8> SourceBytes() {
    std::vector<u8> v;
    for (int a = 0x2100; a < 0x6100; ++a) v.push_back(u8((a * 7) ^ (a >> 8)));
    return v;
}

std::vector<u8> Screen() { return std::vector<u8>(CPC::RAMs[3], CPC::RAMs[3] + CPC::kBlockSize); }

int Differing(const std::vector<u8>& a, const std::vector<u8>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

bool AtDone() { return CPC::z80.PC == kDone; }

vasm::AssemblerResult Assemble() {
    vasm::Core core;
    vasm::AssemblerResult r = core.run(kCopyToScreen, QString(), nullptr, readTargetMemory);
    EXPECT_TRUE(r.ok);
    return r;
}

bool WaitFor(const std::function<bool()>& pred, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(2);
    }
    return true;
}

// The screen after BASIC's CALL of the program, run on this thread.
std::vector<u8> CalledFromBasic(const vasm::AssemblerResult& program) {
    CPC::Reset();
    EXPECT_TRUE(session::RunUntilReady(0, 400)) << session::ScreenText();
    FillSource();
    for (const vasm::AssemblerSegment& s : program.segments)
        for (qsizetype i = 0; i < s.bytes.size(); ++i) Ram(s.outputAddress + int(i)) = u8(s.bytes[i]);
    session::Type("call 32768\n");
    bool reached = false;
    for (int f = 0; f < 100 && !reached; ++f) reached = !CPC::RunFrame(&AtDone);
    EXPECT_TRUE(reached) << "the called program did not get to its end";
    return Screen();
}

// The screen after the assembler's RUN into the machine on its thread, running at
// the prompt or stopped at the entry of the interrupt handler.
std::vector<u8> StartedByRun(const vasm::AssemblerResult& program, bool stoppedInHandler, QStringList* log) {
    EmulatorThread::runMode = RunMode::Run;
    EmulatorThread::breakpointsEnabled = true;
    EmulatorThread::end = false;
    SpeedController::unlocked = true;
    EmulatorThread thread;
    thread.start();
    std::string text;
    EXPECT_TRUE(WaitFor([&] {
        CPC::RunBetweenFrames([&] { text = session::ScreenText(); });
        return text.find("Ready") != std::string::npos;
    })) << text;
    CPC::RunBetweenFrames([] {
        FillSource();
        std::fill_n(CPC::RAMs[3], CPC::kBlockSize, u8(0));
    });
    if (stoppedInHandler) {
        CPC::SetBreakpoint(0x0038, 1);
        EXPECT_TRUE(WaitFor([] { return !EmulatorThread::running.load(); }));
        EXPECT_EQ(CPC::z80.PC, 0x0038);
        EXPECT_EQ(CPC::z80.IFF1, 0);
        CPC::SetBreakpoint(0x0038, 0);
    }
    DeliveryContext context;
    context.log = [log](const QString& line) { *log << line; };
    // A loaded test machine may run slowly: the search for a callable place must not
    // run out first.
    context.pauseTimeoutMs = 60000;
    EXPECT_EQ(deliverAssembly(program, context), DeliveryStatus::Delivered) << log->join("\n").toStdString();
    // The break at the end stops the machine.
    EXPECT_TRUE(WaitFor([] { return !EmulatorThread::running.load(); })) << "the program did not get to its end";
    std::vector<u8> screen;
    if (!EmulatorThread::running.load()) {
        EXPECT_EQ(CPC::z80.PC, kDone);
        screen = Screen();
    }
    EmulatorThread::end = true;
    thread.wait();
    return screen;
}

}  // namespace

TEST(RunStart, StartsLikeACallFromBasic) {
    VELMORA_INIT_6128_ON_FIRMWARE();
    const vasm::AssemblerResult program = Assemble();
    ASSERT_TRUE(program.ok);
    ASSERT_EQ(program.runAddress, kStart);
    ASSERT_EQ(program.breakAddress, kDone);

    const std::vector<u8> called = CalledFromBasic(program);
    ASSERT_EQ(Differing(called, SourceBytes()), 0) << "BASIC's CALL copies RAM, not the lower ROM";

    for (bool stoppedInHandler : {false, true}) {
        SCOPED_TRACE(stoppedInHandler ? "stopped in the interrupt handler" : "running at the prompt");
        QStringList log;
        const std::vector<u8> run = StartedByRun(program, stoppedInHandler, &log);
        EXPECT_TRUE(log.contains("RUN from &8000, break at &800B")) << log.join("\n").toStdString();
        ASSERT_EQ(run.size(), called.size());
        EXPECT_EQ(Differing(run, called), 0) << "screen bytes that differ from the CALL's";
        // Started as from BASIC: both ROMs off, interrupts on, and the firmware's copy
        // of the ROM state (C') says the same, so its interrupts keep them off.
        EXPECT_EQ(CPC::gateArray.lowerROMEnabled, 0);
        EXPECT_EQ(CPC::gateArray.upperROMEnabled, 0);
        EXPECT_EQ(CPC::z80.IFF1, 1);
        EXPECT_EQ(CPC::z80.C_ & 0x0C, 0x0C);
        CPC::Init();  // the thread's end freed the machine
    }
}
