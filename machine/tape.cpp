#include "tape.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "safe_file.h"

namespace {

constexpr char kSignature[] = "ZXTape!";  // the first 7 bytes of a CDT/TZX file
constexpr u64 kSignatureLength = 7;

// A run of blocks that produce no edge (skipped blocks, empty loops, pulses under
// 20 us) is cut into slices so one step never spins for long on a crafted file.
constexpr int kMaxIdleStates = 4096;

// File pulse lengths are T-states of a 3.5 MHz clock.
u16 Microseconds(u32 tStates) { return u16(tStates * 2 / 7); }

u32 Get16(const u8* p) { return u32(p[0]) | u32(p[1]) << 8; }
u32 Get32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Little-endian value of n bytes (1 to 4) at the read position, each byte kept in
// lastByte; false when the file ends first.
bool ReadValue(CDT& c, int n, u32& value) {
    u32 v = 0;
    for (int i = 0; i < n; ++i) {
        if (c.position >= c.size) return false;
        c.lastByte = c.data[c.position++];
        v |= u32(c.lastByte) << (8 * i);
    }
    value = v;
    return true;
}

struct WavFormat {
    u32 channels = 1, rate = 50000, bits = 8;
    u64 payload = 0, payloadLength = 0;
};

enum class WavScan { Found, NoData, Incomplete };

// Walks the chunks of a WAV file of fileSize bytes, taking "fmt " values as they
// come, until "data". at(h, n) gives the n bytes at offset h, or null when it cannot
// (Incomplete: the walk needs bytes that are not at hand).
template <typename At>
WavScan ScanWav(At at, u64 fileSize, WavFormat* f) {
    // Chunk offsets are 64-bit: a size near 4 GiB must not wrap back into the file.
    u64 h = 12;
    while (h + 8 <= fileSize) {
        const u8* c = at(h, 8);
        if (!c) return WavScan::Incomplete;
        const u32 length = Get32(c + 4);
        if (std::memcmp(c, "fmt ", 4) == 0) {
            if (h + 24 <= fileSize) {
                const u8* fmt = at(h, 24);
                if (!fmt) return WavScan::Incomplete;
                f->channels = Get16(fmt + 10);
                f->rate = Get32(fmt + 12);
                f->bits = Get16(fmt + 22);
            }
        } else if (std::memcmp(c, "data", 4) == 0) {
            f->payload = h + 8;
            f->payloadLength = length;
            return WavScan::Found;
        }
        h += 8 + u64(length) + (length & 1);
    }
    return WavScan::NoData;
}

// The walk over bytes in memory, of which the first available are at b.
WavScan ScanWavBytes(const u8* b, u64 available, u64 fileSize, WavFormat* f) {
    return ScanWav([&](u64 h, u64 n) { return h + n <= available ? b + h : nullptr; }, fileSize, f);
}

// The walk over the file itself through a small window, so that a file of many
// chunks and no sample data is refused without being read into memory.
WavScan ScanWavFile(InputFile& file, u64 fileSize, WavFormat* f) {
    std::vector<u8> buffer(64 * 1024);
    u8* const window = buffer.data();
    u64 start = 0, filled = 0;
    bool failed = false;
    auto at = [&](u64 h, u64 n) -> const u8* {
        if (h >= start && h + n <= start + filled) return window + (h - start);
        const long long got = file.ReadAt(h, window, buffer.size());
        if (got < 0) failed = true;
        start = h;
        filled = got < 0 ? 0 : u64(got);
        return n <= filled ? window : nullptr;
    };
    const WavScan result = ScanWav(at, fileSize, f);
    return failed ? WavScan::Incomplete : result;
}

bool CheckWavFormat(const WavFormat& f, std::string* error) {
    if (f.rate == 0 || f.rate > 0x7FFFFFFFu) {
        SetError(error, "The WAV file has no valid sample rate");
        return false;
    }
    if (f.channels == 0) {
        SetError(error, "The WAV file declares no channels");
        return false;
    }
    return true;
}

}  // namespace

bool CDT::ReadWord() {
    u32 v;
    if (!ReadValue(*this, 2, v)) return false;
    word = u16(v);
    return true;
}

bool CDT::ReadLong() {
    u32 v;
    if (!ReadValue(*this, 3, v)) return false;
    longValue = v;
    return true;
}

