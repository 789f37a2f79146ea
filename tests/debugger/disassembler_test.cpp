/*
 * Checks the Z80 disassembler against hand-written cases, a sweep over the opcode groups and
 * random memory. Bytes are placed in a private 64 KiB space and decoded in two ways: decodeAt
 * takes an address and returns an Instruction, while readNext followed by decodeMain fills a State
 * and moves the shared cursor Disassembler::addr. The sweep requires both ways to agree. Further
 * tests cover label lookup, long prefix chains, UTF-8 cutting and the layout of listing rows.
 * Cursor and label tables are global, so tests set the cursor before they use it.
 */
#include "disassembler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "cpc.h"

namespace {

// 64 KiB of private memory, decoded through its own page table.
struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
    const uint8_t* pages[4];
    Memory() {
        // The pointers refer to this object's own buffer. A copied Memory would still decode the
        // bytes of the original, so pass it by reference.
        for (int i = 0; i < 4; ++i) pages[i] = bytes.data() + i * 0x4000;
    }
    // The 16-bit address wraps, so code that starts at FFFF continues at 0000.
    void put(uint16_t at, std::initializer_list<int> code) {
        for (int b : code) bytes[at++] = uint8_t(b);
    }
    Instruction at(uint16_t address) const { return decodeAt(address, pages); }
};

// Every byte takes three characters, two digits and a space, including the last one. That is the
// format of Instruction::bytes, so the strings can be compared directly; buf has room for the
// three and the terminator.
std::string hexText(std::initializer_list<int> code) {
    std::string t;
    char buf[4];
    for (int b : code) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        t += buf;
    }
    return t;
}

