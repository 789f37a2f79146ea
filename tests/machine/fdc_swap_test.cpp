#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "between_frames.h"
#include "dsk_fixtures.h"
#include "fdc.h"

namespace {

// The emulator side runs frames of a disc-reading loop; another thread swaps discs
// between frames, as the media commands do. Commands cut off by
// a swap must end "not ready" without touching the old image.
TEST(ControllerSwaps, DiscsChangeBetweenFramesWhileSectorsAreRead) {
    FDC fdc;
    fdc.Reset();
    fixture::Bytes a = fixture::BlankData(3), b = fixture::BlankData(2, 2);
    ASSERT_TRUE(fdc.drive[0].InsertImage(a.data(), a.size(), ""));
    std::atomic<bool> done{false};
    std::atomic<int> notReady{0}, sectors{0}, frames{0};

    std::thread emulator([&] {
        u8 track = 0;
        while (!done.load()) {
            CPC::FrameScope frame;
            for (int t = 0; t < 3000; ++t) {
                if (fdc.executing) fdc.ProcessExecution();
                if (t % 8) continue;
                if (fdc.phase == FDCPhase::Transfer) {
                    fdc.ReadData();
                } else if (fdc.phase == FDCPhase::Result) {
                    u8 st0 = fdc.ReadData();
                    if (st0 & 0x08) ++notReady;
                    while (fdc.phase == FDCPhase::Result) fdc.ReadData();
                    ++sectors;
                } else if (fdc.phase == FDCPhase::Command) {
                    for (u8 v : {u8(0x46), u8(0), track, u8(0), u8(0xC1), u8(2), u8(0xC9), u8(0x2A), u8(0xFF)})
                        fdc.WriteData(v);
                    track = u8((track + 1) % 3);
                }
            }
            ++frames;
        }
    });

    for (int i = 0; i < 1000; ++i) {
        // At least one frame between two swaps.
        for (int seen = frames.load(); frames.load() == seen;) std::this_thread::yield();
        bool ok = false;
        CPC::RunBetweenFrames([&] {
            if (i % 3 == 2)
                ok = fdc.EjectDisc(0);
            else
                ok = fdc.drive[0].InsertImage(i % 3 ? b.data() : a.data(), i % 3 ? b.size() : a.size(), "");
        });
        EXPECT_TRUE(ok);
    }
    done = true;
    emulator.join();
    EXPECT_GT(sectors.load(), 0);
    EXPECT_GT(notReady.load(), 0);
}

}  // namespace
