#pragma once
// New blank media: an empty, formatted disc image and an empty cartridge.
#include <QString>
#include <vector>

#include "types.h"

class MainWindow;

namespace BlankMedia {

inline constexpr int kTrackBlockSize = 4864;
inline constexpr u8 kDataFirstSector = 0xC1;
inline constexpr u8 kSystemFirstSector = 0x41;
inline constexpr u8 kVendorFirstSector = 0x01;

// A standard DSK image of tracks x sides, nine 512-byte sectors per track numbered
// from firstSector, every data byte 0xE5.
std::vector<u8> BuildDisc(int tracks, int sides, u8 firstSector);
// An empty cartridge file (32 zero pages, RIFF).
std::vector<u8> BuildCartridge();

// name with the suffix (".dsk", ".cpr") appended unless it already ends with it,
// in any letter case.
QString WithSuffix(const QString& name, const QString& suffix);

// The two commands after their dialogs: write the image to path (atomically) and
// put it into drive A or the cartridge port. On failure the user is told in a
// message box and the drives, the cartridge and any old file stay as they were.
bool CreateDisc(MainWindow* window, const QString& path, int tracks, int sides, u8 firstSector);
bool CreateCartridge(MainWindow* window, const QString& path);

// The whole commands, with their dialogs.
void NewBlankDisc(MainWindow* window);
void NewBlankCartridge(MainWindow* window);

}  // namespace BlankMedia
