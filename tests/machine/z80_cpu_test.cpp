// Interrupts, HALT, EI/DI, the refresh register, prefixes and the bus timing of the CPU.
#include <gtest/gtest.h>

#include "z80_fixture.h"

namespace {

using z80test::Bench;
using z80test::BusEvent;
using z80test::Ev;

struct IntBench : Bench {
    IntBench() {
        z.SP = 0x8000;
        z.IFF1 = z.IFF2 = 1;
        CPC::gateArray.R52 = 0x3F;
        logEvents = true;
    }
};

TEST(Z80Interrupt, Mode1PushesHighThenLowAndJumpsTo38) {
    IntBench b;
    b.z.IM = 1;
    b.z.PC = 0x1234;  // NOP there
    b.z.INT = 0;
    u32 t = b.Step();  // the NOP, then the acknowledge and the service
    EXPECT_EQ(t, 4u + 13u);
    EXPECT_EQ(b.z.PC, 0x0038);
    EXPECT_EQ(b.z.WZ.get(), 0x0038);
    EXPECT_EQ(b.z.SP, 0x7FFE);
    EXPECT_EQ(b.z.IFF1, 0);
    EXPECT_EQ(b.z.IFF2, 0);
    EXPECT_EQ(b.z.INT, 1);
    EXPECT_EQ(CPC::gateArray.R52, 0x1F);
    ASSERT_EQ(b.events.size(), 3u);  // NOP fetch, two stack writes
    EXPECT_EQ(b.events[1], (BusEvent{Ev::MW, 0x7FFF, 0x12, 0}));
    EXPECT_EQ(b.events[2], (BusEvent{Ev::MW, 0x7FFE, 0x35, 0}));
}

TEST(Z80Interrupt, Mode2ReadsVectorAtIx256PlusFF) {
    IntBench b;
    b.z.IM = 2;
    b.z.I = 0x80;
    b.z.PC = 0x1234;
    Bench::Mem(0x80FF) = 0x78;
    Bench::Mem(0x8100) = 0x56;
    b.z.INT = 0;
    EXPECT_EQ(b.Step(), 4u + 19u);
    EXPECT_EQ(b.z.PC, 0x5678);
    EXPECT_EQ(b.z.WZ.get(), 0x5678);
    EXPECT_EQ(Bench::Mem(0x7FFF), 0x12);
    EXPECT_EQ(Bench::Mem(0x7FFE), 0x35);
}

TEST(Z80Interrupt, Mode0ActsAsRst38) {
    IntBench b;
    b.z.IM = 0;
    b.z.PC = 0x1234;
    b.z.INT = 0;
    EXPECT_EQ(b.Step(), 4u + 13u);
    EXPECT_EQ(b.z.PC, 0x0038);
}

TEST(Z80Interrupt, WaitStatesOfTheAcknowledgeOnTheCpcGrid) {
    IntBench b;
    b.cpcPattern = true;
    b.z.IM = 1;
    b.z.INT = 0;
    // NOP 1 us, acknowledge and stack writes 5 us (/WAIT at T4 of the acknowledge and
    // T2 of each write), then the handler's first NOP 1 us.
    u32 t = b.Step();
    EXPECT_EQ(b.z.PC, 0x0038);
    u32 nop = b.Step();  // memory is zero: the handler starts with a NOP
    EXPECT_EQ(t + nop, 4u * (1 + 5 + 1));
}

TEST(Z80Interrupt, NotAcceptedWhenDisabledOrLineHigh) {
    IntBench b;
    b.z.IM = 1;
    b.z.IFF1 = b.z.IFF2 = 0;
    b.z.INT = 0;
    b.Step();
    EXPECT_EQ(b.z.PC, 1);
    b.z.IFF1 = b.z.IFF2 = 1;
    b.z.INT = 1;
    b.Step();
    EXPECT_EQ(b.z.PC, 2);
}

// EI; X: the interrupt comes after X. EI; EI; X: still only after X.
TEST(Z80Interrupt, NeverDirectlyAfterEi) {
    for (int eis = 1; eis <= 3; ++eis) {
        SCOPED_TRACE(eis);
        IntBench b;
        b.z.IM = 1;
        b.z.IFF1 = b.z.IFF2 = 0;
        b.z.INT = 0;
        for (int k = 0; k < eis; ++k) Bench::Mem(u16(k)) = 0xFB;
        for (int k = 0; k < eis; ++k) {
            b.Step();
            EXPECT_EQ(b.z.PC, k + 1);
            EXPECT_EQ(b.z.IFF1, 1);
        }
        b.Step();  // the NOP after the EIs, then the interrupt
        EXPECT_EQ(b.z.PC, 0x38);
        EXPECT_EQ(Bench::Mem(0x7FFE), eis + 1);
    }
}

TEST(Z80Interrupt, DiTakesEffectAtOnce) {
    IntBench b;
    b.z.IM = 1;
    b.z.INT = 0;
    Bench::Mem(0) = 0xF3;
    b.Step();
    EXPECT_EQ(b.z.PC, 1);
    EXPECT_EQ(b.z.IFF1, 0);
    EXPECT_EQ(b.z.IFF2, 0);
}

TEST(Z80Interrupt, RetiAndRetnCopyIff2IntoIff1) {
    for (u8 second : {0x4D, 0x45, 0x55, 0x7D}) {
        SCOPED_TRACE(second);
        IntBench b;
        b.z.IFF1 = 0;
        b.z.IFF2 = 1;
        b.z.SP = 0x9000;
        Bench::Mem(0x9000) = 0x00;
        Bench::Mem(0x9001) = 0x40;
        b.Load(0, {0xED, second});
        EXPECT_EQ(b.Step(), 14u);
        EXPECT_EQ(b.z.PC, 0x4000);
        EXPECT_EQ(b.z.IFF1, 1);
    }
}

TEST(Z80Interrupt, NeverInsideAPrefixedInstruction) {
    IntBench b;
    b.z.IM = 1;
    b.z.INT = 0;
    b.z.IFF1 = b.z.IFF2 = 0;
    b.Load(0, {0xFB, 0x00, 0xDD, 0x21, 0x34, 0x12, 0x00});
    b.Step();  // EI
    b.Step();  // NOP, then the interrupt
    EXPECT_EQ(b.z.PC, 0x38);
    // Now from the DD instruction on, with the line held low throughout.
    IntBench c;
    c.z.IM = 1;
    c.z.INT = 0;
    c.Load(0, {0xDD, 0xDD, 0xCB, 0x01, 0xC6, 0x00});  // DD DD CB 01 C6: SET 0,(IX+1)
    c.z.IX.set(0x5000);
    c.z.IFF1 = c.z.IFF2 = 1;
    u32 t = c.Step();
    EXPECT_EQ(t, 4u + 23u + 13u);
    EXPECT_EQ(Bench::Mem(0x5001), 0x01);
    EXPECT_EQ(c.z.PC, 0x38);
    EXPECT_EQ(Bench::Mem(0x7FFE), 0x05);  // return address after the whole instruction
}

TEST(Z80Interrupt, AcceptedBetweenBlockRepetitions) {
    IntBench b;
    b.z.IM = 1;
    b.z.IFF1 = b.z.IFF2 = 1;
    b.Load(0x100, {0xED, 0xB0});  // LDIR
    b.z.PC = 0x100;
    b.z.HL.set(0x4000);
    b.z.DE.set(0x5000);
    b.z.BC.set(3);
    EXPECT_EQ(b.Step(), 21u);
    EXPECT_EQ(b.z.PC, 0x100);
    b.z.INT = 0;
    b.Step();  // one more repetition, then the interrupt
    EXPECT_EQ(b.z.PC, 0x38);
    EXPECT_EQ(b.z.BC.get(), 1);
    EXPECT_EQ(Bench::Mem(0x7FFE), 0x00);
    EXPECT_EQ(Bench::Mem(0x7FFF), 0x01);
}

TEST(Z80Halt, StaysWithPcOnHaltAndRCounting) {
    Bench b;
    b.Load(0x200, {0x76});
    b.z.PC = 0x200;
    b.z.R = 0x80 | 0x7E;
    for (int k = 0; k < 200; ++k) EXPECT_EQ(b.Step(), 4u);
    EXPECT_EQ(b.z.PC, 0x200);
    EXPECT_EQ(b.z.halted, 1);
    EXPECT_EQ(b.z.R, u8(0x80 | ((0x7E + 200) & 0x7F)));
}

TEST(Z80Halt, InterruptResumesAfterHalt) {
    IntBench b;
    b.z.IM = 1;
    b.Load(0x200, {0x76});
    b.z.PC = 0x200;
    b.Step();
    b.Step();
    EXPECT_EQ(b.z.halted, 1);
    b.z.INT = 0;
    b.Step();
    EXPECT_EQ(b.z.halted, 0);
    EXPECT_EQ(b.z.PC, 0x38);
    EXPECT_EQ(Bench::Mem(0x7FFE), 0x01);
    EXPECT_EQ(Bench::Mem(0x7FFF), 0x02);
}

TEST(Z80Refresh, CountsSevenBitsKeepingBit7) {
    for (u8 start : {0x00, 0x80, 0x7F, 0xFF}) {
        Bench b;
        b.z.R = start;
        for (int k = 0; k < 128; ++k) b.Step();
        EXPECT_EQ(b.z.R, start);
        b.Step();
        EXPECT_EQ(b.z.R & 0x80, start & 0x80);
    }
}

TEST(Z80Refresh, PrefixedInstructionsCountEachFetch) {
    struct Case {
        std::initializer_list<u8> bytes;
        int fetches;
    } cases[] = {
        {{0xCB, 0x00}, 2}, {{0xED, 0x44}, 2}, {{0xDD, 0x21, 0, 0}, 2},
        {{0xDD, 0xCB, 0x00, 0x06}, 2},  // the op byte of DDCB is a plain read
        {{0xDD, 0xFD, 0x21, 0, 0}, 3},   {{0xFD, 0xED, 0x44}, 3},
    };
    for (const Case& c : cases) {
        Bench b;
        b.Load(0, c.bytes);
        b.Step();
        EXPECT_EQ(b.z.R, c.fetches);
    }
}

TEST(Z80Refresh, LdARSeesBothFetches) {
    Bench b;
    b.z.R = 0x85;
    b.Load(0, {0xED, 0x5F});
    EXPECT_EQ(b.Step(), 9u);
    EXPECT_EQ(b.z.A, 0x87);
    b.Load(2, {0x3E, 0xF0, 0xED, 0x4F});  // LD A,F0; LD R,A sets all eight bits
    b.Step();
    b.Step();
    EXPECT_EQ(b.z.R, 0xF0);
}

// A prefix before an opcode without an HL form costs its fetch and one R count, then the
// opcode runs as it would without it; the last of several DD/FD prefixes wins.
TEST(Z80Prefix, IndexPrefixOnOpcodesWithoutHl) {
    {
        Bench b;
        b.Load(0, {0xDD, 0x01, 0x34, 0x12});
        EXPECT_EQ(b.Step(), 14u);
        EXPECT_EQ(b.z.BC.get(), 0x1234);
        EXPECT_EQ(b.z.PC, 4);
    }
    {
        Bench b;
        b.Load(0, {0xFD, 0xC3, 0x00, 0x80});
        EXPECT_EQ(b.Step(), 14u);
        EXPECT_EQ(b.z.PC, 0x8000);
    }
    {
        Bench b;
        b.Load(0, {0xDD, 0x76});
        EXPECT_EQ(b.Step(), 8u);
        EXPECT_EQ(b.z.halted, 1);
        EXPECT_EQ(b.z.PC, 1);
    }
    {
        Bench b;
        b.z.DE.set(0x1111);
        b.z.HL.set(0x2222);
        b.z.IX.set(0x3333);
        b.Load(0, {0xDD, 0xEB});
        b.Step();
        EXPECT_EQ(b.z.DE.get(), 0x2222);
        EXPECT_EQ(b.z.HL.get(), 0x1111);
        EXPECT_EQ(b.z.IX.get(), 0x3333);
    }
    {
        Bench b;
        b.z.B = 0x41;
        b.Load(0, {0xDD, 0x04});
        EXPECT_EQ(b.Step(), 8u);
        EXPECT_EQ(b.z.B, 0x42);
    }
    {
        Bench b;  // DD FD 21: loads IY
        b.Load(0, {0xDD, 0xFD, 0x21, 0x34, 0x12});
        EXPECT_EQ(b.Step(), 18u);
        EXPECT_EQ(b.z.IY.get(), 0x1234);
        EXPECT_EQ(b.z.IX.get(), 0);
    }
    {
        Bench b;  // DD ED 44: NEG
        b.z.A = 1;
        b.Load(0, {0xDD, 0xED, 0x44});
        EXPECT_EQ(b.Step(), 12u);
        EXPECT_EQ(b.z.A, 0xFF);
        EXPECT_EQ(b.z.PC, 3);
    }
}

TEST(Z80Prefix, IndexedFormsUseTheRightRegisters) {
    Bench b;
    b.z.IX.set(0x4080);
    Bench::Mem(0x4000) = 0x5A;
    b.Load(0, {0xDD, 0x7E, 0x80,         // LD A,(IX-128)
               0xDD, 0x66, 0x80,         // LD H,(IX-128): the real H
               0xDD, 0x26, 0x99,         // LD IXH,99
               0xDD, 0x64,               // LD IXH,IXH
               0xDD, 0xCB, 0x05, 0x00}); // RLC (IX+5),B
    Bench::Mem(0x9985) = 0x81;
    b.Step();
    EXPECT_EQ(b.z.A, 0x5A);
    b.Step();
    EXPECT_EQ(b.z.H, 0x5A);
    EXPECT_EQ(b.z.IX.get(), 0x4080);
    b.Step();
    EXPECT_EQ(b.z.IX.get(), 0x9980);
    b.Step();
    EXPECT_EQ(b.z.IX.get(), 0x9980);
    b.Step();
    EXPECT_EQ(Bench::Mem(0x9985), 0x03);
    EXPECT_EQ(b.z.B, 0x03);
    EXPECT_EQ(b.z.flagC, 1);
}

TEST(Z80Ed, Ed77And7FDoNothing) {
    for (u8 op : {0x77, 0x7F, 0x00, 0xFF}) {
        Bench b;
        b.z.A = 0x42;
        b.z.I = 0x11;
        b.z.R = 0x05;
        b.Load(0, {0xED, op});
        EXPECT_EQ(b.Step(), 8u);
        EXPECT_EQ(b.z.I, 0x11);
        EXPECT_EQ(b.z.R, 0x07);
        EXPECT_EQ(b.z.PC, 2);
    }
}

// An OUT reaches its device at T2, before the wait states; an IN reads at T4, after them.
TEST(Z80Bus, IoAccessPointsOnTheCpcGrid) {
    Bench b;
    b.cpcPattern = true;
    b.logEvents = true;
    b.z.A = 0x7F;
    b.z.B = 0xF5;
    b.Load(0, {0xD3, 0x10, 0xED, 0x78});  // OUT (10),A; IN A,(C)
    b.Step();
    b.Step();
    ASSERT_GE(b.events.size(), 4u);
    const BusEvent& out = b.events[2];
    EXPECT_EQ(out.kind, Ev::PW);
    EXPECT_EQ(out.addr, 0x7F10);
    // OUT (n),A: fetch 1 us, n 1 us; T2 of the I/O cycle is the first T-state of the
    // third microsecond, just before the slot.
    EXPECT_EQ(out.t - 1, 4u * 2);
    const BusEvent& in = b.events.back();
    EXPECT_EQ(in.kind, Ev::PR);
    EXPECT_EQ(in.addr, 0xF500);
    // IN A,(C): T3 waits for the slot (the second T-state of a microsecond); T4 reads.
    EXPECT_EQ((in.t - 1) % 4, 2u);
    EXPECT_EQ(in.t - 1, 4u * 6 + 2);
}

TEST(Z80Bus, WriteUnderRomLandsInRam) {
    Bench b;
    static u8 rom[16384];
    rom[0x10] = 0xAA;
    CPC::memPage[0] = rom;
    b.z.A = 0x55;
    rom[0] = 0x32;  // LD (0010),A
    rom[1] = 0x10;
    rom[2] = 0x00;
    rom[3] = 0x3A;  // LD A,(0010)
    rom[4] = 0x10;
    rom[5] = 0x00;
    b.Step();
    EXPECT_EQ(Bench::Mem(0x10), 0x55);
    b.Step();
    EXPECT_EQ(b.z.A, 0xAA);
}

TEST(Z80Bus, NopsOnTheGridAdvanceFourTStatesPerMicrosecond) {
    Bench b;
    b.cpcPattern = true;
    for (int k = 0; k < 10; ++k) EXPECT_EQ(b.Step(), 4u);
    b.Load(10, {0x03, 0x00});  // INC BC: 6 T-states and two waits in the next fetch
    EXPECT_EQ(b.Step(), 6u);
    EXPECT_EQ(b.Step(), 6u);
    EXPECT_EQ(b.z.tStates, 52u);
}

TEST(Z80Flags, EncodeDecodeRoundTripAndDebugState) {
    Bench b;
    for (int f = 0; f < 256; ++f) {
        b.z.F = u8(f);
        b.z.DecodeF();
        b.z.F = 0;
        b.z.EncodeF();
        EXPECT_EQ(b.z.F, f);
    }
    b.z.F = 0xA5;
    b.z.DecodeF();
    EXPECT_EQ(b.z.flagS, 1);
    EXPECT_EQ(b.z.flag5, 1);
    EXPECT_EQ(b.z.flagPV, 1);
    EXPECT_EQ(b.z.flagC, 1);
    EXPECT_EQ(b.z.flagZ + b.z.flagH + b.z.flag3 + b.z.flagN, 0);

    b.z.A = 0x12;
    b.z.BC.set(0x3456);
    b.z.IY.set(0xBEEF);
    b.z.HL_.set(0xCAFE);
    b.z.PC = 0x4321;
    b.z.SP = 0xFFF0;
    b.z.IM = 2;
    b.z.I = 0x3F;
    b.z.flagZ = 1;
    b.z.F = 0;
    Z80DebugState s = b.z.GetDebugState();
    EXPECT_EQ(s.AF, 0x12E5);
    EXPECT_EQ(b.z.F, 0xE5);
    EXPECT_EQ(s.BC, 0x3456);
    EXPECT_EQ(s.IY, 0xBEEF);
    EXPECT_EQ(s.HL_, 0xCAFE);
    EXPECT_EQ(s.PC, 0x4321);
    EXPECT_EQ(s.SP, 0xFFF0);
    EXPECT_EQ(s.IM, 2);
    EXPECT_EQ(s.I, 0x3F);
    EXPECT_EQ(s.INT, 1);
    EXPECT_EQ(s.flagZ, 1);

    struct {
        u32 t, nops;
    } nops[] = {{0, 0}, {1, 1}, {4, 1}, {5, 2}, {0xFFFFFFFCu, 0x3FFFFFFFu}, {0xFFFFFFFDu, 0}};
    for (auto n : nops) {
        b.z.tStates = n.t;
        EXPECT_EQ(b.z.GetDebugState().NOPS, n.nops) << n.t;
    }
}

TEST(Z80Flags, PushPopAfKeepsEveryBit) {
    Bench b;
    b.z.SP = 0x8000;
    b.z.A = 0x00;
    b.Load(0, {0x37,               // SCF
               0xF5,               // PUSH AF
               0xE1,               // POP HL
               0x21, 0xFF, 0xD7,   // LD HL,D7FF
               0xE5, 0xF1,         // PUSH HL; POP AF
               0x08, 0x08});       // EX AF,AF' twice
    b.Step();
    b.Step();
    b.Step();
    EXPECT_EQ(b.z.L, 0x01);
    b.Step();
    b.Step();
    b.Step();
    EXPECT_EQ(b.z.A, 0xD7);
    EXPECT_EQ(b.z.flag5 + b.z.flag3 + b.z.flagS + b.z.flagZ + b.z.flagH + b.z.flagPV + b.z.flagN + b.z.flagC, 8);
    b.Step();
    b.Step();
    b.z.EncodeF();
    EXPECT_EQ(b.z.F, 0xFF);
}

}  // namespace

