#pragma once
// Driving the firmware from a test on this thread, with the headless runner's
// typing and screen reading.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cpc.h"
#include "headless.h"

namespace session {

inline void Frames(int n) { Headless::RunFrames(n); }

inline void Type(const std::string& text) {
    std::string error;
    if (!Headless::TypeText(text, &error)) ADD_FAILURE() << error;
}

inline std::string ScreenText() { return Headless::ScreenText(); }

inline std::vector<std::string> ScreenRows() {
    std::vector<std::string> rows;
    std::istringstream in(ScreenText());
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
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
