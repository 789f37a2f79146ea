/*
 * Turns Z80 machine code into assembly text, one instruction per call. A Reader ties together the
 * State being filled, a cursor and four memory pages; each byte it consumes goes through
 * Reader::readNext, which keeps hex text, length and cursor in step. Reader::decodeMain splits the
 * opcode into bit fields, loops over DD and FD prefixes and passes CB and ED to their own
 * decoders. The free readNext and decodeMain share the cursor Disassembler::addr and must be
 * called in that order, while decodeAt does both steps on its own cursor. formatRow lays out a
 * listing row, counting characters rather than bytes.
 */
#include "disassembler.h"

#include "cpc.h"

std::map<uint16_t, std::string> labels;
std::map<uint16_t, std::string> userLabels;

// A null name is stored as empty text, since building a std::string from a null pointer is
// undefined.
void addLabel(unsigned short address, const char* name) { labels[address] = name ? name : ""; }

// The pointer leads into the map's own entry: it survives the insertion of other labels, but not
// the removal of this one.
const std::string* labelAt(uint16_t address) {
    if (auto it = userLabels.find(address); it != userLabels.end()) return &it->second;
    if (auto it = labels.find(address); it != labels.end()) return &it->second;
    return nullptr;
}

namespace Disassembler {
int addr = 0;
}

namespace {

// Indexed by a three-bit opcode field, so the order is fixed by the Z80 encoding. Entry 6 is the
// memory operand: 46 is 01 000 110, giving "LD B,(HL)".
constexpr const char* r8[] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr const char* rp[] = {"BC", "DE", "HL", "SP"};
// PUSH and POP use this table; it differs from rp in the last entry, where they take AF instead of
// SP.
constexpr const char* rp2[] = {"BC", "DE", "HL", "AF"};
constexpr const char* cc[] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
// The register forms leave out the A that aluImm spells out: 80 gives "ADD B", C6 05 gives "ADD
// A,&05".
constexpr const char* aluReg[] = {"ADD ", "ADC ", "SUB ", "SBC ", "AND ", "XOR ", "OR ", "CP "};
constexpr const char* aluImm[] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
constexpr const char* rotOp[] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};
constexpr const char* imOp[] = {"0", "0", "1", "2", "0", "0", "1", "2"};
// Four operations per row, indexed by (y - 4) * 4 + z. ED B0 is 10 110 000, so y = 6, z = 0 and
// entry 8 is "LDIR".
constexpr const char* blkOp[] = {"LDI",  "CPI",  "INI",  "OUTI",  "LDD",  "CPD",  "IND",  "OUTD",
                                 "LDIR", "CPIR", "INIR", "OUTIR", "LDDR", "CPDR", "INDR", "OUTDR"};
constexpr const char* zx0[] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
constexpr const char* edz7[] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R", "RRD", "RLD", "??", "??"};
constexpr char kHex[] = "0123456789ABCDEF";

void appendHex2(std::string& out, uint8_t v) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
}

void appendHex4(std::string& out, uint16_t v) {
    appendHex2(out, uint8_t(v >> 8));
    appendHex2(out, uint8_t(v));
}

// One decode: the State, the cursor it advances and the pages it reads through.
struct Reader {
    State& s;
    // A reference, so that advancing it moves the caller's cursor even when the Reader is a
    // temporary.
    int& cursor;
    const uint8_t* const* pages;

    // Looks at the next byte without consuming it. The mask wraps the address but leaves the
    // cursor itself unwrapped: 10000 reads page 0, offset 0, and C123 reads page 3, offset 0123.
    uint8_t peek() const {
        const unsigned a = unsigned(cursor) & 0xFFFF;
        return pages[(a >> 14) & 3][a & 0x3FFF];
    }

    uint8_t readNext() {
        const uint8_t b = peek();
        appendHex2(s.bytes, b);
        s.bytes += ' ';
        ++s.length;
        ++cursor;
        return b;
    }

    std::string readHex8() {
        std::string t = "&";
        appendHex2(t, readNext());
        return t;
    }

    // The low byte comes first in memory: 34 12 gives "&1234", unless a label at that exact
    // address replaces the number.
    std::string readHex16() {
        const uint8_t lo = readNext();
        const uint8_t hi = readNext();
        const uint16_t w = uint16_t(hi << 8 | lo);
        if (const std::string* name = labelAt(w)) return *name;
        std::string t = "&";
        appendHex4(t, w);
        return t;
    }

