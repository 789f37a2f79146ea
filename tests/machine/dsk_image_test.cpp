/*
 * Checks how a disc image becomes a searchable index, and what the look-ups answer when the image
 * is odd, cut short or not an image. Each test builds its bytes with the fixtures, inserts them
 * into a drive and compares the sectors found with file positions worked out by hand. Two ways of
 * finding a sector are set against each other: the slot index, which ignores the top two bits of
 * an ID, and the physical order on the track. They fail differently, so many tests ask both.
 */
#include <gtest/gtest.h>

#include "dsk.h"
#include "dsk_fixtures.h"
#include "floppy.h"

using fixture::Bytes;

namespace {

// Inserts the image while being constructed and keeps the outcome, so a test can check ok and
// print error before looking anything up.
struct Loaded {
    FloppyDrive drive;
    std::string error;
    bool ok = false;
    explicit Loaded(const Bytes& image) { ok = drive.InsertImage(image.data(), image.size(), "", &error); }
    // Turns a pointer into the drive's buffer into a file position. Valid only for pointers into
    // that buffer, so check that a sector was found first.
    u64 Offset(const u8* p) const { return u64(p - drive.fileData); }
};

TEST(DskSlot, SectorIdsMapToSlots) {
    // The slot is the low six bits less one, held in a byte: 0xC9 gives 9 - 1 = 8, while 0xC0
    // gives 0 - 1, which wraps to 255.
    struct Case { u8 R; int slot; } cases[] = {
        {0xC1, 0}, {0x41, 0}, {0x01, 0}, {0x81, 0}, {0xC9, 8}, {0x49, 8}, {0x09, 8},
        {0x00, 255}, {0x40, 255}, {0xC0, 255}, {0x3F, 62}, {0xFF, 62}, {0x02, 1},
    };
    for (auto c : cases) EXPECT_EQ(DSK::SlotOf(c.R), c.slot) << "R=" << int(c.R);
}

TEST(DskIndex, DataSystemAndVendorFormatsAreFoundByTheirIdsAndBySlotAliases) {
    for (u8 first : {u8(0xC1), u8(0x41), u8(0x01)}) {
        Loaded l(fixture::Standard(2, 1, 0x1300, {fixture::NumberedTrack(0, 0, first), fixture::NumberedTrack(1, 0, first)}));
        ASSERT_TRUE(l.ok) << l.error;
        for (int i = 0; i < 9; ++i) {
            SectorInfo s = l.drive.GetSectorInfo(1, 0, u8(first + i));
            ASSERT_EQ(s.R, first + i);
            EXPECT_EQ(s.C, 1);
            EXPECT_EQ(s.copies, 1);
            EXPECT_EQ(s.data[0][0], u8(first + i));
            // Image header, the whole of track 0, the header of track 1, then i sectors: for i = 2
            // that is 256 + 4864 + 256 + 1024 = 6400.
            EXPECT_EQ(l.Offset(s.data[0]), 256 + 0x1300 + 256 + u64(i) * 512);
            EXPECT_EQ(l.Offset(s.entry), 256 + 0x1300 + 0x18 + u64(i) * 8);
            // An ID differing only in bits 6 and 7 shares the slot and gets the stored ID.
            SectorInfo alias = l.drive.GetSectorInfo(1, 0, u8((first + i) ^ 0x80));
            EXPECT_EQ(alias.R, first + i);
        }
        // The tenth ID falls into a slot nothing has filled, and R = 255 reports that.
        EXPECT_EQ(l.drive.GetSectorInfo(1, 0, u8(first + 9)).R, 255);
    }
}

TEST(DskIndex, SharedSlotsKeepUpToThreeCopiesWithTheFirstSectorsId) {
    fixture::Track t;
    // These four IDs differ only in bits 6 and 7, so they compete for slot 0 in the order given
    // here.
    for (u8 r : {u8(0x41), u8(0xC1), u8(0x01), u8(0x81)}) {
        fixture::Sector s;
        s.R = r;
        s.ST2 = r == 0x41 ? 0x40 : 0;
        s.fill = r;
        t.sectors.push_back(s);
    }
    Loaded l(fixture::Extended(1, 1, {t}));
    ASSERT_TRUE(l.ok);
    SectorInfo s = l.drive.GetSectorInfo(0, 0, 0xC1);
    // The request was for 0xC1, but the slot answers with the ID of the sector that came first.
    EXPECT_EQ(s.R, 0x41);
    EXPECT_EQ(s.ST2, 0x40) << "status of the first sector";
    ASSERT_EQ(s.copies, 3) << "a fourth sector in the slot is not indexed";
    EXPECT_EQ(s.data[0][0], 0x41);
    EXPECT_EQ(s.data[1][0], 0xC1);
    EXPECT_EQ(s.data[2][0], 0x01);
}

TEST(DskIndex, IdsWithoutLowBitsLandInSlot255) {
    fixture::Track t;
    fixture::Sector s;
    s.R = 0xC0;
    s.fill = 7;
    t.sectors.push_back(s);
    Loaded l(fixture::Extended(1, 1, {t}));
    // The slot list reaches as far as the highest slot in use, so one sector in slot 255 makes it
    // 256 long.
    ASSERT_EQ(l.drive.dsk.sectors[0][0].size(), 256u);
    EXPECT_TRUE(l.drive.dsk.sectors[0][0][255].has_value());
    EXPECT_EQ(l.drive.GetSectorInfo(0, 0, 0x40).R, 0xC0);
}

TEST(DskHeader, ZeroSidesReadsAsOneSide) {
    Loaded l(fixture::Standard(1, 0, 0x1300, {fixture::NumberedTrack(0, 0)}));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.drive.dsk.sides, 1);
    EXPECT_EQ(l.drive.GetSectorInfo(0, 0, 0xC5).R, 0xC5);
}

