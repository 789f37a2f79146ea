/*
 * Runs short sources through the assembler and checks how READ, INCBIN, WRITE and SAVE deal with
 * host files, output targets and bad arguments. Tests that need input files fill a TempDir first
 * and then assemble against that folder, so a file has to be on disk before the run that names it.
 * WRITE and SAVE are judged by the segments and requests in the result, not by files on disk.
 * Failures are compared as full message text, so rewording a message in the engine means changing
 * it here too.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "asm_helpers.h"
#include "temp_dir.h"

using asmtest::bytesOf;
using asmtest::hex;
using asmtest::messagesOf;

namespace {

// Parent folders are created first because an ofstream does not make them; without that,
// "sub/a.asm" would silently not be written.
void writeText(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // assembler sees the whole text.
    std::ofstream(p) << text;
}

// Each call builds a new Core, so symbols from one run cannot leak into the next one in the same
// test. The folder passed in stands for the edited file's folder, against which relative names are
// resolved.
vasm::AssemblerResult assembleIn(const TempDir& dir, const std::string& source) {
    vasm::Core core;
    return core.run(QString::fromStdString(source), QString::fromStdString(dir.str()), {}, {});
}

QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

TEST(Read, SplicesFileAndResolvesAgainstBothFolders) {
    TempDir dir;
    writeText(dir.path() / "sub" / "a.asm", " db 1\n read \"b.asm\"\n read \"c.asm\"\n");
    writeText(dir.path() / "sub" / "b.asm", " db 2\n");  // found beside a.asm first
    writeText(dir.path() / "b.asm", " db 99\n");
    // There is no final newline here, so the end of the file itself has to end the statement
    // before the text that follows the READ goes on.
    writeText(dir.path() / "c.asm", " db 3");            // only in the edited file's folder
    // The bytes follow the order of the splice: 1 from a.asm, 2 and 3 from the files it reads,
    // then 4 from the rest of the READ line and 5 from the next. A 99 in place of the 2 would mean
    // that the edited file's folder was searched first.
    const auto r = assembleIn(dir, " read \"sub/a.asm\" : db 4\n db 5\n");
    ASSERT_TRUE(r.ok) << messagesOf(r);
    EXPECT_EQ(hex(bytesOf(r)), "01 02 03 04 05");
}

// A READ file in an 8-bit encoding assembles as it shows: its characters are the
// file's bytes (Latin-1), not replacement marks; UTF-8 files read as UTF-8, as before.
TEST(Read, AFileThatIsNoUtf8IsReadAsLatin1) {
    TempDir dir;
    // Each row gives a file name, its raw content and the expected bytes. The UTF-8 pair C3 A9
    // must come out as the one byte E9, the same as the Latin-1 file gives, and a leading byte
    // order mark must add neither a byte nor an error.
    const struct {
        const char* name;
        const char* text;
        const char* bytes;
    } rows[] = {
        {"latin1.asm", "; caf\xe9\r\n db \"\xe9\xe8\"\r\n", "E9 E8"},
        {"utf8.asm", "; caf\xc3\xa9\n db \"\xc3\xa9\xc3\xa8\"\n", "E9 E8"},
        {"utf8-bom.asm", "\xef\xbb\xbf db \"\xc3\xa9\"\n", "E9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeText(dir.path() / row.name, row.text);
        const auto r = assembleIn(dir, std::string(" read \"") + row.name + "\"\n");
        ASSERT_TRUE(r.ok) << messagesOf(r);
        EXPECT_EQ(hex(bytesOf(r)), row.bytes);
    }
    EXPECT_EQ(vasm::decodeSource("caf\xe9"), QStringLiteral(u"café"));
    // Starts as true so that the check below proves decodeSource clears the flag for UTF-8 input,
    // not merely that it leaves it alone.
    bool latin1 = true;
    EXPECT_EQ(vasm::decodeSource("caf\xc3\xa9", &latin1), QStringLiteral(u"café"));
    EXPECT_FALSE(latin1);
}

TEST(Read, MessagesNameTheFileAndLineEvenWithoutFinalNewline) {
    TempDir dir;
    writeText(dir.path() / "inc.asm", " nop\n ld a,300");
    writeText(dir.path() / "inc2.asm", " nop\n db 1,");
    auto r = assembleIn(dir, " read \"inc.asm\"\n nop\n");
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.messages[0].line, 2);
    EXPECT_EQ(r.messages[0].file, q(dir.path() / "inc.asm"));
    r = assembleIn(dir, " read \"inc2.asm\"\n nop\n");
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.messages[0].text, QStringLiteral("Expected expression"));
    EXPECT_EQ(r.messages[0].line, 2);
    EXPECT_EQ(r.messages[0].file, q(dir.path() / "inc2.asm"));
}

TEST(Read, CircularChainStopsAtTheDepthLimit) {
    TempDir dir;
    writeText(dir.path() / "a.asm", " db 1\n read \"b.asm\"\n");
    writeText(dir.path() / "b.asm", " db 2\n read \"a.asm\"\n");
    const auto r = assembleIn(dir, " read \"a.asm\"\n");
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.messages[0].text, QStringLiteral("READ: include depth exceeds 32 (circular READ?)"));
    // The files alternate, a.asm on odd levels and b.asm on even ones. Level 32 is therefore
    // b.asm, and its READ of a.asm would be level 33, so b.asm is the file named.
    EXPECT_EQ(r.messages[0].file, q(dir.path() / "b.asm"));
    // The same file twice side by side is no cycle.
    writeText(dir.path() / "one.asm", " db 1\n");
    // The limit counts nesting, not how often a file is read: both READs here are at level 1.
    const auto twice = assembleIn(dir, " read \"one.asm\"\n read \"one.asm\"\n");
    EXPECT_TRUE(twice.ok) << messagesOf(twice);
    EXPECT_EQ(hex(bytesOf(twice)), "01 01");
}

// A file that READs itself under a condition runs until the condition fails, up to 32 levels.
TEST(Read, GuardedSelfReadRunsToItsCondition) {
    TempDir dir;
    // The READ has to be expanded only when its condition holds at that moment. With n = 3 the
    // levels emit 3, 2 and 1, and the last one lowers n to 0 and skips the READ.
    writeText(dir.path() / "rec.asm", " db n\n let n = n - 1\n if n > 0\n read \"rec.asm\"\n endif\n");
    auto r = assembleIn(dir, " let n = 3\n read \"rec.asm\"\n");
    ASSERT_TRUE(r.ok) << messagesOf(r);
    EXPECT_EQ(hex(bytesOf(r)), "03 02 01");
    r = assembleIn(dir, " let n = 32\n read \"rec.asm\"\n");
    ASSERT_TRUE(r.ok) << messagesOf(r);
    EXPECT_EQ(bytesOf(r).size(), 32u);
    r = assembleIn(dir, " let n = 33\n read \"rec.asm\"\n");
    EXPECT_EQ(messagesOf(r), "4:E:READ: include depth exceeds 32 (circular READ?)");
    EXPECT_EQ(r.messages[0].file, q(dir.path() / "rec.asm"));
}

TEST(Read, DepthLimitOnADeepChain) {
    TempDir dir;
    auto name = [](int i) { return QStringLiteral("f%1.asm").arg(i).toStdString(); };
    // No file repeats in this chain, so it is depth alone that stops it. f0 is level 1 and f31 is
    // level 32, which makes the READ of f32 the refused one.
    for (int i = 0; i < 40; ++i) writeText(dir.path() / name(i), " read \"" + name(i + 1) + "\"\n");
    writeText(dir.path() / "f40.asm", " nop\n");
    const auto r = assembleIn(dir, " read \"f0.asm\"\n");
    EXPECT_EQ(messagesOf(r), "1:E:READ: include depth exceeds 32 (circular READ?)");
    EXPECT_EQ(r.messages[0].file, q(dir.path() / "f31.asm"));
}

TEST(Read, Errors) {
    TempDir dir;
    writeText(dir.path() / "bad.asm", " nop\n\n db \"open\n");
    // Opening a FIFO for reading normally blocks until a writer appears, so an assembler that
    // simply opened it would hang this test instead of failing it.
    ASSERT_EQ(mkfifo((dir.path() / "fifo.asm").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.path() / "folder.asm");
    EXPECT_EQ(messagesOf(assembleIn(dir, " read \"none.asm\"\n")), "1:E:READ: cannot open \"none.asm\"");
    EXPECT_EQ(messagesOf(assembleIn(dir, " read \"fifo.asm\"\n")), "1:E:READ: cannot open \"fifo.asm\"");
    EXPECT_EQ(messagesOf(assembleIn(dir, " read \"folder.asm\"\n")), "1:E:READ: cannot open \"folder.asm\"");
    EXPECT_EQ(messagesOf(assembleIn(dir, "\n read \"bad.asm\"\n")), "2:E:READ \"bad.asm\": Unterminated string (line 3)");
    EXPECT_EQ(messagesOf(assembleIn(dir, " read 5\n")), "1:E:READ: expected \"filename\"");
}

TEST(Incbin, OffsetLengthAndHighOffset) {
    TempDir dir;
    std::vector<unsigned char> data(65536 + 32);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    dir.write("f.bin", data);
    dir.write("small.bin", {1, 2, 3, 4, 5});
    // A length of 0 inserts nothing, whereas a missing length means the rest of the file. The
    // first line gives 03 04 05, the second no bytes and the third 04 05.
    auto r = assembleIn(dir, " incbin \"small.bin\",2,3\n incbin \"small.bin\",0,0\n incbin \"small.bin\",3\n");
    ASSERT_TRUE(r.ok) << messagesOf(r);
    EXPECT_EQ(hex(bytesOf(r)), "03 04 05 04 05");
    r = assembleIn(dir, " incbin \"f.bin\",1,4,1\n");
    ASSERT_TRUE(r.ok) << messagesOf(r);
    EXPECT_EQ(hex(bytesOf(r)), hex({data[65537], data[65538], data[65539], data[65540]}));
    // The size sets the addresses of pass 1 too.
    r = assembleIn(dir, " incbin \"small.bin\"\nafter: dw after\n");
    // Five bytes from address 0 put the label at 5, which dw stores low byte first as 05 00.
    EXPECT_EQ(hex(bytesOf(r)), "01 02 03 04 05 05 00");
}

TEST(Incbin, Errors) {
    TempDir dir;
    dir.write("small.bin", {1, 2, 3});
    ASSERT_EQ(mkfifo((dir.path() / "fifo.bin").c_str(), 0600), 0);
    EXPECT_EQ(messagesOf(assembleIn(dir, " incbin \"none.bin\"\n")), "1:E:INCBIN: cannot open \"none.bin\"");
    EXPECT_EQ(messagesOf(assembleIn(dir, " incbin \"fifo.bin\"\n")), "1:E:INCBIN: cannot open \"fifo.bin\"");
    // An offset beyond the end of the three-byte file is an error, not an empty insert.
    EXPECT_EQ(messagesOf(assembleIn(dir, " incbin \"small.bin\",10\n")),
              "1:E:INCBIN: cannot seek to offset 10 in \"small.bin\"");
    EXPECT_EQ(messagesOf(assembleIn(dir, " incbin 1\n")), "1:E:INCBIN: expected \"filename\"");
}

TEST(Write, TargetsOfTheFollowingBytes) {
    const auto r = asmtest::assemble(
        " org &4000\n write direct -1,3\n db 1\n write \"out.bin\"\n db 2\n write direct \"PROG\",&4010\n db 3\n"
        " write direct sectors \"B: 0:C1-C3 2:C1\"\n db 4\n write direct 0,&85,&C4\n db 5\n close\n db 6\n");
    ASSERT_TRUE(r.ok) << messagesOf(r);
    // Every target receives exactly one byte, so each has its own segment, and the byte after
    // CLOSE makes the sixth.
    ASSERT_EQ(r.segments.size(), 6);
    const auto& s = r.segments;
    EXPECT_EQ(s[0].upperROM, 3);
    // The statement gave no RAM bank, so this is the default.
    EXPECT_EQ(s[0].ramBank, 0xC0);
    EXPECT_EQ(s[1].writeFile, QStringLiteral("out.bin"));
    EXPECT_EQ(vasm::segmentTarget(s[1]), vasm::SegmentTarget::HostFile);
    EXPECT_EQ(vasm::segmentTarget(s[2]), vasm::SegmentTarget::DiscFile);
    EXPECT_EQ(s[2].writeExec, 0x4010);
    EXPECT_EQ(vasm::segmentTarget(s[3]), vasm::SegmentTarget::DiscSectors);
    // C1-C3 on track 0 expands to three entries and 2:C1 adds the fourth. The B: prefix holds for
    // both ranges, hence drive 1 in the last entry.
    ASSERT_EQ(s[3].sectors.size(), 4);
    EXPECT_EQ(s[3].sectors[3].drive, 1);
    EXPECT_EQ(s[3].sectors[3].track, 2);
    EXPECT_EQ(s[3].sectors[3].sector, 0xC1);
    EXPECT_EQ(s[4].lowerROM, 0);
    EXPECT_EQ(s[4].upperROM, 0x85);
    EXPECT_EQ(s[4].ramBank, 0xC4);
    EXPECT_EQ(vasm::segmentTarget(s[5]), vasm::SegmentTarget::Memory);
    // CLOSE drops the ROM selection of the previous target, which was &85.
    EXPECT_EQ(s[5].upperROM, -1);
    // The address runs on through all targets: five bytes after &4000 gives &4005.
    EXPECT_EQ(s[5].address, 0x4005);
}

TEST(Write, EmptyTargetsDoNotPileUp) {
    const auto r = asmtest::assemble(" write \"a.bin\"\n write \"b.bin\"\n db 1\n write \"c.bin\"\n close\n");
    ASSERT_TRUE(r.ok) << messagesOf(r);
    // A target that got no bytes gives way to the next one, so a.bin leaves no segment. The
    // segment opened by CLOSE stays although it is empty.
    ASSERT_EQ(r.segments.size(), 2);
    EXPECT_EQ(r.segments[0].writeFile, QStringLiteral("b.bin"));
    EXPECT_EQ(r.segments[0].bytes.size(), 1);
    EXPECT_EQ(vasm::segmentTarget(r.segments[1]), vasm::SegmentTarget::Memory); // c.bin got nothing
}

TEST(Read, ProgressCountsReadFilesAndNamesThem) {
    TempDir dir;
    std::string inc;
    for (int i = 0; i < 100; ++i) inc += " nop\n";
    writeText(dir.path() / "sub" / "inc.asm", inc);
    std::vector<std::string> labels;
    int lastPass1 = -1;
    // The Core is kept here, instead of going through assembleIn, because its token total is read
    // after the run.
    vasm::Core core;
    const auto r = core.run(QStringLiteral(" read \"sub/inc.asm\"\n nop\n"), q(dir.path()),
                            [&](vasm::AssemblyStage s, int p, const QString& l) {
                                labels.push_back(l.toStdString());
                                // Only labels starting with "Pass" count, so a progress call that
                                // names a file cannot change the recorded value.
                                if (s == vasm::AssemblyStage::Pass1 && l.startsWith("Pass")) lastPass1 = p;
                            }, {});
    ASSERT_TRUE(r.ok) << messagesOf(r);
    // The file's 201 fits two tokens for each of its 100 lines, the nop and the line end, plus one
    // for the end of the text.
    EXPECT_EQ(core.totalTokens, 6 + 201); // main text plus the file it reads
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels[0], "Lexing...");
    EXPECT_EQ(labels[1], "READ inc.asm");
    EXPECT_EQ(lastPass1, 100);
}

struct MsgCase {
    const char* source;
    const char* messages;
};
// GoogleTest finds this through the argument's type, so it must stay in the namespace of MsgCase.
// It shows a failing case by its source.
inline void PrintTo(const MsgCase& c, std::ostream* os) { *os << asmtest::printable(c.source); }

class WriteSaveErrors : public ::testing::TestWithParam<MsgCase> {};

// The whole message list is compared, so an additional message fails a case just as a missing one
// does.
TEST_P(WriteSaveErrors, Pass2Messages) {
    const auto r = asmtest::assemble(GetParam().source);
    EXPECT_EQ(messagesOf(r), GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteSaveErrors,
    ::testing::Values(
        MsgCase{" write \"\"\n", "1:E:WRITE: filename must not be empty"},
        MsgCase{" write \"f\",1,2\n", "1:E:WRITE \"file\" with start/length args not supported (use WRITE \"file\" only)"},
        MsgCase{" write 5\n", "1:E:WRITE: expected \"filename\" or DIRECT"},
        MsgCase{" write direct \"\"\n", "1:E:WRITE DIRECT: filename must not be empty"},
        MsgCase{" write direct sectors \"C:0:C1\"\n", "1:E:WRITE DIRECT SECTORS: drive must be A: or B: (in \"C:0:C1\")"},
        MsgCase{" write direct sectors \"5\"\n", "1:E:WRITE DIRECT SECTORS: expected ':' in range \"5\" (in \"5\")"},
        MsgCase{" write direct sectors \"1x:C1\"\n", "1:E:WRITE DIRECT SECTORS: bad track in \"1x:C1\" (in \"1x:C1\")"},
        MsgCase{" write direct sectors \"256:C1\"\n", "1:E:WRITE DIRECT SECTORS: bad track in \"256:C1\" (in \"256:C1\")"},
        MsgCase{" write direct sectors \"0:C1-100\"\n", "1:E:WRITE DIRECT SECTORS: bad sector in \"0:C1-100\" (in \"0:C1-100\")"},
        MsgCase{" write direct sectors \"  \"\n", "1:E:WRITE DIRECT SECTORS: empty sector range"},
        MsgCase{" write direct sectors 5\n", "1:E:WRITE DIRECT SECTORS: expected sector-range string"},
        MsgCase{" write direct 1\n", "1:E:WRITE: lower_rom must be -1 (disable) or 0 (enable), got 1"},
        MsgCase{" write direct -1,16\n", "1:E:WRITE: upper_rom must be -1, 0..15, or &80..&9F (cartridge block), got 16"},
        MsgCase{" write direct -1,-1,&C8\n",
                "1:E:WRITE: ram_bank must be #C0..#C7 (Quorin 4MB banks not supported), got &C8"},
        MsgCase{" save 5\n", "1:E:SAVE: expected \"filename\""},
        MsgCase{" save \"\",1,2\n", "1:E:SAVE: filename must not be empty"},
        MsgCase{" save \"x.bin\",&4000\n", "1:E:SAVE: need at least one address,size pair"}));

TEST(Save, RecordsRequests) {
    const auto r = asmtest::assemble(" save \"x.bin\",&4000,&100\n save direct \"x\",&4000,&100,&4010\n"
                                     " save \"y\",1,2,&13,4\n");
    ASSERT_TRUE(r.ok) << messagesOf(r);
    ASSERT_EQ(r.saves.size(), 3);
    EXPECT_FALSE(r.saves[0].direct);
    // -1 marks a request without an entry address.
    EXPECT_EQ(r.saves[0].entry, -1);
    ASSERT_EQ(r.saves[0].regions.size(), 1);
    EXPECT_EQ(r.saves[0].regions[0].start, 0x4000);
    EXPECT_EQ(r.saves[0].regions[0].length, 0x100);
    EXPECT_TRUE(r.saves[1].direct);
    // With DIRECT the third number is the entry address. Without it, further numbers are more
    // address,size pairs, as in the last request.
    EXPECT_EQ(r.saves[1].entry, 0x4010);
    ASSERT_EQ(r.saves[2].regions.size(), 2);
    EXPECT_EQ(r.saves[2].regions[1].start, 0x13);
}

TEST(SectorSpec, ParsesDrivesTracksAndSectors) {
    vasm::Core core;
    QString err;
    // Writes each parsed sector as drive/track/sector, the sector in hex. All calls share err, so
    // the check that it is empty must come before the first bad spec.
    auto describe = [&](const char* spec) {
        std::string s;
        for (const auto& r : core.parseSectorRangeSpec(QString::fromLatin1(spec), err))
            s += std::to_string(r.drive) + "/" + std::to_string(r.track) + "/" + QString::number(r.sector, 16).toStdString() + " ";
        return s;
    };
    EXPECT_EQ(describe("B: 0:C1-C3 2:C1"), "1/0/c1 1/0/c2 1/0/c3 1/2/c1 ");
    EXPECT_EQ(describe(" 0:C1 "), "0/0/c1 ");
    EXPECT_EQ(describe("a:0:C1"), "0/0/c1 ");
    // Tracks form the outer loop and sectors the inner one.
    EXPECT_EQ(describe("0-1:C1-C2"), "0/0/c1 0/0/c2 0/1/c1 0/1/c2 ");
    // A range written backwards is accepted and runs upwards, from 3 to 5.
    EXPECT_EQ(describe("5-3:1"), "0/3/1 0/4/1 0/5/1 ");
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(describe("0:-5"), "");
    EXPECT_EQ(err, QStringLiteral("bad sector in \"0:-5\""));
    // The number is too large for 32 bits; it must be refused, not wrapped into some valid track.
    EXPECT_EQ(describe("99999999999:1"), "");
    EXPECT_EQ(err, QStringLiteral("bad track in \"99999999999:1\""));
}

} // namespace
