/*
 * Drives the emulated CPC from code: it types text as key events, reads text back out of video
 * memory and turns the picture into PNG bytes on disk. TypeText resolves characters to strokes
 * through kLegends and the keyboard's translation table, then runs frames itself, so it advances
 * the machine. ScreenText and Screenshot do not call RunFrames; they copy what they need inside
 * CPC::RunBetweenFrames and do the rest of their work on the copy. For a picture file,
 * Screenshot's bytes go with kShotWidth and kShotHeight to EncodePNG, and its result to WriteFile.
 */
#include "headless.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "between_frames.h"
#include "cpc.h"
#include "tick.h"

namespace Headless {

void RunFrames(int n) {
    for (int i = 0; i < n; ++i) CPC::RunFrame(nullptr);
}

namespace {

constexpr int kShiftKeycode = 50;  // Shift_L
constexpr int kHoldFrames = 4;

// What each matrix position types, without and with shift (0: nothing).
struct Legend {
    int line, bit;
    char plain, shifted;
};

constexpr Legend kLegends[] = {
    {8, 0, '1', '!'},  {8, 1, '2', '"'},  {7, 1, '3', '#'},  {7, 0, '4', '$'},  {6, 1, '5', '%'},
    {6, 0, '6', '&'},  {5, 1, '7', '\''}, {5, 0, '8', '('},  {4, 1, '9', ')'},  {4, 0, '0', '_'},
    {3, 1, '-', '='},  {3, 0, '^', 0},    {3, 2, '@', '|'},  {2, 1, '[', '{'},  {2, 3, ']', '}'},
    {3, 4, ';', '+'},  {3, 5, ':', '*'},  {2, 6, '\\', '`'}, {4, 7, ',', '<'},  {3, 7, '.', '>'},
    {3, 6, '/', '?'},  {5, 7, ' ', ' '},  {2, 2, '\n', 0},   {8, 5, 'a', 'A'},  {6, 6, 'b', 'B'},
    {7, 6, 'c', 'C'},  {7, 5, 'd', 'D'},  {7, 2, 'e', 'E'},  {6, 5, 'f', 'F'},  {6, 4, 'g', 'G'},
    {5, 4, 'h', 'H'},  {4, 3, 'i', 'I'},  {5, 5, 'j', 'J'},  {4, 5, 'k', 'K'},  {4, 4, 'l', 'L'},
    {4, 6, 'm', 'M'},  {5, 6, 'n', 'N'},  {4, 2, 'o', 'O'},  {3, 3, 'p', 'P'},  {8, 3, 'q', 'Q'},
    {6, 2, 'r', 'R'},  {7, 4, 's', 'S'},  {6, 3, 't', 'T'},  {5, 2, 'u', 'U'},  {6, 7, 'v', 'V'},
    {7, 3, 'w', 'W'},  {7, 7, 'x', 'X'},  {5, 3, 'y', 'Y'},  {8, 7, 'z', 'Z'},
};

struct Stroke {
    int keycode;
    bool shift;
};

int KeycodeFor(int line, int bit) {
    for (int i = 0; i < 128; ++i)
        if (Keyboard::translation[i] == line + 10 * bit) return i + 9;
    return -1;
}

// The first legend showing c wins, and plain is tested before shifted, so a space, which stands in
// both places, is typed without shift. Also false when the legend exists but no keycode leads to
// its position.
bool StrokeFor(char c, Stroke* out) {
    for (const Legend& l : kLegends) {
        bool shift;
        if (c == l.plain)
            shift = false;
        else if (c == l.shifted)
            shift = true;
        else
            continue;
        int keycode = KeycodeFor(l.line, l.bit);
        if (keycode < 0) return false;
        *out = {keycode, shift};
        return true;
    }
    return false;
}

}  // namespace

bool TypeText(const std::string& text, std::string* error) {
    std::vector<Stroke> strokes;
    for (char c : text) {
        Stroke s;
        if (!StrokeFor(c, &s)) {
            if (error) {
                char shown[16];
                // Control and non-ASCII bytes are shown in hex. The cast to u8 keeps a negative
                // char to two digits: 0xE9 would otherwise widen to 0xFFFFFFE9.
                if (c >= 32 && c < 127)
                    std::snprintf(shown, sizeof shown, "'%c'", c);
                else
                    std::snprintf(shown, sizeof shown, "0x%02X", unsigned(u8(c)));
                *error = std::string("cannot type ") + shown + ": the CPC keyboard has no key for it";
            }
            return false;
        }
        strokes.push_back(s);
    }
    for (const Stroke& s : strokes) {
        // Shift goes down before the key and comes up after it, so the key is never down without
        // it. The second argument of KeyEvent is true for a release.
        if (s.shift) CPC::keyboard.KeyEvent(kShiftKeycode, false);
        CPC::keyboard.KeyEvent(s.keycode, false);
        RunFrames(kHoldFrames);
        CPC::keyboard.KeyEvent(s.keycode, true);
        if (s.shift) CPC::keyboard.KeyEvent(kShiftKeycode, true);
        // The pause after the release separates two equal letters in a row. A stroke therefore
        // takes 8 frames, and a two-letter text 16.
        RunFrames(kHoldFrames);
    }
    return true;
}

namespace {

// What the text reader looks at, copied while no frame runs: the machine may be
// running on another thread.
struct ScreenMemory {
    // The blocks lie end to end, so a 16-bit video address indexes this copy directly.
    std::vector<u8> ram = std::vector<u8>(4 * CPC::kBlockSize);  // the first four RAM blocks
    u8 font[256 * 8] = {};
    u16 SA = 0;
    u8 HD = 0, VD = 0, MRA = 0, mode = 0;

