#pragma once
#include <ostream>
#include <string>
#include <vector>

#include <QString>

#include "asm_core.h"

namespace asmtest {

inline vasm::AssemblerResult assemble(const std::string& source, const vasm::MemoryReadCallback& mem = {},
                                      const vasm::ProgressCallback& progress = {}) {
    vasm::Core core;
    return core.run(QString::fromStdString(source), QString(), progress, mem);
}

// Bytes of every segment in emission order.
inline std::vector<int> bytesOf(const vasm::AssemblerResult& r) {
    std::vector<int> out;
    for (const auto& s : r.segments)
        for (char c : s.bytes) out.push_back(static_cast<unsigned char>(c));
    return out;
}

inline std::string hex(const std::vector<int>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int b : bytes) {
        if (!s.empty()) s += ' ';
        s += digits[(b >> 4) & 15];
        s += digits[b & 15];
    }
    return s;
}

// "line:E:text" / "line:I:text" per message, joined by " | ".
inline std::string messagesOf(const vasm::AssemblerResult& r) {
    std::string s;
    for (const auto& m : r.messages) {
        if (!s.empty()) s += " | ";
        s += std::to_string(m.line) + (m.isError ? ":E:" : ":I:") + m.text.toStdString();
    }
    return s;
}

// Source text on one line, for test names and failure output.
inline std::string printable(const char* text) {
    std::string s;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') s += "\\n";
        else if (c < 0x20 || c == 0x7F) s += "\\x" + std::to_string(c);
        else s += char(c);
    }
    return s;
}

// A source with the bytes it must assemble to and the messages it must give.
struct SourceCase {
    const char* source;
    const char* bytes;
    const char* messages;
};

inline void PrintTo(const SourceCase& c, std::ostream* os) { *os << printable(c.source); }

} // namespace asmtest