TEST(DskIndex, DoubleSidedBlocksAlternateSides) {
    // A different first ID on each block shows which block an answer came from, so swapped sides
    // or tracks cannot pass unnoticed.
    Loaded l(fixture::Extended(2, 2, {fixture::NumberedTrack(0, 0, 0xC1), fixture::NumberedTrack(0, 1, 0x41),
                                      fixture::NumberedTrack(1, 0, 0x01), fixture::NumberedTrack(1, 1, 0x11)}));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.drive.GetSectorInfo(0, 1, 0x41).data[0][0], 0x41);
    EXPECT_EQ(l.drive.GetSectorInfo(1, 0, 0x01).data[0][0], 0x01);
    EXPECT_EQ(l.drive.GetSectorInfo(1, 1, 0x11).data[0][0], 0x11);
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(1, 1, 8).R, 0x19);
}

TEST(DskExtended, UnstoredTracksAreAbsentAndTheNextOneFollowsDirectly) {
    fixture::Track missing;
    missing.stored = false;
    Bytes image = fixture::Extended(3, 1, {fixture::NumberedTrack(0, 0), missing, fixture::NumberedTrack(2, 0)});
    Loaded l(image);
    ASSERT_TRUE(l.ok);
    // An index miss gives 255, while the physical look-up gives 254 for a track within the disc's
    // range that has no such sector.
    EXPECT_EQ(l.drive.GetSectorInfo(1, 0, 0xC1).R, 255);
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(1, 0, 0).R, 254);
    SectorInfo s = l.drive.GetSectorInfo(2, 0, 0xC3);
    ASSERT_EQ(s.R, 0xC3);
    EXPECT_EQ(l.Offset(s.entry), 256 + 0x1300 + 0x18 + 16u) << "track 2 starts right after track 0";
    EXPECT_EQ(l.Offset(s.data[0]), 256 + 0x1300 + 256 + 2 * 512u);
}

TEST(DskExtended, SectorDataFollowStoredLengths) {
    fixture::Track t;
    // The zero length makes sector 3 start where sector 2 does, at base + 512, and the 6144 bytes
    // differ from the 8192 that N = 6 claims. Offsets summed from N would miss both.
    int lengths[] = {512, 0, 6144, 128};
    for (int i = 0; i < 4; ++i) {
        fixture::Sector s;
        s.R = u8(1 + i);
        s.N = i == 2 ? 6 : 2;
        s.stored = lengths[i];
        s.fill = u8(0x10 + i);
        t.sectors.push_back(s);
    }
    Loaded l(fixture::Extended(1, 1, {t}));
    ASSERT_TRUE(l.ok);
    u64 base = 256 + 256;
    EXPECT_EQ(l.Offset(l.drive.GetSectorInfo(0, 0, 1).data[0]), base);
    EXPECT_EQ(l.Offset(l.drive.GetSectorInfo(0, 0, 3).data[0]), base + 512);
    EXPECT_EQ(l.Offset(l.drive.GetSectorInfo(0, 0, 4).data[0]), base + 512 + 6144);
    EXPECT_EQ(l.Offset(l.drive.dsk.GetPhysicalSectorInfo(0, 0, 3).data[0]), base + 512 + 6144);
}

