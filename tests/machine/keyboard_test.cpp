/*
 * Checks the path of a key from a host keycode through the translation table to the matrix, and
 * back out through the ports as the firmware reads it. A pressed key clears its bit, so an idle
 * line reads 0xFF. The translation table and the joystick switch are static and outlive a test, so
 * a test that changes them must restore them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "blank_machine.h"
#include "cpc.h"
#include "ports.h"

namespace {

using CPC::PortRead;
using CPC::PortWrite;

// The firmware's scan of one matrix line: select register 14, switch port A to
// input, read command with the line number in one byte, read port A.
u8 ScanLine(u8 line) {
    PortWrite(0xF400, 14);
    PortWrite(0xF6C0, 0xC0);
    PortWrite(0xF600, 0x00);
    PortWrite(0xF792, 0x92);
    PortWrite(0xF600, u8(0x40 | line));
    u8 v = PortRead(0xF400);
    // Back to output, or the next scan could not send its register number through port A. Tests
    // make the same write before their first scan.
    PortWrite(0xF782, 0x82);
    return v;
}

struct KeyCase {
    int keycode;
    int line, bit;
};

TEST(Keyboard, KeysReachTheirMatrixPositions) {
    BlankMachine m;
    PortWrite(0xF782, 0x82);
    const KeyCase cases[] = {
        {9, 8, 2},  {10, 8, 0},  {22, 9, 7},  {36, 2, 2},  {38, 8, 5},  {50, 2, 5}, {62, 2, 6},
        {65, 5, 7}, {104, 0, 6}, {111, 0, 0}, {119, 2, 0}, {90, 1, 7},  {24, 8, 3}, {61, 3, 6},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "keycode " << k.keycode);
        CPC::keyboard.KeyEvent(k.keycode, false);
        for (int line = 0; line < 10; ++line)
            EXPECT_EQ(ScanLine(u8(line)), line == k.line ? u8(~(1 << k.bit)) : 0xFF) << "line " << line;
        CPC::keyboard.KeyEvent(k.keycode, true);
        EXPECT_EQ(ScanLine(u8(k.line)), 0xFF);
    }
}

TEST(Keyboard, UnmappedAndOutOfRangeKeycodesChangeNothing) {
    BlankMachine m;
    // The table is indexed by keycode - 9, so 8 would already reach index -1.
    for (int keycode : {67 /* F1 */, 129, 136, 8, 0, -5, 137, 300, 100000}) {
        CPC::keyboard.KeyEvent(keycode, false);
        for (int line = 0; line < 10; ++line) EXPECT_EQ(CPC::keyboard.matrix[line], 0xFF) << keycode;
    }
}

TEST(Keyboard, TwoKeysOnOnePositionShareTheBit) {
    BlankMachine m;
    Keyboard::translation[62 - 9] = 2 + 10 * 5;  // right shift as a second left shift
    CPC::keyboard.KeyEvent(50, false);
    CPC::keyboard.KeyEvent(62, false);
    CPC::keyboard.KeyEvent(62, true);
    // Keycode 50 is still down, but the matrix does not count holders: the first release frees the
    // bit.
    EXPECT_EQ(CPC::keyboard.matrix[2], 0xFF);
    Keyboard::translation[62 - 9] = 2 + 10 * 6;
}

TEST(Keyboard, JoystickEmulationOnLine9) {
    BlankMachine m;
    PortWrite(0xF782, 0x82);
    Keyboard::joystickEmulation = true;
    const KeyCase cases[] = {{111, 9, 0}, {116, 9, 1}, {113, 9, 2}, {114, 9, 3}, {37, 9, 4}, {50, 9, 5}};
    for (const auto& k : cases) {
        CPC::keyboard.KeyEvent(k.keycode, false);
        EXPECT_EQ(ScanLine(9), u8(~(1 << k.bit))) << k.keycode;
        EXPECT_EQ(ScanLine(0), 0xFF);
        EXPECT_EQ(ScanLine(2), 0xFF);
        CPC::keyboard.KeyEvent(k.keycode, true);
    }
    CPC::keyboard.KeyEvent(38, false);  // other keys as usual
    EXPECT_EQ(ScanLine(8), u8(~(1 << 5)));
    Keyboard::joystickEmulation = false;
}

TEST(Keyboard, ResetReleasesEveryKeyAndKeepsTheLine) {
    BlankMachine m;
    CPC::keyboard.KeyEvent(9, false);
    CPC::keyboard.selectedLine = 7;
    CPC::Reset();
    EXPECT_EQ(CPC::keyboard.matrix[8], 0xFF);
    EXPECT_EQ(CPC::keyboard.selectedLine, 7);
}

// Key events from another thread while the machine scans the keyboard (run under
// ThreadSanitizer to see the two sides stay apart).
TEST(Keyboard, KeyEventsWhileTheMachineScans) {
    BlankMachine m;
    PortWrite(0xF782, 0x82);
    std::atomic<bool> stop{false};
    std::thread gui([&] {
        for (int i = 0; !stop.load(); ++i) CPC::keyboard.KeyEvent(38, (i & 1) != 0);
        // The loop may stop just after a press, so a last release fixes the final state.
        CPC::keyboard.KeyEvent(38, true);
    });
    for (int i = 0; i < 20000; ++i) {
        u8 v = ScanLine(8);
        // Key 38 may be up or down at any scan, but no other bit may ever change.
        ASSERT_TRUE(v == 0xFF || v == u8(~(1 << 5))) << int(v);
    }
    stop = true;
    // Joining first makes sure that the last release is in the matrix before the final scan.
    gui.join();
    EXPECT_EQ(ScanLine(8), 0xFF);
}

}  // namespace
