/*
 * Assembles short sources, hands the results to deliverAssembly on a machine built inside the test
 * process, and checks emulator memory, disc images, host files, log lines and host callbacks.
 * Build makes the machine, Assemble turns a source into a result, and Run delivers that result and
 * collects its log for the checks. The machine, its drives, the breakpoints and the run flags are
 * global, so what one test leaves behind reaches the next unless TearDown resets it. The log
 * starts afresh with each Run, while the list of confirmed paths keeps growing until a test clears
 * it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>

#include "amsdos_writer.h"
#include "asm_core.h"
#include "cpc.h"
#include "delivery.h"
#include "dsk_fixtures.h"
#include "emulatorthread.h"
#include "firmware.h"
#include "floppy.h"
#include "temp_dir.h"
#include "workbench_host.h"

namespace {

// Takes the workbench's place and records what the delivery tells it. Labels replace the whole
// map, so only the last set is kept, while the counters add up over the whole test. The media list
// works the other way round: the test fills it and the delivery reads it.
struct RecordingHost : WorkbenchHost {
    std::map<uint16_t, std::string> labels;
    int suppressed = 0, refreshed = 0;
    QStringList media;
    void setUserLabels(const std::map<uint16_t, std::string>& l) override { labels = l; }
    void suppressDebuggerOnPause() override { ++suppressed; }
    void refreshDebugger() override { ++refreshed; }
    QStringList mediaFiles() const override { return media; }
};

// A machine without an emulator thread: the delivery never has to wait for a pause.
class Deliver : public ::testing::Test {
protected:
    void SetUp() override { Build(CPC6128); }
    void TearDown() override {
        // The drives outlive the fixture, so a disc inserted here would still be present in the
        // next test. The dirty flag is cleared first so that no drive is ejected while marked as
        // changed.
        for (FloppyDrive& d : CPC::fdc.drive) {
            d.dirty.store(0);
            d.Eject();
        }
        CPC::Finalize();
        CPC::cpcType = CPC6128;
        EmulatorThread::running.store(false);
        EmulatorThread::runMode.store(RunMode::Run);
        // The host is a member of this fixture and dies with it, so the global pointer must be
        // cleared here.
        setWorkbenchHost(nullptr);
        // RUN with a break address leaves an entry in the global table, for example at &4001, and
        // later tests expect it empty.
        for (int a = 0; a < 65536; ++a) CPC::Breakpoint[a] = 0;
    }
    // Can be called again inside a test to change the model, because it first takes down the
    // machine that SetUp built. Whatever a test put into memory before that must be written again.
    void Build(int model) {
        CPC::Finalize();
        // Set before Init and pointed at the temporary folder, so the program's own files and the
        // default BIN output stay inside it.
        dataDir = data.str();
        // Blank firmware images: the delivery only needs the blocks.
        for (const char* rom : {"BIOS_464.bin", "BASIC_464.bin", "BIOS_6128.bin", "BASIC_6128.bin", "AMSDOS_6128.bin"})
            data.write(std::string("ROM/") + rom, std::vector<unsigned char>(CPC::kBlockSize, 0));
        CPC::cpcType = model;
        CPC::Init();  // no firmware needed: missing images are zero-filled
        setWorkbenchHost(&host);
    }
    vasm::AssemblerResult Assemble(const QString& source) {
        vasm::Core core;
        // The engine reads memory through the same function that the tests check directly, so it
        // sees the machine that Build made. A failed assembly is only recorded as a test failure,
        // and the result still goes back to the caller.
        vasm::AssemblerResult r = core.run(source, base, nullptr, readTargetMemory);
        EXPECT_TRUE(r.ok) << (r.messages.isEmpty() ? std::string() : r.messages.first().text.toStdString());
        return r;
    }
    // The machine stands still unless `running` says otherwise (no emulator thread
    // would ever clear it).
    DeliveryStatus Run(const vasm::AssemblerResult& r, bool running = false) {
        // Stored on every call because a delivered RUN leaves the flag set, and a second Run in
        // the same test would then look like a machine that has to be paused.
        EmulatorThread::running.store(running);
        // Standing where BASIC could CALL (interrupts on, the firmware's registers in
        // place): RUN has nothing to step out of first.
        CPC::z80.IFF1 = 1;
        CPC::z80.B_ = 0x7F;
        CPC::z80.C_ = 0x89;
        lines.clear();
        DeliveryContext c;
        c.baseDir = base;
        c.openSources = openSources;
        // Gets the paths as a list and gives one answer for all of them. They are appended to
        // `asked`, so a test that delivers twice has to clear it in between.
        c.confirmOutside = [this](const QStringList& paths) {
            asked << paths;
            return allowOutside;
        };
        c.log = [this](const QString& line) { lines << line; };
        // Short, because the time-out test has to wait it out in full.
        c.pauseTimeoutMs = 100;
        return deliverAssembly(r, c);
    }
    QString Log() const { return lines.join("\n"); }
    void Insert(int drive, const fixture::Bytes& image) {
        // A failed ASSERT leaves only this helper, not the calling test, which would go on without
        // a disc.
        ASSERT_TRUE(CPC::fdc.drive[drive].InsertImage(image.data(), image.size(), ""));
    }

    // Two separate folders, so that a file in the data folder counts as outside the source folder.
    // `base` is initialised from `work` and therefore has to be declared after it.
    TempDir data, work;
    QString base = QString::fromStdString(work.str());
    QStringList openSources;
    bool allowOutside = false;
    QStringList asked;
    RecordingHost host;
    QStringList lines;
};

}  // namespace

TEST_F(Deliver, MemoryTargetsByTheMapTable) {
    // Slot 3 gets a zeroed image and slot 5 stays empty, so the same kind of write is seen once
    // landing and once being skipped.
    CPC::HiROMs[3] = new u8[CPC::kBlockSize]();
    auto r = Assemble(
        "org &4000,&8000\n db 1,2\n"                 // logical 4000, placed at 8000 in C0
        "write direct -1,-1,&c4\n org &4000\n db 3\n"  // page 1 of C4 is block 4
        "write direct -1,-1,&c1\n org &c000\n db 4\n"  // page 3 of C1 is block 7
        "write direct 0\n org &0010\n db 5\n"          // lower ROM
        "write direct -1,3\n org &c000\n db 6\n"       // upper ROM slot 3
        "write direct -1,5\n org &c000\n db 7\n"       // slot 5 is empty
        "write direct\n org &fffe\n db 8,9,10\n"       // wraps to 0000
        "sym equ &1234\nminus equ -1\nbig equ &12345\nstart: run start\n");
    EXPECT_EQ(Run(r), DeliveryStatus::DeliveredWithWarnings);
    // The top two bits of the output address choose the page and the RAM configuration chooses the
    // block. &8000 is page 2, which is block 2 in C0, so the bytes are found there and not at the
    // logical &4000.
    EXPECT_EQ(CPC::RAMs[2][0], 1);
    EXPECT_EQ(CPC::RAMs[4][0], 3);
    EXPECT_EQ(CPC::RAMs[7][0], 4);
    EXPECT_EQ(CPC::LoROM[0x10], 5);
    EXPECT_EQ(CPC::HiROMs[3][0], 6);
    // Three bytes from &FFFE: 8 and 9 fill the last two places of block 3, and 10 goes on at
    // &0000, the first byte of block 0.
    EXPECT_EQ(CPC::RAMs[3][0x3FFE], 8);
    EXPECT_EQ(CPC::RAMs[0][0], 10);
    const QString log = Log();
    EXPECT_NE(log.indexOf("poked 2 bytes at &8000 (org &4000) [RAM&C0]"), -1) << log.toStdString();
    EXPECT_NE(log.indexOf("poked 1 bytes at &4000 [RAM&C4]"), -1);
    EXPECT_NE(log.indexOf("poked 1 bytes at &0010 [LoROM]"), -1);
    EXPECT_NE(log.indexOf("poked 1 bytes at &C000 [UpROM#3]"), -1);
    EXPECT_NE(log.indexOf("poked 0 bytes at &C000 [-]\n  1 bytes skipped: target buffer not available (ROM slot "
                          "empty or RAM bank beyond installed memory)"),
              -1);
    // 2 + 1 + 1 + 1 + 1 + 3 = 9. The byte for the empty slot 5 is not counted.
    EXPECT_NE(log.indexOf("Assembled 9 bytes into emulator memory."), -1);
    // Labels: 16-bit values only.
    EXPECT_EQ(host.labels.at(0x1234), "sym");
    // Cut to 16 bits, `minus` would turn up at &FFFF and `big` at &2345. Both must be left out,
    // not shortened.
    EXPECT_EQ(host.labels.count(0xFFFF), 0u);
    EXPECT_EQ(host.labels.count(0x2345), 0u);
    EXPECT_EQ(host.refreshed, 1);
    // RUN without a break: PC set, no breakpoint, and the emulator is told to run.
    EXPECT_EQ(CPC::z80.PC, r.runAddress);
    EXPECT_EQ(r.runAddress, 1) << "start follows the wrapped bytes";
    EXPECT_EQ(lines.last(), "RUN from &0001") << "no break text";
    EXPECT_TRUE(EmulatorThread::running.load());
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::Run);
    EXPECT_EQ(host.suppressed, 0) << "the machine was not running: no pause";
}

TEST_F(Deliver, SmallMachineAndCartridgeSkipWhatIsNotThere) {
    // The 464 has four blocks, so block 4, which C4 puts into page 1, does not exist. Upper ROM
    // &81 means cartridge page 1, and no cartridge is present yet.
    Build(CPC464);
    auto r = Assemble(
        "write direct -1,-1,&c4\n org &4000\n db 1,2\n"
        "write direct -1,&81\n org &c000\n db 3\n"
        "run &4000,&4001\n");
    EXPECT_EQ(Run(r), DeliveryStatus::DeliveredWithWarnings);
    EXPECT_NE(Log().indexOf("poked 0 bytes at &4000 [-]\n  2 bytes skipped"), -1) << Log().toStdString();
    EXPECT_NE(Log().indexOf("RUN from &4000, break at &4001"), -1);
    // Skipped bytes give a warning but do not stop RUN: the break is still set.
    EXPECT_EQ(CPC::Breakpoint[0x4001], 1);
    EXPECT_FALSE(CPC::cartridgeDirty);

    // With a cartridge, page 1 of it takes the bytes and the cartridge is dirty.
    CPC::Cartridge = new u8[CPC::kCartridgeSize]();
    // TearDown does not reset this flag or the dirty flag itself, so the test clears both at its
    // end.
    CPC::cartridgeEnabled = true;
    EXPECT_EQ(Run(Assemble("write direct -1,&81\n org &c000\n db 3\n")), DeliveryStatus::Delivered);
    // &81 less &80 is page 1, so the byte lies one block into the cartridge.
    EXPECT_EQ(CPC::Cartridge[CPC::kBlockSize], 3);
    EXPECT_NE(Log().indexOf("[CART#1]"), -1);
    EXPECT_TRUE(CPC::cartridgeDirty);
    // Reading goes by the same numbering as writing, so the byte comes back through the same upper
    // ROM value.
    EXPECT_EQ(readTargetMemory(0xC000, -1, 0x81, 0xC0), 3);
    CPC::cartridgeEnabled = false;
    CPC::cartridgeDirty = false;
}

TEST_F(Deliver, RawSectorsFitWholeOrChangeNothing) {
    std::vector<fixture::Track> blocks;
    for (int t = 0; t < 40; ++t) blocks.push_back(fixture::NumberedTrack(uint8_t(t), 0));
    // The sectors are in order from C1, so index 1 is C2 and index 2 is C3. The size code N stands
    // for 128 << N bytes, which makes N = 1 a 256-byte sector.
    blocks[3].sectors[1].N = 1;       // C2 on track 3: a 256-byte sector
    blocks[3].sectors[1].stored = 256;
    blocks[3].sectors[2].stored = 256;  // C3 claims 512 but the image holds 256
    Insert(1, fixture::Extended(40, 1, blocks));
    FloppyDrive& b = CPC::fdc.drive[1];

    // C1 takes 512 bytes and C2 the other 88 of its 256, so C3 is in the range but is not touched
    // and the log speaks of two sectors.
    auto r = Assemble("write direct sectors \"B:3:C1-C3\"\n ds 600,&aa\n");
    EXPECT_EQ(Run(r), DeliveryStatus::Delivered);
    EXPECT_NE(Log().indexOf("wrote 600 bytes to 2 sector(s) on drive B"), -1) << Log().toStdString();
    int room = 0;
    const u8* c1 = findDiscSector(&b, 3, 0xC1, &room);
    const u8* c2 = findDiscSector(&b, 3, 0xC2, nullptr);
    const u8* c3 = findDiscSector(&b, 3, 0xC3, nullptr);
    const u8* c4 = findDiscSector(&b, 3, 0xC4, nullptr);
    EXPECT_EQ(c1[511], 0xAA);
    EXPECT_EQ(c2[0], 0xAA);
    EXPECT_EQ(c2[87], 0xAA) << "512 + 88 = 600";
    // The last sector used is filled up with zeros, while a sector that is not needed keeps its
    // old bytes.
    EXPECT_EQ(c2[88], 0) << "the rest of the last sector is zero";
    EXPECT_EQ(c2[255], 0);
    EXPECT_EQ(c3[0], 0xC3) << "not needed";
    EXPECT_EQ(c4[0], 0xC4);
    EXPECT_TRUE(b.dirty.load());

    // More than the sectors hold: C3's real room is 256, not 512.
    b.dirty.store(0);
    const fixture::Bytes before(b.fileData, b.fileData + b.fileSize);
    // C2 and C3 really hold 256 + 256 = 512 bytes, one too few for 513. Going by the size C3
    // claims, 768 would seem to fit.
    EXPECT_EQ(Run(Assemble("write direct sectors \"B:3:C2-C3\"\n ds 513,1\n")), DeliveryStatus::DeliveredWithWarnings);
    EXPECT_NE(Log().indexOf("WRITE DIRECT SECTORS: 513 bytes exceeded sector range (1 too many)"), -1)
        << Log().toStdString();
    EXPECT_NE(Log().indexOf("WRITE DIRECT SECTORS: nothing written to drive B"), -1);
    // A missing sector: nothing written either.
    EXPECT_EQ(Run(Assemble("write direct sectors \"B:3:C1 3:D0 3:C4\"\n ds 1000,1\n")),
              DeliveryStatus::DeliveredWithWarnings);
    EXPECT_NE(Log().indexOf("WRITE DIRECT SECTORS: sector 3:&D0 not found on drive B"), -1) << Log().toStdString();
    EXPECT_EQ(fixture::Bytes(b.fileData, b.fileData + b.fileSize), before);
    EXPECT_FALSE(b.dirty.load());

    EXPECT_EQ(Run(Assemble("write direct sectors \"A:0:C1\"\n db 1\n")), DeliveryStatus::DeliveredWithWarnings);
    EXPECT_NE(Log().indexOf("WRITE DIRECT SECTORS: no disc in drive A"), -1);
}

TEST_F(Deliver, DiscFilesAndSaveDirect) {
    // The two blocks for demo.bin are split by memory output and still form one file: bytes 1 and
    // 2 from &4000, then 3 at &4002.
    auto r = Assemble(
        "org &4000\n write direct \"demo.bin\",&4002\n db 1,2\n"
        " write direct\n org &5000\n db 9\n"
        " org &4002\n write direct \"demo.bin\"\n db 3\n"
        " write direct\n org &6000\n db 7,8\n save direct \"mem.bin\",&6000,2,&6001\n");
    EXPECT_EQ(Run(r), DeliveryStatus::DeliveredWithWarnings) << Log().toStdString();
    EXPECT_NE(Log().indexOf("WRITE DIRECT: no disc inserted in drive A; 1 file(s) not written"), -1)
        << Log().toStdString();
    EXPECT_NE(Log().indexOf("SAVE DIRECT \"mem.bin\": no disc in drive A"), -1);

    Insert(0, fixture::BlankData());
    // The same result is delivered again. Only the inserted disc differs, so the warnings of the
    // first run must be gone.
    EXPECT_EQ(Run(r), DeliveryStatus::Delivered) << Log().toStdString();
    const QString log = Log();
    EXPECT_NE(log.indexOf("emitted 2 bytes to disc file \"demo.bin\""), -1);
    EXPECT_NE(log.indexOf("wrote 131 bytes (3 + 128 header) as DEMO.BIN to drive A (non-persistent)\n"
                          "  load=&4000 exec=&4002 blocks=1 extents=1 (DATA)"),
              -1)
        << log.toStdString();
    EXPECT_NE(log.indexOf("wrote 130 bytes (2 + 128 header) as MEM.BIN to drive A (non-persistent)\n"
                          "  load=&6000 exec=&6001"),
              -1);
    // Memory gets 9, 7 and 8, the disc file gets 1, 2 and 3, and SAVE counts its two bytes
    // separately although they are also in memory.
    EXPECT_NE(log.indexOf("Assembled 3 bytes into emulator memory and 3 bytes to disc A, 2 bytes via SAVE."), -1);
    EXPECT_TRUE(CPC::fdc.drive[0].dirty.load());
    // In the DATA format the directory takes sectors C1 to C4 of track 0, so the first file's data
    // starts at C5. The 128-byte AMSDOS header comes first, which puts the file's bytes at 128 to
    // 130.
    const u8* data = findDiscSector(&CPC::fdc.drive[0], 0, 0xC5, nullptr);
    EXPECT_EQ(data[128], 1);
    EXPECT_EQ(data[130], 3);
}

TEST_F(Deliver, HostFilesAreAtomicAndNeverReplaceWhatTheUserHolds) {
    // Relative names land under the source folder; ".." and absolute names only
    // after the user said yes, once.
    const QString outside = QString::fromStdString((data.path() / "BIN" / "abs.bin").string());
    const QString source = base + "/main.asm";
    QFile s(source);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("keep");
    s.close();
    openSources << source;
    const QString disc = base + "/disc.dsk";
    QFile d(disc);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write("image");
    d.close();
    host.media << disc;
    // This file is never created. Its name alone is enough for the refusal.
    const QString settings = QString::fromStdString((data.path() / "settings.cfg").string());

    const QString src = QString(
                            "write \"out/a.bin\"\n db 1,2\n"
                            "write \"main.asm\"\n db 3\n"
                            "write \"disc.dsk\"\n db 4\n"
                            "write \"../up.bin\"\n db 5\n"
                            "write \"%1\"\n db 6\n"
                            "write \"%2\"\n db 7\n"
                            "write direct\n org &7000\n db &41,&42\n save \"saved.bin\",&7000,2\n")
                            .arg(outside, settings);
    auto r = Assemble(src);
    EXPECT_EQ(Run(r), DeliveryStatus::DeliveredWithWarnings);
    const QString log = Log();
    EXPECT_NE(log.indexOf(QString("wrote 2 bytes to %1/out/a.bin").arg(base)), -1) << log.toStdString();
    EXPECT_NE(log.indexOf(QString("not written to \"%1\": it is open in the assembler").arg(source)), -1);
    EXPECT_NE(log.indexOf(QString("not written to \"%1\": it is a mounted disc or cartridge image").arg(disc)), -1);
    EXPECT_NE(log.indexOf(QString("not written to \"%1\": it is one of the program's own files").arg(settings)), -1);
    EXPECT_NE(log.indexOf(QString("not written to \"%1/../up.bin\": it is outside the source folder").arg(base)), -1);
    EXPECT_NE(log.indexOf(QString("saved 2 bytes to %1/saved.bin").arg(base)), -1);
    // The 7 counts what was assembled for files, 2 + 1 + 1 + 1 + 1 + 1, including the blocks that
    // were refused.
    EXPECT_NE(log.indexOf("Assembled 2 bytes into emulator memory and 7 bytes to file(s), 2 bytes via SAVE."), -1);
    // Only up.bin and abs.bin are put to the user. The open source, the mounted image and the
    // settings file are refused without a question.
    ASSERT_EQ(asked.size(), 2) << asked.join(",").toStdString();
    EXPECT_TRUE(asked[0].endsWith("/../up.bin"));
    EXPECT_EQ(asked[1], outside);
    QFile check(source);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "keep");
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(settings));
    QFile saved(base + "/saved.bin");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // &41 and &42 are poked by this same delivery, so finding "AB" shows that SAVE reads memory
    // after the poke.
    EXPECT_EQ(saved.readAll(), "AB");

    // Yes writes them; the question comes once for the whole assembly.
    allowOutside = true;
    asked.clear();
    // Still a warning after a yes, because the answer does not cover the three files that are
    // refused outright.
    EXPECT_EQ(Run(r), DeliveryStatus::DeliveredWithWarnings);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(base + "/../up.bin"));
    // This file lies beside the temporary folder, not in it, so it has to be removed by hand.
    QFile::remove(base + "/../up.bin");

    // Without a source file the outputs go to BIN of the data folder, made on demand.
    base.clear();
    // The yes above has just written abs.bin into BIN, so the folder must go before the next
    // delivery can show that it is made on demand.
    std::filesystem::remove_all(data.path() / "BIN");
    EXPECT_EQ(Run(Assemble("write \"x.bin\"\n db 1\n")), DeliveryStatus::Delivered);
    EXPECT_TRUE(std::filesystem::exists(data.path() / "BIN" / "x.bin")) << Log().toStdString();

    // A write that fails says so and nothing claims success.
    base = QString::fromStdString(work.str());
    // A folder that already has the output's name makes the write fail.
    std::filesystem::create_directories(work.path() / "dir.bin");
    EXPECT_EQ(Run(Assemble("write \"dir.bin\"\n db 1\n")), DeliveryStatus::DeliveredWithWarnings);
    EXPECT_NE(Log().indexOf(QString("failed to write \"%1/dir.bin\"").arg(base)), -1) << Log().toStdString();
    EXPECT_EQ(Log().indexOf("wrote 1 bytes"), -1);
}

// A source kept in a folder of the data folder (here DSK) writes its new files beside
// itself; only the program's own files, open sources and mounted images are refused.
TEST_F(Deliver, ASourceInTheDataFolderWritesNewFilesBesideItself) {
    base = QString::fromStdString((data.path() / "DSK").string());
    const QString source = QString::fromStdString(data.write("DSK/game.asm", {'k', 'e', 'e', 'p'}).string());
    openSources << source;
    const QString firmware = QString::fromStdString((data.path() / "ROM" / "BIOS_6128.bin").string());
    auto r = Assemble(QString("write \"game.bin\"\n db 1\n"
                              "write \"sub/more.bin\"\n db 2\n"
                              "write \"game.asm\"\n db 3\n"
                              "write \"%1\"\n db 4\n"
                              "write \"../settings.cfg\"\n db 5\n"
                              "write direct\n org &7000\n db &41\n save \"saved.bin\",&7000,1\n")
                          .arg(firmware));
    // With yes as the answer, a refused file would be written if it were ever offered, so the
    // checks below cannot pass by a no.
    allowOutside = true;
    EXPECT_EQ(Run(r), DeliveryStatus::DeliveredWithWarnings);
    for (const QString& expected :
         {"wrote 1 bytes to " + base + "/game.bin", "wrote 1 bytes to " + base + "/sub/more.bin",
          "saved 1 bytes to " + base + "/saved.bin", "not written to \"" + source + "\": it is open in the assembler",
          "not written to \"" + firmware + "\": it is one of the program's own files",
          "not written to \"" + base + "/../settings.cfg\": it is one of the program's own files"})
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << Log().toStdString();
    EXPECT_TRUE(asked.isEmpty()) << "a refused file is not offered";
    EXPECT_TRUE(QFile::exists(base + "/game.bin"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString((data.path() / "settings.cfg").string())));
    // Build wrote this image as zeros, so a single 4 in it would show.
    EXPECT_EQ(ReadFileBytes(firmware.toStdString()), std::vector<unsigned char>(CPC::kBlockSize, 0));
    EXPECT_EQ(ReadFileBytes(source.toStdString()), std::vector<unsigned char>({'k', 'e', 'e', 'p'}));
}

TEST_F(Deliver, PauseTimeOutDeliversNothing) {
    // A "running" machine that never stops: the request times out.
    auto r = Assemble("org &4000\n db 1\n run &4000,&4000\n");
    // No thread is there to clear the running flag, so the pause request can only run out.
    EXPECT_EQ(Run(r, true), DeliveryStatus::PauseTimeout);
    EXPECT_EQ(Log(), "Failed to pause emulator \u2014 RAM not updated.");
    EXPECT_EQ(CPC::RAMs[1][0], 0);
    EXPECT_EQ(CPC::Breakpoint[0x4000], 0);
    // The debugger is held back when the pause is asked for, even though the pause never comes.
    // The refresh belongs to a finished delivery.
    EXPECT_EQ(host.suppressed, 1);
    EXPECT_EQ(host.refreshed, 0);
    // The Step request stays, so the machine stops at its next boundary, wherever it is.
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::Step);
    EXPECT_EQ(EmulatorThread::stepUntil.load(), nullptr);
}

TEST_F(Deliver, MemoryCallbackReadsEveryRamConfigurationAndRom) {
    // Block i of CPC::RAMs starts with the byte 0x10 + i.
    for (int i = 0; i < 8; ++i) CPC::RAMs[i][0] = u8(0x10 + i);
    // One row for each configuration C0 to C7, one column for each page, and in it the block
    // number. In C4, page 1 holds block 4, so &4000 reads &14.
    const int expected[8][4] = {{0, 1, 2, 3}, {0, 1, 2, 7}, {4, 5, 6, 7}, {0, 3, 2, 7},
                                {0, 4, 2, 3}, {0, 5, 2, 3}, {0, 6, 2, 3}, {0, 7, 2, 3}};
    for (int c = 0; c < 8; ++c)
        for (int page = 0; page < 4; ++page)
            EXPECT_EQ(readTargetMemory(page * 0x4000, -1, -1, 0xC0 + c), 0x10 + expected[c][page])
                << "configuration C" << c << " page " << page;
    CPC::LoROM[5] = 0x99;
    CPC::HiROMs[7][6] = 0x77;
    EXPECT_EQ(readTargetMemory(0x0005, 0, -1, 0xC0), 0x99);
    EXPECT_EQ(readTargetMemory(0x10005, 0, -1, 0xC0), 0x99) << "16-bit addresses";
    // Page 1 comes from RAM block 1, where only the first byte was set, so offset 5 is still zero.
    EXPECT_EQ(readTargetMemory(0x4005, 0, -1, 0xC0), 0) << "the lower ROM covers page 0 only";
    EXPECT_EQ(readTargetMemory(0xC006, -1, 7, 0xC0), 0x77);
    EXPECT_EQ(readTargetMemory(0xC006, -1, 9, 0xC0), 0) << "an empty slot";
    EXPECT_EQ(readTargetMemory(0xC006, -1, 0x80, 0xC0), 0) << "no cartridge";

    // A machine with four blocks has no second bank.
    Build(CPC464);
    EXPECT_EQ(readTargetMemory(0x4000, -1, -1, 0xC4), 0);
}
