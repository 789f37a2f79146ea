/*
 * Drives a floppy controller through its ports and checks the result bytes, the transferred data,
 * the status bits and the bytes of the disc image. A test inserts an image built in memory, sends
 * a command with Send or Rw, moves any data with ReadTransfer or WriteTransfer, then collects the
 * result with Results. A result has to be read out before the next command, because the controller
 * ignores writes in its result phase. Execution time passes only inside Run, which the helpers
 * call after a command and after each transferred byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "dsk_fixtures.h"
#include "fdc.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

using fixture::Bytes;

namespace {

using Data = std::vector<u8>;

// GoogleTest builds a new fixture for each test, so no disc, head position or pending interrupt
// carries over from one test to the next.
class Controller : public ::testing::Test {
protected:
    FDC fdc;

    // Reset leaves four interrupts pending, so tests that count interrupts or look for a seek end
    // set pendingInterrupts to 0 first.
    void SetUp() override { fdc.Reset(); }

    // ASSERT_TRUE leaves only this helper: a refused image is reported as a failure, but the
    // calling test still goes on.
    void Insert(const Bytes& image, int unit = 0) {
        std::string error;
        ASSERT_TRUE(fdc.drive[unit].InsertImage(image.data(), image.size(), "", &error)) << error;
    }

    // Runs execution steps, one per T-state, until the controller leaves the
    // execution phase; returns how many ran.
    long Run(long limit = 1000000) {
        long n = 0;
        // The limit ends the loop for a command that never leaves execution. The longest seek here
        // takes 144,003 T-states, well below it.
        while (fdc.executing && n < limit) {
            fdc.ProcessExecution();
            ++n;
        }
        return n;
    }

    // Returns the T-states run after the last byte, so a seek's length can be checked directly. A
    // command that moves data stops here in the transfer phase, others in the result or command
    // phase.
    long Send(std::initializer_list<u8> bytes) {
        for (u8 b : bytes) {
            // Bit 7 (RQM) must be set and bit 6 (DIO) clear, meaning the controller waits for a
            // byte from the CPU.
            EXPECT_EQ(fdc.ReadStatus() & 0xC0, 0x80) << "controller not ready for byte " << int(b);
            fdc.WriteData(b);
        }
        return Run();
    }

    // Reading the last result byte puts the controller back in the command phase, which ends the
    // loop. The longest result is 7 bytes, so the cap of 10 only matters if the phase never
    // changes.
    Data Results() {
        Data r;
        while (fdc.phase == FDCPhase::Result && r.size() < 10) r.push_back(fdc.ReadData());
        return r;
    }

    // Run after each byte lets the controller fetch the next one or move on to its result. A
    // command that failed before any data gives an empty vector.
    Data ReadTransfer(size_t limit = 100000) {
        Data d;
        while (fdc.phase == FDCPhase::Transfer && d.size() < limit) {
            d.push_back(fdc.ReadData());
            Run();
        }
        return d;
    }

    // The phase is checked before each byte, so passing more bytes than the command takes fails
    // the test. Passing fewer leaves the controller waiting in the transfer phase.
    void WriteTransfer(const Data& bytes) {
        for (u8 b : bytes) {
            ASSERT_EQ(fdc.phase, FDCPhase::Transfer);
            fdc.WriteData(b);
            Run();
        }
    }

    // Read/write commands: code, unit/head, C, H, R, N, EOT, GPL, DTL.
    void Rw(u8 code, u8 unitHead, u8 c, u8 h, u8 r, u8 n, u8 eot) { Send({code, unitHead, c, h, r, n, eot, 0x2A, 0xFF}); }

    // Gives ST0 and the cylinder. With nothing pending ST0 is 0x80, still followed by the
    // cylinder.
    Data SenseInterrupt() {
        Send({0x08});
        return Results();
    }
};

// Sectors C1, C2 and C3, of which C2 carries the deleted mark, bit 0x40 of ST2. The block size
// 0x700 is the 256-byte track header plus 3 * 512 bytes of data.
Bytes DeletedTrack() {
    fixture::Track t = fixture::NumberedTrack(0, 0, 0xC1, 3);
    t.sectors[1].ST2 = 0x40;
    return fixture::Standard(1, 1, 0x700, {t});
}

// Each sense uses up one of the four interrupts. ST0 is 0xC0 every time, without a unit number in
// the low bits, and the fifth sense finds nothing left.
TEST_F(Controller, ResetLeavesFourReadyChangeInterrupts) {
    Insert(fixture::BlankData(2));
    EXPECT_EQ(fdc.ReadStatus(), 0x80);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SenseInterrupt(), (Data{0xC0, 0})) << i;
    EXPECT_EQ(SenseInterrupt(), (Data{0x80, 0}));
    EXPECT_EQ(fdc.ReadStatus(), 0x80);
}

TEST_F(Controller, ResetKeepsDrivesAndMotorAndEndsACommand) {
    Insert(fixture::BlankData(1));
    fdc.WriteMotor(0x55);
    EXPECT_EQ(fdc.motor, 1);
    // Left in the middle of its transfer on purpose, so that Reset has a running command to end.
    Rw(0x46, 0, 0, 0, 0xC1, 2, 0xC1);
    ASSERT_EQ(fdc.phase, FDCPhase::Transfer);
    // Set by hand, so the zero expected below proves that Reset cleared it.
    fdc.stepCount = 3;
    fdc.Reset();
    EXPECT_EQ(fdc.phase, FDCPhase::Command);
    EXPECT_EQ(fdc.executing, 0);
    EXPECT_EQ(fdc.paramState, 0);
    EXPECT_EQ(fdc.ReadStatus(), 0x80);
    EXPECT_EQ(fdc.stepCount.load(), 0);
    EXPECT_EQ(fdc.pendingInterrupts, 4);
    EXPECT_EQ(fdc.st0IC, 0xC0);
    EXPECT_EQ(fdc.motor, 1);
    EXPECT_EQ(fdc.drive[0].inserted, 1);
    fdc.WriteMotor(0);
    EXPECT_EQ(fdc.motor, 0);
}

TEST_F(Controller, SeekStepsEvery48001TStates) {
    Insert(fixture::BlankData(3));
    fdc.pendingInterrupts = 0;
    // Written byte by byte because Send would run the seek to its end, and the status has to be
    // read while the drive is still busy.
    fdc.WriteData(0x0F);
    fdc.WriteData(0x00);
    fdc.WriteData(0x02);
    EXPECT_EQ(fdc.ReadStatus(), 0x30 | 0x01) << "busy, executing, drive 0 busy, no RQM";
    EXPECT_EQ(Run(), 96002) << "the command ends on its 96,002nd T-state";
    EXPECT_EQ(fdc.stepCount.load(), 2);
    EXPECT_EQ(fdc.C, 2);
    EXPECT_EQ(fdc.ReadStatus(), 0x80);
    EXPECT_EQ(SenseInterrupt(), (Data{0x20, 2}));
    EXPECT_EQ(SenseInterrupt(), (Data{0x80, 2})) << "seek end is gone";
}

// Even with no step to make, the command takes one T-state and posts its seek-end interrupt, so
// software waiting for one is not left hanging.
TEST_F(Controller, SeekToTheCylinderHeldEndsAtOnce) {
    Insert(fixture::BlankData(3));
    fdc.pendingInterrupts = 0;
    EXPECT_EQ(Send({0x0F, 0x00, 0x00}), 1);
    EXPECT_EQ(fdc.stepCount.load(), 0);
    EXPECT_EQ(fdc.pendingInterrupts, 1);
    EXPECT_EQ(SenseInterrupt(), (Data{0x20, 0}));
}

TEST_F(Controller, RecalibrateStepsBackToZero) {
    Insert(fixture::BlankData(3));
    fdc.C = 3;
    fdc.pendingInterrupts = 0;
    // Three steps at 48,001 T-states each make 144,003.
    EXPECT_EQ(Send({0x07, 0x00}), 3 * 48001);
    EXPECT_EQ(fdc.C, 0);
    EXPECT_EQ(SenseInterrupt(), (Data{0x20, 0}));
}

TEST_F(Controller, SeekWithoutADiscEndsAtOnceWithEquipmentCheck) {
    fdc.pendingInterrupts = 0;
    // The seek takes three bytes and the recalibrate two. The seek asks for cylinder 9, yet the
    // sense still reports 0, since nothing moved.
    for (u8 code : {u8(0x0F), u8(0x07)}) {
        if (code == 0x0F)
            EXPECT_EQ(Send({code, 0x05, 0x09}), 1);
        else
            EXPECT_EQ(Send({code, 0x05}), 1);
        EXPECT_EQ(SenseInterrupt(), (Data{0x7D, 0})) << "0x78 + unit 1 + head 4";
    }
}

TEST_F(Controller, ReadsOneSectorWhenREqualsEot) {
    Insert(fixture::BlankData(1, 2), 1);
    // 0x05 selects unit 1 in the low bits and head 1 in bit 2. The same value comes back in ST0.
    Rw(0x46, 0x05, 0, 1, 0xC1, 2, 0xC1);
    EXPECT_EQ(fdc.ReadStatus() & 0xC0, 0xC0) << "RQM and DIO during the transfer";
    Data d = ReadTransfer();
    ASSERT_EQ(d.size(), 512u);
    EXPECT_EQ(d[0], 0xE5);
    EXPECT_EQ(Results(), (Data{0x05, 0, 0, 0, 1, 0xC1, 2}));
    EXPECT_EQ(fdc.R, 1);
    EXPECT_EQ(fdc.ReadStatus(), 0x80);
}

// ST0 and ST1 stay 0 after the last sector, and the result names C9 itself, not the sector after
// it. The block size 0x1300 is 256 + 9 * 512.
TEST_F(Controller, ReadsAWholeTrackOfSectorsWithoutEndOfCylinder) {
    Insert(fixture::Standard(1, 1, 0x1300, {fixture::NumberedTrack(0, 0)}));
    Rw(0x46, 0, 0, 0, 0xC1, 2, 0xC9);
    Data d = ReadTransfer();
    ASSERT_EQ(d.size(), 9 * 512u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d[size_t(i) * 512], 0xC1 + i);
    EXPECT_EQ(Results(), (Data{0x00, 0, 0, 0, 0, 0xC9, 2}));
    EXPECT_EQ(fdc.R, 1);
}

TEST_F(Controller, ReadsAnyCylinderWithoutASeek) {
    std::vector<fixture::Track> tracks;
    // Track 10 starts at ID 0x21, since 10 % 8 is 2. No seek is sent before the read, so the
    // cylinder in the command picks the track.
    for (int t = 0; t < 11; ++t) tracks.push_back(fixture::NumberedTrack(u8(t), 0, u8(0x10 * (t % 8) + 1), 1));
    Insert(fixture::Extended(11, 1, tracks));
    Rw(0x46, 0, 10, 0, 0x21, 2, 0x21);
    Data d = ReadTransfer();
    ASSERT_EQ(d.size(), 512u);
    EXPECT_EQ(d[0], 0x21);
    EXPECT_EQ(Results()[0], 0x00);
}

TEST_F(Controller, AbsentSectorsAndEmptyDrives) {
    Insert(fixture::BlankData(1));
    // 0x54 is 0x40 for abnormal end, 0x10 for equipment check and 0x04 for the head that was asked
    // for.
    Rw(0x46, 0x04, 0, 0, 0xCA, 2, 0xCA);
    EXPECT_EQ(Results(), (Data{0x54, 0, 0, 0, 0, 0xCA, 2}));
    Rw(0x46, 0x05, 0, 0, 0xC1, 2, 0xC1);
    EXPECT_EQ(Results(), (Data{0x5D, 0, 0, 0, 0, 0xC1, 2})) << "not ready added";
    // The same bits without the head: 0x40 + 0x10 + 0x08 + 0x01 is 0x59.
    Rw(0x45, 0x01, 0, 0, 0xC1, 2, 0xC1);
    EXPECT_EQ(Results()[0], 0x59) << "write data to an empty drive";
}

// The deleted sector is still transferred whole. The command then stops at C2 although EOT is C3,
// with the control mark 0x40 set in ST2.
TEST_F(Controller, DeletedDataWithoutSkipEndsAfterTheSector) {
    Insert(DeletedTrack());
    Rw(0x46, 0, 0, 0, 0xC2, 2, 0xC3);
    Data d = ReadTransfer();
    EXPECT_EQ(d.size(), 512u);
    EXPECT_EQ(d[0], 0xC2);
    Data r = Results();
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[2] & 0x40, 0x40);
    EXPECT_EQ(r[5], 0xC2);
}

TEST_F(Controller, DeletedDataWithSkipIsPassedOver) {
    Insert(DeletedTrack());
    // 0x66 is the read command 0x46 with the skip bit 0x20 added. C2 is left out, so C1 and C3
    // give 1024 bytes.
    Rw(0x66, 0, 0, 0, 0xC1, 2, 0xC3);
    Data d = ReadTransfer();
    ASSERT_EQ(d.size(), 1024u);
    EXPECT_EQ(d[0], 0xC1);
    EXPECT_EQ(d[512], 0xC3);
    EXPECT_EQ(Results()[0], 0x00);

    // The skipped sector is the last one: end with no data.
    Rw(0x66, 0, 0, 0, 0xC2, 2, 0xC2);
    Data r = Results();
    // No transfer phase occurs at all. ST1 reports 0x04, no data, just as if the sector were
    // absent.
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], 0x04);
}

TEST_F(Controller, ReadDeletedDataTakesDeletedSectorsAndStopsAtNormalOnes) {
    Insert(DeletedTrack());
    Rw(0x4C, 0, 0, 0, 0xC2, 2, 0xC2);
    EXPECT_EQ(ReadTransfer().size(), 512u);
    EXPECT_EQ(Results()[0], 0x00);
    // The normal sector C1 is delivered and then ends the command, so 512 bytes arrive although
    // the range runs to C3.
    Rw(0x4C, 0, 0, 0, 0xC1, 2, 0xC3);
    EXPECT_EQ(ReadTransfer().size(), 512u);
    Data r = Results();
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[2], 0x40) << "control mark";
}

TEST_F(Controller, ThreeCopiesAreReturnedInTurn) {
    fixture::Track t;
    // These IDs share their low six bits, and the controller treats them as copies of one sector.
    // Reads of C1 therefore return them in track order, whichever of the three the command names.
    for (u8 r : {u8(0x41), u8(0xC1), u8(0x01)}) {
        fixture::Sector s;
        s.R = r;
        s.fill = r;
        t.sectors.push_back(s);
    }
    Insert(fixture::Extended(1, 1, {t}));
    // The fourth and fifth reads show the turn wrapping round to the first copy.
    u8 expect[] = {0x41, 0xC1, 0x01, 0x41, 0xC1};
    for (u8 e : expect) {
        Rw(0x46, 0, 0, 0, 0xC1, 2, 0xC1);
        Data d = ReadTransfer();
        ASSERT_EQ(d.size(), 512u);
        EXPECT_EQ(d[0], e);
        // Only empties the result phase, so the next Rw is accepted.
        Results();
    }
}

TEST_F(Controller, WriteProtectedDrivesRefuseWritesAndFormats) {
    Insert(fixture::BlankData(1));
    fdc.drive[0].writeProtected = 1;
    Rw(0x45, 0x04, 0, 0, 0xC1, 2, 0xC1);
    // 0x44 is abnormal end plus head 1, and 0x02 in ST1 means not writable. The refusal comes
    // before any data byte is asked for.
    EXPECT_EQ(Results(), (Data{0x44, 0x02, 0, 0, 0, 0xC1, 2}));
    Send({0x4D, 0x00, 2, 9, 0x52, 0xE5});
    EXPECT_EQ(Results(), (Data{0x40, 0x02, 0, 0, 0, 0, 2}));
    EXPECT_EQ(fdc.drive[0].dirty.load(), 0);
}

TEST_F(Controller, WriteDataLandsInTheImageAndMarksTheDriveDirty) {
    Insert(fixture::BlankData(2));
    // The range C3 to C4 makes one transfer of 1024 bytes, which the controller has to split over
    // two sectors.
    Rw(0x45, 0, 1, 0, 0xC3, 2, 0xC4);
    EXPECT_EQ(fdc.ReadStatus() & 0xC0, 0x80) << "RQM, CPU to controller";
    Data bytes(1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = u8(i * 7);
    WriteTransfer(bytes);
    EXPECT_EQ(Results(), (Data{0x00, 0, 0, 1, 0, 0xC4, 2}));
    EXPECT_EQ(fdc.drive[0].dirty.load(), 1);
    const u8* c3 = fdc.drive[0].GetSectorDataById(1, 0, 0xC3);
    const u8* c4 = fdc.drive[0].GetSectorDataById(1, 0, 0xC4);
    EXPECT_EQ(Data(c3, c3 + 512), Data(bytes.begin(), bytes.begin() + 512));
    EXPECT_EQ(Data(c4, c4 + 512), Data(bytes.begin() + 512, bytes.end()));

    Rw(0x46, 0, 1, 0, 0xC3, 2, 0xC3);
    EXPECT_EQ(ReadTransfer(), Data(bytes.begin(), bytes.begin() + 512));
}

// A sector whose ID claims more than the image stores for it takes the whole
// transfer but keeps only its own room: the next sector and the next track's block
// stay as they were, in memory and in the file after a write-back and re-insert.
TEST_F(Controller, WritesKeepOnlyTheRoomTheImageStoresForTheSector) {
    // Track 0: C1 and C2 with 256 bytes stored each, both claiming N = 2 (512);
    // C2 ends the block, so track 1's Track-Info follows it directly.
    auto shortTrack = [](u8 sizeCode, bool extended) {
        fixture::Track t = fixture::NumberedTrack(0, 0, 0xC1, 2, 2);
        // Either way a sector gets 256 bytes of room while its ID claims 512: a standard image
        // through size code 1 (128 << 1), an extended one through its stored length.
        t.sizeCode = sizeCode;
        if (extended)
            for (auto& s : t.sectors) s.stored = 256;
        return t;
    };
    struct Case {
        const char* what;
        Bytes image;
        u8 R;
        size_t room;  // offset of the sector's data and the bytes stored for it
    } cases[] = {
        {"extended, stored length below the size code, into the next sector",
         fixture::Extended(2, 1, {shortTrack(2, true), fixture::NumberedTrack(1, 0, 0xC1, 2)}), 0xC1, 256},
        {"extended, the track's last sector, into the next track",
         fixture::Extended(2, 1, {shortTrack(2, true), fixture::NumberedTrack(1, 0, 0xC1, 2)}), 0xC2, 256},
        {"standard, N above the track's size code, into the next sector",
         fixture::Standard(2, 1, 768, {shortTrack(1, false), fixture::NumberedTrack(1, 0, 0xC1, 1, 1)}), 0xC1, 256},
        {"standard, the track's last sector, into the next track",
         fixture::Standard(2, 1, 768, {shortTrack(1, false), fixture::NumberedTrack(1, 0, 0xC1, 1, 1)}), 0xC2, 256},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.write("disc.dsk", c.image);
        FloppyDrive& d = fdc.drive[0];
        std::string error;
        ASSERT_TRUE(d.InsertDSK(file.c_str(), &error)) << error;
        // Kept as an offset, not a pointer, because it indexes the expected copy of the image
        // rather than the drive's own buffer.
        const size_t at = size_t(d.GetSectorInfo(0, 0, c.R).data[0] - d.fileData);
        Rw(0x45, 0, 0, 0, c.R, 2, c.R);
        Data bytes(512);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = u8(0x80 + i);
        WriteTransfer(bytes);
        EXPECT_EQ(Results(), (Data{0x00, 0, 0, 0, 0, c.R, 2})) << "every byte taken";

        // The original image with only the first 256 of the 512 bytes laid over the sector.
        // Comparing the whole image catches a spill anywhere.
        Bytes expected = c.image;
        std::copy(bytes.begin(), bytes.begin() + long(c.room), expected.begin() + long(at));
        EXPECT_EQ(Bytes(d.fileData, d.fileData + d.fileSize), expected);
        ASSERT_TRUE(d.SaveIfDirty(&error)) << error;
        ASSERT_TRUE(d.InsertDSK(file.c_str(), &error)) << error;
        EXPECT_EQ(ReadFileBytes(file), expected);

        // Track 1 reads back whole after the re-insert.
        Rw(0x46, 0, 1, 0, 0xC1, c.image[0] == 'E' ? 2 : 1, 0xC1);
        const SectorInfo t1 = d.GetSectorInfo(1, 0, 0xC1);
        ASSERT_EQ(t1.R, 0xC1);
        // Track 1 has 512-byte sectors in the extended cases and 256-byte ones in the standard
        // cases, all filled with C1.
        EXPECT_EQ(ReadTransfer(), Data(t1.N == 2 ? 512 : 256, 0xC1));
        EXPECT_EQ(Results()[0], 0x00);
        ASSERT_TRUE(d.Eject(&error)) << error;
    }
}

TEST_F(Controller, WriteDeletedSetsAndWriteDataClearsTheMarkInTheImage) {
    Insert(fixture::BlankData(1));
    // entry points at the sector's entry inside the image, so byte 5 read after the command shows
    // the new mark. The fresh GetSectorInfo calls check that a lookup sees it too.
    SectorInfo before = fdc.drive[0].GetSectorInfo(0, 0, 0xC5);
    Rw(0x49, 0, 0, 0, 0xC5, 2, 0xC5);
    WriteTransfer(Data(512, 0x11));
    Results();
    EXPECT_EQ(before.entry[5] & 0x40, 0x40);
    EXPECT_EQ(fdc.drive[0].GetSectorInfo(0, 0, 0xC5).ST2 & 0x40, 0x40);
    EXPECT_EQ(fdc.drive[0].dirty.load(), 1);
    // Cleared by hand, so the second write has to set it again.
    fdc.drive[0].dirty = 0;
    Rw(0x45, 0, 0, 0, 0xC5, 2, 0xC5);
    WriteTransfer(Data(512, 0x22));
    Results();
    EXPECT_EQ(before.entry[5] & 0x40, 0);
    EXPECT_EQ(fdc.drive[0].GetSectorInfo(0, 0, 0xC5).ST2 & 0x40, 0);
    EXPECT_EQ(fdc.drive[0].dirty.load(), 1);
}

TEST_F(Controller, FormatRebuildsAStandardTrack) {
    Insert(fixture::BlankData(2));
    Send({0x4D, 0x00, 2, 9, 0x52, 0xAA});
    // Set only after the command has been sent, yet track 1 is the one formatted: the cylinder
    // counts when the format is carried out, not when it is issued.
    fdc.C = 1;
    Data ids;
    // The format takes four bytes per sector (C, H, R, N), 36 in all.
    for (int i = 0; i < 9; ++i) ids.insert(ids.end(), {1, 0, u8(0x41 + i), 2});
    WriteTransfer(ids);
    EXPECT_EQ(Results(), (Data{0x00, 0, 0, 1, 0, 0, 2}));
    const u8* block = fdc.drive[0].fileData + 256 + 0x1300;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 12), "Track-Info\r\n");
    EXPECT_EQ(block[0x10], 1);
    EXPECT_EQ(block[0x14], 2);
    EXPECT_EQ(block[0x15], 9);
    // The block stores gap 0x4E, not the 0x52 that was sent.
    EXPECT_EQ(block[0x16], 0x4E);
    EXPECT_EQ(block[0x17], 0xAA);
    // Sector entries start at 0x18 and take 8 bytes each, so this is the ID of the ninth sector,
    // 0x41 + 8.
    EXPECT_EQ(block[0x18 + 8 * 8 + 2], 0x49);
    EXPECT_EQ(block[0x18 + 8 * 8 + 6], 0) << "standard images store no lengths";
    // Looking up C1 finds 0x41 because the two share their low six bits.
    EXPECT_EQ(fdc.drive[0].GetSectorInfo(1, 0, 0xC1).R, 0x41) << "new IDs indexed";
    const u8* data = fdc.drive[0].GetSectorDataById(1, 0, 0x49);
    ASSERT_EQ(data, block + 0x100 + 8 * 512);
    EXPECT_EQ(Data(data, data + 512), Data(512, 0xAA));
    EXPECT_EQ(fdc.drive[0].dirty.load(), 1);
    EXPECT_EQ(fdc.drive[0].GetSectorInfo(0, 0, 0xC1).R, 0xC1) << "other tracks untouched";
}

TEST_F(Controller, FormatWritesSectorLengthsInExtendedImages) {
    Insert(fixture::Extended(1, 1, {fixture::NumberedTrack(0, 0)}));
    Send({0x4D, 0x00, 1, 4, 0x52, 0x00});
    WriteTransfer({0, 0, 1, 1, 0, 0, 2, 1, 0, 0, 3, 1, 0, 0, 4, 1});
    EXPECT_EQ(Results()[0], 0x00);
    const u8* block = fdc.drive[0].fileData + 256;
    // Bytes 6 and 7 of an entry hold the length in little-endian order: 0x00, 0x01 is 256, which
    // is 128 << 1.
    EXPECT_EQ(block[0x18 + 6], 0x00);
    EXPECT_EQ(block[0x18 + 7], 0x01);
    EXPECT_EQ(fdc.drive[0].GetSectorInfo(0, 0, 4).data[0], block + 0x100 + 3 * 256);
}

TEST_F(Controller, FormatThatDoesNotFitChangesNothingButSucceeds) {
    // The 256-byte track header has room for (256 - 0x18) / 8 = 29 sector entries, so 30 do not
    // fit. Nine sectors of 1024 bytes need 9216 bytes, more than the 4608 the block has for data.
    // Cylinder 5 lies beyond a two-track image.
    struct Case { const char* name; u8 n, sc; u8 c; } cases[] = {
        {"30 sectors", 0, 30, 0}, {"too large for the block", 3, 9, 0}, {"past the last track", 2, 9, 5},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fdc.drive[0].Eject();
        Insert(fixture::BlankData(2));
        Bytes before(fdc.drive[0].fileData, fdc.drive[0].fileData + fdc.drive[0].fileSize);
        Send({0x4D, 0x00, c.n, c.sc, 0x52, 0xAA});
        fdc.C = c.c;
        WriteTransfer(Data(4u * c.sc, 1));
        EXPECT_EQ(Results()[0], 0x00);
        EXPECT_EQ(Bytes(fdc.drive[0].fileData, fdc.drive[0].fileData + fdc.drive[0].fileSize), before);
        EXPECT_EQ(fdc.drive[0].dirty.load(), 0);
    }
}

// After 300 ID bytes the format is still waiting, since no byte completes a track of zero sectors.
TEST_F(Controller, FormatOfZeroSectorsNeverCompletesAndReadsNothing) {
    Insert(fixture::BlankData(1));
    Send({0x4D, 0x00, 2, 0, 0x52, 0xAA});
    WriteTransfer(Data(300, 1));
    EXPECT_EQ(fdc.phase, FDCPhase::Transfer);
    EXPECT_EQ(fdc.ReadData(), 0) << "no buffer behind a format";
    EXPECT_EQ(fdc.phase, FDCPhase::Transfer);
}

TEST_F(Controller, ScansCompareTheSectorWithTheCpusBytes) {
    fixture::Track t = fixture::NumberedTrack(0, 0, 1, 3, 0);  // 128-byte sectors filled with 1, 2, 3
    Insert(fixture::Extended(1, 1, {t}));
    // ST2 0x08 means the scan was satisfied, 0x04 that it was not. With step 2 the scan goes from
    // sector 1 to 3, so sector 2 is never compared although its bytes match, and the scan ends
    // unsatisfied at 3.
    struct Case { const char* name; u8 code; u8 r, eot, stp; u8 cpuByte; u8 st2; u8 endR; } cases[] = {
        {"equal, first sector", 0x11, 1, 3, 1, 1, 0x08, 1},
        {"equal, found on the second", 0x11, 1, 3, 1, 2, 0x08, 2},
        {"equal, nowhere", 0x11, 1, 3, 1, 9, 0x04, 3},
        {"0xFF matches anything", 0x11, 1, 3, 1, 0xFF, 0x08, 1},
        {"low or equal: sector must be at least the byte", 0x19, 1, 3, 1, 3, 0x08, 3},
        {"high or equal: byte must be at least the sector", 0x1D, 1, 3, 1, 1, 0x08, 1},
        {"high or equal, nowhere", 0x1D, 2, 3, 1, 1, 0x04, 3},
        {"step 2 skips sector 2", 0x11, 1, 3, 2, 2, 0x04, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For a scan the last byte is the step between sectors, where a read has DTL.
        Send({c.code, 0x00, 0, 0, c.r, 0, c.eot, 0x2A, c.stp});
        // Three sectors of 128 bytes take at most 384 bytes, so the guard only stops a scan that
        // never ends.
        int guard = 0;
        while (fdc.phase == FDCPhase::Transfer && guard++ < 1000) {
            EXPECT_EQ(fdc.ReadStatus() & 0xC0, 0x80);
            fdc.WriteData(c.cpuByte);
            Run();
        }
        Data r = Results();
        ASSERT_EQ(r.size(), 7u);
        // A scan that finds nothing still ends normally in ST0; only ST2 tells the difference.
        EXPECT_EQ(r[0], 0x00);
        EXPECT_EQ(r[2], c.st2);
        EXPECT_EQ(r[5], c.endR);
    }
}

TEST_F(Controller, ReadTrackReadsInPhysicalOrderAndReportsMismatches) {
    fixture::Track t = fixture::NumberedTrack(0, 0, 0xC1, 3);
    std::swap(t.sectors[0], t.sectors[2]);  // physical order C3, C2, C1
    Insert(fixture::Extended(1, 1, {t}));
    // EOT is a number of sectors here, not an ID: 2 reads the first two slots of the track.
    Rw(0x42, 0, 0, 0, 0xC3, 2, 2);
    Data d = ReadTransfer();
    ASSERT_EQ(d.size(), 1024u);
    EXPECT_EQ(d[0], 0xC3);
    EXPECT_EQ(d[512], 0xC2);
    Data r = Results();
    EXPECT_EQ(r[0], 0x40) << "C2 is not C3 + 1";
    EXPECT_EQ(r[1], 0x04);
    // The expected ID counts up from C3 for each sector read, so after two sectors it is C5,
    // whatever IDs the track really held.
    EXPECT_EQ(r[5], 0xC5);

    Rw(0x42, 0, 0, 0, 0xC3, 2, 5);
    EXPECT_EQ(ReadTransfer().size(), 3 * 512u);
    r = Results();
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], 0x01) << "ran out of sectors: missing address mark";

    Rw(0x42, 0x01, 0, 0, 0xC1, 2, 1);
    EXPECT_EQ(Results()[0], 0x59) << "no disc";
}

// The track comes from the controller's cylinder and the head from bit 2 of the unit byte. Past
// the last track the result carries ID 0xFF and size 0 with ST0 0x40.
TEST_F(Controller, ReadIdReportsTheFirstSlot) {
    Insert(fixture::BlankData(2, 2));
    fdc.C = 1;
    Send({0x0A, 0x04});
    EXPECT_EQ(Results(), (Data{0x04, 0, 0, 1, 1, 0xC1, 2}));
    fdc.C = 5;
    Send({0x0A, 0x00});
    EXPECT_EQ(Results(), (Data{0x40, 0, 0, 5, 0, 0xFF, 0}));
    Send({0x0A, 0x01});
    EXPECT_EQ(Results()[0], 0x49);
}

TEST_F(Controller, SenseDriveStatus) {
    Insert(fixture::BlankData(1, 2));
    fdc.drive[0].writeProtected = 1;
    Send({0x04, 0x04});
    // Head 1, two-sided, track 0, ready and write-protected add up to 0x7C.
    EXPECT_EQ(Results(), (Data{0x04 | 0x08 | 0x10 | 0x20 | 0x40}));
    Send({0x04, 0x01});
    EXPECT_EQ(Results(), (Data{0x11})) << "empty: not ready, track 0";
    // The head position belongs to the controller, not to a drive, so setting it takes the track 0
    // bit away from the empty unit 1 as well.
    fdc.C = 3;
    Send({0x04, 0x01});
    EXPECT_EQ(Results(), (Data{0x01}));
}

TEST_F(Controller, SpecifyTakesTwoBytesAndGivesNoResult) {
    Send({0x03, 0xA1, 0x03});
    // 0xA1 splits into nibbles 0xA and 1. In the second byte, 0x03, bit 0 is ND and the bits above
    // it give HLT = 1.
    EXPECT_EQ(fdc.SRT, 0x0A);
    EXPECT_EQ(fdc.HUT, 0x01);
    EXPECT_EQ(fdc.HLT, 0x01);
    EXPECT_EQ(fdc.ND, 1);
    EXPECT_EQ(fdc.phase, FDCPhase::Command);
    EXPECT_EQ(fdc.ReadStatus(), 0x80);
}

TEST_F(Controller, InvalidCommandsAnswerWithOneByte) {
    for (u8 code : {0x00, 0x01, 0x0B, 0x0E, 0x10, 0x12, 0x18, 0x1A, 0x1C, 0x1E, 0x1F, 0xFF, 0xE0}) {
        Send({code});
        // The answer is the low five bits of the code with 0x80 set: 0xFF gives 0x9F and 0xE0
        // gives 0x80.
        EXPECT_EQ(Results(), (Data{u8((code & 0x1F) | 0x80)})) << int(code);
        EXPECT_EQ(fdc.ReadStatus(), 0x80);
    }
}

TEST_F(Controller, PortsIgnoreOutOfPhaseAccess) {
    EXPECT_EQ(fdc.ReadData(), 0) << "command phase";
    Send({0x08});
    ASSERT_EQ(fdc.phase, FDCPhase::Result);
    fdc.WriteData(0x46);  // ignored in the result phase
    EXPECT_EQ(Results().size(), 2u);
    Insert(fixture::BlankData(1));
    Rw(0x46, 0, 0, 0, 0xC1, 2, 0xC1);
    fdc.WriteData(0x12);  // DIO = 1: ignored
    EXPECT_EQ(ReadTransfer()[0], 0xE5);
}

TEST_F(Controller, TransfersStopAtTheEndOfTheImage) {
    fixture::Track t = fixture::NumberedTrack(0, 0, 0xC1, 1, 2);
    // 128 << 31 is 274,877,906,944, which does not fit in 32 bits. The image stores 512 bytes for
    // the sector and then loses its last 12, so 500 remain.
    t.sectors[0].N = 31;  // claims 128 << 31 bytes
    t.sectors[0].stored = 512;
    Bytes image = fixture::Extended(1, 1, {t});
    image.resize(image.size() - 12);
    Insert(image);
    Rw(0x46, 0, 0, 0, 0xC1, 31, 0xC1);
    EXPECT_EQ(ReadTransfer().size(), 500u);
    EXPECT_EQ(Results().size(), 7u);
    Rw(0x45, 0, 0, 0, 0xC1, 31, 0xC1);
    WriteTransfer(Data(500, 0x33));
    EXPECT_EQ(Results().size(), 7u);
    // The 500th byte written lands on the very last byte of the image.
    EXPECT_EQ(fdc.drive[0].fileData[image.size() - 1], 0x33);
}

TEST_F(Controller, AChangedDiscEndsTheCommandNotReady) {
    // Putting in another disc counts like an eject: the command does not carry on with the new
    // disc's data.
    for (bool insertAnother : {false, true}) {
        SCOPED_TRACE(insertAnother ? "another disc inserted" : "ejected");
        Insert(fixture::BlankData(1));
        Rw(0x46, 0, 0, 0, 0xC1, 2, 0xC9);
        for (int i = 0; i < 100; ++i) fdc.ReadData();
        if (insertAnother)
            Insert(fixture::BlankData(2));
        else
            ASSERT_TRUE(fdc.EjectDisc(0));
        EXPECT_EQ(fdc.ReadData(), 0);
        Data r = Results();
        ASSERT_EQ(r.size(), 7u);
        // 0x48 is abnormal end plus not ready. All seven result bytes still come, so software
        // reading a full result stays in step.
        EXPECT_EQ(r[0], 0x48);
        EXPECT_EQ(fdc.phase, FDCPhase::Command);

        // The same for a write and a format waiting for bytes.
        Insert(fixture::BlankData(1));
        Rw(0x45, 0, 0, 0, 0xC1, 2, 0xC1);
        fdc.WriteData(1);
        fdc.drive[0].Eject();
        fdc.WriteData(2);
        EXPECT_EQ(Results()[0], 0x48);
        Insert(fixture::BlankData(1));
        // One sector needs four ID bytes. The disc changes after the first, and the second one
        // ends the command.
        Send({0x4D, 0x00, 2, 1, 0x52, 0xAA});
        fdc.WriteData(0);
        Insert(fixture::BlankData(1));
        fdc.WriteData(0);
        EXPECT_EQ(Results()[0], 0x48);
        fdc.drive[0].Eject();
    }
}

}  // namespace
