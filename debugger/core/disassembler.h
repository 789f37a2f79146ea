#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Z80 disassembler: one line of assembly text from the bytes at one address of the
// CPU's address space, with the bytes it consumed and their count.

// Firmware labels (filled once at start-up) and the symbols of the last successful
// assembly. Sixteen-bit operands and the listing's label column look in userLabels
// first, then in labels, exact address only.
extern std::map<uint16_t, std::string> labels;
extern std::map<uint16_t, std::string> userLabels;

// Sets the firmware label at address, replacing the name of an existing one.
void addLabel(unsigned short address, const char* name);

// The label shown for an address (userLabels first, then labels), or null.
const std::string* labelAt(uint16_t address);

namespace Disassembler {

// Address of the next byte to decode. Not wrapped: after a decode that ran past FFFF
// it holds 0x10000 or more, which tells the listing that it reached the end.
extern int addr;

// A run of DD/FD prefixes longer than this is cut: the prefixes read so far become a
// line of their own ("NOP": a superseded prefix does nothing but take time), and the
// next line starts at the following prefix. Keeps every line short.
inline constexpr int kMaxPrefixes = 4;
// The longest instruction: the prefixes plus ED, an opcode and a 16-bit operand.
inline constexpr int kMaxLength = kMaxPrefixes + 4;

}  // namespace Disassembler

// One instruction being decoded.
struct State {
    uint8_t length = 0;           // bytes consumed so far, prefixes included
    uint8_t opcode = 0;           // opcode being decoded; after DD/FD the byte after the prefix
    std::string mnemonic = "??";  // instruction text; stays "??" for undefined ED opcodes
    std::string bytes;            // "%02hhX " per byte consumed
    const char* indexName = nullptr;  // "IX" after DD, "IY" after FD, else null
    // The four 16 KiB read pages to decode through; null means the CPU's current view
    // (CPC::memPage). Lets a view decode another mapping without touching the machine's.
    const uint8_t* const* pages = nullptr;
};

// Reads the byte at Disassembler::addr (modulo 0x10000) through the State's pages,
// appends it to State::bytes, counts it and advances Disassembler::addr.
uint8_t readNext(State& s);

// Decodes the instruction whose first byte the caller has read into State::opcode
// with readNext; reads the rest itself and writes State::mnemonic.
void decodeMain(State& s);

// One decoded instruction, for callers that do not drive the cursor themselves.
struct Instruction {
    uint8_t length = 0;     // bytes, prefixes included
    uint8_t firstByte = 0;  // the byte at the address (a prefix for DD/FD forms)
    std::string bytes;
    std::string mnemonic;
};

// Decodes the instruction at address through pages (null: the CPU's current view),
// wrapping past FFFF. Leaves Disassembler::addr alone.
Instruction decodeAt(uint16_t address, const uint8_t* const* pages = nullptr);

// Text helpers for the listing.
namespace Disassembler {

// The first maxChars characters of UTF-8 text, never cutting inside a character. A
// byte that does not start a valid sequence counts as one character of its own.
std::string_view cutUtf8(std::string_view text, std::size_t maxChars);
// The number of characters of UTF-8 text, counted as cutUtf8 counts them.
std::size_t utf8Length(std::string_view text);

// One listing row: the label right-aligned in 14 characters (cut after 14), the
// marker, the address as four hex digits, the bytes right-aligned in 12 columns and
// the mnemonic ("%14.14s %s %4s  %12s  %s", counted in characters). Rows have no
// length limit.
std::string formatRow(std::string_view label, std::string_view marker, uint16_t address, std::string_view bytes,
                      std::string_view mnemonic);

}  // namespace Disassembler
