#pragma once
// Media files made by the tests: a blank DATA-format disc, a small CDT and WAV, and
// a recorder of the controller's signal.
#include <QObject>
#include <QString>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mediacontroller.h"
#include "types.h"

namespace media {

using Bytes = std::vector<unsigned char>;

// A standard image of a DATA-format disc as a fresh format leaves it: 40 tracks of one
// side, 9 sectors of 512 bytes with IDs C1..C9 (interleaved), all filled with E5.
inline Bytes BlankDataDisc(int tracks = 40) {
    const int kSectors = 9, kSectorBytes = 512, kTrackBytes = 256 + kSectors * kSectorBytes;
    Bytes img(256 + size_t(tracks) * kTrackBytes, 0);
    const char* info = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::memcpy(img.data(), info, std::strlen(info));
    std::memcpy(img.data() + 0x22, "velmora-test", 12);
    img[0x30] = u8(tracks);
    img[0x31] = 1;
    img[0x32] = u8(kTrackBytes & 0xFF);
    img[0x33] = u8(kTrackBytes >> 8);
    static const unsigned char kOrder[kSectors] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
    for (int t = 0; t < tracks; ++t) {
        unsigned char* tr = img.data() + 256 + size_t(t) * kTrackBytes;
        std::memcpy(tr, "Track-Info\r\n", 12);
        tr[0x10] = u8(t);
        tr[0x11] = 0;
        tr[0x14] = 2;
        tr[0x15] = kSectors;
        tr[0x16] = 0x4E;
        tr[0x17] = 0xE5;
        for (int s = 0; s < kSectors; ++s) {
            unsigned char* id = tr + 0x18 + 8 * s;
            id[0] = u8(t);
            id[1] = 0;
            id[2] = kOrder[s];
            id[3] = 2;
        }
        std::memset(tr + 256, 0xE5, size_t(kSectors) * kSectorBytes);
    }
    return img;
}

// Offset in a BlankDataDisc image of the data of sector R on track t.
inline size_t SectorOffset(int t, int R) {
    static const int kSlot[9] = {0, 2, 4, 6, 8, 1, 3, 5, 7};  // C1..C9 in the interleave above
    return 256 + size_t(t) * (256 + 9 * 512) + 256 + size_t(kSlot[R - 0xC1]) * 512;
}

// A CDT of one pause block.
inline Bytes SmallCdt() {
    Bytes b = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    b.insert(b.end(), {0x20, 0xE8, 0x03});
    return b;
}

// An 8-bit mono PCM WAV of n samples alternating between high and low.
inline Bytes SmallWav(unsigned rate = 44100, unsigned n = 1000) {
    auto le = [](Bytes& v, unsigned x, int bytes) {
        for (int i = 0; i < bytes; ++i) v.push_back(u8(x >> (8 * i)));
    };
    Bytes w = {'R', 'I', 'F', 'F'};
    le(w, 36 + n, 4);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(w, 16, 4);
    le(w, 1, 2);     // PCM
    le(w, 1, 2);     // mono
    le(w, rate, 4);
    le(w, rate, 4);  // bytes per second
    le(w, 1, 2);     // block align
    le(w, 8, 2);     // bits
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    le(w, n, 4);
    for (unsigned i = 0; i < n; ++i) w.push_back((i / 20) % 2 ? 0xE0 : 0x20);
    return w;
}

// Everything mediaChanged said, in order.
struct SignalLog {
    explicit SignalLog(MediaController& mc) {
        QObject::connect(&mc, &MediaController::mediaChanged, &context,
                         [this](MediaSlot s, const QString& text) { seen.emplace_back(s, text.toStdString()); });
    }
    std::vector<std::pair<MediaSlot, std::string>> Take() { return std::exchange(seen, {}); }

    QObject context;
    std::vector<std::pair<MediaSlot, std::string>> seen;
};

}  // namespace media