void CDT::WriteData() {
    if (bitsLeft > 0) {
        pulseCounter = (dataByte & 0x80) ? onePulse : zeroPulse;
        if (secondHalf) {
            secondHalf = 0;
            dataByte = u8(dataByte << 1);
            --bitsLeft;
        } else {
            secondHalf = 1;
        }
    } else if (bytesLeft > 0) {
        // The header cut bytesLeft to what the file holds.
        if (position < size) lastByte = data[position++];
        dataByte = lastByte;
        bitsLeft = bytesLeft == 1 ? lastByteBits : 8;
        --bytesLeft;
        pulseCounter = (dataByte & 0x80) ? onePulse : zeroPulse;
        secondHalf = 1;
    } else {
        pulseCounter = pauseMs * 1000u;
        state = afterPauseState;
    }
}

Tape::~Tape() { delete[] buffer; }

TapeImage::~TapeImage() { delete[] bytes; }

TapeImage::TapeImage(TapeImage&& other) noexcept : bytes(other.bytes), size(other.size), wav(other.wav) {
    other.bytes = nullptr;
    other.size = 0;
}

TapeImage& TapeImage::operator=(TapeImage&& other) noexcept {
    if (this != &other) {
        delete[] bytes;
        bytes = std::exchange(other.bytes, nullptr);
        size = std::exchange(other.size, 0);
        wav = other.wav;
    }
    return *this;
}

int Tape::NameKind(const std::string& path) {
    std::string ext = path.size() >= 3 ? path.substr(path.size() - 3) : std::string();
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext == "wav" ? 1 : ext == "cdt" ? 2 : 0;
}

bool Tape::ReadFile(const std::string& path, TapeImage* image, std::string* error) {
    *image = TapeImage{};
    const int kind = NameKind(path);
    if (!kind) {
        SetError(error, "Not a tape image (.cdt or .wav): " + path);
        return false;
    }
    const bool wav = kind == 1;
    InputFile file(path);
    if (file.status() == InputFile::Status::CannotOpen) {
        SetError(error, "Cannot open " + path + ": " + std::strerror(file.error()));
        return false;
    }
    if (file.status() == InputFile::Status::NotRegular) {
        SetError(error, "Not a regular file: " + path);
        return false;
    }
    const u64 length = file.size();
    // Size and header are checked from the first bytes, before the whole file is read.
    u8 head[kHeadBytes];
    const long long got = file.Read(head, size_t(std::min<u64>(length, kHeadBytes)));
    if (got < 0) {
        SetError(error, "Cannot read " + path + ": " + std::strerror(file.error()));
        return false;
    }
    std::string why;
    if (!CheckHeader(head, u64(got), length, wav, &why)) {
        SetError(error, why + ": " + path);
        return false;
    }
    if (wav) {
        // The chunks that the first bytes did not reach are walked in the file.
        WavFormat format;
        const WavScan scan = ScanWavFile(file, length, &format);
        if (scan == WavScan::NoData) {
            SetError(error, "The WAV file has no sample data: " + path);
            return false;
        }
        if (scan == WavScan::Found && !CheckWavFormat(format, &why)) {
            SetError(error, why + ": " + path);
            return false;
        }
    }
    u8* bytes = new (std::nothrow) u8[length];
    if (!bytes) {
        SetError(error, "Not enough memory for the tape image: " + path);
        return false;
    }
    std::memcpy(bytes, head, size_t(got));
    const long long rest = file.Read(bytes + got, size_t(length - u64(got)));
    if (rest < 0 || u64(got) + u64(rest) != length) {
        delete[] bytes;
        SetError(error, "Cannot read " + path);
        return false;
    }
    image->bytes = bytes;
    image->size = length;
    image->wav = wav;
    return true;
}

