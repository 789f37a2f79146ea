#pragma once
#include <string>
#include <string_view>

// Breakpoint conditions: a small C-like expression language over the Z80 registers,
// flags and memory. Values are signed 64-bit with wrap-around.
namespace BpExpr {

// Nesting of parentheses, brackets and prefix operators deeper than this is an error.
inline constexpr int kMaxDepth = 256;

// True when execution should stop: an empty or blank text, a text that does not
// parse, or a value that is non-zero. Reads registers and memory; call it on the
// emulator thread while the machine stands at an instruction boundary.
bool eval(std::string_view text);

// Empty when the text is acceptable as a condition, else the error to show.
// Depends on the text alone: reads no registers and no memory, so it is safe to
// call while the machine runs.
std::string validate(std::string_view text);

}  // namespace BpExpr
