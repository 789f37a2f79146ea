#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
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

// One run of the command-line tool: how it ended and what it wrote.
struct ToolRun {
    bool exited = false; // false: ended by a signal
    int status = -1;
    std::string out, err;
};

// Runs velmora-asm with the given arguments (each passed as one word) in the folder dir.
inline ToolRun runTool(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    const auto quote = [](const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    std::string cmd = "cd ";
    cmd += quote(dir.string());
    cmd += " && ";
    cmd += quote(std::string(VELMORA_BINARY_DIR) + "/tools/velmora-asm/velmora-asm");
    for (const auto& a : args) cmd += ' ' + quote(a);
    cmd += " >";
    cmd += quote((dir / ".tool-out").string());
    cmd += " 2>";
    cmd += quote((dir / ".tool-err").string());
    const int st = std::system(cmd.c_str());
    const auto read = [](const std::filesystem::path& p) {
        std::ostringstream s;
        s << std::ifstream(p).rdbuf();
        return s.str();
    };
    ToolRun r;
    r.exited = WIFEXITED(st) && WEXITSTATUS(st) < 128;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read(dir / ".tool-out");
    r.err = read(dir / ".tool-err");
    return r;
}

} // namespace asmtest