    // The displacement is signed and counts from the byte after it, where the cursor stands once
    // readNext returns. 18 FE at 4000 leaves the cursor at 4002, and 4002 - 2 gives "&4000". No
    // label is looked up here.
    std::string readRel() {
        const int8_t d = int8_t(readNext());
        std::string t = "&";
        appendHex4(t, uint16_t((cursor + d) & 0xFFFF));
        return t;
    }

    // "(IX+&dd)", reading the displacement.
    std::string indexed() { return std::string("(") + s.indexName + "+" + readHex8() + ")"; }

    // After DD or FD, H and L become the halves of the index register and (HL) becomes the
    // displaced form. Case 6 then consumes a byte, so callers must call this at the point where
    // the displacement stands in the instruction.
    std::string rSubIdx(uint8_t k) {
        if (!s.indexName) return r8[k];
        if (k == 4) return std::string(s.indexName) + "H";
        if (k == 5) return std::string(s.indexName) + "L";
        if (k == 6) return indexed();
        return r8[k];
    }

    // Only pair 2, HL, is replaced by the index register; the other pairs keep their names under a
    // prefix.
    std::string rpIdx(uint8_t p) const { return p == 2 && s.indexName ? s.indexName : rp[p]; }
    const char* hl() const { return s.indexName ? s.indexName : "HL"; }

    void decodeMain();
    void decodeCB();
    void decodeIndexedCB();
    void decodeED();
};

// x selects the group, y the rotation or the bit number, z the operand. CB 7E is 01 111 110,
// giving "BIT 7,(HL)".
void Reader::decodeCB() {
    const uint8_t c = readNext();
    const uint8_t x = c >> 6, y = (c >> 3) & 7, z = c & 7;
    std::string& m = s.mnemonic;
    switch (x) {
        case 0: m = std::string(rotOp[y]) + " " + r8[z]; break;
        case 1: m = "BIT " + std::to_string(y) + "," + r8[z]; break;
        case 2: m = "RES " + std::to_string(y) + "," + r8[z]; break;
        default: m = "SET " + std::to_string(y) + "," + r8[z]; break;
    }
}

void Reader::decodeIndexedCB() {
    // Here the displacement stands before the opcode, so it must be read first: DD CB 05 46 takes
    // 05, then 46, and gives "BIT 0,(IX+&05)".
    const std::string operand = indexed();
    const uint8_t c = readNext();
    const uint8_t x = c >> 6, y = (c >> 3) & 7, z = c & 7;
    std::string& m = s.mnemonic;
    switch (x) {
        case 0: m = std::string(rotOp[y]) + " " + operand; break;
        case 1: m = "BIT " + std::to_string(y) + "," + operand; break;
        case 2: m = "RES " + std::to_string(y) + "," + operand; break;
        default: m = "SET " + std::to_string(y) + "," + operand; break;
    }
    // The operand is in memory whatever z says, so a z other than 6 adds a register name: DD CB 05
    // 00 gives "RLC (IX+&05),B".
    if (z != 6) (m += ",") += r8[z];
}

// Uses the plain register tables, so a DD or FD in front of ED changes nothing in the text but
// still counts in bytes and length.
void Reader::decodeED() {
    const uint8_t c = readNext();
    std::string& m = s.mnemonic;
    // Opcodes outside the two groups below keep this text; their two bytes are consumed all the
    // same.
    m = "??";
    const uint8_t x = c >> 6, y = (c >> 3) & 7, z = c & 7, p = y >> 1, q = y & 1;
    if (x == 1) {
        switch (z) {
            case 0: m = y == 6 ? std::string("IN (C)") : std::string("IN ") + r8[y] + ",(C)"; break;
            case 1: m = y == 6 ? std::string("OUT (C),0") : std::string("OUT (C),") + r8[y]; break;
            case 2: m = std::string(q ? "ADC HL," : "SBC HL,") + rp[p]; break;
            case 3:
                if (q == 0)
                    m = "LD (" + readHex16() + ")," + rp[p];
                else
                    m = std::string("LD ") + rp[p] + ",(" + readHex16() + ")";
                break;
            case 4: m = "NEG"; break;
            case 5: m = y == 1 ? "RETI" : "RETN"; break;
            case 6: m = std::string("IM ") + imOp[y]; break;
            default: m = edz7[y]; break;
        }
    } else if (x == 2 && y >= 4 && z <= 3) {
        m = blkOp[(y - 4) * 4 + z];
    }
}

