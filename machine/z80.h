#pragma once
#include "types.h"

// A register-pair view: two pointers into the CPU record's register bytes.
struct Reg16 {
    u8* hi = nullptr;
    u8* lo = nullptr;
    u16 get() const { return u16((*hi << 8) | *lo); }
    void set(u16 v) const { *hi = u8(v >> 8); *lo = u8(v); }
};

// The kinds of M-cycle; each fixes where /WAIT is sampled and where the bus access falls.
enum BusCycle : int {
    OpcodeFetch = 0,
    MemRead = 1,
    MemWrite = 2,
    IoRead = 3,
    IoWrite = 4,
    Internal3 = 5,
    Internal4 = 6,
    Internal5 = 7,
    IntAck = 8,
    IndexAdd = 9,
    BlockWriteInc = 10,
    BlockWriteDec = 11,
    MemRead4 = 12,
    MemRead5 = 13,
    MemWrite5 = 14,
    MemWrite4 = 15,
};

// Register snapshot for the debugger and the breakpoint expressions.
struct Z80DebugState {
    u16 AF = 0, BC = 0, DE = 0, HL = 0, IX = 0, IY = 0;
    u16 PC = 0, SP = 0;
    u16 AF_ = 0, BC_ = 0, DE_ = 0, HL_ = 0;
    u8 flagS = 0, flagZ = 0, flag5 = 0, flagH = 0, flag3 = 0, flagPV = 0, flagN = 0, flagC = 0;
    u8 INT = 1;
    u8 IFF1 = 0, IFF2 = 0;
    u8 R = 0, I = 0, IM = 0;
    u32 NOPS = 0;
};

// The CPU record (CPC::z80). Field order follows the data model.
struct Z80 {
    u8 WAIT = 0;
    u8 instructionBoundary = 0;
    u8 INT = 1;
    u8 tCycle = 1;
    u8 mCycle = 1;
    u8 MREQ = 1, IORQ = 1, RD = 1, WR = 1;
    u16 PC = 0;
    u16 SP = 0;
    u8 A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
    u8 IXH = 0, IXL = 0, IYH = 0, IYL = 0;
    u8 A_ = 0, F_ = 0, B_ = 0, C_ = 0, D_ = 0, E_ = 0, H_ = 0, L_ = 0;
    u8 W = 0, Z = 0;
    Reg16 AF{&A, &F}, BC{&B, &C}, DE{&D, &E}, HL{&H, &L}, IX{&IXH, &IXL}, IY{&IYH, &IYL};
    Reg16 AF_{&A_, &F_}, BC_{&B_, &C_}, DE_{&D_, &E_}, HL_{&H_, &L_};
    u8 flagS = 0, flagZ = 0, flagH = 0, flagPV = 0, flagN = 0, flagC = 0, flag3 = 0, flag5 = 0;
    u8 I = 0;
    u8 R = 0;
    u8 opcode = 0;
    u8 dataBus = 0;
    u16 addressBus = 0;
    int prefix = 0;
    int busCycle = 0;
    u8 IFF1 = 0, IFF2 = 0;
    u8 eiPending = 0;
    u8 halted = 0;
    u8 IM = 0;
    u32 tStates = 0;
    u8 M1 = 0;
    u8 temp = 0;
    Reg16 WZ{&W, &Z};
    i8 displacement = 0;
    u8 indexedByte = 0;
    Reg16* indexReg = &IX;
    // Scratch kept between the M-cycles of one instruction only.
    u8 savedByte = 0;
    u16 operand16 = 0;
    u8 instructionDone = 0;
    u8 mCycleDone = 0;

    // Extra T-states of the opcode fetch by opcode byte: 1 one extra and 2 two extra
    // (unprefixed or after DD/FD), 3 one extra after ED.
    static const u8 ExtendedM1[256];

    Z80() = default;
    Z80(const Z80&) = delete;
    Z80& operator=(const Z80&) = delete;

    // Power-on state of the CPU's control fields; registers keep their values.
    void Reset();
    // One T-state of the current M-cycle.
    void RunTCycle();
    // The instruction handler at the end of an M-cycle.
    void RunMCycle();
    // Starts the next M-cycle or instruction once an M-cycle has ended.
    void Clock2();
    // The same three, inline (z80_cycle.h).
    inline void RunTCycleInline();
    inline void RunMCycleInline();
    inline void Clock2Inline();

