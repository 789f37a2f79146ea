#pragma once
// A CPU test bench: four RAM blocks mapped as a flat 64 KiB, /WAIT released on every
// T-state (a plain Z80) or only on the CPC's one-in-four pattern, and a log of bus events.
#include <cstring>
#include <vector>

#include "cpc.h"
#include "ports.h"
#include "z80.h"

namespace z80test {

enum class Ev { MR, MW, PR, PW };

struct BusEvent {
    Ev kind;
    u16 addr;
    u8 data;
    u32 t;  // tStates when the access happened
    bool operator==(const BusEvent& o) const { return kind == o.kind && addr == o.addr && data == o.data; }
};

struct Bench {
    static inline u8 mem[4][16384];
    static inline std::vector<BusEvent>* log = nullptr;
    static inline u8 (*portIn)(u16) = nullptr;

    bool cpcPattern = false;
    int phase = 0;  // index of the next CPU T-state within its microsecond (0..3)
    bool logEvents = false;
    std::vector<BusEvent> events;
    Z80& z = CPC::z80;

    Bench() {
        for (int i = 0; i < 4; ++i) {
            CPC::memPage[i] = mem[i];
            CPC::RAM[i] = mem[i];
        }
        std::memset(mem, 0, sizeof mem);
        z.Reset();
        for (Reg16* r : {&z.AF, &z.BC, &z.DE, &z.HL, &z.IX, &z.IY, &z.AF_, &z.BC_, &z.DE_, &z.HL_, &z.WZ}) r->set(0);
        z.DecodeF();
        z.WAIT = 1;
        log = &events;
        CPC::ioReadOverride = &PortIn;
        CPC::ioWriteOverride = &PortOut;
        portIn = nullptr;
    }
    ~Bench() {
        CPC::ioReadOverride = nullptr;
        CPC::ioWriteOverride = nullptr;
        log = nullptr;
        for (int i = 0; i < 4; ++i) CPC::memPage[i] = CPC::RAM[i] = nullptr;
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    static u8 PortIn(u16 port) {
        u8 v = portIn ? portIn(port) : u8(port >> 8);
        if (log) log->push_back({Ev::PR, port, v, CPC::z80.tStates});
        return v;
    }
    static void PortOut(u16 port, u8 v) {
        if (log) log->push_back({Ev::PW, port, v, CPC::z80.tStates});
    }

    static u8& Mem(u16 a) { return mem[a >> 14][a & 0x3FFF]; }
    void Load(u16 at, std::initializer_list<u8> bytes) {
        for (u8 b : bytes) Mem(at++) = b;
    }

    // One CPU T-state as the master tick runs it.
    void Tick() {
        z.WAIT = cpcPattern ? (phase == 1) : 1;
        z.instructionBoundary = 0;
        int kind = z.busCycle, t = z.tCycle;
        u16 addr = z.addressBus;
        z.RunTCycle();
        if (logEvents) {
            bool advanced = z.tCycle != t || z.mCycleDone;
            if (advanced) {
                if ((kind == MemRead || kind == MemRead4 || kind == MemRead5) && t == 3)
                    events.push_back({Ev::MR, addr, z.dataBus, z.tStates});
                else if (kind == OpcodeFetch && t == 2)
                    events.push_back({Ev::MR, z.addressBus, z.dataBus, z.tStates});
                else if ((kind == MemWrite || kind == MemWrite4 || kind == MemWrite5 || kind == BlockWriteInc ||
                          kind == BlockWriteDec) &&
                         t == 2)
                    events.push_back({Ev::MW, addr, z.dataBus, z.tStates});
            }
        }
        if (z.mCycleDone) z.RunMCycle();
        z.Clock2();
        phase = (phase + 1) & 3;
    }

    // Runs T-states until the next instruction boundary (an interrupt acknowledge and
    // service count as part of the instruction they follow). Returns the T-states run.
    u32 Step(u32 limit = 100000) {
        u32 start = z.tStates;
        do {
            Tick();
        } while (!z.instructionBoundary && z.tStates - start < limit);
        return z.tStates - start;
    }
};

}  // namespace z80test
