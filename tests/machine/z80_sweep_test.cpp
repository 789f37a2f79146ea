// Every opcode under every prefix combination from random states, with random /WAIT
// patterns and interrupts: each instruction ends within bounds and the refresh counter
// and the decode state stay consistent (meant to run clean under the sanitizers).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "z80_fixture.h"

namespace {

using z80test::Bench;

TEST(Z80Sweep, EveryOpcodeAndPrefixFromRandomStates) {
    const std::vector<std::vector<u8>> prefixes = {
        {},           {0xCB},       {0xED},       {0xDD},       {0xFD},       {0xDD, 0xCB},
        {0xFD, 0xCB}, {0xDD, 0xDD}, {0xDD, 0xFD}, {0xFD, 0xED}, {0xDD, 0xFD, 0xCB},
    };
    std::mt19937 rng(12345);
    Bench b;
    b.logEvents = false;
    for (auto& block : Bench::mem)
        for (u8& v : block) v = u8(rng());
    Bench::portIn = [](u16 port) { return u8(port * 7 + 1); };
    int cases = 0;
    for (const auto& pre : prefixes) {
        const bool indexedCB = pre.size() >= 2 && pre.back() == 0xCB && pre[0] != 0xCB;
        for (int op = 0; op < 256; ++op) {
            for (int k = 0; k < 40; ++k) {
                Z80& z = b.z;
                for (Reg16* r : {&z.AF, &z.BC, &z.DE, &z.HL, &z.IX, &z.IY, &z.AF_, &z.BC_, &z.DE_, &z.HL_, &z.WZ})
                    r->set(u16(rng()));
                z.DecodeF();
                z.SP = u16(rng());
                z.I = u8(rng());
                z.R = u8(rng());
                z.IM = u8(rng() % 3);
                z.IFF1 = z.IFF2 = u8(rng() & 1);
                z.INT = (rng() % 4 == 0) ? 0 : 1;
                z.halted = 0;
                b.cpcPattern = rng() & 1;
                b.phase = int(rng() & 3);
                u16 pc = u16(rng());
                z.PC = pc;
                u16 at = pc;
                for (u8 p : pre) Bench::Mem(at++) = p;
                if (indexedCB) Bench::Mem(at++) = u8(rng());  // displacement
                Bench::Mem(at++) = u8(op);
                // Random operands; a NOP ends the chain when op is itself a prefix.
                for (int n = 0; n < 3; ++n) Bench::Mem(u16(at + n)) = u8(rng());
                if (op == 0xCB || op == 0xED || op == 0xDD || op == 0xFD) Bench::Mem(at) = 0;
                const u8 r0 = z.R;
                const bool setsR = pre.size() >= 1 && pre.back() == 0xED && op == 0x4F;
                u32 t = b.Step(1000);
                ASSERT_TRUE(z.instructionBoundary) << "prefix " << pre.size() << " op " << op;
                ASSERT_GE(t, 4u);
                // Longest: DDCB 23 T, or an instruction plus an IM 2 acknowledge, with waits.
                ASSERT_LE(t, 80u) << "op " << op;
                ASSERT_EQ(z.prefix, 0);
                ASSERT_EQ(z.busCycle, OpcodeFetch);
                ASSERT_EQ(z.mCycle, 1);
                ASSERT_EQ(z.tCycle, 1);
                if (!setsR) {
                    ASSERT_EQ(z.R & 0x80, r0 & 0x80);
                    int counted = (z.R - r0) & 0x7F;
                    ASSERT_GE(counted, 1);
                    // the fetches, one more if op was a prefix, and an acknowledge
                    ASSERT_LE(counted, int(pre.size()) + 3);
                }
                ASSERT_LE(z.IM, 2);
                ASSERT_LE(z.IFF1 | z.IFF2 | z.halted | z.eiPending, 1);
                // A few more instructions from wherever the program went.
                for (int more = 0; more < 3; ++more) {
                    z.INT = (rng() % 8 == 0) ? 0 : 1;
                    ASSERT_LE(b.Step(1000), 120u);
                }
                ++cases;
            }
        }
    }
    Bench::portIn = nullptr;
    EXPECT_EQ(cases, 11 * 256 * 40);
}

}  // namespace
