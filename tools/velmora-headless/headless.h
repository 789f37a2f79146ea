#pragma once
#include <string>
#include <vector>

#include "types.h"

// Helpers for running the machine without a window: typing, reading the text on the
// screen and taking pictures of it. Shared by the headless runner and its tests.
namespace Headless {

constexpr int kShotWidth = 768;
constexpr int kShotHeight = 544;

// Runs n frames as fast as the machine goes.
void RunFrames(int n);

// Types text through Keyboard::KeyEvent, each key held and then released for a few
// frames so the firmware's scan sees it; '\n' is Return. Characters the CPC keyboard
// has no key for are refused before anything is typed (false, reason in *error).
bool TypeText(const std::string& text, std::string* error);

// The text on the screen, matched cell by cell against the font in the lower ROM,
// in the current mode and screen base. Rows end without trailing blanks; trailing
// empty rows are left out.
std::string ScreenText();

// The picture as the window shows it: lines 28..299 doubled, pixels 240..1007, RGB.
// Both read the machine between frames, so an emulator thread may be running it.
std::vector<u8> Screenshot();

// A PNG image (8-bit RGB, stored deflate blocks) of w x h pixels.
std::vector<u8> EncodePNG(int width, int height, const std::vector<u8>& rgb);
bool WriteFile(const std::string& path, const std::vector<u8>& bytes, std::string* error);

}  // namespace Headless
