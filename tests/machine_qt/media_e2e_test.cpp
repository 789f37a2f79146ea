// End to end on the 6128 firmware: BASIC saves a program onto a blank disc put in
// through the media controller, the disc is ejected (written back) and the file
// inserted again on a fresh machine loads and runs the program. And the controller
// swapping media a thousand times while the emulator thread runs at full speed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "between_frames.h"
#include "tape_images.h"
#include "cpc.h"
#include "emulatorthread.h"
#include "firmware.h"
#include "firmware_session.h"
#include "media_fixtures.h"
#include "mediacontroller.h"
#include "temp_dir.h"

using media::Bytes;

namespace {

void Boot() {
    dataDir = FirmwareDataDir();
    CPC::cpcType = CPC6128;
    CPC::Init();
    CPC::Reset();
    session::RunUntilReady(0, 400);
}

void EmptyEverything() {
    for (FloppyDrive& d : CPC::fdc.drive) {
        d.dirty = 0;
        d.Eject();
    }
    CPC::tape.Eject();
    CPC::tape.motor = 0;
    CPC::Finalize();
}

bool HasRowWith(const std::string& text) {
    for (const std::string& r : session::ScreenRows())
        if (r.find(text) != std::string::npos) return true;
    return false;
}

// The directory entry of user 0's file in the first directory sector of a DATA disc.
bool DirectoryHas(const Bytes& image, const char name11[12]) {
    const size_t dir = media::SectorOffset(0, 0xC1);
    for (size_t e = 0; e < 16; ++e) {
        const u8* entry = image.data() + dir + 32 * e;
        bool same = entry[0] == 0;
        for (int i = 0; i < 11 && same; ++i) same = (entry[1 + i] & 0x7F) == u8(name11[i]);
        if (same) return true;
    }
    return false;
}

struct DriveRun {
    const char* name;
    int unit;
    const char* select;  // the command that makes the drive the default
    const char* catHeader;
};

void PrintTo(const DriveRun& r, std::ostream* os) { *os << r.name; }

class DiscThroughBasic : public ::testing::TestWithParam<DriveRun> {
protected:
    void SetUp() override {
        for (const char* f : {"BIOS_6128.bin", "BASIC_6128.bin", "AMSDOS_6128.bin"}) ASSERT_TRUE(FirmwarePresent(f));
    }
    void TearDown() override { EmptyEverything(); }

    bool Load(const QString& path) { return GetParam().unit == 0 ? mc.LoadDiskA(path) : mc.LoadDiskB(path); }
    bool Eject() { return GetParam().unit == 0 ? mc.EjectDiskA() : mc.EjectDiskB(); }

