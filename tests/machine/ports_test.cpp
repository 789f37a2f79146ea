#include <gtest/gtest.h>

#include <cstring>

#include "blank_machine.h"
#include "cpc.h"
#include "ports.h"

namespace {

using CPC::PortRead;
using CPC::PortWrite;

TEST(Ports, WriteWithEverySelectLineLowReachesEveryDevice) {
    BlankMachine m;
    CPC::gateArray.pen = 5;
    CPC::gateArray.borderSelected = 1;
    CPC::crtc.selectedRegister = 9;
    CPC::SelectROM(7);
    CPC::psg.dataLatch = 0x55;
    CPC::fdc.motor = 1;
    ASSERT_EQ(CPC::ppi.portAInput, 0);
    PortWrite(0x0000, 0x00);  // OUT (C),C with BC = 0
    EXPECT_EQ(CPC::gateArray.pen, 0);
    EXPECT_EQ(CPC::gateArray.borderSelected, 0);
    EXPECT_EQ(CPC::crtc.selectedRegister, 0);
    EXPECT_EQ(CPC::selectedROM, 0);
    EXPECT_EQ(CPC::HiROM, CPC::HiROMs[0]);
    EXPECT_EQ(CPC::psg.dataLatch, 0);
    EXPECT_EQ(CPC::fdc.motor, 0);
}

TEST(Ports, OutCCFromTheCpu) {
    BlankMachine m;
    const u8 program[] = {0x01, 0x00, 0x00,  // LD BC,0000
                          0xED, 0x49,        // OUT (C),C
                          0x18, 0xFE};       // JR $
    std::memcpy(CPC::LoROM, program, sizeof program);
    CPC::gateArray.pen = 9;
    CPC::crtc.selectedRegister = 5;
    CPC::psg.dataLatch = 0x77;
    CPC::fdc.motor = 1;
    m.Microseconds(20);
    EXPECT_EQ(CPC::gateArray.pen, 0);
    EXPECT_EQ(CPC::crtc.selectedRegister, 0);
    EXPECT_EQ(CPC::selectedROM, 0);
    EXPECT_EQ(CPC::psg.dataLatch, 0);
    EXPECT_EQ(CPC::fdc.motor, 0);
}

TEST(Ports, EachDeviceOnItsOwnLine) {
    BlankMachine m;
    PortWrite(0xBC00, 6);  // CRTC select
    PortWrite(0xBD00, 20);
    EXPECT_EQ(CPC::crtc.VD, 20);
    PortWrite(0xBC00, 3);
    PortWrite(0xBD00, 0x8E);
    EXPECT_EQ(CPC::crtc.HSW, 14);
    EXPECT_EQ(CPC::crtc.VSW, 8);
    PortWrite(0xBC00, 12);
    PortWrite(0xBD00, 0xFF);
    PortWrite(0xBC00, 13);
    PortWrite(0xBD00, 0x34);
    EXPECT_EQ(CPC::crtc.SA, 0x3F34);
    PortWrite(0xBC00, 16);  // beyond R15: ignored
    PortWrite(0xBD00, 1);
    EXPECT_EQ(CPC::crtc.selectedRegister, 16);
    PortWrite(0xBC00, 4);
    PortWrite(0xBE00, 1);  // functions 2 and 3 ignore writes
    PortWrite(0xBF00, 1);
    EXPECT_EQ(CPC::crtc.VT, 38);
    PortWrite(0xDF00, 7);
    EXPECT_EQ(CPC::selectedROM, 7);
    EXPECT_EQ(CPC::HiROM, CPC::HiROMs[7]);
    EXPECT_EQ(CPC::crtc.VT, 38);
    EXPECT_EQ(CPC::gateArray.pen, 0);
}

TEST(Ports, CrtcReadsByType) {
    BlankMachine m;
    CPC::crtc.SA = 0x2A55;
    CPC::crtc.R14 = 0x11;
    CPC::crtc.R15 = 0x22;
    struct {
        int type;
        u8 reg;
        u16 port;
        u8 want;
    } cases[] = {
        {0, 12, 0xBF00, 0x2A}, {0, 13, 0xBF00, 0x55}, {0, 14, 0xBF00, 0x11}, {0, 15, 0xBF00, 0x22},
        {0, 12 + 32, 0xBF00, 0x2A}, {0, 1, 0xBF00, 0}, {0, 12, 0xBC00, 0}, {0, 12, 0xBD00, 0},
        {0, 12, 0xBE00, 0xFF}, {1, 12, 0xBF00, 0}, {1, 14, 0xBF00, 0x11}, {1, 31, 0xBF00, 0xFF},
        {2, 12, 0xBF00, 0}, {2, 0, 0xBE00, 0xFF}, {2, 14, 0xBF00, 0},
        {3, 12, 0xBF00, 0x2A}, {3, 3, 0xBF00, 0}, {4, 3, 0xBF00, 8}, {4, 11, 0xBC00, 8},
        {4, 12, 0xBE00, 0x2A}, {3, 13, 0xBD00, 0x55}, {4, 14, 0xBF00, 0x11}, {3, 15, 0xBF00, 0x22},
        {4, 0, 0xBF00, 0},
    };
    for (const auto& k : cases) {
        CPC::crtc.type = u8(k.type);
        CPC::crtc.selectedRegister = k.reg;
        EXPECT_EQ(PortRead(k.port), k.want) << "type " << k.type << " register " << int(k.reg) << " port " << std::hex
                                            << k.port;
    }
}

TEST(Ports, CrtcType1StatusShowsTheVerticalBorder) {
    BlankMachine m;
    CPC::crtc.type = 1;
    bool sawBorder = false, sawDisplay = false;
    for (int i = 0; i < 312; ++i) {
        m.Microseconds(64);
        u8 v = PortRead(0xBE00);
        EXPECT_EQ(v, CPC::crtc.VDISP ? 0 : 0x20);
        (v ? sawBorder : sawDisplay) = true;
    }
    EXPECT_TRUE(sawBorder);
    EXPECT_TRUE(sawDisplay);
}

TEST(Ports, PpiPortBWithTheFirmwareSetUp) {
    BlankMachine m;
    PortWrite(0xF782, 0x82);
    EXPECT_EQ(PortRead(0xF500), 0x3E);
    CPC::crtc.VSYNC = 1;
    EXPECT_EQ(PortRead(0xF500), 0x3F);
    CPC::tape.level = 1;
    EXPECT_EQ(PortRead(0xF500), 0xBF);
    CPC::crtc.VSYNC = 0;
    EXPECT_EQ(PortRead(0xF500), 0xBE);
    CPC::tape.level = 0;
    EXPECT_EQ(PortRead(0xF400), 0);  // port A is an output
    EXPECT_EQ(PortRead(0xF700), 0);
    PortWrite(0xF700, 0x80);  // port B as output reads 0
    EXPECT_EQ(PortRead(0xF500), 0);
}

TEST(Ports, ReadsAreAnsweredByTheFirstDevice) {
    BlankMachine m;
    PortWrite(0xF700, 0x82);
    CPC::crtc.selectedRegister = 12;
    // A14 and A11 low: the CRTC answers, not the PPI.
    EXPECT_EQ(PortRead(0x3700), PortRead(0xBF00));
    EXPECT_EQ(PortRead(0x7500), 0x3E);   // gate array cannot be read: the PPI answers
    EXPECT_EQ(PortRead(0xFB7E), 0x80);   // floppy main status register
    EXPECT_EQ(PortRead(0xFA7E), 0);      // motor latch reads 0
    EXPECT_EQ(PortRead(0xFFFF), 0);      // nobody
    EXPECT_EQ(PortRead(0x7F00), 0);
}

TEST(Ports, PpiPortCAndControl) {
    BlankMachine m;
    PortWrite(0xF700, 0x82);
    PortWrite(0xF600, 0x15);  // motor on, line 5
    EXPECT_EQ(CPC::tape.motor, 1);
    EXPECT_EQ(CPC::keyboard.selectedLine, 5);
    EXPECT_EQ(PortRead(0xF600), 0x15);
    PortWrite(0xF600, 0x1C);  // line 12 does not exist: line 5 stays
    EXPECT_EQ(CPC::keyboard.selectedLine, 5);
    EXPECT_EQ(CPC::ppi.portCLower, 0x0C);
    // Bit set/reset: bit 4 (motor) off, bit 1 on.
    PortWrite(0xF700, 0x08);
    EXPECT_EQ(CPC::tape.motor, 0);
    PortWrite(0xF700, 0x07);  // bit 3 set: still 12, line 5 stays
    PortWrite(0xF700, 0x06);  // bit 3 clear: 4
    EXPECT_EQ(CPC::keyboard.selectedLine, 4);
    // A mode set with port C output clears both halves, stops the motor, idles the bus.
    PortWrite(0xF600, 0xD3);
    EXPECT_EQ(CPC::tape.motor, 1);
    PortWrite(0xF700, 0x82);
    EXPECT_EQ(CPC::ppi.portCLower, 0);
    EXPECT_EQ(CPC::ppi.portCUpper, 0);
    EXPECT_EQ(CPC::tape.motor, 0);
    EXPECT_EQ(CPC::psg.BDIR, 0);
    EXPECT_EQ(CPC::psg.BC1, 0);
    EXPECT_EQ(CPC::keyboard.selectedLine, 0);
}

// The firmware's way of writing a sound register: value on port A, then the
// latch-address and write commands on port C.
void PsgWrite(u8 reg, u8 value) {
    PortWrite(0xF400, reg);
    PortWrite(0xF600, 0xC0);
    PortWrite(0xF600, 0x00);
    PortWrite(0xF400, value);
    PortWrite(0xF600, 0x80);
    PortWrite(0xF600, 0x00);
}

u8 PsgRead(u8 reg) {
    PortWrite(0xF400, reg);
    PortWrite(0xF600, 0xC0);
    PortWrite(0xF600, 0x00);
    PortWrite(0xF700, 0x92);
    PortWrite(0xF600, 0x40);
    u8 v = PortRead(0xF400);
    PortWrite(0xF700, 0x82);
    return v;
}

TEST(Ports, SoundRegistersThroughThePpi) {
    BlankMachine m;
    PortWrite(0xF700, 0x82);
    PsgWrite(8, 0x0F);
    PsgWrite(0, 0xFE);
    PsgWrite(1, 0x01);
    EXPECT_EQ(CPC::psg.registers[8], 0x0F);
    EXPECT_EQ(CPC::psg.volume[0], 0x0F);
    EXPECT_EQ(CPC::psg.tonePeriod[0], 255);
    EXPECT_EQ(PsgRead(8), 0x0F);
    EXPECT_EQ(PsgRead(0), 0xFE);
    // With BDIR high and BC1 low, a port A write goes straight to the register.
    PortWrite(0xF400, 9);
    PortWrite(0xF600, 0xC0);
    PortWrite(0xF600, 0x80);
    PortWrite(0xF400, 0x07);
    EXPECT_EQ(CPC::psg.registers[9], 0x07);
}

}  // namespace