TEST(DskStandard, DataOffsetsComeFromTheTrackSizeCodeNotTheSectorsN) {
    fixture::Track t = fixture::NumberedTrack(0, 0, 0xC1, 4, 1);  // 256-byte sectors
    // If N set the spacing, the 8192 bytes claimed here would push the next sectors far beyond the
    // image.
    t.sectors[1].N = 6;
    t.sectors[2].N = 0;
    Loaded l(fixture::Standard(1, 1, 256 + 4 * 256, {t}));
    ASSERT_TRUE(l.ok);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(l.Offset(l.drive.GetSectorInfo(0, 0, u8(0xC1 + k)).data[0]), 256 + 256 + u64(k) * 256);
        EXPECT_EQ(l.Offset(l.drive.dsk.GetPhysicalSectorInfo(0, 0, u8(k)).data[0]), 256 + 256 + u64(k) * 256);
    }
}

TEST(DskIndex, ABadTrackMarkerEndsTheIndexButNotThePhysicalLookUp) {
    fixture::Track bad = fixture::NumberedTrack(1, 0);
    bad.marker = 'X';
    Loaded l(fixture::Standard(3, 1, 0x1300, {fixture::NumberedTrack(0, 0), bad, fixture::NumberedTrack(2, 0)}));
    ASSERT_TRUE(l.ok) << "the image is still accepted";
    EXPECT_EQ(l.drive.GetSectorInfo(0, 0, 0xC1).R, 0xC1);
    // Track 2 is intact but was never indexed, because indexing stopped at track 1. The physical
    // look-up below still finds it.
    EXPECT_EQ(l.drive.GetSectorInfo(2, 0, 0xC1).R, 255);
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(1, 0, 0).R, 254);
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(2, 0, 0).R, 0xC1);
}

TEST(DskLookUp, AbsentResultsCarryTheRequestedTrackAndSide) {
    Loaded l(fixture::BlankData(2));
    struct Case { u8 track, side, R; u8 expect; } cases[] = {
        {2, 0, 0xC1, 255}, {0, 1, 0xC1, 255}, {0, 0, 0xCA, 255}, {200, 7, 0xC1, 255},
    };
    for (auto c : cases) {
        SectorInfo s = l.drive.GetSectorInfo(c.track, c.side, c.R);
        EXPECT_EQ(s.R, c.expect);
        EXPECT_EQ(s.C, c.track);
        EXPECT_EQ(s.H, c.side);
        EXPECT_EQ(s.copies, 0);
        EXPECT_EQ(s.data[0], nullptr);
    }
    // Outside the disc's tracks or sides the physical look-up says 255; inside them, a missing
    // sector is 254.
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(2, 0, 0).R, 255);
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(0, 1, 0).R, 255);
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(0, 0, 9).R, 254) << "past the sector count";

    // A drive that never held an image must answer like one with the sector missing.
    FloppyDrive empty;
    EXPECT_EQ(empty.GetSectorInfo(0, 0, 0xC1).R, 255);
    EXPECT_EQ(empty.GetSectorDataById(0, 0, 0xC1), nullptr);
}

TEST(DskLookUp, DataByIdScansPhysicalOrder) {
    fixture::Track t = fixture::NumberedTrack(0, 0, 0xC1, 3);
    t.sectors[1].R = 0xFE;  // the scan stops here
    t.sectors[2].N = 8;
    Loaded l(fixture::Extended(1, 1, {t}));
    int size = 0;
    EXPECT_NE(l.drive.GetSectorDataById(0, 0, 0xC1, &size), nullptr);
    EXPECT_EQ(size, 512);
    EXPECT_EQ(l.drive.GetSectorDataById(0, 0, 0xC3, &size), nullptr) << "behind the 0xFE sector";
    // The slot index would accept 0x41 as an alias of 0xC1; this look-up must not.
    EXPECT_EQ(l.drive.GetSectorDataById(0, 0, 0x41, &size), nullptr) << "all eight bits compared";

    fixture::Track big = fixture::NumberedTrack(0, 0, 0xC1, 1, 8);
    // Without this the fixture would store the full 128 << 8 = 32768 bytes.
    big.sectors[0].stored = 4096;
    Loaded l2(fixture::Extended(1, 1, {big}));
    EXPECT_NE(l2.drive.GetSectorDataById(0, 0, 0xC1, &size), nullptr);
    EXPECT_EQ(size, 128) << "128 << (8 AND 7)";
}

