// Common mistakes must fail the assembly with a message at the right line, never end in
// a "success" with part of the program gone, and runaway sources must stop in bounded memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QDir>
#include <QString>

#include "asm_helpers.h"
#include "temp_dir.h"

using asmtest::assemble;
using asmtest::bytesOf;
using asmtest::hex;
using asmtest::messagesOf;

namespace {

class Mistakes : public ::testing::TestWithParam<asmtest::SourceCase> {};

TEST_P(Mistakes, FailWithTheirMessage) {
    const auto r = assemble(GetParam().source);
    EXPECT_EQ(messagesOf(r), GetParam().messages);
    EXPECT_EQ(hex(bytesOf(r)), GetParam().bytes);
    EXPECT_EQ(r.ok, std::string(GetParam().messages).find(":E:") == std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Mistakes,
    ::testing::Values(
        // Conditionals left open: each opener is named, once.
        asmtest::SourceCase{" nop\n if 0\n db 1\n", "", "2:E:IF without ENDIF"},
        asmtest::SourceCase{" ifdef x\n db 1\n ifndef y\n db 2\n if 1\n db 3\n endif\n", "",
                            "1:E:IF without ENDIF | 3:E:IF without ENDIF"},
        asmtest::SourceCase{" ifnot 1\n db 1\n else\n db 2\n", "", "1:E:IF without ENDIF"},
        // END inside a conditional is meant to ignore the rest, the ENDIF included.
        asmtest::SourceCase{" if 1\n db 1\n end\n endif\n", "01", ""},
        // Directive names written as labels.
        asmtest::SourceCase{" nop\nend:\n db 1\n", "", "2:E:'end' is a directive and cannot be a label"},
        asmtest::SourceCase{"org: nop\n", "", "1:E:'org' is a directive and cannot be a label"},
        asmtest::SourceCase{"list:\n db 1\n", "", "1:E:'list' is a directive and cannot be a label"},
        asmtest::SourceCase{"endif: nop\n", "", "1:E:'endif' is a directive and cannot be a label"},
        // Without the colon, or with a separating one, the directive keeps its meaning.
        asmtest::SourceCase{" db 1\n end\n db 2\n", "01", ""},
        asmtest::SourceCase{" db 1 : nolist : db 2\n", "01 02", ""},
        asmtest::SourceCase{" if 0\nend:\n endif\n db 3\n", "03", ""},
        // Runaway loops stop at their limit, at the loop's line.
        asmtest::SourceCase{" let n = 0\nwhile 1\n let n = n + 1\nwend\n", "",
                            "2:E:WHILE: more than 1000000 iterations (endless loop?)"},
        asmtest::SourceCase{" nop\nwhile 1\nwend\n", "", "2:E:WHILE: more than 1000000 iterations (endless loop?)"}));

// The duplicate-symbol errors of an endless loop would be many; the error cap ends them.
TEST(Mistakes, EndlessLoopWithErrorsInItsBodyEndsAtTheErrorCap) {
    const auto r = assemble("x=0\nwhile 1\n x = x + 1\nwend\n");
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.messages.size(), vasm::kMaxErrors + 1);
    EXPECT_EQ(r.messages.first().text.toStdString(), "Duplicate symbol 'x'");
    EXPECT_EQ(r.messages.last().text.toStdString(), "too many errors (more than 100); assembly stopped");
    EXPECT_EQ(r.messages.last().line, 3);
}

void writeText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

vasm::AssemblerResult assembleIn(const TempDir& dir, const std::string& source, bool withProgress = false,
                                 qsizetype tokenLimit = vasm::Core().tokenLimit) {
    vasm::Core core;
    core.tokenLimit = tokenLimit;
    vasm::ProgressCallback progress;
    if (withProgress) progress = [](vasm::AssemblyStage, int, const QString&) {};
    return core.run(QString::fromStdString(source), QString::fromStdString(dir.str()), progress, {});
}

// 31 files that each READ the next one twice would splice in 2^31 copies.
TEST(Mistakes, ReadFanOutEndsWithItsMessage) {
    TempDir dir;
    for (int i = 0; i < 31; ++i) {
        const QString next = QStringLiteral(" read \"f%1.asm\"\n").arg(i + 1);
        writeText(dir.path() / QStringLiteral("f%1.asm").arg(i).toStdString(),
                  i == 30 ? std::string(" nop\n") : (next + next).toStdString());
    }
    // A lower bound than the engine's own keeps the test quick; the mechanism is the same.
    for (bool withProgress : {false, true}) {
        const auto r = assembleIn(dir, " read \"f0.asm\"\n", withProgress, 1000000);
        EXPECT_FALSE(r.ok);
        ASSERT_FALSE(r.messages.isEmpty());
        EXPECT_EQ(r.messages.last().text.toStdString(), "READ: expansion too large (more than 1000000 tokens)");
    }
}

TEST(Mistakes, OversizedReadFileIsRefusedUnread) {
    TempDir dir;
    const auto big = dir.path() / "big.asm";
    writeText(big, " nop\n");
    std::filesystem::resize_file(big, vasm::kMaxSourceBytes + 1); // sparse: nothing is written
    const auto r = assembleIn(dir, " nop\n read \"big.asm\"\n", true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(messagesOf(r), "2:E:big.asm: file too large");
}

// The command-line tool never overwrites what it assembles from.
TEST(Mistakes, ToolRefusesToOverwriteItsInputs) {
    TempDir dir;
    const std::string tool = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-asm/velmora-asm";
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is not built (target velmora-asm)";
    writeText(dir.path() / "part.asm", " db 2\n");
    writeText(dir.path() / "data.bin", "\x07");
    const std::string source = " org &4000\n db 1\n read \"part.asm\"\n incbin \"data.bin\"\n";
    writeText(dir.path() / "prog.asm", source);
    const std::string q = "'";
    const auto run = [&](const std::string& out) {
        const std::string cmd = q + tool + q + " " + q + (dir.path() / "prog.asm").string() + q + " -o " + q + out + q +
                                " 2>" + q + (dir.path() / "log.txt").string() + q;
        return std::system(cmd.c_str());
    };
    for (const char* input : {"prog.asm", "part.asm", "data.bin"}) {
        const auto path = dir.path() / input;
        const auto before = ReadFileBytes(path);
        EXPECT_NE(run(path.string()), 0) << input;
        EXPECT_EQ(ReadFileBytes(path), before) << input;
        const auto log = ReadFileBytes(dir.path() / "log.txt");
        EXPECT_NE(std::string(log.begin(), log.end()).find("is an input of the assembly"), std::string::npos);
    }
    // The same file reached by another spelling of its path is still refused.
    EXPECT_NE(run((dir.path() / "." / "part.asm").string()), 0);
    EXPECT_EQ(run((dir.path() / "out.bin").string()), 0);
    EXPECT_EQ(ReadFileBytes(dir.path() / "out.bin"), (std::vector<unsigned char>{1, 2, 7}));
    EXPECT_EQ(ReadFileBytes(dir.path() / "prog.asm").size(), source.size());

    const auto big = dir.path() / "big.asm";
    writeText(big, " nop\n");
    std::filesystem::resize_file(big, vasm::kMaxSourceBytes + 1);
    const std::string cmd = q + tool + q + " " + q + big.string() + q + " 2>" + q + (dir.path() / "log.txt").string() + q;
    EXPECT_NE(std::system(cmd.c_str()), 0);
    const auto log = ReadFileBytes(dir.path() / "log.txt");
    EXPECT_EQ(std::string(log.begin(), log.end()), big.string() + ": file too large\n");
}

} // namespace