    // Packs the flag bytes into F / unpacks F into the flag bytes.
    void EncodeF();
    void DecodeF();
    Z80DebugState GetDebugState();

    // Instruction groups (true: the instruction ended with this M-cycle).
    bool Step_basic();
    bool Step_ED();
    bool Step_CB();
    bool Step_IDX();
    bool Step_IDX_2();
    bool Step_IDX_CB();
    bool Step_Interrupt();

    // Operation helpers.
    void ADD_v(u8 v);
    void ADC_v(u8 v);
    void SUB_v(u8 v);
    void SBC_v(u8 v);
    void AND_v(u8 v);
    void XOR_v(u8 v);
    void OR_v(u8 v);
    void CP_v(u8 v);
    void ALU(int op, u8 v);
    void INC_R(u8& r);
    void DEC_R(u8& r);
    void RLC_R(u8& r);
    void RRC_R(u8& r);
    void RL_R(u8& r);
    void RR_R(u8& r);
    void SLA_R(u8& r);
    void SRA_R(u8& r);
    void SLL_R(u8& r);
    void SRL_R(u8& r);
    void ShiftOp(int op, u8& r);
    void BIT_x_R(int bit, u8 v, u8 xy);
    void NEG();
    void DAA();

    bool LD_R_n(u8& r);
    bool LD_RR_nn(Reg16 r);
    bool LD_RR_Ind(Reg16 r);   // LD rr,(nn)
    bool LD_Ind_RR(Reg16 r);   // LD (nn),rr
    bool LD_R_Ind_HL(u8& r);
    bool LD_Ind_HL_R(u8& r);
    bool PUSH_RR(Reg16 r);
    bool POP_RR(Reg16 r);
    bool EX_SP_RR(Reg16 r);
    bool JP(bool cond);
    bool JR(bool cond);
    bool CALL(bool cond);
    bool RET(bool cond);
    bool RET();
    bool RST(u8 p);
    bool ADD_HL_vv(u16 v);
    bool ADD_IDX_vv(u16 v);
    bool ADC_HL_vv(u16 v);
    bool SBC_HL_vv(u16 v);
    bool ShiftOpIndHL(u8 op);
    bool BIT_x_Ind_HL(int bit);
    bool RES_x_Ind_HL(int bit);
    bool SET_x_Ind_HL(int bit);
    bool IN_R_PortBC(u8& r);
    bool OUT_PortBC_R(u8& r);
    bool LDI(bool repeat);
    bool LDD(bool repeat);
    bool CPI(bool repeat);
    bool CPD(bool repeat);
    bool INI(bool repeat, bool increment);
    bool OUTI(bool repeat, bool increment);
    void RLC_IDX_R(u8& r);
    void RRC_IDX_R(u8& r);
    void RL_IDX_R(u8& r);
    void RR_IDX_R(u8& r);
    void SLA_IDX_R(u8& r);
    void SRA_IDX_R(u8& r);
    void SLL_IDX_R(u8& r);
    void SRL_IDX_R(u8& r);
    void BIT_x_IDX(int bit);

    // Shared M-cycle sequences.
    bool ReadWord();            // nn at PC into operand16
    bool ReadWordInd();         // the word at (nn) into operand16
    bool WriteWordInd(u16 v);   // v to (nn)
    bool Add16(Reg16 r, u16 v);
    bool ReadHL4();
    bool BlockLoad(bool repeat, bool increment);
    bool BlockCompare(bool repeat, bool increment);

    // S, Z, 5 and 3 from a result byte.
    void SetSZ53(u8 r) {
        flagS = r >> 7;
        flagZ = r == 0;
        flag5 = (r >> 5) & 1;
        flag3 = (r >> 3) & 1;
    }
    static u8 Parity(u8 v);  // 1 for an even number of set bits

    u8& Reg8(int i);           // B C D E H L - A (index 6 must not be asked)
    u8& RegIdx8(int i);        // the same with H/L replaced by the index halves
    bool Condition(int cc) const;
    u16 RP(int p) const;       // BC DE HL SP
    void SetRP(int p, u16 v);

private:
    u8 dummy = 0;
};
