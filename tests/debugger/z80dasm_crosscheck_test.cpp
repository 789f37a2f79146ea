// The disassembler against an independent one, Debian's z80dasm, on the documented
// instruction forms (and the undocumented ones z80dasm knows with -u), after both
// texts are brought to the same conventions.
//
// Left out, because the two disassemblers disagree by design there:
// - ED opcodes that the CPU does not define (we show "??" over two bytes, z80dasm a
//   DEFB of ED and then the next byte as an instruction of its own);
// - the ED aliases of NEG (ED 4C 54 5C 64 6C 74 7C), RETN (ED 55 5D 65 6D 75 7D),
//   IM (ED 4E 66 6E 76 7E) and of LD (nn),HL and LD HL,(nn) (ED 63, ED 6B), which
//   z80dasm treats as undefined;
// - DD or FD before an opcode without an HL, H, L or (HL) form, DD/FD 76, and prefix
//   chains (z80dasm shows them as illegal sequences);
// - labels (the firmware labels are cleared for the comparison).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disassembler.h"

namespace {

namespace fs = std::filesystem;

std::string findZ80dasm() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        fs::path candidate = fs::path(dir) / "z80dasm";
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string hexValue(long v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%lx", v);
    return buf;
}

// Replaces every match of re by what f makes of it.
template <class F>
std::string replaceAll(const std::string& s, const std::regex& re, F f) {
    std::string out;
    auto begin = std::sregex_iterator(s.begin(), s.end(), re);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out += s.substr(last, size_t(it->position()) - last);
        out += f(*it);
        last = size_t(it->position() + it->length());
    }
    return out + s.substr(last);
}

// Common to both sides: no "A," after the 8-bit ALU operations, port numbers without
// parentheses, the block output names spelt OUTIR/OUTDR.
std::string commonForm(std::string s) {
    static const std::regex alu(R"(^(add|adc|sub|sbc|and|xor|or|cp) a,)");
    s = std::regex_replace(s, alu, "$1 ");
    static const std::regex portOut(R"(^out \((0x[0-9a-f]+)\),a$)");
    static const std::regex portIn(R"(^in a,\((0x[0-9a-f]+)\)$)");
    s = std::regex_replace(s, portOut, "out $1,a");
    s = std::regex_replace(s, portIn, "in a,$1");
    if (s == "otir") s = "outir";
    if (s == "otdr") s = "outdr";
    return s;
}

std::string ours(const std::string& text) {
    std::string s = lower(text);
    static const std::regex rst(R"(^rst ([0-9a-f]{2})$)");
    std::smatch m;
    if (std::regex_match(s, m, rst)) return "rst " + hexValue(std::stol(m[1], nullptr, 16));
    static const std::regex number(R"(&([0-9a-f]+))");
    s = replaceAll(s, number, [](const std::smatch& n) { return hexValue(std::stol(n[1], nullptr, 16)); });
    return commonForm(s);
}

std::string theirs(const std::string& line, long address) {
    std::string s = lower(line);
    static const std::regex space(R"([ \t]+)");
    s = std::regex_replace(s, space, " ");
    // Relative targets: $ is the instruction's own address.
    static const std::regex rel(R"(\$([+-][0-9]+)?)");
    s = replaceAll(s, rel, [&](const std::smatch& m) {
        const long d = m[1].matched ? std::stol(m[1]) : 0;
        return hexValue((address + d) & 0xFFFF);
    });
    static const std::regex number(R"(\b([0-9][0-9a-f]*)h\b)");
    s = replaceAll(s, number, [](const std::smatch& n) { return hexValue(std::stol(n[1], nullptr, 16)); });
    // Signed displacements as the unsigned byte.
    static const std::regex minus(R"(\((i[xy])-(0x[0-9a-f]+)\))");
    s = replaceAll(s, minus, [](const std::smatch& m) {
        return "(" + m[1].str() + "+" + hexValue((256 - std::stol(m[2], nullptr, 16)) & 0xFF) + ")";
    });
    // DDCB forms that also store into a register: "op (ix+d) & ld r,(ix+d)".
    static const std::regex copy(R"(^(.*) & ld ([a-z]+),\(i[xy]\+0x[0-9a-f]+\)$)");
    s = std::regex_replace(s, copy, "$1,$2");
    static const std::regex sli(R"(^sli )");
    s = std::regex_replace(s, sli, "sll ");
    if (s == "in f,(c)") s = "in (c)";
    static const std::regex rstDecimal(R"(^rst ([0-9]+)$)");  // rst 0 and rst 8 come in decimal
    std::smatch m;
    if (std::regex_match(s, m, rstDecimal)) s = "rst " + hexValue(std::stol(m[1]));
    return commonForm(s);
}

bool edCompared(uint8_t c) {
    if (c >= 0xA0 && c <= 0xBF) return (c & 7) <= 3;
    if (c < 0x40 || c > 0x7F || c == 0x77 || c == 0x7F || c == 0x63 || c == 0x6B) return false;
    switch (c & 7) {
        case 4: return c == 0x44;
        case 5: return c == 0x45 || c == 0x4D;
        case 6: return c == 0x46 || c == 0x56 || c == 0x5E;
        default: return true;
    }
}