bool Tape::CheckHeader(const u8* head, u64 headLength, u64 fileSize, bool wav, std::string* error) {
    if (headLength > fileSize) headLength = fileSize;
    if (fileSize < (wav ? 44u : kSignatureLength)) {
        SetError(error, "The file is too short for a tape image");
        return false;
    }
    const u64 limit = wav ? kMaxWavSize : kMaxCdtSize;
    if (fileSize > limit) {
        SetError(error, std::string(wav ? "The WAV file" : "The CDT file") + " is too large for a tape (" +
                            std::to_string(fileSize) + " bytes, at most " + std::to_string(limit) + ")");
        return false;
    }
    if (!wav) {
        if (headLength >= kSignatureLength && std::memcmp(head, kSignature, kSignatureLength) != 0) {
            SetError(error, "Not a CDT/TZX tape image");
            return false;
        }
        return true;
    }
    if (headLength >= 12 && (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)) {
        SetError(error, "Not a WAV file");
        return false;
    }
    // As far as the first bytes reach, the chunks must lead to usable sample data.
    WavFormat format;
    switch (ScanWavBytes(head, headLength, fileSize, &format)) {
        case WavScan::Found: return CheckWavFormat(format, error);
        case WavScan::NoData: SetError(error, "The WAV file has no sample data"); return false;
        case WavScan::Incomplete: return true;
    }
    return true;
}

bool Tape::Load(const std::string& path, std::string* error) {
    if (!NameKind(path)) {
        SetError(error, "Not a tape image (.cdt or .wav): " + path);
        return false;
    }
    // The old tape stops before the new file is read.
    Eject();
    TapeImage image;
    if (!ReadFile(path, &image, error)) return false;
    return Insert(std::move(image), error);
}

bool Tape::Insert(TapeImage&& image, std::string* error) {
    Eject();
    if (!image.bytes) {
        SetError(error, "No tape image");
        return false;
    }
    const bool wav = image.wav;
    const u64 length = image.size;
    return Accept(std::exchange(image.bytes, nullptr), length, wav, error);
}

bool Tape::LoadImage(const u8* bytes, u64 length, bool wav, std::string* error) {
    Eject();
    if (!wav && length > 0xFFFFFFFFu) {
        SetError(error, "The CDT image is too large");
        return false;
    }
    u8* copy = new (std::nothrow) u8[length ? length : 1];
    if (!copy) {
        SetError(error, "Not enough memory for the tape image");
        return false;
    }
    if (length) std::memcpy(copy, bytes, length);
    return Accept(copy, length, wav, error);
}

bool Tape::Accept(u8* bytes, u64 length, bool wav, std::string* error) {
    buffer = bytes;
    size = length;
    tickCounter = 0;
    wavLevel = 0;
    level = 0;
    if (wav ? AcceptWAV(error) : AcceptCDT(error)) return true;
    Eject();
    return false;
}

bool Tape::AcceptWAV(std::string* error) {
    const u8* b = buffer;
    const u64 n = size;
    if (n < 44 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
        SetError(error, "Not a WAV file");
        return false;
    }
    WavFormat f;
    if (ScanWavBytes(b, n, n, &f) != WavScan::Found) {
        SetError(error, "The WAV file has no sample data");
        return false;
    }
    if (!CheckWavFormat(f, error)) return false;
    size = std::min(n, f.payload + f.payloadLength);
    mode = TapeMode::WAV;
    wavFrameSize = std::max<int>(1, int(f.bits / 8 * f.channels));
    wav16Bit = f.bits == 16;
    // tickCounter is 16-bit: slower rates than that are not tapes anyway.
    wavStepPeriod = int(std::clamp<u32>(1000000u / f.rate, 1u, 65535u));
    wavPosition = wavDataStart = f.payload;
    return true;
}

bool Tape::AcceptCDT(std::string* error) {
    if (size < kSignatureLength || std::memcmp(buffer, kSignature, kSignatureLength) != 0) {
        SetError(error, "Not a CDT/TZX tape image");
        return false;
    }
    StartCDT();
    return true;
}

void Tape::StartCDT() {
    cdt = CDT{};
    cdt.data = buffer;
    cdt.size = u32(size);
    cdt.position = 10;
    cdt.state = CDTState::Pause;
    cdt.afterPauseState = CDTState::NextBlock;
    cdt.pauseMs = 2000;
    wavPosition = 44;
    level = 0;
    mode = TapeMode::CDT;
}

void Tape::Eject() {
    delete[] buffer;
    buffer = nullptr;
    mode = TapeMode::None;
    size = 0;
    wavPosition = 0;
    cdt = CDT{};
}

bool Tape::Rewind() {
    if (mode == TapeMode::WAV) {
        wavPosition = wavDataStart;
        wavLevel = 0;
        level = 0;
        return true;
    }
    if (mode == TapeMode::CDT && buffer && size >= kSignatureLength &&
        std::memcmp(buffer, kSignature, kSignatureLength) == 0) {
        StartCDT();
        return true;
    }
    return false;
}

