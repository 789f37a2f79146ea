#pragma once
// Driving the firmware from a test on this thread: frames, typing through the
// keyboard's host keycodes, and the text on the screen read back through the font.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cpc.h"
#include "tick.h"

namespace session {

inline void Frames(int n) {
    for (int i = 0; i < n; ++i) CPC::RunFrame(nullptr);
}

// The host keycode that the translation table maps to a matrix position.
inline int KeycodeFor(int line, int bit) {
    for (int i = 0; i < 128; ++i)
        if (Keyboard::translation[i] == line + 10 * bit) return i + 9;
    return -1;
}

struct Legend {
    int line, bit;
    char plain, shifted;
};

inline constexpr Legend kLegends[] = {
    {8, 0, '1', '!'}, {8, 1, '2', '"'}, {7, 1, '3', '#'}, {7, 0, '4', '$'}, {6, 1, '5', '%'}, {6, 0, '6', '&'},
    {5, 1, '7', '\''}, {5, 0, '8', '('}, {4, 1, '9', ')'}, {4, 0, '0', '_'}, {3, 1, '-', '='}, {3, 2, '@', '|'},
    {3, 4, ';', '+'}, {3, 5, ':', '*'}, {4, 7, ',', '<'}, {3, 7, '.', '>'}, {3, 6, '/', '?'}, {5, 7, ' ', ' '},
    {2, 2, '\n', 0}, {8, 5, 'a', 'A'}, {6, 6, 'b', 'B'}, {7, 6, 'c', 'C'}, {7, 5, 'd', 'D'}, {7, 2, 'e', 'E'},
    {6, 5, 'f', 'F'}, {6, 4, 'g', 'G'}, {5, 4, 'h', 'H'}, {4, 3, 'i', 'I'}, {5, 5, 'j', 'J'}, {4, 5, 'k', 'K'},
    {4, 4, 'l', 'L'}, {4, 6, 'm', 'M'}, {5, 6, 'n', 'N'}, {4, 2, 'o', 'O'}, {3, 3, 'p', 'P'}, {8, 3, 'q', 'Q'},
    {6, 2, 'r', 'R'}, {7, 4, 's', 'S'}, {6, 3, 't', 'T'}, {5, 2, 'u', 'U'}, {6, 7, 'v', 'V'}, {7, 3, 'w', 'W'},
    {7, 7, 'x', 'X'}, {5, 3, 'y', 'Y'}, {8, 7, 'z', 'Z'},
};

// Each key is held for a few frames and released for a few, so the firmware's scan
// sees every press, repeated letters included; capitals are typed with shift.
inline void Type(const std::string& text) {
    const int shift = KeycodeFor(2, 5);
    for (char c : text) {
        const Legend* key = nullptr;
        bool shifted = false;
        for (const Legend& l : kLegends) {
            if (c == l.plain) {
                key = &l;
                break;
            }
            if (c == l.shifted) {
                key = &l;
                shifted = true;
                break;
            }
        }
        if (!key) {
            ADD_FAILURE() << "no key for '" << c << "'";
            return;
        }
        const int code = KeycodeFor(key->line, key->bit);
        if (shifted) CPC::keyboard.KeyEvent(shift, false);
        CPC::keyboard.KeyEvent(code, false);
        Frames(4);
        CPC::keyboard.KeyEvent(code, true);
        if (shifted) CPC::keyboard.KeyEvent(shift, true);
        Frames(4);
    }
}

// The rows of text on the screen, matched cell by cell against the font in the lower
// ROM at 3800, in the current mode and from the current screen start; a cell that
// matches no character reads as '?'. Trailing blanks are cut.
inline std::vector<std::string> ScreenRows() {
    std::vector<std::string> rows;
    if (!CPC::LoROM || !CPC::RAMs[3]) return rows;
    const CRTC& c = CPC::crtc;
    const int mode = CPC::gateArray.mode & 3;
    const int pixelsPerByte = mode == 2 ? 8 : mode == 1 ? 4 : 2;
    const int columns = 2 * c.HD * pixelsPerByte / 8;
    const int lines = (c.MRA & 31) + 1 < 8 ? (c.MRA & 31) + 1 : 8;
    const u8* font = CPC::LoROM + 0x3800;
    auto byteAt = [&](int row, int line, int b) {
        const u16 ma = u16((c.SA + row * c.HD + b / 2) & 0x3FFF);
        const u16 a = u16((((ma & 0x3000) << 2) | ((line & 7) << 11) | ((ma & 0x3FF) << 1)) + (b & 1));
        return CPC::RAMs[(a >> 14) & 3][a & 0x3FFF];
    };
    auto pen = [&](int row, int line, int x) {
        return GateArray::GetPenForPixel(u8(mode), byteAt(row, line, x / pixelsPerByte),
                                         u8((x % pixelsPerByte) * (8 / pixelsPerByte)));
    };
    // The paper is the pen seen most.
    int count[16] = {};
    for (int row = 0; row < c.VD; ++row)
        for (int line = 0; line < lines; ++line)
            for (int x = 0; x < columns * 8; ++x) ++count[pen(row, line, x) & 15];
    int paper = 0;
    for (int p = 1; p < 16; ++p)
        if (count[p] > count[paper]) paper = p;

    for (int row = 0; row < c.VD; ++row) {
        std::string text;
        for (int col = 0; col < columns; ++col) {
            u8 cell[8] = {};
            for (int line = 0; line < lines; ++line)
                for (int x = 0; x < 8; ++x)
                    if (pen(row, line, col * 8 + x) != paper) cell[line] |= u8(0x80 >> x);
            char found = '?';
            for (int ch = 32; ch < 127 && found == '?'; ++ch) {
                bool same = true, inverse = true;
                for (int l = 0; l < lines; ++l) {
                    same = same && cell[l] == font[ch * 8 + l];
                    inverse = inverse && cell[l] == u8(~font[ch * 8 + l]);  // under the cursor
                }
                if (same || inverse) found = char(ch);
            }
            text += found;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        rows.push_back(text);
    }
    return rows;
}

inline std::string ScreenText() {
    std::string all;
    for (const std::string& r : ScreenRows()) all += r + "\n";
    return all;
}

inline int RowsEqualTo(const std::string& text) {
    int n = 0;
    for (const std::string& r : ScreenRows()) n += r == text;
    return n;
}

// Runs frames until BASIC has printed one more "Ready" than before (at most `limit`
// frames of emulated time); false when it did not.
inline bool RunUntilReady(int readyBefore, int limit = 1500) {
    for (int f = 0; f < limit; f += 5) {
        Frames(5);
        if (RowsEqualTo("Ready") > readyBefore) return true;
    }
    return false;
}

// Types a command line and waits for BASIC to be ready again.
inline ::testing::AssertionResult Command(const std::string& line, int limit = 1500) {
    const int before = RowsEqualTo("Ready");
    Type(line + "\n");
    if (RunUntilReady(before, limit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no Ready after " << line << "; the screen shows:\n" << ScreenText();
}

}  // namespace session