    TempDir dir;
    MediaController mc;
};

TEST_P(DiscThroughBasic, SaveCatEjectReinsertLoadAndRun) {
    const DriveRun& r = GetParam();
    const Bytes blank = media::BlankDataDisc();
    const QString path = QString::fromStdString(dir.write("work.dsk", blank).string());

    Boot();
    ASSERT_TRUE(HasRowWith("BASIC 1.1")) << session::ScreenText();
    ASSERT_TRUE(Load(path)) << mc.lastError.toStdString();
    if (*r.select) {
        ASSERT_TRUE(session::Command(r.select));
    }
    session::Type("10 PRINT \"HELLO\"\n");
    ASSERT_TRUE(session::Command("SAVE \"HELLO\""));
    EXPECT_TRUE(CPC::fdc.drive[r.unit].dirty) << "nothing was written to the disc";
    ASSERT_TRUE(session::Command("CAT"));
    EXPECT_TRUE(HasRowWith(r.catHeader)) << session::ScreenText();
    EXPECT_TRUE(HasRowWith("HELLO   .BAS")) << session::ScreenText();
    EXPECT_TRUE(HasRowWith("177K free")) << session::ScreenText();
    EXPECT_FALSE(HasRowWith("Retry")) << session::ScreenText();

    ASSERT_TRUE(Eject()) << mc.lastError.toStdString();
    const Bytes written = ReadFileBytes(path.toStdString());
    ASSERT_EQ(written.size(), blank.size());
    EXPECT_TRUE(DirectoryHas(written, "HELLO   BAS"));
    // The tokenised program holds the string as typed.
    const u8 hello[] = {'"', 'H', 'E', 'L', 'L', 'O', '"'};
    EXPECT_NE(std::search(written.begin(), written.end(), std::begin(hello), std::end(hello)), written.end());

    // A fresh machine: nothing of the program is left in memory.
    CPC::Reset();
    for (int i = 0; i < 4; ++i) std::fill_n(CPC::RAMs[i], CPC::kBlockSize, u8(0));
    session::RunUntilReady(0, 400);
    ASSERT_TRUE(HasRowWith("BASIC 1.1")) << session::ScreenText();
    ASSERT_TRUE(Load(path)) << mc.lastError.toStdString();
    if (*r.select) {
        ASSERT_TRUE(session::Command(r.select));
    }
    ASSERT_TRUE(session::Command("LOAD \"HELLO\""));
    ASSERT_TRUE(session::Command("RUN"));
    EXPECT_EQ(session::RowsEqualTo("HELLO"), 1) << session::ScreenText();
    EXPECT_FALSE(CPC::fdc.drive[r.unit].dirty) << "loading wrote to the disc";
    // Nothing else on the disc changed.
    ASSERT_TRUE(Eject());
    EXPECT_EQ(ReadFileBytes(path.toStdString()), written);
}

// The disc goes while AMSDOS reads the directory: the read in progress ends "not
// ready" and AMSDOS asks what to do; with the disc back, Retry finishes the listing.
TEST_P(DiscThroughBasic, EjectDuringCatAsksToRetry) {
    const DriveRun& r = GetParam();
    const QString path = QString::fromStdString(dir.write("cat.dsk", media::BlankDataDisc()).string());
    Boot();
    ASSERT_TRUE(Load(path)) << mc.lastError.toStdString();
    if (*r.select) {
        ASSERT_TRUE(session::Command(r.select));
    }
    const int ready = session::RowsEqualTo("Ready");
    session::Type("CAT");
    session::Type("\n");
    // The firmware has taken the line and the controller is busy with it.
    int frames = 0;
    while (!CPC::fdc.executing && CPC::fdc.phase == FDCPhase::Command && frames++ < 200) session::Frames(1);
    ASSERT_LT(frames, 200) << "the controller never started a command";
    ASSERT_TRUE(Eject());
    for (int f = 0; f < 500 && !HasRowWith("Retry, Ignore or Cancel?"); f += 5) session::Frames(5);
    EXPECT_TRUE(HasRowWith("Retry, Ignore or Cancel?")) << session::ScreenText();
    ASSERT_TRUE(Load(path)) << mc.lastError.toStdString();
    session::Type("R");
    EXPECT_TRUE(session::RunUntilReady(ready, 1500)) << session::ScreenText();
    EXPECT_TRUE(HasRowWith("178K free")) << session::ScreenText();
}

INSTANTIATE_TEST_SUITE_P(Drives, DiscThroughBasic,
                         ::testing::Values(DriveRun{"DriveA", 0, "", "Drive A: user  0"},
                                           DriveRun{"DriveB", 1, "|B", "Drive B: user  0"}),
                         [](const ::testing::TestParamInfo<DriveRun>& info) { return std::string(info.param.name); });


// An ASCII BASIC file on a tape made here, put in through the controller: RUN" loads
// and runs it.
struct TapeRun {
    const char* name;
    const char* file;
    bool wav;
};

void PrintTo(const TapeRun& r, std::ostream* os) { *os << r.name; }

class TapeThroughBasic : public ::testing::TestWithParam<TapeRun> {
protected:
    void SetUp() override {
        for (const char* f : {"BIOS_6128.bin", "BASIC_6128.bin", "AMSDOS_6128.bin"}) ASSERT_TRUE(FirmwarePresent(f));
    }
    void TearDown() override { EmptyEverything(); }
};

TEST_P(TapeThroughBasic, RunQuoteLoadsAndRunsTheProgram) {
    const TapeRun& r = GetParam();
    const std::string text = "10 PRINT \"FROM THE TAPE\"\r\n";
    const Bytes cdt = CpcCdt(CpcFileRecords("PROG", 0x16, 0x0170, Bytes(text.begin(), text.end())), 100);
    TempDir dir;
    const QString path = QString::fromStdString(dir.write(r.file, r.wav ? CdtAsWav(cdt, 8, 1) : cdt).string());

    Boot();
    MediaController mc;
    ASSERT_TRUE(mc.LoadTape(path)) << mc.lastError.toStdString();
    EXPECT_EQ(CPC::tape.mode, r.wav ? TapeMode::WAV : TapeMode::CDT);
    ASSERT_TRUE(session::Command("|TAPE"));
    session::Type("RUN\"\n");
    session::Frames(10);
    EXPECT_TRUE(HasRowWith("Press PLAY then any key:")) << session::ScreenText();
    const int ready = session::RowsEqualTo("Ready");
    session::Type(" ");
    // The file takes about 6 seconds of tape at the firmware's speed.
    EXPECT_TRUE(session::RunUntilReady(ready, 1500)) << session::ScreenText();
    EXPECT_TRUE(HasRowWith("Loading PROG block 1")) << session::ScreenText();
    EXPECT_EQ(session::RowsEqualTo("FROM THE TAPE"), 1) << session::ScreenText();
    EXPECT_FALSE(HasRowWith("Read error")) << session::ScreenText();

    mc.EjectTape();
    EXPECT_EQ(CPC::tape.mode, TapeMode::None);
    EXPECT_TRUE(mc.tapePath.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Tapes, TapeThroughBasic,
                         ::testing::Values(TapeRun{"Cdt", "prog.cdt", false}, TapeRun{"Wav", "prog.wav", true}),
                         [](const ::testing::TestParamInfo<TapeRun>& info) { return std::string(info.param.name); });

// A stand-in for the firmware: with interrupts off it turns the disc motor and the
// cassette motor on and then reads sectors C1..C9 of track 0 of drive A for ever,
// taking every byte the controller offers (data and results) and counting them in
// IY:IX. Whatever a swap does to a command, the loop goes on with the next one.
Bytes DiscReadingRom() {
    Bytes rom(CPC::kBlockSize, 0);
    const Bytes jump = {0xC3, 0x50, 0x00};  // jp start
    const Bytes loop = {
        // next: 0007
        0x21, 0x40, 0x00,        // ld hl,command
        0x16, 0x09,              // ld d,9
        // send: 000C
        0x01, 0x7E, 0xFB,        // ld bc,&FB7E
        0xED, 0x78,              // in a,(c)          ; main status
        0xF2, 0x0F, 0x00,        // jp p,&000F        ; until RQM
        0xE6, 0x40,              // and &40
        0x20, 0x08,              // jr nz,drain       ; it has bytes for us
        0x7E, 0x23,              // ld a,(hl) : inc hl
        0x0C, 0xED, 0x79,        // inc c : out (c),a
        0x15, 0x20, 0xEC,        // dec d : jr nz,send
        // drain: 0020
        0x01, 0x7E, 0xFB,        // ld bc,&FB7E
        0xED, 0x78,              // in a,(c)
        0xF2, 0x23, 0x00,        // jp p,&0023
        0xCB, 0x77,              // bit 6,a
        0x28, 0x0F,              // jr z,idle
        0x0C, 0xED, 0x78,        // inc c : in a,(c)  ; a data or result byte
        0xDD, 0x23,              // inc ix
        0xDD, 0x7C, 0xDD, 0xB5,  // ld a,ixh : or ixl
        0x20, 0x02,              // jr nz,+2
        0xFD, 0x23,              // inc iy
        0x18, 0xE5,              // jr drain
        // idle: 003B
        0xC3, 0x07, 0x00,        // jp next
    };
    // Read data, MFM, unit 0, C 0, H 0, R C1, N 2, EOT C9, GPL 2A, DTL FF.
    const Bytes command = {0x46, 0x00, 0x00, 0x00, 0xC1, 0x02, 0xC9, 0x2A, 0xFF};
    const Bytes start = {
        0xDD, 0x21, 0x00, 0x00,  // ld ix,0
        0xFD, 0x21, 0x00, 0x00,  // ld iy,0
        0x01, 0x7E, 0xFA,        // ld bc,&FA7E
        0x3E, 0x01, 0xED, 0x79,  // ld a,1 : out (c),a ; disc motor
        0x01, 0x82, 0xF7,        // ld bc,&F782
        0x3E, 0x82, 0xED, 0x79,  // ld a,&82 : out (c),a ; PPI port C as output
        0x01, 0x10, 0xF6,        // ld bc,&F610
        0x3E, 0x10, 0xED, 0x79,  // ld a,&10 : out (c),a ; cassette motor
        0xC3, 0x07, 0x00,        // jp next
    };
    std::copy(jump.begin(), jump.end(), rom.begin());
    std::copy(loop.begin(), loop.end(), rom.begin() + 0x07);
    std::copy(command.begin(), command.end(), rom.begin() + 0x40);
    std::copy(start.begin(), start.end(), rom.begin() + 0x50);
    return rom;
}

// Waits until the emulator thread has run about `frames` more frames (bounded, in
// case it stopped). A reset restarts the T-state count, which also ends the wait.
void LetFramesRun(int frames) {
    u32 start = 0, now = 0;
    CPC::RunBetweenFrames([&] { start = CPC::z80.tStates; });
    for (int k = 0; k < 200000; ++k) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        CPC::RunBetweenFrames([&] { now = CPC::z80.tStates; });
        if (now < start || now - start >= u32(frames) * 79872) return;
    }
}

// QThread::wait synchronises through Qt's own locks, which the race checker does not
// see; a mutex taken at the very end of the run makes the end visible to it.
std::mutex endOfRun;

TEST(MediaStress, ThousandSwapsWhileTheEmulatorRunsUnlocked) {
    TempDir dir;
    const Bytes rom = DiscReadingRom();
    dir.write("ROM/BIOS_6128.bin", rom);
    dir.write("ROM/BASIC_6128.bin", Bytes(CPC::kBlockSize, 0));
    dir.write("ROM/AMSDOS_6128.bin", Bytes(CPC::kBlockSize, 0));
    dataDir = dir.str();
    CPC::cpcType = CPC6128;
    ASSERT_TRUE(CPC::Init());

    const Bytes discA = media::BlankDataDisc(), discB = media::BlankDataDisc(2);
    const QString a = QString::fromStdString(dir.write("a.dsk", discA).string());
    const QString b = QString::fromStdString(dir.write("b.dsk", discB).string());
    const QString cdt = QString::fromStdString(dir.write("t.cdt", media::SmallCdt()).string());
    const QString wav = QString::fromStdString(dir.write("t.wav", media::SmallWav(44100, 20000)).string());
    // The cartridge resets into the same loop.
    const QString cpr = QString::fromStdString(dir.write("c.cpr", rom).string());
    const QString bad = QString::fromStdString(dir.write("bad.dsk", {'n', 'o'}).string());

    MediaController mc;
    EmulatorThread::runMode = RunMode::Run;
    EmulatorThread::end = false;
    SpeedController::unlocked = true;
    auto* emulator = new EmulatorThread;
    QObject::connect(emulator, &QThread::finished, emulator, [] { std::lock_guard lock(endOfRun); },
                     Qt::DirectConnection);
    emulator->start();

    int failures = 0;
    for (int i = 0; i < 1000; ++i) {
        const QString& disc = (i / 7) % 2 ? b : a;
        bool ok = true;
        switch (i % 7) {
            case 0: ok = mc.LoadDiskA(disc); break;
            case 1: ok = mc.LoadDiskB(disc == a ? b : a); break;
            case 2:
                // A change only a write-back can keep.
                CPC::RunBetweenFrames([] { CPC::fdc.drive[0].MarkDirty(); });
                ok = mc.EjectDiskA();
                break;
            case 3: ok = mc.LoadTape(i % 2 ? cdt : wav); break;
            case 4:
                ok = !mc.LoadDiskA(bad) && mc.diskAPath.isEmpty();
                mc.EjectTape();
                break;
            case 5: ok = mc.LoadDiskA(disc) && !mc.LoadDiskB(disc) && mc.EjectDiskB(); break;
            case 6: ok = i % 5 ? mc.EjectDiskA() : mc.LoadCartridge(cpr); break;
        }
        if (!ok && ++failures < 5) ADD_FAILURE() << "step " << i << ": " << mc.lastError.toStdString();
        // Several swaps between two frames, then a frame or two of reading: swaps
        // land inside commands and between them.
        if (i % 3 == 2) LetFramesRun(i % 9 == 8 ? 2 : 1);
    }
    // The loop still reads a whole track after all that.
    ASSERT_TRUE(mc.LoadDiskA(a));
    u32 before = 0, after = 0;
    auto count = [] { return u32(CPC::z80.IYH) << 24 | u32(CPC::z80.IYL) << 16 | u32(CPC::z80.IXH) << 8 | CPC::z80.IXL; };
    CPC::RunBetweenFrames([&] { before = count(); });
    for (int k = 0; k < 100 && after < before + 9 * 512; ++k) {
        LetFramesRun(1);
        CPC::RunBetweenFrames([&] { after = count(); });
    }

    EmulatorThread::end = true;
    ASSERT_TRUE(emulator->wait(QDeadlineTimer(60000))) << "the emulator thread did not end";
    { std::lock_guard lock(endOfRun); }
    SpeedController::unlocked = false;
    dataDir = FirmwareDataDir();
    EXPECT_GE(after, before + 9 * 512) << "the loop stopped reading sectors";

    mc.EjectTape();
    EXPECT_TRUE(mc.EjectDiskA());
    EXPECT_TRUE(mc.EjectDiskB());
    CPC::cartridgeEnabled = false;
    delete emulator;  // frees the machine
    // The images were only read: written back over and over, they are what they were.
    EXPECT_EQ(ReadFileBytes(a.toStdString()), discA);
    EXPECT_EQ(ReadFileBytes(b.toStdString()), discB);
    QCoreApplication::processEvents();
}

}  // namespace