// The size of code is also the expected length. The address matters for relative jumps: at FFFE,
// 18 05 ends at 10000 and adds 5, which wraps to 0005, and at 0000 an offset of 80 is -128, so 2 -
// 128 gives FF82.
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
    // The cases with 5A BB as operand expect this name in place of &BB5A.
    addLabel(0xBB5A, "TXTOutput");
    for (const Case& c : kCases) {
        // A new Memory for each case leaves zeros behind the code, so no bytes of an earlier case
        // can be decoded.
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

namespace {

// Instruction lengths without prefix, from the Z80 opcode map (CB and ED groups
// counted as 2 and 2-4 separately below).
constexpr uint8_t kMainLength[256] = {
    1, 3, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 00
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,  // 10
    2, 3, 3, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,  // 20
    2, 3, 3, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,  // 30
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 40
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 50
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 60
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 70
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 80
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 90
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // A0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // B0
    1, 1, 3, 3, 3, 1, 2, 1, 1, 1, 3, 2, 3, 3, 2, 1,  // C0
    1, 1, 3, 2, 3, 1, 2, 1, 1, 1, 3, 2, 3, 0, 2, 1,  // D0
    1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 0, 2, 1,  // E0
    1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 0, 2, 1,  // F0
};

// The mask ignores bits 3 to 5, so 43, 4B, 53 and so on up to 7B match. These move a register pair
// to or from a 16-bit address and carry two operand bytes after the ED and the opcode.
uint8_t edLength(uint8_t c) { return (c & 0xC7) == 0x43 ? 4 : 2; }

// Whether an ED opcode is one that the CPU defines (aliases included).
bool edDefined(uint8_t c) {
    if (c >= 0x40 && c <= 0x7F) return c != 0x77 && c != 0x7F;
    // In this block the low three bits select load, compare, input or output with 0 to 3. A4 has 4
    // there and is undefined, while B3 (OUTIR) has 3.
    return c >= 0xA0 && c <= 0xBF && (c & 7) <= 3;
}

// Whether an opcode reads (HL) in memory, which an index prefix turns into (IX+d).
bool usesMemoryHL(uint8_t op) {
    // By its bit pattern 76 would be a load from (HL) to (HL), but it is HALT and takes no
    // displacement even after a prefix.
    if (op == 0x76) return false;
    // The low three bits name the source and bits 3 to 5 the destination; 6 stands for (HL) in
    // both. 66 has source 6, so DD 66 needs a displacement byte, while 64 touches registers alone
    // and DD 64 stays at two bytes.
    if (op >= 0x40 && op <= 0x7F) return (op & 7) == 6 || ((op >> 3) & 7) == 6;
    if (op >= 0x80 && op <= 0xBF) return (op & 7) == 6;
    return op == 0x34 || op == 0x35 || op == 0x36;
}

// code holds more bytes than the instruction uses; length says how many of them belong to it.
struct Form {
    std::vector<uint8_t> code;
    int length;
};

// Every first byte, every second byte of CB, ED, DD and FD, and every DDCB/FDCB
// operation, each followed by operand bytes 34 12.
std::vector<Form> everyForm() {
    std::vector<Form> forms;
    // The appended bytes supply any displacement, immediate or address the head still needs, so
    // the decoder does not run into leftovers of the previous form.
    auto add = [&](std::vector<uint8_t> head, int length) {
        head.push_back(0x34);
        head.push_back(0x12);
        head.push_back(0x00);
        forms.push_back({head, length});
    };
    // DD, ED and FD have length 0 in the table and are skipped here, since their forms are built
    // with a second byte below.
    for (int b = 0; b < 256; ++b)
        if (kMainLength[b]) add({uint8_t(b)}, b == 0xCB ? 2 : kMainLength[b]);
    for (int c = 0; c < 256; ++c) {
        add({0xCB, uint8_t(c)}, 2);
        add({0xED, uint8_t(c)}, edLength(uint8_t(c)));
        add({0xDD, 0xCB, 0x05, uint8_t(c)}, 4);
        add({0xFD, 0xCB, 0xFB, uint8_t(c)}, 4);
        for (uint8_t prefix : {0xDD, 0xFD}) {
            // After DD or FD these bytes start another prefix or opcode group, for which the plain
            // length table does not hold.
            if (c == 0xDD || c == 0xFD || c == 0xCB || c == 0xED) continue;
            // The prefix adds one byte and a memory operand one more for the displacement. For DD
            // 36 that is 1 + 2 + 1 = 4: prefix, opcode, displacement and value.
            add({prefix, uint8_t(c)}, 1 + kMainLength[c] + (usesMemoryHL(uint8_t(c)) ? 1 : 0));
        }
    }
    return forms;
}

TEST(Disassembler, SweepOfEveryOpcodeGivesLengthBytesAndCursor) {
    Memory m;
    const std::vector<Form> forms = everyForm();
    // The generator yields 253 single-byte, 1024 CB and ED and 504 indexed forms, 1781 together.
    // The bound stops the test from passing on a list that has lost a group.
    ASSERT_GT(forms.size(), 1700u);
    // The second start makes longer forms cross the end of memory: four bytes from FFFE lie at
    // FFFE, FFFF, 0000 and 0001.
    for (uint16_t start : {uint16_t(0x4000), uint16_t(0xFFFE)}) {
        for (const Form& f : forms) {
            for (size_t k = 0; k < f.code.size(); ++k) m.bytes[uint16_t(start + k)] = f.code[k];
            std::string expectedBytes;
            char buf[4];
            for (int k = 0; k < f.length; ++k) {
                std::snprintf(buf, sizeof buf, "%02X ", f.code[size_t(k)]);
                expectedBytes += buf;
            }
            SCOPED_TRACE(expectedBytes + "at " + std::to_string(start));
            // As the listing drives it: the cursor runs on past FFFF.
            Disassembler::addr = start;
            State s;
            s.pages = m.pages;
            // The first byte has to be fetched before decodeMain, which works on s.opcode. The
            // fetch itself already counts towards length, bytes and cursor.
            s.opcode = readNext(s);
            decodeMain(s);
            EXPECT_EQ(s.length, f.length);
            EXPECT_EQ(s.bytes, expectedBytes);
            // The cursor is not wrapped to 16 bits: a four-byte form at FFFE leaves it at 10002,
            // although its last bytes were read from 0000 on.
            EXPECT_EQ(Disassembler::addr, start + f.length);
            EXPECT_FALSE(s.mnemonic.empty());
            const bool undefinedED =
                (f.code[0] == 0xED && !edDefined(f.code[1])) ||
                ((f.code[0] == 0xDD || f.code[0] == 0xFD) && f.code[1] == 0xED && !edDefined(f.code[2]));
            EXPECT_EQ(s.mnemonic == "??", undefinedED) << s.mnemonic;
            // The plain decode agrees and leaves the cursor alone.
            const Instruction i = decodeAt(start, m.pages);
            EXPECT_EQ(Disassembler::addr, start + f.length);
            EXPECT_EQ(i.length, s.length);
            EXPECT_EQ(i.bytes, s.bytes);
            EXPECT_EQ(i.mnemonic, s.mnemonic);
            EXPECT_EQ(i.firstByte, f.code[0]);
        }
    }
}

// Without a page table of its own the decoder reads what the CPU would fetch.
TEST(Disassembler, ReadsThroughTheCpuViewByDefault) {
    Memory m;
    m.put(0xC000, {0x3E, 0x42});
    uint8_t* saved[4];
    std::memcpy(saved, CPC::memPage, sizeof saved);
    // The CPU's pages are pointed at the test memory, and neither the State nor the decodeAt call
    // below is given a table of its own.
    for (int i = 0; i < 4; ++i) CPC::memPage[i] = m.bytes.data() + i * 0x4000;
    Disassembler::addr = 0xC000;
    State s;
    s.opcode = readNext(s);
    decodeMain(s);
    const Instruction i = decodeAt(0xC000);
    // Both results are already held in s and i, so the real pages can come back before the checks
    // and before m is destroyed.
    std::memcpy(CPC::memPage, saved, sizeof saved);
    EXPECT_EQ(s.mnemonic, "LD A,&42");
    EXPECT_EQ(i.mnemonic, "LD A,&42");
}

TEST(Disassembler, PrefixChainsAreCutIntoBoundedLines) {
    struct ChainCase {
        std::vector<uint8_t> code;
        std::vector<std::string> lines;
    };
    // Up to four prefixes stay on the line of their instruction, and the last one decides, so DD
    // DD DD FD 21 loads IY. With a fifth prefix a NOP line is split off first and the rest decodes
    // normally.
    const ChainCase cases[] = {
        {{0xDD, 0xFD, 0x21, 0x34, 0x12}, {"LD IY,&1234"}},
        {{0xDD, 0xDD, 0xDD, 0xFD, 0x21, 0x34, 0x12}, {"LD IY,&1234"}},
        {{0xDD, 0xDD, 0xDD, 0xDD, 0xFD, 0x21, 0x34, 0x12}, {"NOP", "LD IY,&1234"}},
        {{0xFD, 0xFD, 0xFD, 0xFD, 0xDD, 0xCB, 0x05, 0x46}, {"NOP", "BIT 0,(IX+&05)"}},
    };
    for (const ChainCase& c : cases) {
        Memory m;
        for (size_t k = 0; k < c.code.size(); ++k) m.bytes[k] = c.code[k];
        int a = 0;
        for (const std::string& line : c.lines) {
            const Instruction i = m.at(uint16_t(a));
            EXPECT_EQ(i.mnemonic, line);
            a += i.length;
        }
        // The line lengths must add up to the code size, which shows that no byte was dropped or
        // listed twice at a cut.
        EXPECT_EQ(a, int(c.code.size()));
    }

    // The whole space full of prefixes: short lines that tile it exactly.
    for (uint8_t fill : {0xDD, 0xFD}) {
        Memory m;
        std::fill(m.bytes.begin(), m.bytes.end(), fill);
        Disassembler::addr = 0;
        int lines = 0;
        // The loop can end because the cursor counts on beyond FFFF instead of wrapping to 0000.
        while (Disassembler::addr <= 0xFFFF) {
            const int start = Disassembler::addr;
            State s;
            s.pages = m.pages;
            s.opcode = readNext(s);
            decodeMain(s);
            ASSERT_LE(s.length, Disassembler::kMaxPrefixes + 1);
            ASSERT_EQ(Disassembler::addr, start + s.length);
            ++lines;
        }
        // The last line runs past FFFF into the prefixes at 0000 and stops there.
        EXPECT_LE(Disassembler::addr, 0x10000 + Disassembler::kMaxLength);
        // Together with the length check above, this pins the average line at kMaxPrefixes bytes.
        EXPECT_EQ(lines, 0x10000 / Disassembler::kMaxPrefixes);
    }
}

// Whatever the memory holds, the lines tile the space and stay within bounds.
TEST(Disassembler, RandomMemoryDecodesIntoBoundedLines) {
    // A fixed seed keeps the four memory images the same on every run.
    std::mt19937 rng(1234);
    for (int round = 0; round < 4; ++round) {
        Memory m;
        for (auto& b : m.bytes) {
            // Prefixes are frequent, so chains and indexed forms come up often.
            const unsigned r = rng();
            // One byte in four becomes a prefix. When r % 4 is 0, r % 8 is either 0 or 4, which
            // splits them evenly between DD and FD. Other bytes come from bits 8 to 15, so they do
            // not depend on the low bits tested here.
            b = r % 4 == 0 ? uint8_t(r % 8 < 4 ? 0xDD : 0xFD) : uint8_t(r >> 8);
        }
        Disassembler::addr = 0;
        long covered = 0;
        while (Disassembler::addr <= 0xFFFF) {
            const int start = Disassembler::addr;
            State s;
            s.pages = m.pages;
            s.opcode = readNext(s);
            decodeMain(s);
            // A fatal check is needed: a line of length 0 would leave the cursor in place and the
            // loop would never end.
            ASSERT_GE(s.length, 1);
            ASSERT_LE(s.length, Disassembler::kMaxLength);
            ASSERT_EQ(Disassembler::addr, start + s.length);
            // Three characters for each byte, as in hexText.
            ASSERT_EQ(s.bytes.size(), 3u * s.length);
            ASSERT_FALSE(s.mnemonic.empty());
            covered += s.length;
        }
        EXPECT_EQ(covered, Disassembler::addr);
    }
}

TEST(Disassembler, LabelsNameEverySixteenBitOperand) {
    // Both tables are global and other tests add to them, so they are saved, emptied for known
    // contents and put back at the end.
    const auto savedLabels = labels;
    const auto savedUser = userLabels;
    labels.clear();
    userLabels.clear();
    addLabel(0xBB5A, "Old");
    addLabel(0xBB5A, "TXTOutput");  // replaces
    addLabel(0x1234, "Firmware");
    Memory m;
    // Operands are stored low byte first, so 5A BB is the address BB5A.
    m.put(0x0000, {0xC3, 0x5A, 0xBB});        // JP nn
    m.put(0x0010, {0x21, 0x5A, 0xBB});        // LD HL,nn
    m.put(0x0020, {0x32, 0x34, 0x12});        // LD (nn),A
    m.put(0x0030, {0xED, 0x4B, 0x34, 0x12});  // LD BC,(nn)
    m.put(0x0040, {0xDD, 0x2A, 0x34, 0x12});  // LD IX,(nn)
    // The jump is two bytes long with offset 0, so its target is 1232 + 2 = 1234. That address has
    // a label, and the number is still expected.
    m.put(0x1232, {0x18, 0x00});              // JR to 1234: relative targets stay numbers
    m.put(0x0050, {0x3E, 0x34});              // 8-bit operands stay numbers
    EXPECT_EQ(m.at(0x0000).mnemonic, "JP TXTOutput");
    EXPECT_EQ(m.at(0x0010).mnemonic, "LD HL,TXTOutput");
    EXPECT_EQ(m.at(0x0020).mnemonic, "LD (Firmware),A");
    EXPECT_EQ(m.at(0x0030).mnemonic, "LD BC,(Firmware)");
    EXPECT_EQ(m.at(0x0040).mnemonic, "LD IX,(Firmware)");
    EXPECT_EQ(m.at(0x1232).mnemonic, "JR &1234");
    EXPECT_EQ(m.at(0x0050).mnemonic, "LD A,&34");
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(labelAt(0xBB5A), nullptr);
    EXPECT_EQ(*labelAt(0xBB5A), "TXTOutput");
    EXPECT_EQ(labelAt(0xBB5B), nullptr);

    // The last assembly's symbols come first.
    userLabels[0xBB5A] = "myPrint";
    EXPECT_EQ(m.at(0x0000).mnemonic, "JP myPrint");
    EXPECT_EQ(*labelAt(0xBB5A), "myPrint");
    // An address without a user label still falls back to the other table.
    EXPECT_EQ(m.at(0x0020).mnemonic, "LD (Firmware),A");
    labels = savedLabels;
    userLabels = savedUser;
}

TEST(Disassembler, Utf8IsCutByCharacters) {
    // chars is the limit given to the cut, whereas length counts the characters of the whole text,
    // so "TXTOutput" cut at 4 still has length 9.
    struct CutCase {
        std::string text;
        size_t chars;
        std::string cut;
        size_t length;
    };
    // A byte that does not belong to a complete sequence counts as one character: E2 82 has length
    // 2 and is cut after E2. The literal before "b" is split because b is a hex digit and would
    // otherwise extend the \xAC escape.
    const CutCase cases[] = {
        {"TXTOutput", 4, "TXTO", 9},
        {"short", 14, "short", 5},
        {"", 3, "", 0},
        {"\xC3\xA4\xC3\xB6\xC3\xBC", 2, "\xC3\xA4\xC3\xB6", 3},           // äöü
        {"a\xE2\x82\xAC" "b", 2, "a\xE2\x82\xAC", 3},                     // a€b
        {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80", 2},                  // an emoji
        {"\xE2\x82", 1, "\xE2", 2},                                       // a cut sequence: bytes of their own
        {"\x80\x80z", 2, "\x80\x80", 3},                                  // stray continuations
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(Disassembler::cutUtf8(c.text, c.chars), c.cut) << c.text;
        EXPECT_EQ(Disassembler::utf8Length(c.text), c.length) << c.text;
    }
}

TEST(Disassembler, ListingRowsMatchTheColumnLayout) {
    struct RowCase {
        const char* label;
        const char* marker;
        uint16_t address;
        const char* bytes;
        const char* mnemonic;
    };
    const RowCase ascii[] = {
        {"", "  ", 0x0000, "3E ", "DB &3E"},
        {"TXTOutput", "\xE2\x97\x8F ", 0xBB5A, "CF 5A BB ", "RST 08"},
        {"AVeryLongLabelIndeed", "\xE2\x97\x86 ", 0xFFFF, "DD CB 05 46 ", "BIT 0,(IX+&05)"},
        {"x", "  ", 0x1234, "DD DD DD DD FD 21 34 12 ", "LD IY,&1234"},
    };
    for (const RowCase& r : ascii) {
        char expected[300];
        char address[5];
        std::snprintf(address, sizeof address, "%04X", r.address);
        // printf pads and cuts by bytes, so it can serve as reference only while the labels are
        // ASCII. The label is right-aligned in 14 columns and cut there, which leaves
        // "AVeryLongLabel" of the third one. The byte column has a minimum width but no maximum,
        // so the eight-byte chain pushes its mnemonic to the right.
        std::snprintf(expected, sizeof expected, "%14.14s %s %4s  %12s  %s", r.label, r.marker, address, r.bytes,
                      r.mnemonic);
        EXPECT_EQ(Disassembler::formatRow(r.label, r.marker, r.address, r.bytes, r.mnemonic), expected);
    }
    // Non-ASCII labels are aligned and cut by characters, never inside one.
    const std::string label =
        "\xC3\xA9tiquette\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";  // 15 chars
    const std::string row = Disassembler::formatRow(label, "  ", 0x4000, "00 ", "NOP");
    // A label that fills all 14 columns has no padding in front, so the first space ends it. Of
    // the six euro signs five remain.
    EXPECT_EQ(row.substr(0, row.find(' ')),
              "\xC3\xA9tiquette\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
    // One character needs 13 spaces of padding. As it takes two bytes, the column is 15 bytes
    // long.
    EXPECT_EQ(Disassembler::formatRow("\xC3\xA9", "  ", 0x4000, "00 ", "NOP").substr(0, 15),
              std::string(13, ' ') + "\xC3\xA9");
}

}  // namespace
