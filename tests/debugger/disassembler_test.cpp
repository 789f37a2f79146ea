#include "disassembler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpc.h"

namespace {

// 64 KiB of private memory, decoded through its own page table.
struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
    const uint8_t* pages[4];
    Memory() {
        for (int i = 0; i < 4; ++i) pages[i] = bytes.data() + i * 0x4000;
    }
    void put(uint16_t at, std::initializer_list<int> code) {
        for (int b : code) bytes[at++] = uint8_t(b);
    }
    Instruction at(uint16_t address) const { return decodeAt(address, pages); }
};

std::string hexText(std::initializer_list<int> code) {
    std::string t;
    char buf[4];
    for (int b : code) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        t += buf;
    }
    return t;
}

struct Case {
    uint16_t at;
    std::initializer_list<int> code;
    const char* text;
};

// The forms of the instruction set, with their lengths taken from the bytes given.
const Case kCases[] = {
    {0, {0x00}, "NOP"},
    {0, {0x76}, "HALT"},
    {0, {0xDD, 0x76}, "HALT"},
    {0, {0x08}, "EX AF,AF'"},
    {0, {0xED, 0x70}, "IN (C)"},
    {0, {0xED, 0x71}, "OUT (C),0"},
    {0, {0xED, 0x77}, "??"},
    {0, {0xED, 0x00}, "??"},
    {0, {0xFD, 0xED, 0xFF}, "??"},
    {0, {0xFD, 0x36, 0xFB, 0x20}, "LD (IY+&FB),&20"},
    {0, {0xDD, 0x66, 0x05}, "LD H,(IX+&05)"},
    {0, {0xDD, 0x64}, "LD IXH,IXH"},
    {0, {0xDD, 0x60}, "LD IXH,B"},
    {0, {0xDD, 0x45}, "LD B,IXL"},
    {0, {0xDD, 0x65}, "LD IXH,IXL"},
    {0, {0xDD, 0x74, 0x05}, "LD (IX+&05),H"},
    {0, {0xFD, 0x6E, 0xFE}, "LD L,(IY+&FE)"},
    {0, {0xDD, 0x34, 0x05}, "INC (IX+&05)"},
    {0, {0xDD, 0x24}, "INC IXH"},
    {0, {0xFD, 0x2D}, "DEC IYL"},
    {0, {0xDD, 0x26, 0x12}, "LD IXH,&12"},
    {0, {0xDD, 0x29}, "ADD IX,IX"},
    {0, {0xFD, 0x09}, "ADD IY,BC"},
    {0, {0x19}, "ADD HL,DE"},
    {0, {0xDD, 0x22, 0x34, 0x12}, "LD (&1234),IX"},
    {0, {0xFD, 0x2A, 0x34, 0x12}, "LD IY,(&1234)"},
    {0, {0x32, 0x00, 0xC0}, "LD (&C000),A"},
    {0, {0x3A, 0x00, 0xC0}, "LD A,(&C000)"},
    {0, {0x0A}, "LD A,(BC)"},
    {0, {0x12}, "LD (DE),A"},
    {0, {0xDD, 0x23}, "INC IX"},
    {0, {0x3B}, "DEC SP"},
    {0, {0xDD, 0xCB, 0x05, 0x40}, "BIT 0,(IX+&05),B"},
    {0, {0xDD, 0xCB, 0x05, 0x46}, "BIT 0,(IX+&05)"},
    {0, {0xFD, 0xCB, 0xFE, 0x16}, "RL (IY+&FE)"},
    {0, {0xDD, 0xCB, 0x05, 0x00}, "RLC (IX+&05),B"},
    {0, {0xFD, 0xCB, 0x01, 0xFF}, "SET 7,(IY+&01),A"},
    {0, {0xDD, 0xCB, 0x80, 0x8E}, "RES 1,(IX+&80)"},
    {0, {0xDD, 0xCB, 0x00, 0x36}, "SLL (IX+&00)"},
    {0, {0xED, 0x4E}, "IM 0"},
    {0, {0xED, 0x46}, "IM 0"},
    {0, {0xED, 0x56}, "IM 1"},
    {0, {0xED, 0x7E}, "IM 2"},
    {0, {0xED, 0x4D}, "RETI"},
    {0, {0xED, 0x55}, "RETN"},
    {0, {0xED, 0x45}, "RETN"},
    {0, {0xED, 0x4C}, "NEG"},
    {0, {0xED, 0xB3}, "OUTIR"},
    {0, {0xED, 0xBB}, "OUTDR"},
    {0, {0xED, 0xA0}, "LDI"},
    {0, {0xED, 0xB9}, "CPDR"},
    {0, {0xED, 0xA4}, "??"},
    {0, {0xED, 0x6B, 0x34, 0x12}, "LD HL,(&1234)"},
    {0, {0xDD, 0xED, 0x6B, 0x34, 0x12}, "LD HL,(&1234)"},
    {0, {0xED, 0x73, 0x00, 0xC0}, "LD (&C000),SP"},
    {0, {0xED, 0x4A}, "ADC HL,BC"},
    {0, {0xED, 0x72}, "SBC HL,SP"},
    {0, {0xED, 0x78}, "IN A,(C)"},
    {0, {0xED, 0x79}, "OUT (C),A"},
    {0, {0xED, 0x57}, "LD A,I"},
    {0, {0xED, 0x6F}, "RLD"},
    {0, {0xC3, 0x5A, 0xBB}, "JP TXTOutput"},
    {0, {0x21, 0x5A, 0xBB}, "LD HL,TXTOutput"},
    {0, {0xCD, 0x00, 0x40}, "CALL &4000"},
    {0, {0xC4, 0x00, 0x40}, "CALL NZ,&4000"},
    {0, {0xFA, 0x00, 0x40}, "JP M,&4000"},
    {0x4000, {0x18, 0xFE}, "JR &4000"},
    {0x0000, {0x18, 0x80}, "JR &FF82"},
    {0xFFFE, {0x18, 0x05}, "JR &0005"},
    {0x1000, {0x10, 0x02}, "DJNZ &1004"},
    {0x1000, {0x38, 0xFE}, "JR C,&1000"},
    {0, {0xFF}, "RST 38"},
    {0, {0xD7}, "RST 10"},
    {0, {0xC7}, "RST 00"},
    {0, {0xCB, 0x7F}, "BIT 7,A"},
    {0, {0xCB, 0x00}, "RLC B"},
    {0, {0xCB, 0x36}, "SLL (HL)"},
    {0, {0xDD, 0xFD, 0x21, 0x34, 0x12}, "LD IY,&1234"},
    {0, {0xDD, 0x00}, "NOP"},
    {0, {0xDD, 0xEB}, "EX DE,HL"},
    {0, {0xDD, 0xE9}, "JP (IX)"},
    {0, {0xFD, 0xF9}, "LD SP,IY"},
    {0, {0xDD, 0xE3}, "EX (SP),IX"},
    {0, {0xDD, 0xE5}, "PUSH IX"},
    {0, {0xF1}, "POP AF"},
    {0, {0xC6, 0x12}, "ADD A,&12"},
    {0, {0xD6, 0x12}, "SUB &12"},
    {0, {0xDE, 0x12}, "SBC A,&12"},
    {0, {0xFE, 0x12}, "CP &12"},
    {0, {0x80}, "ADD B"},
    {0, {0x96}, "SUB (HL)"},
    {0, {0xDD, 0xAD}, "XOR IXL"},
    {0, {0xFD, 0xBE, 0x10}, "CP (IY+&10)"},
    {0, {0xD3, 0xBC}, "OUT &BC,A"},
    {0, {0xDB, 0xBC}, "IN A,&BC"},
    {0, {0xE8}, "RET PE"},
    {0, {0xC9}, "RET"},
    {0, {0xD9}, "EXX"},
    {0, {0x27}, "DAA"},
};

TEST(Disassembler, DecodesTheDocumentedAndUndocumentedForms) {
    addLabel(0xBB5A, "TXTOutput");
    for (const Case& c : kCases) {
        Memory m;
        m.put(c.at, c.code);
        const Instruction i = m.at(c.at);
        SCOPED_TRACE(hexText(c.code));
        EXPECT_EQ(i.mnemonic, c.text);
        EXPECT_EQ(i.length, c.code.size());
        EXPECT_EQ(i.bytes, hexText(c.code));
        EXPECT_EQ(i.firstByte, *c.code.begin());
    }
}

}  // namespace