namespace {

TEST(Z80Block, LdirCopiesAndCountsDown) {
    {
        Bench b;
        b.Load(0, {0xED, 0xB0});
        b.z.HL.set(0x4000);
        b.z.DE.set(0x5000);
        b.z.BC.set(1);
        Bench::Mem(0x4000) = 0x99;
        EXPECT_EQ(b.Step(), 16u);
        EXPECT_EQ(Bench::Mem(0x5000), 0x99);
        EXPECT_EQ(b.z.flagPV, 0);
        EXPECT_EQ(b.z.PC, 2);
    }
    {
        // BC = 0 means 65,536 steps; copying memory onto itself keeps the code intact.
        Bench b;
        for (unsigned a = 0; a < 0x10000; ++a) Bench::Mem(u16(a)) = u8(a * 13 + 5);
        b.Load(0x8000, {0xED, 0xB0});
        b.z.PC = 0x8000;
        b.z.HL.set(0x8002);
        b.z.DE.set(0x8002);
        b.z.BC.set(0);
        int steps = 0;
        do {
            b.Step();
            ++steps;
        } while (b.z.PC == 0x8000 && steps < 70000);
        EXPECT_EQ(steps, 65536);
        EXPECT_EQ(b.z.BC.get(), 0);
        EXPECT_EQ(b.z.HL.get(), 0x8002);
        EXPECT_EQ(b.z.PC, 0x8002);
    }
}

TEST(Z80Block, CpirStopsOnMatchOrCount) {
    Bench b;
    b.Load(0x100, {'a', 'b', 'c', 'x', 'y'});
    b.Load(0, {0xED, 0xB1});
    b.z.HL.set(0x100);
    b.z.BC.set(5);
    b.z.A = 'x';
    while (b.Step() == 21u) {
    }
    EXPECT_EQ(b.z.flagZ, 1);
    EXPECT_EQ(b.z.HL.get(), 0x104);
    EXPECT_EQ(b.z.BC.get(), 1);
    EXPECT_EQ(b.z.flagPV, 1);
    b.z.PC = 0;
    b.z.HL.set(0x100);
    b.z.BC.set(3);
    while (b.Step() == 21u) {
    }
    EXPECT_EQ(b.z.flagZ, 0);
    EXPECT_EQ(b.z.BC.get(), 0);
    EXPECT_EQ(b.z.flagPV, 0);
}

TEST(Z80Io, InFlags) {
    Bench b;
    Bench::portIn = [](u16) -> u8 { return 0x00; };
    b.z.F = 0xFF;
    b.z.DecodeF();
    b.Load(0, {0xDB, 0x10, 0xED, 0x78});  // IN A,(10); IN A,(C)
    b.z.A = 0x55;
    b.Step();
    EXPECT_EQ(b.z.A, 0);
    b.z.EncodeF();
    EXPECT_EQ(b.z.F, 0xFF);
    EXPECT_EQ(b.z.WZ.get(), 0x5511);
    b.Step();
    b.z.EncodeF();
    EXPECT_EQ(b.z.F, 0x45);  // Z, PV (even parity), C kept; H, N, S clear
    Bench::portIn = nullptr;
}

}  // namespace

namespace {

// The gate array raises /INT between RunMCycle and Clock2 of a phase-0 T-state; the
// Clock2 of that T-state already accepts it.
TEST(Z80Interrupt, RequestRaisedBeforeClock2IsSeenAtOnce) {
    Bench b;
    Z80& z = b.z;
    z.IM = 1;
    z.IFF1 = z.IFF2 = 1;
    z.SP = 0x8000;
    for (int t = 0; t < 3; ++t) b.Tick();  // NOP: T1 to T3
    z.WAIT = 1;
    z.instructionBoundary = 0;
    z.RunTCycle();
    ASSERT_EQ(z.mCycleDone, 1);
    z.RunMCycle();
    z.INT = 0;
    z.Clock2();
    EXPECT_EQ(z.busCycle, IntAck);
    EXPECT_EQ(z.instructionBoundary, 0);
    EXPECT_EQ(z.IFF1, 0);
}

}  // namespace
