/*
 * Checks how the emulated machine lays out its memory and what survives a reset or a rebuild. The
 * model, the RAM configuration, the ROM number and the two ROM enables decide which block each 16K
 * page uses; CPC::RAM holds the blocks that are written, CPC::memPage those that are read. This
 * state is global, so most tests build a Machine, which runs Init and then Reset and cleans up
 * when it goes out of scope. The others set the globals themselves and call Finalize on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "cpc.h"
#include "firmware.h"
#include "temp_dir.h"

namespace {

// Which block of CPC::RAMs backs each page, for configuration c; values >= 100 are
// E0..E3 (the extra bank), written independently of the code under test.
const int kConfigTable[8][4] = {
    {0, 1, 2, 3},       {0, 1, 2, 103},     {100, 101, 102, 103}, {0, 3, 2, 103},
    {0, 100, 2, 3},     {0, 101, 2, 3},     {0, 102, 2, 3},       {0, 103, 2, 3},
};

// Owns one started machine. The model and the expansion are set before Init because the number of
// RAM blocks depends on them. The data directory is empty, and a ROM file that is missing leaves a
// zeroed block.
struct Machine {
    explicit Machine(int model, bool expansion = false) {
        CPC::cpcType = model;
        CPC::has512kExpansion = expansion;
        dataDir = dir.str();
        CPC::Init();
        CPC::Reset();
    }
    ~Machine() {
        // Frees the blocks, an inserted cartridge included, then puts the settings back to a plain
        // CPC6128 for the next test.
        CPC::Finalize();
        CPC::cartridgeEnabled = false;
        CPC::has512kExpansion = false;
        CPC::cpcType = CPC6128;
    }
    TempDir dir;
};

TEST(MemoryMap, RamConfigurationsForEveryModelAndExpansion) {
    for (int model : {CPC464, CPC664, CPC6128}) {
        for (bool expansion : {false, true}) {
            Machine m(model, expansion);
            // The low three bits choose the configuration and the next three the bank, so 58 is
            // configuration 2 in bank 7.
            for (int n = 0; n < 64; ++n) {
                for (int enables = 0; enables < 4; ++enables) {
                    CPC::gateArray.lowerROMEnabled = enables & 1;
                    CPC::gateArray.upperROMEnabled = enables >> 1 & 1;
                    // The enables are changed directly before this, so SelectRAM also has to bring
                    // the read map up to date with them.
                    CPC::SelectRAM(u8(n));
                    SCOPED_TRACE(testing::Message() << "model " << model << " exp " << expansion << " n " << n
                                                    << " enables " << enables);
                    int bank = n >> 3;
                    // First block of the extra bank. With the expansion, bank 1 starts at block 8
                    // and bank 7 at 32; bank 0, and each bank of a machine without it, gives 4.
                    // For n = 12 page 1 has entry 100, so with the expansion it is block 8 + 0.
                    int extra = (expansion && bank >= 1) ? 4 * (bank + 1) : 4;
                    for (int page = 0; page < 4; ++page) {
                        int want;
                        if (!expansion && model != CPC6128) {
                            want = page;
                        } else {
                            int entry = kConfigTable[n & 7][page];
                            want = entry >= 100 ? extra + entry - 100 : entry;
                        }
                        ASSERT_NE(CPC::RAMs[want], nullptr);
                        EXPECT_EQ(CPC::RAM[page], CPC::RAMs[want]) << "write block of page " << page;
                        // Writes go to RAM even under an enabled ROM; only reads see the ROM, at
                        // page 0 and page 3.
                        u8* read = CPC::RAM[page];
                        if (page == 0 && (enables & 1)) read = CPC::LoROM;
                        if (page == 3 && (enables & 2)) read = CPC::HiROM;
                        EXPECT_EQ(CPC::memPage[page], read) << "read block of page " << page;
                    }
                }
            }
        }
    }
}

TEST(MemoryMap, BlockCountsPerModel) {
    // Blocks are 16K: 4 make 64K, 8 make 128K, and 36 are the 64K base and 512K of expansion. The
    // extra 64K of a CPC6128 is not counted on top of it.
    struct Case { int model; bool expansion; int blocks; } cases[] = {
        {CPC464, false, 4}, {CPC664, false, 4}, {CPC6128, false, 8},
        {CPC464, true, 36}, {CPC664, true, 36}, {CPC6128, true, 36},
    };
    for (const auto& c : cases) {
        Machine m(c.model, c.expansion);
        for (int i = 0; i < CPC::kMaxRAMBlocks; ++i)
            EXPECT_EQ(CPC::RAMs[i] != nullptr, i < c.blocks) << "model " << c.model << " block " << i;
        // Fresh blocks are zero-filled, so runs are reproducible.
        for (int i = 0; i < c.blocks; ++i)
            for (int k = 0; k < CPC::kBlockSize; k += 997) ASSERT_EQ(CPC::RAMs[i][k], 0);
    }
}

TEST(MemoryMap, SelectRomOutsideCartridgeMode) {
    Machine m(CPC6128);
    u8* slot0 = CPC::HiROMs[0];
    u8* slot7 = CPC::HiROMs[7];
    CPC::SelectROM(7);
    EXPECT_EQ(CPC::HiROM, slot7);
    EXPECT_EQ(CPC::memPage[3], slot7);
    CPC::SelectROM(5);  // empty slot: falls back to slot 0
    EXPECT_EQ(CPC::HiROM, slot0);
    // Slots end at 15. A number beyond them shows slot 0 too, but selectedROM keeps the number as
    // given.
    CPC::SelectROM(200);
    EXPECT_EQ(CPC::HiROM, slot0);
    EXPECT_EQ(CPC::selectedROM, 200);

    delete[] CPC::HiROMs[0];  // no slot 0 either: zeros at C000
    CPC::HiROMs[0] = nullptr;
    CPC::SelectROM(5);
    EXPECT_EQ(CPC::HiROM, nullptr);
    EXPECT_EQ(CPC::memPage[3], CPC::zeroPage);
    CPC::gateArray.upperROMEnabled = 0;
    CPC::UpdateMemoryMap();
    EXPECT_EQ(CPC::memPage[3], CPC::RAM[3]);
}

TEST(MemoryMap, SelectRomInCartridgeMode) {
    Machine m(CPC6128);
    CPC::Cartridge = new u8[CPC::kCartridgeSize]();
    CPC::cartridgeEnabled = true;
    CPC::Reset();
    EXPECT_EQ(CPC::memPage[0], CPC::Cartridge) << "lower ROM is cartridge page 0";
    // 0 and 7 are special and give pages 1 and 2; the other numbers up to 15 give the page of
    // their own number. From 0x80 to 0x9F the low five bits are the page, so 0x83 is page 3. 16,
    // 0x20 and 0xA0 select nothing, marked by -1.
    struct Case { int n; int page; } cases[] = {
        {0, 1}, {7, 2}, {1, 1}, {6, 6}, {8, 8}, {15, 15}, {0x80, 0}, {0x83, 3}, {0x9F, 31}, {0x20, -1}, {0xA0, -1}, {16, -1},
    };
    for (const auto& c : cases) {
        CPC::SelectROM(u8(c.n));
        SCOPED_TRACE(c.n);
        if (c.page < 0) {
            // There is no fallback to slot 0 here, unlike outside cartridge mode.
            EXPECT_EQ(CPC::HiROM, nullptr);
            EXPECT_EQ(CPC::memPage[3], CPC::zeroPage);
        } else {
            EXPECT_EQ(CPC::HiROM, CPC::Cartridge + c.page * CPC::kBlockSize);
            EXPECT_EQ(CPC::memPage[3], CPC::HiROM);
        }
    }
}

TEST(Reset, SetsThePowerOnStateAndKeepsTheRest) {
    Machine m(CPC6128);
    // Scribble over every record, then reset.
    auto& z = CPC::z80;
    // These values differ from the ones expected after the reset, so a field the reset forgets is
    // found. WAIT, INT and the bus lines are active low, hence 0 here.
    z.WAIT = 0; z.instructionBoundary = 1; z.INT = 0; z.tCycle = 3; z.mCycle = 4;
    z.MREQ = z.IORQ = z.RD = z.WR = 0; z.PC = 0x1234; z.SP = 0x5678; z.I = 9; z.R = 10; z.opcode = 11;
    z.dataBus = 12; z.addressBus = 0x9999; z.prefix = 3; z.busCycle = 7; z.IFF1 = z.IFF2 = z.eiPending = z.halted = 1;
    z.IM = 2; z.tStates = 777; z.M1 = 1; z.temp = 5;
    z.A = 0x11; z.B = 0x22; z.L = 0x33; z.IXH = 0x44; z.H_ = 0x55; z.W = 0x66; z.flagC = 1;
    CPC::ppi.control = 0x82; CPC::ppi.portCUpper = 0xF0;
    CPC::tick = 77;
    auto& c = CPC::crtc;
    c.type = 3; c.R8 = 5; c.R14 = 6; c.R15 = 7; c.HT = 1; c.VSW = 2; c.VCC = 9; c.MA = 1; c.HSYNC = 1;
    auto& g = CPC::gateArray;
    g.greenMonitor = 1; g.lowerROMEnabled = 0; g.upperROMEnabled = 0; g.inks[3] = 9; g.border = 4; g.R52 = 40;
    g.mode = 2; g.pendingMode = 1; g.videoAddress = 0x4000; g.overrideColour = g.NormalBlack; g.displayOff = 1;
    CPC::keyboard.selectedLine = 7;
    std::memset(CPC::keyboard.matrix, 0, sizeof CPC::keyboard.matrix);
    auto& p = CPC::psg;
    std::memset(p.registers, 0x3F, sizeof p.registers); p.sampleCount = 99; p.samples[10] = 1; p.BC1 = 0; p.BDIR = 1;
    p.noiseLFSR = 0; p.envelopeRunning = 1;
    CPC::fdc.motor = 1; CPC::fdc.stepCount = 5;
    CPC::screen.frameComplete = 1; CPC::screen.beamX = 100; CPC::screen.beamLine = 50; CPC::screen.pixels[0] = 42;
    CPC::selectedROM = 7;

    CPC::Reset();

    EXPECT_EQ(z.WAIT, 1); EXPECT_EQ(z.instructionBoundary, 0); EXPECT_EQ(z.INT, 1);
    EXPECT_EQ(z.tCycle, 1); EXPECT_EQ(z.mCycle, 1);
    EXPECT_EQ(z.MREQ + z.IORQ + z.RD + z.WR, 4);
    EXPECT_EQ(z.PC, 0); EXPECT_EQ(z.SP, 0); EXPECT_EQ(z.I, 0); EXPECT_EQ(z.R, 0); EXPECT_EQ(z.opcode, 0);
    EXPECT_EQ(z.dataBus, 0); EXPECT_EQ(z.addressBus, 0); EXPECT_EQ(z.prefix, 0); EXPECT_EQ(z.busCycle, 0);
    EXPECT_EQ(z.IFF1 + z.IFF2 + z.eiPending + z.halted, 0); EXPECT_EQ(z.IM, 0); EXPECT_EQ(z.tStates, 0u);
    EXPECT_EQ(z.M1, 0); EXPECT_EQ(z.temp, 0);
    EXPECT_EQ(z.A, 0x11); EXPECT_EQ(z.B, 0x22); EXPECT_EQ(z.L, 0x33); EXPECT_EQ(z.IXH, 0x44);
    EXPECT_EQ(z.H_, 0x55); EXPECT_EQ(z.W, 0x66); EXPECT_EQ(z.flagC, 1) << "registers and flags are kept";

    EXPECT_EQ(CPC::ppi.control, 0); EXPECT_EQ(CPC::ppi.portCUpper, 0);
    EXPECT_EQ(CPC::tick, 0);

    // The firmware's screen: HT + 1 = 64 characters a line, and (VT + 1) * (MRA + 1) = 39 * 8 =
    // 312 lines a frame.
    EXPECT_EQ(c.HT, 63); EXPECT_EQ(c.HD, 40); EXPECT_EQ(c.HSP, 46); EXPECT_EQ(c.HSW, 14); EXPECT_EQ(c.VSW, 8);
    EXPECT_EQ(c.VT, 38); EXPECT_EQ(c.VTA, 0); EXPECT_EQ(c.VD, 25); EXPECT_EQ(c.VSP, 30); EXPECT_EQ(c.MRA, 7);
    // The three addresses must start out equal, or the first frame could begin at an old one.
    // 0x3000 is the screen at C000.
    EXPECT_EQ(c.MA, 0x3000); EXPECT_EQ(c.rowStartMA, 0x3000); EXPECT_EQ(c.SA, 0x3000);
    EXPECT_EQ(c.HDISP, 1); EXPECT_EQ(c.VDISP, 1); EXPECT_EQ(c.VCC, 0); EXPECT_EQ(c.HSYNC, 0);
    EXPECT_EQ(c.type, 3); EXPECT_EQ(c.R8, 5); EXPECT_EQ(c.R14, 6); EXPECT_EQ(c.R15, 7) << "kept";

    EXPECT_EQ(g.pixelColour, GateArray::AbsoluteBlack);
    EXPECT_EQ(g.lowerROMEnabled, 1); EXPECT_EQ(g.upperROMEnabled, 1);
    EXPECT_EQ(g.inks[3], 0); EXPECT_EQ(g.border, 0); EXPECT_EQ(g.R52, 0); EXPECT_EQ(g.mode, 0);
    EXPECT_EQ(g.pendingMode, 0); EXPECT_EQ(g.videoAddress, 0); EXPECT_EQ(g.overrideColour, nullptr);
    EXPECT_EQ(g.displayOff, 0);
    EXPECT_EQ(g.greenMonitor, 1) << "kept";
    // Setting greenMonitor above did not touch the palette, so the reset must have chosen it from
    // the flag it keeps.
    EXPECT_EQ(g.activePalette, GateArray::GreenPalette);
    for (int mode = 0; mode < 4; ++mode)
        for (int pos = 0; pos < 8; ++pos)
            for (int b = 0; b < 256; b += 51)
                ASSERT_EQ(g.penLUT[mode][pos][b], GateArray::GetPenForPixel(u8(mode), u8(b), u8(pos)));

    for (u8 line : CPC::keyboard.matrix) EXPECT_EQ(line, 0xFF);
    EXPECT_EQ(CPC::keyboard.selectedLine, 7) << "kept";

    for (u8 r : p.registers) EXPECT_EQ(r, 0);
    for (u8 s : p.samples) ASSERT_EQ(s, 128);
    // noiseLFSR starts at 1 because a shift register with XOR feedback would never leave zero.
    EXPECT_EQ(p.sampleCount, 0); EXPECT_EQ(p.BC1, 1); EXPECT_EQ(p.BDIR, 0); EXPECT_EQ(p.noiseLFSR, 1u);
    EXPECT_EQ(p.envelopeRunning, 0);

    EXPECT_EQ(CPC::fdc.stepCount.load(), 0); EXPECT_EQ(CPC::fdc.pendingInterrupts, 4);
    EXPECT_EQ(CPC::fdc.motor, 1) << "kept";

    EXPECT_EQ(CPC::screen.frameComplete, 0); EXPECT_EQ(CPC::screen.beamX, 0); EXPECT_EQ(CPC::screen.beamLine, 0);
    EXPECT_EQ(CPC::screen.pixels[0], 42) << "pixels are kept";

    EXPECT_EQ(CPC::selectedROM, 0);
    EXPECT_EQ(CPC::RAM[0], CPC::RAMs[0]);
    EXPECT_EQ(CPC::memPage[0], CPC::LoROM) << "the CPU starts at 0 in the lower ROM";
    EXPECT_EQ(CPC::memPage[3], CPC::HiROMs[0]) << "upper slot 0 at C000";
    // Reset keeps this flag, so it is cleared by hand for the tests that follow.
    g.greenMonitor = 0;
}

TEST(ReadROM, PathsShortFilesAndErrors) {
    TempDir dir;
    dataDir = dir.str();
    std::vector<unsigned char> full(CPC::kBlockSize);
    for (size_t i = 0; i < full.size(); ++i) full[i] = u8(i * 7 + 1);
    dir.write("ROM/x.bin", full);
    std::vector<unsigned char> small(100, 0xAB);
    auto abs = dir.write("elsewhere/small.bin", small);

    std::string error;
    EXPECT_TRUE(CPC::ReadROM("ROM/x.bin", 3, &error)) << error;
    ASSERT_NE(CPC::HiROMs[3], nullptr);
    EXPECT_EQ(std::memcmp(CPC::HiROMs[3], full.data(), full.size()), 0);

    // Slot -1 is the lower ROM. The result is false, yet the 100 bytes are in place and the rest
    // of the block is zero, so a caller cannot take false to mean that nothing was loaded.
    EXPECT_FALSE(CPC::ReadROM(abs.c_str(), -1, &error)) << "a short file is reported";
    EXPECT_NE(error.find("short"), std::string::npos) << error;
    ASSERT_NE(CPC::LoROM, nullptr);
    EXPECT_EQ(CPC::LoROM[0], 0xAB);
    EXPECT_EQ(CPC::LoROM[99], 0xAB);
    for (int k = 100; k < CPC::kBlockSize; ++k) ASSERT_EQ(CPC::LoROM[k], 0) << k;

    EXPECT_FALSE(CPC::ReadROM("ROM/missing.bin", 4, &error));
    EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
    ASSERT_NE(CPC::HiROMs[4], nullptr) << "a missing file still leaves a zeroed block";
    for (int k = 0; k < CPC::kBlockSize; k += 101) ASSERT_EQ(CPC::HiROMs[4][k], 0);

    for (int bad : {-2, 16, 1000}) {
        EXPECT_FALSE(CPC::ReadROM("ROM/x.bin", bad, &error)) << bad;
        EXPECT_NE(error.find("slot"), std::string::npos);
    }

    // A path far past 1,024 characters is used whole.
    std::filesystem::path deep = dir.path();
    std::string rel;
    while (rel.size() < 2000) {
        // Ten long folder names are used rather than one very long name, because file systems
        // limit a single name, often to 255 bytes.
        std::string part(200, 'd');
        part += std::to_string(rel.size());
        rel += part + "/";
    }
    rel += "long.bin";
    dir.write(rel, full);
    ASSERT_GT((dir.path() / rel).string().size(), 2000u);
    EXPECT_TRUE(CPC::ReadROM(rel.c_str(), 5, &error)) << error;
    EXPECT_EQ(std::memcmp(CPC::HiROMs[5], full.data(), full.size()), 0);
    CPC::Finalize();
}

TEST(ReadROM, ReplacingTheMappedBlockRemapsBeforeFreeing) {
    Machine m(CPC6128);
    std::vector<unsigned char> a(CPC::kBlockSize, 0x5A), b(CPC::kBlockSize, 0xC3);
    auto pa = m.dir.write("a.bin", a);
    auto pb = m.dir.write("b.bin", b);
    ASSERT_TRUE(CPC::ReadROM(pa.c_str(), 7));
    CPC::SelectROM(7);
    ASSERT_EQ(CPC::memPage[3][0], 0x5A);
    // Slot 7 is mapped while its block is replaced, and no SelectROM follows: ReadROM itself must
    // point HiROM and the page at the new block.
    ASSERT_TRUE(CPC::ReadROM(pb.c_str(), 7));
    EXPECT_EQ(CPC::HiROM, CPC::HiROMs[7]);
    EXPECT_EQ(CPC::memPage[3], CPC::HiROMs[7]);
    EXPECT_EQ(CPC::memPage[3][0], 0xC3);  // would read freed memory under ASan otherwise
    ASSERT_TRUE(CPC::ReadROM(pa.c_str(), -1));
    EXPECT_EQ(CPC::memPage[0], CPC::LoROM);
    EXPECT_EQ(CPC::memPage[0][0], 0x5A);
}

TEST(Lifecycle, FinalizeLeavesNoDanglingPointersAndKeepsTheCartridgeOnRequest) {
    Machine m(CPC6128);
    CPC::Cartridge = new u8[CPC::kCartridgeSize]();
    CPC::Cartridge[5] = 0x77;
    CPC::cartridgeDirty = true;
    // True keeps the cartridge with its dirty flag, so a change of model does not lose unsaved
    // edits, while the RAM and ROM pointers become null.
    CPC::Finalize(true);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(CPC::RAM[i], nullptr);
        EXPECT_EQ(CPC::memPage[i], nullptr);
    }
    EXPECT_EQ(CPC::HiROM, nullptr);
    EXPECT_EQ(CPC::LoROM, nullptr);
    ASSERT_NE(CPC::Cartridge, nullptr) << "a rebuild keeps the cartridge";
    EXPECT_EQ(CPC::Cartridge[5], 0x77);
    EXPECT_TRUE(CPC::cartridgeDirty);
    CPC::cpcType = CPC464;
    CPC::Init();
    for (int i = 0; i < 4; ++i) EXPECT_NE(CPC::memPage[i], nullptr) << "Init ends with a valid map";
    // Without true the cartridge goes too. Machine's destructor calls Finalize again afterwards,
    // so a second call has to cope with pointers that are already null.
    CPC::Finalize();
    EXPECT_EQ(CPC::Cartridge, nullptr);
    CPC::cartridgeDirty = false;
}

TEST(Lifecycle, ManyInitResetFinalizeCycles) {
    TempDir dir;
    dataDir = dir.str();
    for (int i = 0; i < 200; ++i) {
        // The models are counted as 0 to 2 and the expansion flips every three rounds, so six
        // rounds go through each combination.
        CPC::cpcType = i % 3;
        CPC::has512kExpansion = (i / 3) % 2;
        CPC::Init();
        CPC::Reset();
        CPC::SelectRAM(u8(i % 64));
        CPC::SelectROM(u8(i % 17));
        for (u8* page : CPC::memPage) ASSERT_NE(page, nullptr);
        CPC::Finalize();
    }
    CPC::cpcType = CPC6128;
    CPC::has512kExpansion = false;
}

TEST(Firmware, ModelsLoadTheBuiltFirmware) {
    for (const char* f : {"BIOS_464.bin", "BASIC_464.bin", "BIOS_6128.bin", "BASIC_6128.bin", "AMSDOS_6128.bin"})
        ASSERT_TRUE(FirmwarePresent(f));
    dataDir = FirmwareDataDir();
    for (int model : {CPC464, CPC6128}) {
        CPC::cpcType = model;
        EXPECT_TRUE(CPC::Init()) << (CPC::initErrors.empty() ? "" : CPC::initErrors[0]);
        CPC::Reset();
        // The firmware starts with DI (F3) or LD BC (01); BASIC carries its name.
        EXPECT_EQ(CPC::memPage[0][0], 0x01);
        EXPECT_EQ(CPC::memPage[3][0], 0x80) << "BASIC's ROM header: a foreground ROM";
        if (model == CPC6128) {
            EXPECT_EQ(CPC::HiROMs[7][0], 0x01) << "AMSDOS is a background ROM";
        }
        CPC::Finalize();
    }
    CPC::cpcType = CPC664;
    // Init reports missing ROM files but still builds a machine, so Finalize is needed either way.
    // The CPC664 files may be absent; then the first error has to name the BIOS file.
    bool complete = CPC::Init();
    bool has664 = std::filesystem::exists(std::filesystem::path(FirmwareDataDir()) / "ROM/BIOS_664.bin");
    if (!has664) {
        EXPECT_FALSE(complete);
        ASSERT_FALSE(CPC::initErrors.empty());
        EXPECT_NE(CPC::initErrors[0].find("BIOS_664.bin"), std::string::npos) << CPC::initErrors[0];
    }
    CPC::Finalize();
    CPC::cpcType = CPC6128;
}

}  // namespace