// Opcodes that an index prefix changes: HL, H, L or (HL), except HALT.
bool indexCompared(uint8_t op) {
    const uint8_t y = (op >> 3) & 7, z = op & 7;
    if (op == 0x76) return false;
    if (op >= 0x40 && op <= 0xBF) return z == 4 || z == 5 || z == 6 || (op < 0x80 && (y == 4 || y == 5 || y == 6));
    switch (op) {
        case 0x09: case 0x19: case 0x29: case 0x39: case 0x21: case 0x22: case 0x2A: case 0x23: case 0x2B:
        case 0x24: case 0x25: case 0x26: case 0x2C: case 0x2D: case 0x2E: case 0x34: case 0x35: case 0x36:
        case 0xE1: case 0xE3: case 0xE5: case 0xE9: case 0xF9:
            return true;
        default: return false;
    }
}

// The compared forms, one after another, each with its operand bytes.
std::vector<uint8_t> program(int& forms) {
    std::vector<uint8_t> code;
    forms = 0;
    auto add = [&](std::vector<uint8_t> head, std::vector<uint8_t> operands) {
        ++forms;
        code.insert(code.end(), head.begin(), head.end());
        code.insert(code.end(), operands.begin(), operands.end());
    };
    // Operands long enough for any form; the decoder says how many each takes.
    auto addDecoded = [&](std::vector<uint8_t> head, std::vector<uint8_t> tail) {
        std::vector<uint8_t> bytes(0x10000, 0);
        std::copy(head.begin(), head.end(), bytes.begin());
        std::copy(tail.begin(), tail.end(), bytes.begin() + long(head.size()));
        const uint8_t* pages[4] = {bytes.data(), bytes.data() + 0x4000, bytes.data() + 0x8000, bytes.data() + 0xC000};
        const Instruction i = decodeAt(0, pages);
        ++forms;
        code.insert(code.end(), bytes.begin(), bytes.begin() + i.length);
    };
    for (int b = 0; b < 256; ++b) {
        if (b == 0xCB || b == 0xDD || b == 0xED || b == 0xFD) continue;
        addDecoded({uint8_t(b)}, {0x34, 0x12});
        addDecoded({uint8_t(b)}, {0xFB, 0x81});  // negative relative offsets
    }
    for (int c = 0; c < 256; ++c) {
        add({0xCB, uint8_t(c)}, {});
        if (edCompared(uint8_t(c))) addDecoded({0xED, uint8_t(c)}, {0x34, 0x12});
        add({0xDD, 0xCB, 0x05, uint8_t(c)}, {});
        add({0xFD, 0xCB, 0xFB, uint8_t(c)}, {});
        if (indexCompared(uint8_t(c))) {
            addDecoded({0xDD, uint8_t(c)}, {0x05, 0x12, 0x00});
            addDecoded({0xFD, uint8_t(c)}, {0xFB, 0x81, 0x00});
        }
    }
    return code;
}

TEST(Z80dasmCrossCheck, DocumentedFormsReadTheSame) {
    const std::string tool = findZ80dasm();
    if (tool.empty()) GTEST_SKIP() << "z80dasm is not installed (tools/setup.sh installs it)";

    const auto savedLabels = labels;
    const auto savedUser = userLabels;
    labels.clear();
    userLabels.clear();
    int forms = 0;
    const std::vector<uint8_t> code = program(forms);
    ASSERT_LT(code.size(), 0x10000u);

    char dirTemplate[] = "/tmp/velmora-z80dasm-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const fs::path dir = dirTemplate;
    const fs::path bin = dir / "code.bin", out = dir / "code.asm";
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(code.data()), long(code.size()));

    // Our own temporary paths and fixed options only: no shell.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);  // its note on 8080 compatibility
        ::execl(tool.c_str(), "z80dasm", "-u", "-a", "-g", "0", "-o", out.c_str(), bin.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "z80dasm failed";

    std::vector<uint8_t> memory(0x10000, 0);
    std::copy(code.begin(), code.end(), memory.begin());
    const uint8_t* pages[4] = {memory.data(), memory.data() + 0x4000, memory.data() + 0x8000, memory.data() + 0xC000};

    std::ifstream in(out);
    std::string line;
    // The text, then the address comment (the last ";" of the line).
    static const std::regex row(R"(^\t(.*[^\t ])[\t ]*;([0-9a-f]{4})\s*$)");
    int compared = 0, mismatches = 0;
    long expectedAddress = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        const std::string text = m[1];
        if (text.rfind("org", 0) == 0) continue;
        const long address = std::stol(m[2], nullptr, 16);
        const Instruction i = decodeAt(uint16_t(address), pages);
        const std::string a = ours(i.mnemonic), b = theirs(text, address);
        ++compared;
        if (address != expectedAddress || a != b) {
            ADD_FAILURE() << std::hex << "at " << address << " (" << i.bytes << "): ours \"" << i.mnemonic
                          << "\" -> " << a << ", z80dasm \"" << text << "\" -> " << b;
            if (++mismatches > 20) break;
        }
        expectedAddress = address + i.length;
    }
    EXPECT_EQ(expectedAddress, long(code.size())) << "the two disagree on where an instruction ends";
    EXPECT_EQ(compared, forms);
    std::printf("%d instructions compared with z80dasm\n", compared);
    fs::remove_all(dir);
    labels = savedLabels;
    userLabels = savedUser;
}

}  // namespace
