#pragma once
#include <atomic>
#include <string>

#include "types.h"

enum class CDTState : int { NextBlock = 0, BlockHeader = 1, Pilot = 2, Sync1 = 3, Sync2 = 4, Data = 5, Pause = 7 };

// CDT/TZX block state of the tape player. Pulse lengths are in microseconds.
struct CDT {
    u8 ended = 0;
    CDTState state = CDTState::NextBlock;
    CDTState afterPilotState = CDTState::NextBlock;
    CDTState afterPauseState = CDTState::NextBlock;
    u8 dataByte = 0;
    u16 zeroPulse = 0, onePulse = 0;
    u16 pauseMs = 0;
    u16 pilotPulse = 0;
    u16 pulseCount = 0;
    u8 blockId = 0;
    u16 sync1Pulse = 0, sync2Pulse = 0;
    u32 loopStart = 0;
    u16 loopCount = 0;  // 0: no loop is open
    u8 lastByteBits = 8;
    u8 lastByte = 0;
    u16 word = 0;
    u32 longValue = 0;
    u32 position = 0;
    u32 bytesLeft = 0;  // data lengths are 24-bit in the file
    u32 pulseCounter = 0;
    u8* data = nullptr;
    u32 size = 0;
    u8 bitsLeft = 0;
    u8 secondHalf = 0;
    u8 level = 0;

    // 16-bit value at position into word; false when the file ends first.
    bool ReadWord();
    // 24-bit value at position into longValue; false when the file ends first.
    bool ReadLong();
    // Produces the next pulse of a data block.
    void WriteData();
};

enum class TapeMode : int { None = 0, WAV = 1, CDT = 3 };

// A tape file read into memory and not yet given to the player.
struct TapeImage {
    u8* bytes = nullptr;
    u64 size = 0;
    bool wav = false;

    TapeImage() = default;
    TapeImage(TapeImage&& other) noexcept;
    TapeImage& operator=(TapeImage&& other) noexcept;
    TapeImage(const TapeImage&) = delete;
    TapeImage& operator=(const TapeImage&) = delete;
    ~TapeImage();
};

// The tape player (CPC::tape); never touched by a machine reset.
//
// Load, Eject and Rewind free or replace the buffer the player reads, so they must
// run while the emulator thread is not inside Step (between frames, or with the
// machine stopped). The player itself never frees the buffer.
struct Tape {
    u8 motor = 0;         // written by the PPI (atomic exchange)
    std::atomic<u8> soundEnabled{1};  // written by the GUI thread while the machine runs
    TapeMode mode = TapeMode::None;
    u8* buffer = nullptr;
    u64 wavPosition = 0;
    u64 size = 0;  // for a WAV file the end of the sample data
    u8 wavLevel = 0;
    u8 level = 0;  // read by the PPI as port B bit 7
    CDT cdt;
    u16 tickCounter = 0;
    int wavStepPeriod = 20;
    int wavFrameSize = 1;
    u8 wav16Bit = 0;
    u64 wavDataStart = 44;

    Tape() = default;
    Tape(const Tape&) = delete;
    Tape& operator=(const Tape&) = delete;
    ~Tape();

    // Loads a .wav or .cdt file (by the last three characters of the path, any case).
    // With a wrong extension nothing changes. Otherwise the previous tape is released
    // first, and a file that cannot be read or is rejected leaves no tape loaded.
    // Returns false with the reason in *error.
    bool Load(const std::string& path, std::string* error = nullptr);
    // The same in two steps, so that a long file is read while the machine runs:
    // ReadFile touches no machine state (any thread; false for a wrong extension or an
    // unreadable file), Insert replaces the tape with the image (between frames) and
    // returns false, with no tape loaded, when the image is rejected.
    // The size, the signature and (for a WAV file) the chunk headers are checked
    // from the first bytes before the rest is read.
    static bool ReadFile(const std::string& path, TapeImage* image, std::string* error = nullptr);
    // The checks ReadFile makes before it reads a whole file of fileSize bytes, given
    // its first headLength bytes: false, with the reason, for a file that is too short
    // or larger than any tape, or whose first bytes already show it is no tape image.
    static bool CheckHeader(const u8* head, u64 headLength, u64 fileSize, bool wav, std::string* error = nullptr);
    // Three hours of 48 kHz 16-bit stereo, with room for the chunk headers.
    static constexpr u64 kMaxWavSize = 3ull * 3600 * 48000 * 4 + 65536;
    // Tens of long games; a real CDT file is a few hundred KiB.
    static constexpr u64 kMaxCdtSize = 32ull << 20;
    // How much of a file ReadFile looks at before it reads the rest.
    static constexpr u64 kHeadBytes = 4096;
    bool Insert(TapeImage&& image, std::string* error = nullptr);
    // 1 for a .wav name, 2 for .cdt, 0 for any other.
    static int NameKind(const std::string& path);
    // The same from bytes in memory (copied); wav picks the format.
    bool LoadImage(const u8* bytes, u64 length, bool wav, std::string* error = nullptr);
    // Frees the buffer; no tape plays.
    void Eject();
    // Back to the start while a tape plays (mode WAV or CDT); false when there was
    // nothing to rewind.
    bool Rewind();

    // Once per microsecond from the master tick.
    inline void Step();

    // The tape's share of a sound sample: 10 while the signal is high and the tape
    // sound is on, else 0.
    u8 SoundLevel() const;

private:
    bool Accept(u8* bytes, u64 length, bool wav, std::string* error);
    bool AcceptWAV(std::string* error);
    bool AcceptCDT(std::string* error);
    void StartCDT();
    void WAVStep();
    void CDTStep();
    bool CDTBlockHeader();
    bool SkipTo(u64 end);
    void Toggle();
};

inline void Tape::Step() {
    ++tickCounter;
    if (mode == TapeMode::WAV) {
        if (tickCounter >= wavStepPeriod) {
            tickCounter = 0;
            if (motor && buffer) WAVStep();
        }
    } else if (tickCounter > 19) {
        tickCounter = 0;
        if (mode == TapeMode::CDT && motor) CDTStep();
    }
}
