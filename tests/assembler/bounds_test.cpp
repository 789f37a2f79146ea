// Runaway and deeply nested sources end with their message (and never take the caller
// down), while correct programs up to the engine's limits assemble.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "asm_helpers.h"
#include "temp_dir.h"

using asmtest::assemble;
using asmtest::bytesOf;
using asmtest::messagesOf;

namespace {

std::string times(const std::string& text, int n) {
    std::string out;
    out.reserve(text.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

// The messages of a run that hit the error cap: the first kMaxErrors, then the cap's own.
std::string capped(const std::function<std::string(int)>& nth, int capLine) {
    std::string s;
    for (int i = 1; i <= vasm::kMaxErrors; ++i) s += nth(i) + " | ";
    return s + std::to_string(capLine) + ":E:too many errors (more than 100); assembly stopped";
}

qsizetype outputSize(const vasm::AssemblerResult& r) {
    qsizetype n = 0;
    for (const auto& s : r.segments) n += s.bytes.size();
    return n;
}

struct BoundCase {
    const char* name;
    std::string source;
    std::string messages;
    qsizetype bytes; // bytes of all segments; -1: not looked at
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

const std::string kOutputTooLarge = ":E:output too large (more than 16777216 bytes)";

std::vector<BoundCase> boundCases() {
    // A macro of 35 tokens emitting one word, called 25,000 times: a 50 KB table.
    const std::string macroTable = "macro entry v\n let t = v * 5 + 3\n let t = t + (t >> 3) - (t >> 5)\n"
                                   " let t = (t xor &1234) and &ffff\n dw t\nmend\n"
                                   " org &4000\n let i = 0\n repeat 25000\n entry i\n let i = i + 1\n rend\n";
    // A WHILE with a 45-token body building a 24 KB table.
    const std::string whileTable = " org &4000\n let n = 0\nwhile n < 24576\n"
                                   " db (n * 13 + (n >> 2) + (n >> 5) + (n >> 7) + (n >> 9) + (n xor &55) + (n / 3)) and &ff\n"
                                   " let n = n + 1\nwend\n";
    return {
        {"UnboundedOutput", "repeat 100000\n org 0\n ds 65535\nrend\n", "3" + kOutputTooLarge, 0},
        {"UnboundedOutputUnderNocode", "repeat 100000\n nocode\n ds 65535\nrend\n", "3" + kOutputTooLarge, 0},
        {"OutputWithinTheBound", "repeat 255\n ds 65536\nrend\n", "", 255 * 65536},
        // Segment records and sector lists are output too.
        {"SegmentsWithoutEnd", "repeat 200000\n org 0 : nop\nrend\n", "2" + kOutputTooLarge, -1},
        {"SectorListsWithoutEnd", "repeat 10000\n write direct sectors \"0-255:0-FF\"\n db 0\nrend\n",
         "2" + kOutputTooLarge, -1},
        {"NestedMemory", " dw " + times("memory(", 20000) + "1" + times(")", 20000) + "\n",
         "1:E:Expression too deeply nested", 0},
        {"NestedPrefixes", " dw " + times("-", 20000) + "1\n", "1:E:Expression too deeply nested", 0},
        {"NestedRepeats", times("repeat 1\n", 16000) + " nop\n" + times("rend\n", 16000),
         "65:E:REPEAT and WHILE nested more than 64 deep", 0},
        {"RepeatsAtTheNestingBound", times("repeat 1\n", 64) + " nop\n" + times("rend\n", 64), "", 1},
        {"NestedWhiles", " let n = 1\n" + times("while n\n", 65) + " let n = 0\n" + times("wend\n", 65),
         "66:E:REPEAT and WHILE nested more than 64 deep", 0},
        {"NestedIfs", times("if 1\n", 100000) + " nop\n" + times("endif\n", 100000), "", 1},
        {"IfsLeftOpen", times("if 1\n", 100000),
         capped([](int i) { return std::to_string(i) + ":E:IF without ENDIF"; }, 101), 0},
        {"ErrorsOfPassTwo", "repeat 1000\n ld a,300\nrend\n",
         capped([](int) { return "2:E:8-bit immediate out of range: 300"; }, 2), -1},
        {"SourceTextTooLarge", std::string(size_t(vasm::kMaxSourceBytes) + 1, ';'),
         "1:E:source text too large (more than 8388608 characters)", 0},
        {"MacroTable", macroTable, "", 50000},
        {"WhileTable", whileTable, "", 24576},
    };
}

class Bounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(Bounds, EndWithTheirMessageOrAssemble) {
    const BoundCase& c = GetParam();
    const auto r = assemble(c.source);
    EXPECT_EQ(messagesOf(r), c.messages);
    EXPECT_EQ(r.ok, c.messages.find(":E:") == std::string::npos);
    if (c.bytes >= 0) {
        EXPECT_EQ(outputSize(r), c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, Bounds, ::testing::ValuesIn(boundCases()),
                         [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST(Bounds, TablesGiveTheirBytes) {
    // The first entries of the two tables, computed here the same way.
    auto entry = [](long v) {
        long t = v * 5 + 3;
        t = t + (t >> 3) - (t >> 5);
        return (t ^ 0x1234) & 0xFFFF;
    };
    const auto macro = bytesOf(assemble(boundCases()[14].source));
    ASSERT_EQ(macro.size(), 50000u);
    for (int i : {0, 1, 24999}) EXPECT_EQ(macro[size_t(2 * i)] | macro[size_t(2 * i + 1)] << 8, entry(i)) << i;
    const auto table = bytesOf(assemble(boundCases()[15].source));
    ASSERT_EQ(table.size(), 24576u);
    for (long n : {0L, 7L, 24575L})
        EXPECT_EQ(table[size_t(n)], (n * 13 + (n >> 2) + (n >> 5) + (n >> 7) + (n >> 9) + (n ^ 0x55) + n / 3) & 0xFF) << n;
}

vasm::AssemblerResult assembleIn(const TempDir& dir, const std::string& source) {
    vasm::Core core;
    return core.run(QString::fromStdString(source), QString::fromStdString(dir.str()), {}, {});
}

TEST(Bounds, IncbinLargerThanAnAddressSpace) {
    TempDir dir;
    std::vector<unsigned char> image(131072);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7 + (i >> 16));
    dir.write("image.bin", image);
    for (const char* target : {" write direct -1,&80\n", " write \"cart.bin\"\n"}) {
        const auto r = assembleIn(dir, std::string(target) + " incbin \"image.bin\"\n");
        ASSERT_TRUE(r.ok) << messagesOf(r);
        ASSERT_EQ(r.segments.size(), 1);
        EXPECT_EQ(r.segments[0].bytes, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())))
            << target;
    }
    // A file past the output bound is refused without being read (it is sparse here).
    const auto huge = dir.path() / "huge.bin";
    dir.write("huge.bin", {1});
    std::filesystem::resize_file(huge, 3ull << 30);
    EXPECT_EQ(messagesOf(assembleIn(dir, " nop\n incbin \"huge.bin\"\n")), "2" + kOutputTooLarge);
    EXPECT_EQ(messagesOf(assembleIn(dir, " ds 65536\n incbin \"huge.bin\",0,65535,255\n")), "");
}

// A loop that names a new @-label in every copy ends at the symbol bound (lowered here).
TEST(Bounds, SymbolsWithoutEnd) {
    vasm::Core core;
    core.symbolLimit = 1000;
    const auto r = core.run(QStringLiteral("while 1\n@a: nop\n@b: nop\nwend\n"), QString(), {}, {});
    EXPECT_EQ(messagesOf(r), "2:E:too many symbols (more than 1000)");
    EXPECT_EQ(core.symbols.size(), 1000);
}

// The renamed @-labels of loop copies are strings of their own, so they count against the
// stream's bound (lowered here): long ones end an endless loop after fewer copies.
TEST(Bounds, RenamedLabelsCountAgainstTheStream) {
    auto copies = [](const QString& name) {
        vasm::Core core;
        core.tokenLimit = 100000;
        const auto r = core.run("while 1\n db " + name + "\nwend\n", QString(), {}, {});
        EXPECT_EQ(messagesOf(r), "1:E:WHILE: expansion too large (more than 100000 tokens)");
        return core.uniqueCounter;
    };
    const QString name(200, QLatin1Char('x'));
    const int plain = copies(name);
    EXPECT_GT(plain, 20000);
    EXPECT_LT(copies(QLatin1Char('@') + name), plain / 2);
}

// The command-line tool ends runaway sources with their message, never by a signal.
TEST(Bounds, ToolEndsRunawaysWithTheirMessage) {
    TempDir dir;
    const struct {
        const char* file;
        std::string source;
        std::string message;
    } cases[] = {
        {"output.asm", "repeat 100000\n org 0\n ds 65535\nrend\n", "output.asm:3: error: output too large (more than 16777216 bytes)\n"},
        {"memory.asm", " dw " + times("memory(", 20000) + "1" + times(")", 20000) + "\n",
         "memory.asm:1: error: Expression too deeply nested\n"},
        {"repeats.asm", times("repeat 1\n", 16000) + " nop\n" + times("rend\n", 16000),
         "repeats.asm:65: error: REPEAT and WHILE nested more than 64 deep\n"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir.path() / c.file) << c.source;
        const auto run = asmtest::runTool(dir.path(), {c.file, "-o", "out.bin"});
        EXPECT_TRUE(run.exited) << c.file;
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.bin"));
    }
}

// Should an assembly still run out of memory, it ends as an error and the caller lives on.
// (Not in a sanitizer build: the address sanitizer cannot run under an address-space limit.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Bounds, OutOfMemoryIsAnErrorOfTheAssembly) {
    // A recursive macro with a large body fills the stream to its bound (some 700 MB).
    const std::string source = "macro m\n" + times(" ld a,1 : ld b,2 : ld c,3 : ld d,4\n", 250) + " m\nmend\n m\n";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (200u << 20);
        const rlimit lim{limit, limit};
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
        const auto r = assemble(source);
        const bool abandoned = !r.ok && r.messages.size() == 1 &&
                               r.messages[0].text == QStringLiteral("out of memory: assembly abandoned");
        _exit(abandoned ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

} // namespace
