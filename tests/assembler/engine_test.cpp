/*
 * Checks the assembler engine from the outside: results, messages and progress calls of a run,
 * token replacement, random input and the command-line tool. Most tests go through assemble() and
 * look at the returned result; the splice test drives a core directly. The Tool tests start the
 * built program through the shell on files in a temporary folder and compare exit status, output
 * streams and written files. The random generators have fixed seeds, so a failing round comes back
 * on the next run of the same build.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include "asm_helpers.h"
#include "temp_dir.h"
#include "../../tools/velmora-asm/fuzz_harness.h"

using asmtest::assemble;
using asmtest::bytesOf;
using asmtest::hex;
using asmtest::messagesOf;

namespace {

TEST(EngineRun, EmptySourceSucceedsWithNothing) {
    const auto r = assemble("");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.messages.isEmpty());
    EXPECT_TRUE(r.segments.isEmpty());
    EXPECT_TRUE(r.saves.isEmpty());
    EXPECT_TRUE(r.symbols.isEmpty());
    EXPECT_FALSE(r.hasRun);
    // An unset break address has its own marker, because 0 is an address a program can use.
    EXPECT_EQ(r.breakAddress, vasm::kNoAddress);
}

TEST(EngineRun, LexingErrorGivesOneMessageAndNoPass) {
    std::vector<std::tuple<int, int, std::string>> calls;
    const auto r = assemble("nop\nnop\n db \"open\n nop\n", {}, [&](vasm::AssemblyStage s, int p, const QString& l) {
        calls.emplace_back(int(s), p, l.toStdString());
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(messagesOf(r), "3:E:Unterminated string");
    EXPECT_TRUE(r.messages[0].file.isEmpty());
    ASSERT_EQ(calls.size(), 1u);
    // Stage 0 is the lexer; a call with stage 1 or 2 would show that a pass had started.
    EXPECT_EQ(calls[0], std::make_tuple(0, 0, std::string("Lexing...")));
}

// The unknown name after END must not be looked at in either pass, or the first run would fail.
// STOP also ends the assembly early, but as an error on its own line.
TEST(EngineRun, EndStopsBothPassesAndStopFails) {
    auto r = assemble(" db 1\n end\n db 2\n undefined_thing\n");
    EXPECT_TRUE(r.ok) << messagesOf(r);
    EXPECT_EQ(hex(bytesOf(r)), "01");
    r = assemble(" db 1\n stop\n db 2\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(messagesOf(r), "2:E:Assembly Stopped");
}

// &123456789 needs 33 bits. The result's symbol table keeps the low 32, which drops the leading 1
// and leaves 0x23456789.
TEST(EngineRun, SymbolsAreTruncatedToInt) {
    const auto r = assemble("big equ &123456789\nlbl: nop\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.symbols.value("big"), 0x23456789);
    EXPECT_EQ(r.symbols.value("lbl"), 0);
    EXPECT_EQ(r.symbols.size(), 2);
}

// The percentage is index * 100 / token count, rounded down. After statement 64 the index is 127,
// and 12700 / 401 gives 31; statements 128 and 192 give 63 and 95. The last eight statements reach
// no multiple of 64, so each pass ends with a call of 100.
TEST(EngineRun, ProgressEvery64StatementsOfEachPass) {
    std::string src;
    for (int i = 0; i < 200; ++i) src += "nop\n";
    std::vector<std::tuple<int, int, std::string>> calls;
    const auto r = assemble(src, {}, [&](vasm::AssemblyStage s, int p, const QString& l) {
        calls.emplace_back(int(s), p, l.toStdString());
    });
    ASSERT_TRUE(r.ok);
    // 401 tokens; after statement k the index stands on its line feed, 2k - 1.
    const std::vector<std::tuple<int, int, std::string>> expected = {
        {0, 0, "Lexing..."}, {1, 31, "Pass 1"},  {1, 63, "Pass 1"},  {1, 95, "Pass 1"}, {1, 100, "Pass 1"},
        {2, 31, "Pass 2"},   {2, 63, "Pass 2"},  {2, 95, "Pass 2"},  {2, 100, "Pass 2"}};
    // Comparing whole lists also catches additional, missing or reordered calls.
    EXPECT_EQ(calls, expected);
}

TEST(EngineMessages, LineOfTheStatementAlsoWithoutFinalNewline) {
    auto r = assemble("nop\n\n ld a,300");
    EXPECT_EQ(messagesOf(r), "3:E:8-bit immediate out of range: 300");
    r = assemble("nop\n db 1,");
    EXPECT_EQ(messagesOf(r), "2:E:Expected expression");
    r = assemble("nop\n org &4000\n limit &4000\n db 1\n nop");
    EXPECT_EQ(messagesOf(r), "5:E:code exceeds LIMIT &4000 (pc=&4001)");
    for (const auto& m : r.messages) EXPECT_TRUE(m.file.isEmpty());
}

TEST(EngineMessages, ErrorsOfPassOneStopBeforePassTwo) {
    // Both pass-1 errors are reported; the pass-2-only undefined symbol is not reached.
    const auto r = assemble(" rst 3\n dw nowhere\n im 5\n");
    EXPECT_EQ(messagesOf(r), "1:E:RST target must be 0/8/16/24/32/40/48/56 | 3:E:IM must be 0, 1, or 2");
    // A run that ends after pass 1 hands out no segments and no symbols.
    EXPECT_TRUE(r.segments.isEmpty());
    EXPECT_TRUE(r.symbols.isEmpty());
}

TEST(EngineMessages, LeftoverNameIsNotALabel) {
    const auto r = assemble(" db 1 foo\n dw foo\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(messagesOf(r), "1:E:Expected mnemonic or directive");
    EXPECT_FALSE(r.symbols.contains("foo"));
}

TEST(EngineMessages, LabelMovedBetweenPassesIsAnError) {
    // ORG sees 0 in pass 1 and 5 in pass 2, so x would silently differ.
    const auto r = assemble(" org later\nx: nop\nlater equ 5\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(messagesOf(r), "2:E:Label 'x' moved between passes (&0 in pass 1, &5 in pass 2)");
}

TEST(EngineSplice, ReplacesInPlaceAndCounts) {
    vasm::Core core;
    vasm::Lexer lx;
    lx.source = "a b c d";
    QString err;
    int line;
    // The lexer closes the list with an End token, so five tokens are stored for the four names.
    core.tokens = lx.all(&err, &line);
    vasm::Token x;
    x.type = vasm::Tk::Ident;
    x.text = "x";
    core.splice(1, 2, {x});          // a x d END
    core.splice(2, 0, {x, x});       // a x x x d END
    core.splice(0, 1, {});           // x x x d END
    // With four names and End in the list, 99 lies past the last token. Nothing is left to remove,
    // and x lands behind End, which gives the "$x" at the end of the expected text.
    core.splice(99, 5, {x});         // clamped to the end
    std::string s;
    for (const auto& t : core.tokens) s += t.type == vasm::Tk::End ? "$" : t.text.toStdString();
    EXPECT_EQ(s, "xxxd$x");
    // Pure insertions, pure removals and the clamped call count as one splice each.
    EXPECT_EQ(core.spliceCount, 4u);
}

// Random statements from a vocabulary that reaches every parser path.
TEST(EngineFuzz, RandomSourcesNeverCrashOrHang) {
    // The line feed is listed twice to be drawn twice as often, which breaks the words into more
    // and shorter statements.
    const char* words[] = {"ld", "a", "b", "(", ")", "ix", "+", "-", "iy", ",", ":", "\n", "\n", "jr", "djnz",
                           "$", "@", "1", "300", "&FFFF", "x", "x:", "equ", "=", "org", "db", "dw", "ds", "limit",
                           "nocode", "code", "close", "align", "\"ab\"", "'c'", "nop", "ex", "af", "af'", "push",
                           "bit", "7", "res", "rst", "im", "in", "out", "(c)", "hl", "sp", "let", "print", "assert",
                           "memory", "checksum", "str", "if", "macro", "repeat", "rend", "while", "wend", "read",
                           "incbin", "write", "save", "run", "end", "*", "/", "%", "<<", ">>", "||", "~", "!",
                           "not", "mod", "0", "and", "or", "xor", "==", "<>", "ixh", "iyl", "add", "sbc", "rlc"};
    std::mt19937 rng(77);
    for (int round = 0; round < 400; ++round) {
        std::string src;
        // The length runs from 0 to 59 words, so an empty source can occur too.
        const int n = int(rng() % 60);
        for (int i = 0; i < n; ++i) {
            src += words[rng() % std::size(words)];
            src += ' ';
        }
        const auto r = assemble(src);
        // Success and messages must agree: a successful run may carry information but no error,
        // and a failed one must say something.
        if (r.ok) {
            for (const auto& m : r.messages) EXPECT_FALSE(m.isError);
        } else {
            EXPECT_FALSE(r.messages.isEmpty()) << src;
        }
    }
}

// The fuzz harness over random bytes and over mutated real statements.
TEST(EngineFuzz, HarnessOnRandomAndMalformedInput) {
    std::mt19937 rng(4242);
    const std::string seeds[] = {
        "macro m a\n db a\n m a+1\nmend\n m 1\n",
        "while 1\n@l: db @l\nwend\n",
        "repeat 99999\n repeat 99999\n nop\n rend\nrend\n",
        " if x\n else\n elseif\n endif endif\nifdef\n",
        " org &FFFF\n ds 65536,1\n align 60000\n limit 3\n db 1\n",
        " read \"/dev/zero\"\n incbin \"/dev/zero\"\n write direct sectors \"B:0-255:0-FF\"\n",
        " ld a,(ix+(((1))))\n jp (iy-0)\n ex af,af'\n print 'x=$x &y'\n save direct \"\",1,2,3\n"};
    for (const std::string& seed : seeds) {
        // The seed goes in unchanged first, then in mutated copies. No result is looked at here:
        // the test passes when the calls return.
        velmoraAsmFuzzOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
        for (int round = 0; round < 150; ++round) {
            // Every round starts from the seed again, so at most six edits separate an input from
            // it.
            std::string s = seed;
            const int edits = 1 + int(rng() % 6);
            // An erase can leave nothing, and rng() % s.size() would then divide by zero, so the
            // edits stop at an empty string.
            for (int e = 0; e < edits && !s.empty(); ++e) {
                const size_t at = rng() % s.size();
                switch (rng() % 3) {
                // Erases one to four characters; std::string cuts the count at the end of the
                // text.
                case 0: s.erase(at, 1 + rng() % 4); break;
                // The inserted character may be NUL. It still reaches the harness, which gets a
                // pointer and a size.
                case 1: s.insert(at, 1, char(rng() % 128)); break;
                // Copies up to 11 characters from elsewhere in the text, which can duplicate
                // keywords or unbalance blocks.
                default: s.insert(at, s.substr(rng() % s.size(), rng() % 12)); break;
                }
            }
            velmoraAsmFuzzOne(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        }
    }
    std::vector<uint8_t> bytes(3000);
    for (int round = 0; round < 50; ++round) {
        for (auto& b : bytes) b = uint8_t(rng());
        // The length varies from 0 to 2999, so empty input is possible.
        velmoraAsmFuzzOne(bytes.data(), size_t(rng() % bytes.size()));
    }
}

TEST(Tool, WritesFlatBinaryAndMessages) {
    TempDir dir;
    const auto src = dir.path() / "prog.asm";
    {
        // The stream lives in its own block so that the file is flushed and closed before the tool
        // reads it.
        std::ofstream out(src);
        out << " org &4002\n db 3\n org &4000\n db 1,2\n org &4005\n db 5";
    }
    const std::string tool = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-asm/velmora-asm";
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is not built (target velmora-asm)";
    const auto bin = dir.path() / "out.bin";
    const std::string q = "'";
    ASSERT_EQ(std::system((q + tool + q + " " + q + src.string() + q + " -o " + q + bin.string() + q).c_str()), 0);
    // The flat file runs from the lowest address to the highest, whatever the source order: 1, 2
    // at &4000, 3 at &4002, zeros for the gap at &4003 and &4004, then 5 at &4005.
    EXPECT_EQ(ReadFileBytes(bin), (std::vector<unsigned char>{1, 2, 3, 0, 0, 5}));

    // A main file in an 8-bit encoding with CR LF lines, as the workbench shows it.
    const auto latin1 = dir.path() / "latin1.asm";
    {
        std::ofstream out(latin1, std::ios::binary);
        out << "; caf\xe9\r\n org &4000\r\n db \"\xe9\xe8\"\r\n";
    }
    const auto bin8 = dir.path() / "latin1.bin";
    ASSERT_EQ(std::system((q + tool + q + " " + q + latin1.string() + q + " -o " + q + bin8.string() + q).c_str()), 0);
    // E9 and E8 are not valid UTF-8 here, yet the string must come out with the same two bytes.
    EXPECT_EQ(ReadFileBytes(bin8), (std::vector<unsigned char>{0xE9, 0xE8}));

    const auto bad = dir.path() / "bad.asm";
    {
        std::ofstream out(bad);
        out << " nop\n ld a,300\n";
    }
    const auto log = dir.path() / "log.txt";
    // The output path is that of the first run on purpose: if the failing run wrote anything, the
    // last check would see it.
    const int rc = std::system((q + tool + q + " " + q + bad.string() + q + " -o " + q + bin.string() + q + " 2>" +
                                q + log.string() + q)
                                   .c_str());
    EXPECT_NE(rc, 0);
    const auto text = ReadFileBytes(log);
    EXPECT_EQ(std::string(text.begin(), text.end()), bad.string() + ":2: error: 8-bit immediate out of range: 300\n");
    // The earlier output is left as it was.
    EXPECT_EQ(ReadFileBytes(bin), (std::vector<unsigned char>{1, 2, 3, 0, 0, 5}));
}

TEST(Tool, SaysWhyItCannotReadTheSourceAndHowToUseIt) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder.asm");
    // Opening a FIFO for reading blocks until a writer comes, and none does. The tool has to
    // recognise the file type first, or this test would hang.
    ASSERT_EQ(mkfifo((dir.path() / "fifo.asm").c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"folder.asm"}, 2, "folder.asm: cannot open: it is a folder\n"},
        {{"fifo.asm"}, 2, "fifo.asm: cannot open: it is a FIFO, not a regular file\n"},
        {{"/dev/null"}, 2, "/dev/null: cannot open: it is a device, not a regular file\n"},
        {{"none.asm"}, 2, "none.asm: cannot open: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        // runTool() changes into the folder first, so the relative names work and the messages can
        // be compared without the temporary path.
        const auto run = asmtest::runTool(dir.path(), c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_EQ(run.err, c.err);
    }
    for (const char* help : {"--help", "-h"}) {
        const auto run = asmtest::runTool(dir.path(), {help});
        EXPECT_EQ(run.status, 0);
        // rfind() with position 0 tests for a prefix: it gives 0 only if the text starts with the
        // usage line.
        EXPECT_EQ(run.out.rfind("usage: velmora-asm SOURCE [-o OUT.bin]\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("-h, --help"), std::string::npos);
        EXPECT_EQ(run.err, "");
    }
    // An option -q, an -o without its file, and no arguments at all. The message starts with the
    // tool's name and not with x.asm, so the arguments are refused before the missing source file
    // matters.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{{"-q", "x.asm"}, {"x.asm", "-o"}, {}}) {
        const auto run = asmtest::runTool(dir.path(), wrong);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("velmora-asm: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("\nusage: velmora-asm SOURCE"), std::string::npos) << run.err;
    }
}

TEST(Tool, ListsRequestsOnStdout) {
    TempDir dir;
    const auto src = dir.path() / "req.asm";
    {
        std::ofstream out(src);
        out << " org &4000\n write direct \"PROG\",&4010\n db 1\n close\n save \"x.bin\",&4000,&10\n run &4000\n";
    }
    const std::string tool = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-asm/velmora-asm";
    const auto log = dir.path() / "out.txt";
    const std::string q = "'";
    ASSERT_EQ(std::system((q + tool + q + " " + q + src.string() + q + " >" + q + log.string() + q).c_str()), 0);
    const auto text = ReadFileBytes(log);
    // SAVE was given no entry and RUN no break address; the listing shows this as "entry=load" and
    // "break none".
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "disc file \"PROG\" exec=4010 at &4000 output &4000 size 1\n"
              "save \"x.bin\" &4000+&10 entry=load\n"
              "run &4000 break none\n");
}

} // namespace