u8 Tape::SoundLevel() const {
    return soundEnabled.load(std::memory_order_relaxed) ? u8(level * 10) : 0;
}

void Tape::WAVStep() {
    level = wavLevel;
    const u64 need = wav16Bit ? std::max(wavFrameSize, 2) : u64(wavFrameSize);
    if (wavPosition + need > size) {
        // Run out. The buffer stays until the next load or eject: the GUI thread
        // may be reading it for the progress display.
        mode = TapeMode::None;
        return;
    }
    const u8* p = buffer + wavPosition;
    u8 l = wavLevel;
    if (wav16Bit) {
        const int s = i16(u16(p[0] | p[1] << 8));
        if (s > 8192)
            l = 1;
        else if (s < -8192)
            l = 0;
    } else {
        if (p[0] > 160)
            l = 1;
        else if (p[0] < 96)
            l = 0;
    }
    wavLevel = level = l;
    wavPosition += u64(wavFrameSize);
}

void Tape::Toggle() {
    cdt.level = u8(1 - cdt.level);
    level = cdt.level;
}

bool Tape::SkipTo(u64 end) {
    if (end > cdt.size) return false;
    cdt.position = u32(end);
    cdt.state = CDTState::NextBlock;
    return true;
}

// Reads the fields of the block cdt.blockId and sets up its playing. False when the
// block is cut by the end of the file or its ID is unknown: the tape then ends.
bool Tape::CDTBlockHeader() {
    CDT& c = cdt;
    u32 v[8] = {};
    auto read = [&](std::initializer_list<int> widths) {
        int i = 0;
        for (int w : widths)
            if (!ReadValue(c, w, v[i++])) return false;
        return true;
    };
    // A data block longer than the file plays what is there; the tape then ends.
    auto startData = [&](u32 length, u32 lastBits) {
        const u32 avail = c.size - c.position;
        if (length > avail) {
            length = avail;
            lastBits = 8;
        }
        c.bytesLeft = length;
        c.lastByteBits = u8(lastBits >= 1 && lastBits <= 8 ? lastBits : 8);
    };
    auto skip = [&](u64 length) { return SkipTo(u64(c.position) + length); };

    switch (c.blockId) {
        case 0x10: {  // standard speed data
            if (!read({2, 2})) return false;
            c.pauseMs = u16(v[0]);
            startData(v[1], 8);
            const u8 flag = c.bytesLeft ? c.data[c.position] : 0;
            c.pilotPulse = 619;
            c.pulseCount = flag < 0x80 ? 8063 : 3223;
            c.sync1Pulse = 191;
            c.sync2Pulse = 210;
            c.zeroPulse = 244;
            c.onePulse = 489;
            c.state = CDTState::Pilot;
            c.afterPilotState = CDTState::Sync1;
            return true;
        }
        case 0x11:  // turbo speed data
            if (!read({2, 2, 2, 2, 2, 2, 1, 2}) || !c.ReadLong()) return false;
            c.pilotPulse = Microseconds(v[0]);
            c.sync1Pulse = Microseconds(v[1]);
            c.sync2Pulse = Microseconds(v[2]);
            c.zeroPulse = Microseconds(v[3]);
            c.onePulse = Microseconds(v[4]);
            c.pulseCount = u16(v[5]);
            c.pauseMs = u16(v[7]);
            startData(c.longValue, v[6]);
            c.state = CDTState::Pilot;
            c.afterPilotState = CDTState::Sync1;
            return true;
        case 0x12:  // pure tone
            if (!read({2, 2})) return false;
            c.pilotPulse = Microseconds(v[0]);
            c.pulseCount = u16(v[1]);
            c.state = CDTState::Pilot;
            c.afterPilotState = CDTState::NextBlock;
            return true;
        case 0x13:  // pulse sequence
            if (!read({1})) return false;
            c.pulseCount = u16(v[0]);
            c.state = CDTState::Data;
            return true;
        case 0x14:  // pure data
            if (!read({2, 2, 1, 2}) || !c.ReadLong()) return false;
            c.zeroPulse = Microseconds(v[0]);
            c.onePulse = Microseconds(v[1]);
            c.pauseMs = u16(v[3]);
            startData(c.longValue, v[2]);
            c.state = CDTState::Data;
            return true;
        case 0x15:  // direct recording: not played
            return read({2, 2, 1}) && c.ReadLong() && skip(c.longValue);
        case 0x20:  // pause
            if (!read({2})) return false;
            c.pulseCounter = v[0] * 1000u;
            c.state = CDTState::NextBlock;
            return true;
        case 0x21:  // group start
            return read({1}) && skip(v[0]);
        case 0x22:  // group end
        case 0x27:  // return from sequence
            c.state = CDTState::NextBlock;
            return true;
        case 0x24:  // loop start
            if (!read({2})) return false;
            c.loopStart = c.position;
            c.loopCount = u16(v[0]);
            c.state = CDTState::NextBlock;
            return true;
        case 0x25:  // loop end; without an open loop it does nothing
            if (c.loopCount > 0 && --c.loopCount > 0) c.position = c.loopStart;
            c.state = CDTState::NextBlock;
            return true;
        case 0x2A:  // stop if 48K
        case 0x2B:  // set signal level
        case 0x18:  // CSW recording
        case 0x19:  // generalized data
        case 0x4B:  // Kansas City standard
            return read({4}) && skip(v[0]);
        case 0x30:  // text description
            return read({1}) && skip(v[0]);
        case 0x31:  // message
            return read({1, 1}) && skip(v[1]);
        case 0x32:  // archive info
        case 0x28:  // select block
            return read({2}) && skip(v[0]);
        case 0x33:  // hardware type
            return read({1}) && skip(u64(v[0]) * 3);
        case 0x35:  // custom info
            return skip(16) && read({4}) && skip(v[0]);
        case 0x23:  // jump: not followed
            return skip(2);
        case 0x26:  // call sequence: not followed
            return read({2}) && skip(u64(v[0]) * 2);
        case 0x34:  // emulation info
            return skip(8);
        case 0x40:  // snapshot
            return read({1, 3}) && skip(v[1]);
        case 0x5A:  // glue block of joined files
            return skip(9);
        default:
            return false;
    }
}