TEST(DskLookUp, DataByIdNeverReportsRoomPastTheImage) {
    Bytes image = fixture::Extended(1, 1, {fixture::NumberedTrack(0, 0, 0xC1, 1)});
    // Leaves 100 of the sector's 512 bytes, so the reported size has to shrink to what is there.
    image.resize(256 + 256 + 100);
    Loaded l(image);
    int size = 0;
    ASSERT_NE(l.drive.GetSectorDataById(0, 0, 0xC1, &size), nullptr);
    EXPECT_EQ(size, 100);
}

TEST(DskInsert, RejectsWhatIsNotAnImage) {
    Bytes good = fixture::BlankData(1);
    // A bare header is accepted even though it announces a track that is absent. Replacing just
    // the first eight bytes with EXTENDED is enough too, so the rest of that text need not match.
    struct Case { const char* name; Bytes bytes; bool ok; } cases[] = {
        {"empty", {}, false},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 255), false},
        {"header only", Bytes(good.begin(), good.begin() + 256), true},
        {"wrong identification", [&] { Bytes b = good; b[7] = 'X'; return b; }(), false},
        {"extended identification", [&] { Bytes b = good; std::memcpy(b.data(), "EXTENDED", 8); return b; }(), true},
        {"standard", good, true},
    };
    for (auto& c : cases) {
        FloppyDrive d;
        std::string error;
        bool ok = d.InsertImage(c.bytes.data(), c.bytes.size(), "x.dsk", &error);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(d.inserted, c.ok) << c.name;
        if (!ok) {
            EXPECT_FALSE(error.empty()) << c.name;
            // A refused image leaves the drive empty, without even the path that was passed in.
            EXPECT_EQ(d.fileData, nullptr);
            EXPECT_TRUE(d.path.empty());
        }
    }
}

TEST(DskTruncated, TracksAndSectorsPastTheEndAreAbsent) {
    Bytes image = fixture::BlankData(3);
    // Cut in the data of track 1, sector 5: sectors 1-5 keep a data start inside.
    image.resize(256 + 0x1300 + 256 + 4 * 512 + 10);
    Loaded l(image);
    ASSERT_TRUE(l.ok);
    // Ten bytes of this sector remain, which is enough to index it. The next one would start at
    // 2560 in the track's data, past the cut at 2058.
    EXPECT_EQ(l.drive.GetSectorInfo(1, 0, 0xC5).R, 0xC5);
    EXPECT_EQ(l.drive.GetSectorInfo(1, 0, 0xC6).R, 255);
    EXPECT_EQ(l.drive.GetSectorInfo(2, 0, 0xC1).R, 255);
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(1, 0, 5).R, 254);
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(2, 0, 0).R, 254);
}

TEST(DskExtended, BlocksBeyondTheHeaderTableAreNotStored) {
    Bytes image = fixture::Extended(1, 1, {fixture::NumberedTrack(0, 0)});
    // The table runs from 0x34 to the end of the 256-byte header, which gives the 204 entries.
    image[0x30] = 255;  // 510 blocks, only 204 table entries in the header
    image[0x31] = 2;
    Loaded l(image);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.drive.GetSectorInfo(0, 0, 0xC1).R, 0xC1);
    // Track 150 side 1 is block 301, past the table. Track 101 side 1 is block 203, its last
    // entry, which is 0 here.
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(150, 1, 0).R, 254);
    EXPECT_EQ(l.drive.dsk.GetPhysicalSectorInfo(101, 1, 0).R, 254);
}

TEST(DskAddSector, IgnoresTracksAndSidesOutOfRange) {
    Loaded l(fixture::BlankData(1));
    u8 entry[8] = {0, 0, 0xC1, 2, 0, 0, 0, 0};
    EXPECT_FALSE(l.drive.dsk.AddSector(1, 0, 0, entry, l.drive.fileData + 512).has_value());
    EXPECT_FALSE(l.drive.dsk.AddSector(0, 1, 0, entry, l.drive.fileData + 512).has_value());
    EXPECT_FALSE(l.drive.dsk.AddSector(-1, 0, 0, entry, l.drive.fileData + 512).has_value());
    // Slot 20 lies beyond the nine in use, so the list has to grow to 21 before the sector can be
    // placed.
    auto added = l.drive.dsk.AddSector(0, 0, 20, entry, l.drive.fileData + 512);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(l.drive.dsk.sectors[0][0].size(), 21u);
}

}  // namespace
