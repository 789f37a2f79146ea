/*
 * Checks how assembled bytes are split into output segments, first through source text and then on
 * a Core driven by hand. The table cases assemble a snippet and compare a one-line rendering of
 * the result's segments. The later tests cover the LIMIT check and the way a changed output target
 * either rewrites an empty last segment or opens a new one.
 */
#include <gtest/gtest.h>

#include "asm_helpers.h"

using asmtest::assemble;
using asmtest::hex;
using asmtest::messagesOf;

namespace {

// Joins the segments with " ; " as address/outputAddress[bytes], both addresses in lower-case hex
// without a prefix, so 0xFFFE appears as fffe.
std::string segs(const vasm::AssemblerResult& r) {
    std::string s;
    for (const auto& seg : r.segments) {
        if (!s.empty()) s += " ; ";
        std::vector<int> b;
        // char may be signed: without the cast a byte FF would reach hex() as -1.
        for (char c : seg.bytes) b.push_back(static_cast<unsigned char>(c));
        s += QString::number(seg.address, 16).toStdString() + "/" + QString::number(seg.outputAddress, 16).toStdString() +
             "[" + hex(b) + "]";
    }
    return s;
}

struct SegCase {
    const char* name;
    const char* source;
    const char* segments;
};

// GoogleTest finds this overload by argument lookup and shows the source text instead of a raw
// dump of the struct.
inline void PrintTo(const SegCase& c, std::ostream* os) { *os << asmtest::printable(c.source); }

class Segments : public ::testing::TestWithParam<SegCase> {};

TEST_P(Segments, Layout) {
    const auto r = assemble(GetParam().source);
    ASSERT_TRUE(r.ok) << messagesOf(r);
    EXPECT_EQ(segs(r), GetParam().segments);
}

// In NocodeGap the 16 reserved bytes cover 4001 to 4010, so code resumes at 4011. In
// WrapStaysOneSegment four bytes from FFFE leave $ at 0002, hence the final 02.
INSTANTIATE_TEST_SUITE_P(
    Cases, Segments,
    ::testing::Values(SegCase{"TwoOrgs", "org &4000\nnop\norg &5000\nnop\n", "4000/4000[00] ; 5000/5000[00]"},
                      SegCase{"EmptyOrgReanchored", "org &4000\norg &5000\nnop\n", "5000/5000[00]"},
                      SegCase{"OutputAddress", "org &4000,&8000\ndb 1\n", "4000/8000[01]"},
                      SegCase{"NocodeGap", "org &4000\ndb 0\nnocode\nds 16\ncode\ndb 1\n",
                              "4000/4000[00] ; 4011/4011[01]"},
                      SegCase{"CodeWithoutNocode", "org &4000\ndb 0\ncode\ndb 1\n", "4000/4000[00 01]"},
                      SegCase{"WrapStaysOneSegment", "org &FFFE\ndb 1,2,3,4\ndb $\n", "fffe/fffe[01 02 03 04 02]"},
                      SegCase{"NoOutputNoSegment", "x equ 5\n", ""},
                      SegCase{"OrgAlone", "org &4000\n", "4000/4000[]"},
                      SegCase{"BytesWithoutOrg", "db 7\n", "0/0[07]"},
                      SegCase{"CloseLeavesEmptySegment", "org &4000\ndb 1\nclose\n", "4000/4000[01] ; 4001/4001[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit itself may still be written: 4000 and 4001 pass and the third byte, at 4002, is
// reported. The following db 4 adds no second message.
TEST(SegmentLimit, RefusesBytesBeyondLimitOncePerOverrun) {
    auto r = assemble("org &4000\nlimit &4001\ndb 1,2,3\ndb 4\nx equ $\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(messagesOf(r), "3:E:code exceeds LIMIT &4001 (pc=&4002)");
    EXPECT_TRUE(r.segments.isEmpty()); // the error is a pass-1 one
    // The addresses still advance; after a new ORG within the limit the report is re-armed.
    r = assemble("org &4000\nlimit &4001\ndb 1,2,3\nassert $ = &4003\norg &4000\ndb 9\norg &5000\ndb 5\n");
    EXPECT_EQ(messagesOf(r), "3:E:code exceeds LIMIT &4001 (pc=&4002) | 8:E:code exceeds LIMIT &4001 (pc=&5000)");
    r = assemble("org &4000\nlimit &4001\ndb 1,2\n");
    EXPECT_TRUE(r.ok) << messagesOf(r);
}

TEST(SegmentRetarget, EmptySegmentIsRewrittenNotStacked) {
    vasm::Core core;
    core.pass = 2;
    core.pc = core.outputPc = 0x4000;
    core.writeFile = "a.bin";
    core.retargetSegment();
    core.writeFile = "b.bin";
    core.retargetSegment();
    ASSERT_EQ(core.segments.size(), 1);
    EXPECT_EQ(core.segments[0].writeFile, QStringLiteral("b.bin"));
    EXPECT_EQ(vasm::segmentTarget(core.segments[0]), vasm::SegmentTarget::HostFile);
    // Just the low byte FF is stored. The segment is no longer empty, so the next retarget has to
    // append one, at 4001.
    core.emitByte(0x1FF);
    core.writeFile.clear();
    core.upperROM = 3;
    core.retargetSegment();
    ASSERT_EQ(core.segments.size(), 2);
    EXPECT_EQ(core.segments[0].bytes, QByteArray("\xFF", 1));
    EXPECT_EQ(core.segments[1].address, 0x4001);
    EXPECT_EQ(core.segments[1].upperROM, 3);
    EXPECT_EQ(vasm::segmentTarget(core.segments[1]), vasm::SegmentTarget::Memory);
    // Sectors take precedence over the file name and writeDirect; once they are cleared, the same
    // settings give DiscFile.
    core.sectors.append({1, 2, 0xC1});
    core.writeFile = "c";
    core.writeDirect = true;
    core.retargetSegment();
    EXPECT_EQ(core.segments.size(), 2);
    EXPECT_EQ(vasm::segmentTarget(core.segments[1]), vasm::SegmentTarget::DiscSectors);
    core.sectors.clear();
    core.retargetSegment();
    EXPECT_EQ(vasm::segmentTarget(core.segments[1]), vasm::SegmentTarget::DiscFile);
}

// Pass 1 still advances both counters by the two bytes of the word.
TEST(SegmentRetarget, NothingHappensInPassOne) {
    vasm::Core core;
    core.pass = 1;
    core.retargetSegment();
    core.startSegment();
    core.emitWord(0x1234);
    EXPECT_TRUE(core.segments.isEmpty());
    EXPECT_EQ(core.pc, 2);
    EXPECT_EQ(core.outputPc, 2);
}

} // namespace