void Tape::CDTStep() {
    CDT& c = cdt;
    if (c.ended) {
        mode = TapeMode::None;  // the buffer stays loaded
        return;
    }
    if (c.pulseCounter > 0) {
        --c.pulseCounter;
        level = c.level;
        return;
    }
    for (int n = 0; n < kMaxIdleStates; ++n) {
        switch (c.state) {
            case CDTState::NextBlock:
                if (c.position >= c.size) {
                    // The last edge; the next step stops the player.
                    c.ended = 1;
                    c.pulseCounter = 500;
                    Toggle();
                    return;
                }
                c.blockId = c.data[c.position++];
                c.bitsLeft = c.secondHalf = 0;
                c.state = CDTState::BlockHeader;
                break;
            case CDTState::BlockHeader:
                if (!CDTBlockHeader()) {
                    c.position = c.size;
                    c.pulseCounter = 0;
                    c.state = CDTState::NextBlock;
                }
                break;
            case CDTState::Pilot:
                if (c.pulseCount == 0) {
                    c.state = c.afterPilotState;
                } else {
                    --c.pulseCount;
                    c.pulseCounter = c.pilotPulse;
                }
                break;
            case CDTState::Sync1:
                c.pulseCounter = c.sync1Pulse;
                c.state = CDTState::Sync2;
                break;
            case CDTState::Sync2:
                c.pulseCounter = c.sync2Pulse;
                c.bitsLeft = 0;
                c.state = CDTState::Data;
                break;
            case CDTState::Data:
                if (c.blockId != 0x13) {
                    c.WriteData();
                } else if (c.pulseCount == 0) {
                    c.state = CDTState::NextBlock;
                } else {
                    --c.pulseCount;
                    if (c.ReadWord()) {
                        c.pulseCounter = Microseconds(c.word);
                    } else {
                        c.position = c.size;  // cut inside the sequence
                        c.state = CDTState::NextBlock;
                    }
                }
                break;
            case CDTState::Pause:
                c.state = c.afterPauseState;
                if (c.pauseMs > 0) {
                    c.pulseCounter = c.pauseMs * 1000u / 20;
                    Toggle();
                    return;
                }
                break;
            default:
                c.state = CDTState::NextBlock;
                break;
        }
        if (c.pulseCounter > 0) {
            const u32 length = c.pulseCounter;
            c.pulseCounter = length / 20;
            if (length >= 20) {
                Toggle();
                return;
            }
        }
    }
}