// Each pass handles State::opcode and returns, except after a DD or FD prefix, which loads the
// next opcode and loops. The fields follow the encoding: 21 is 00 100 001, so z = 1, q = 0, p = 2
// and the text is "LD HL," with a 16-bit operand.
void Reader::decodeMain() {
    int prefixes = 0;
    std::string& m = s.mnemonic;
    for (;;) {
        const uint8_t op = s.opcode;
        const uint8_t x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
        switch (x) {
            case 0:
                switch (z) {
                    case 0:
                        if (y == 0)
                            m = "NOP";
                        else if (y == 1)
                            m = "EX AF,AF'";
                        else if (y == 2)
                            m = "DJNZ " + readRel();
                        else if (y == 3)
                            m = "JR " + readRel();
                        else
                            m = std::string("JR ") + cc[y - 4] + "," + readRel();
                        return;
                    case 1:
                        if (q == 0)
                            m = "LD " + rpIdx(p) + "," + readHex16();
                        else
                            m = "ADD " + rpIdx(2) + "," + rpIdx(p);
                        return;
                    case 2:
                        switch (y) {
                            case 0: m = "LD (BC),A"; break;
                            case 1: m = "LD A,(BC)"; break;
                            case 2: m = "LD (DE),A"; break;
                            case 3: m = "LD A,(DE)"; break;
                            case 4: m = "LD (" + readHex16() + ")," + rpIdx(2); break;
                            case 5: m = "LD " + rpIdx(2) + ",(" + readHex16() + ")"; break;
                            case 6: m = "LD (" + readHex16() + "),A"; break;
                            default: m = "LD A,(" + readHex16() + ")"; break;
                        }
                        return;
                    case 3: m = (q ? "DEC " : "INC ") + rpIdx(p); return;
                    case 4: m = "INC " + rSubIdx(y); return;
                    case 5: m = "DEC " + rSubIdx(y); return;
                    case 6: {
                        // A separate statement fixes the order, because C++ does not say which
                        // side of a + is evaluated first and both calls may read a byte. DD 36 05
                        // 2A gives "LD (IX+&05),&2A".
                        const std::string dst = rSubIdx(y);  // the displacement comes before n
                        m = "LD " + dst + "," + readHex8();
                        return;
                    }
                    default: m = zx0[y]; return;
                }
            case 1:
                // 76 sits where "LD (HL),(HL)" would be. It must be tested before the index cases,
                // or DD 76 would swallow a displacement that does not exist.
                if (op == 0x76) {
                    m = "HALT";
                } else if (s.indexName && y == 6) {
                    const std::string dst = indexed();
                    m = "LD " + dst + "," + r8[z];
                } else if (s.indexName && z == 6) {
                    // When one side is the displaced memory operand, the other keeps its plain
                    // name: DD 66 05 is "LD H,(IX+&05)", while DD 7C, with no memory operand, is
                    // "LD A,IXH".
                    m = std::string("LD ") + r8[y] + "," + indexed();
                } else {
                    const std::string dst = rSubIdx(y);
                    m = "LD " + dst + "," + rSubIdx(z);
                }
                return;
            case 2: m = aluReg[y] + rSubIdx(z); return;
            default: break;
        }
        // x = 3
        switch (z) {
            case 0: m = std::string("RET ") + cc[y]; return;
            case 1:
                if (q == 0) {
                    m = std::string("POP ") + (p == 2 ? hl() : rp2[p]);
                } else {
                    switch (p) {
                        case 0: m = "RET"; break;
                        case 1: m = "EXX"; break;
                        case 2: m = std::string("JP (") + hl() + ")"; break;
                        default: m = std::string("LD SP,") + hl(); break;
                    }
                }
                return;
            case 2: m = std::string("JP ") + cc[y] + "," + readHex16(); return;
            case 3:
                switch (y) {
                    case 0: m = "JP " + readHex16(); break;
                    case 1:
                        if (s.indexName)
                            decodeIndexedCB();
                        else
                            decodeCB();
                        break;
                    case 2: m = "OUT " + readHex8() + ",A"; break;
                    case 3: m = "IN A," + readHex8(); break;
                    case 4: m = std::string("EX (SP),") + hl(); break;
                    // Not affected by a prefix, unlike the EX (SP) form above.
                    case 5: m = "EX DE,HL"; break;
                    case 6: m = "DI"; break;
                    default: m = "EI"; break;
                }
                return;
            case 4: m = std::string("CALL ") + cc[y] + "," + readHex16(); return;
            case 5:
                if (q == 0) {
                    m = std::string("PUSH ") + (p == 2 ? hl() : rp2[p]);
                    return;
                }
                if (p == 0) {
                    m = "CALL " + readHex16();
                    return;
                }
                if (p == 2) {
                    decodeED();
                    return;
                }
                // DD or FD: the last prefix of a chain wins. A chain longer than the
                // limit ends its line before the next prefix.
                if (++prefixes >= Disassembler::kMaxPrefixes) {
                    // Only a peek, so the next line can start at this prefix. With five DD bytes,
                    // the fourth brings the count to 4, the fifth is seen here and the line ends
                    // with four bytes; were the fifth 21, decoding would go on as an IX load.
                    const uint8_t after = peek();
                    if (after == 0xDD || after == 0xFD) {
                        m = "NOP";
                        return;
                    }
                }
                s.indexName = p == 1 ? "IX" : "IY";
                s.opcode = readNext();
                continue;
            case 6: m = aluImm[y] + readHex8(); return;
            default:
                m = "RST ";
                // The target address is y * 8, shown without the "&": FF has y = 7 and gives "RST
                // 38".
                appendHex2(m, uint8_t(y * 8));
                return;
        }
    }
}