    u8 VideoByte(u16 address) const { return ram[address]; }
    // Address of byte b (0 .. 2*HD-1) of raster line l of character row r.
    u16 ScreenAddress(int row, int line, int b) const {
        u16 ma = u16((SA + row * HD + b / 2) & 0x3FFF);
        return u16((((ma & 0x3000) << 2) | ((line & 7) << 11) | ((ma & 0x3FF) << 1)) + (b & 1));
    }
};

bool CopyScreenMemory(ScreenMemory* m) {
    bool present = false;
    CPC::RunBetweenFrames([&] {
        // Leaving here keeps present false, and the caller then ignores the partly filled copy.
        if (!CPC::LoROM || !CPC::RAMs[0] || !CPC::RAMs[1] || !CPC::RAMs[2] || !CPC::RAMs[3]) return;
        for (int b = 0; b < 4; ++b) std::memcpy(&m->ram[size_t(b) * CPC::kBlockSize], CPC::RAMs[b], CPC::kBlockSize);
        std::memcpy(m->font, CPC::LoROM + 0x3800, sizeof m->font);
        const CRTC& c = CPC::crtc;
        m->SA = c.SA;
        m->HD = c.HD;
        m->VD = c.VD;
        m->MRA = c.MRA;
        m->mode = CPC::gateArray.mode;
        present = true;
    });
    return present;
}

}  // namespace

std::string ScreenText() {
    ScreenMemory m;
    // An empty result can thus mean absent memory as well as a blank screen.
    if (!CopyScreenMemory(&m)) return {};
    const int mode = m.mode & 3;
    const int pixelsPerByte = mode == 2 ? 8 : mode == 1 ? 4 : 2;
    const int bytesPerCell = 8 / pixelsPerByte;
    // HD counts two-byte characters. With HD = 40, mode 1 has 4 pixels per byte and 2 bytes per
    // cell, giving 40 columns; mode 2 gives 80 and mode 0 gives 20.
    const int columns = 2 * m.HD / bytesPerCell;
    const int rows = m.VD;
    // Font cells have 8 lines, so taller rows are read only in their first 8; shorter rows are
    // compared on the lines they have.
    const int lines = (m.MRA & 31) + 1 < 8 ? (m.MRA & 31) + 1 : 8;
    const u8* font = m.font;

    auto pen = [&](int row, int line, int x) {
        int b = x / pixelsPerByte;
        // The pixel position is scaled to eighths of a byte whatever the mode: in mode 1, x = 6 is
        // byte 1, position 4.
        int p = (x % pixelsPerByte) * (8 / pixelsPerByte);
        return GateArray::GetPenForPixel(u8(mode), m.VideoByte(m.ScreenAddress(row, line, b)), u8(p));
    };

    // The paper is the pen seen most.
    int count[16] = {};
    for (int row = 0; row < rows; ++row)
        for (int line = 0; line < lines; ++line)
            for (int x = 0; x < columns * 8; ++x) ++count[pen(row, line, x)];
    // On a tie the lower pen number stays. Every other pen counts as ink below, so text in several
    // colours still matches the font.
    int paper = 0;
    for (int p = 1; p < 16; ++p)
        if (count[p] > count[paper]) paper = p;

    // The cast matters for inverted cells: ~ works on int, so ~0x18 is -25 and would never equal
    // the cell byte 0xE7.
    auto matches = [&](const u8 cell[8], int ch, bool inverse) {
        for (int l = 0; l < lines; ++l)
            if (cell[l] != (inverse ? u8(~font[ch * 8 + l]) : font[ch * 8 + l])) return false;
        return true;
    };
    // Printable characters first, inverted ones next (a character under the cursor),
    // then the rest of the font.
    auto match = [&](const u8 cell[8]) -> int {
        for (int ch = 32; ch < 127; ++ch)
            if (matches(cell, ch, false)) return ch;
        for (int ch = 32; ch < 127; ++ch)
            if (matches(cell, ch, true)) return ch;
        for (int ch = 127; ch < 256; ++ch)
            if (matches(cell, ch, false)) return ch;
        return -1;
    };

    std::vector<std::string> out;
    for (int row = 0; row < rows; ++row) {
        std::string text;
        for (int col = 0; col < columns; ++col) {
            // One byte per raster line with the leftmost pixel in the top bit, the layout of the
            // font bytes it is compared with.
            u8 cell[8] = {};
            for (int line = 0; line < lines; ++line)
                for (int x = 0; x < 8; ++x)
                    if (pen(row, line, col * 8 + x) != paper) cell[line] |= u8(0x80 >> x);
            int ch = match(cell);
            if (ch >= 32 && ch < 127)
                text += char(ch);
            else if (ch == 164)
                text += "\xC2\xA9";  // the copyright sign
            else
                text += '?';
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out.push_back(text);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    std::string all;
    for (const auto& line : out) all += line + "\n";
    return all;
}

std::vector<u8> Screenshot() {
    std::vector<u8> rgb(size_t(kShotWidth) * kShotHeight * 3);
    CPC::RunBetweenFrames([&] {
        for (int y = 0; y < kShotHeight; ++y) {
            const u8* src = CPC::screen.pixels + (28 + y / 2) * ScreenBuffer::kLineBytes + 240 * 3;
            std::memcpy(&rgb[size_t(y) * kShotWidth * 3], src, kShotWidth * 3);
        }
    });
    return rgb;
}

namespace {

// CRC-32 with a table built on the first call. The inversion on entry and exit lets an earlier
// result be passed as crc to continue over more data.
u32 Crc32(const u8* data, size_t n, u32 crc = 0) {
    static u32 table[256];
    static bool ready = false;
    if (!ready) {
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Most significant byte first, as PNG fields and the zlib checksum need it.
void Put32(std::vector<u8>& v, u32 x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(u8(x >> s));
}

void Chunk(std::vector<u8>& png, const char* type, const std::vector<u8>& data) {
    Put32(png, u32(data.size()));
    // The length field counts the data alone, while the CRC covers type and data, so its range
    // starts after the length.
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32(png, Crc32(&png[start], png.size() - start));
}

}  // namespace

// rgb must hold at least width * height * 3 bytes, rows from top to bottom without padding.
std::vector<u8> EncodePNG(int width, int height, const std::vector<u8>& rgb) {
    // Raw scanlines, each behind filter byte 0.
    std::vector<u8> raw;
    raw.reserve(size_t(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + ptrdiff_t(y) * width * 3, rgb.begin() + ptrdiff_t(y + 1) * width * 3);
    }
    // zlib stream of stored blocks.
    std::vector<u8> z = {0x78, 0x01};
    // The two running sums of Adler-32, taken over the raw bytes and not over the block headers.
    u32 a = 1, b = 0;
    for (u8 byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    size_t pos = 0;
    // A stored block holds at most 65535 bytes. A 768 x 544 picture has 544 * 2305 = 1253920 raw
    // bytes, so 19 full blocks and a last one of 8755. The loop tests at the end so that empty
    // input still gets its final block.
    do {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        // The flag byte is 1 on the last block only. The length follows low byte first, then its
        // complement: 8755 is 0x2233, written 33 22 CC DD.
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back(u8(n));
        z.push_back(u8(n >> 8));
        z.push_back(u8(~n));
        z.push_back(u8(~n >> 8));
        z.insert(z.end(), raw.begin() + ptrdiff_t(pos), raw.begin() + ptrdiff_t(pos + n));
        pos += n;
    } while (pos < raw.size());
    Put32(z, (b << 16) | a);

    std::vector<u8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<u8> ihdr;
    Put32(ihdr, u32(width));
    Put32(ihdr, u32(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

bool WriteFile(const std::string& path, const std::vector<u8>& bytes, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write; it can also report a failure
    // of buffered data that fwrite had accepted.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok && error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return ok;
}

}  // namespace Headless