const uint8_t* const* pagesOf(const State& s) {
    return s.pages ? s.pages : CPC::memPage;
}

}  // namespace

uint8_t readNext(State& s) { return Reader{s, Disassembler::addr, pagesOf(s)}.readNext(); }

void decodeMain(State& s) { Reader{s, Disassembler::addr, pagesOf(s)}.decodeMain(); }

Instruction decodeAt(uint16_t address, const uint8_t* const* pages) {
    State s;
    s.pages = pages;
    int cursor = address;
    Reader reader{s, cursor, pagesOf(s)};
    s.opcode = reader.readNext();
    // Kept aside because decodeMain overwrites State::opcode when it passes a prefix.
    const uint8_t first = s.opcode;
    reader.decodeMain();
    return Instruction{s.length, first, std::move(s.bytes), std::move(s.mnemonic)};
}

namespace Disassembler {

namespace {

// The length of the UTF-8 sequence starting at text[i], or 1 when none starts there.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    // Plain char may be signed, which would make bytes from 80 up negative and fail the range
    // tests below.
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n;
    if (b < 0x80)
        return 1;
    else if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4;
    else
        return 1;
    // A sequence cut off by the end of the text counts byte by byte: E2 82 at the end is two
    // characters, E2 82 AC is one.
    if (i + n > text.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

}  // namespace

// The result is a view into the caller's text, not a copy, so that text must outlive it.
std::string_view cutUtf8(std::string_view text, std::size_t maxChars) {
    std::size_t i = 0;
    for (std::size_t chars = 0; chars < maxChars && i < text.size(); ++chars) i += sequenceLength(text, i);
    return text.substr(0, i);
}

std::size_t utf8Length(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++chars) i += sequenceLength(text, i);
    return chars;
}

std::string formatRow(std::string_view label, std::string_view marker, uint16_t address, std::string_view bytes,
                      std::string_view mnemonic) {
    // The cut to 14 characters also keeps the unsigned 14 - labelChars below from wrapping.
    const std::string_view shown = cutUtf8(label, 14);
    const std::size_t labelChars = utf8Length(shown);
    const std::size_t byteChars = utf8Length(bytes);
    std::string row;
    row.reserve(14 + shown.size() + marker.size() + 8 + 12 + bytes.size() + 2 + mnemonic.size());
    row.append(14 - labelChars, ' ');
    row += shown;
    row += ' ';
    row += marker;
    row += ' ';
    appendHex4(row, address);
    row += "  ";
    // The test guards the unsigned subtraction. A three-byte instruction has nine characters, "21
    // 34 12 ", and gets three spaces; five bytes make 15 and simply push the mnemonic to the
    // right.
    if (byteChars < 12) row.append(12 - byteChars, ' ');
    row += bytes;
    row += "  ";
    row += mnemonic;
    return row;
}

}  // namespace Disassembler
