/*
 * Checks that changes requested by other threads wait for the emulator's frame to end, and that
 * pictures and sound samples pass between threads whole and in order. The gate tests hold a frame
 * open with BeginFrame and EndFrame, or with a FrameScope, while RunBetweenFrames is called, and
 * shared atomics record any overlap. The breakpoint tests work on one global table, so they clear
 * what they set before they finish. The hand-off tests publish on one side, then read or take on
 * the other, and compare bytes that identify the picture or frame they came from.
 */
#include "between_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "cpc.h"

namespace {

using namespace std::chrono_literals;

TEST(BetweenFrames, RunsAtOnceWhenNoFrameRuns) {
    int calls = 0;
    EXPECT_TRUE(CPC::RunBetweenFrames([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    // An empty function is refused with false; calling it would throw.
    EXPECT_FALSE(CPC::RunBetweenFrames(std::function<void()>()));
}

TEST(BetweenFrames, WaitsForTheFrameToEnd) {
    std::atomic<bool> inFrame{false}, changed{false}, changedInsideFrame{false};
    std::promise<void> frameStarted, letFrameEnd;
    std::thread emulator([&] {
        CPC::BeginFrame();
        inFrame = true;
        frameStarted.set_value();
        letFrameEnd.get_future().wait();
        // Cleared before EndFrame, since a waiting change may run the moment the frame ends and
        // would otherwise report a false overlap.
        inFrame = false;
        CPC::EndFrame();
    });
    // The frame is certain to be open before the GUI thread asks for its change.
    frameStarted.get_future().wait();
    std::thread gui([&] {
        CPC::RunBetweenFrames([&] {
            if (inFrame) changedInsideFrame = true;
            changed = true;
        });
    });
    // Gives the GUI thread time to reach the gate. If it is slower than this the check below still
    // holds, so a busy machine can't cause a false failure.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(changed);
    letFrameEnd.set_value();
    gui.join();
    emulator.join();
    EXPECT_TRUE(changed);
    EXPECT_FALSE(changedInsideFrame);
}

// A frame loop without any pause between frames (unlocked speed) must still let
// every change through, and never run a frame during a change.
TEST(BetweenFrames, ChangesDoNotStarveAgainstAnUnpacedFrameLoop) {
    std::atomic<bool> stop{false}, overlap{false};
    std::atomic<int> frameActive{0};
    std::atomic<long> frames{0};
    std::thread emulator([&] {
        while (!stop) {
            CPC::FrameScope frame;
            // Raised and lowered inside the scope, so a change that sees 1 has run during a frame.
            frameActive = 1;
            ++frames;
            frameActive = 0;
        }
    });
    while (frames.load() == 0) std::this_thread::yield();
    int done = 0;
    for (int i = 0; i < 2000; ++i) {
        CPC::RunBetweenFrames([&] {
            if (frameActive) overlap = true;
            ++done;
        });
    }
    stop = true;
    emulator.join();
    EXPECT_EQ(done, 2000);
    EXPECT_FALSE(overlap);
}

TEST(BetweenFrames, ChangesFromSeveralThreadsRunOneAtATime) {
    std::atomic<int> inside{0}, most{0}, total{0};
    auto worker = [&] {
        for (int i = 0; i < 500; ++i) {
            CPC::RunBetweenFrames([&] {
                int now = ++inside;
                int seen = most.load();
                // Raises the maximum without a lock: a failed exchange reloads seen, and the loop
                // ends once this value is stored or another thread has stored one at least as
                // large.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                ++total;
                --inside;
            });
        }
    };
    std::thread a(worker), b(worker), c(worker);
    a.join(), b.join(), c.join();
    EXPECT_EQ(total.load(), 1500);
    EXPECT_EQ(most.load(), 1);
}

TEST(BetweenFrames, NestedChangesAndChangesInsideAFrameRunDirectly) {
    int order = 0, inner = 0, outer = 0, fromFrame = 0;
    CPC::RunBetweenFrames([&] {
        // The inner change must finish before the outer one goes on, giving 1 and 2; queued for
        // later, it would come second or deadlock.
        CPC::RunBetweenFrames([&] { inner = ++order; });
        outer = ++order;
    });
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 2);
    {
        CPC::FrameScope frame;
        // This thread itself holds the frame, so waiting for the frame to end would never return.
        CPC::RunBetweenFrames([&] { fromFrame = 1; });
    }
    EXPECT_EQ(fromFrame, 1);
}

TEST(BetweenFrames, BreakpointEditsGoThroughTheGate) {
    CPC::SetBreakpoint(0x1234, 1);
    CPC::SetBreakpointCondition(0x1234, "A == 1");
    EXPECT_EQ(CPC::Breakpoint[0x1234], 1);
    EXPECT_EQ(CPC::BreakpointCondition[0x1234], "A == 1");
    CPC::SetBreakpoint(0x1234, 0);
    CPC::SetBreakpointCondition(0x1234, "");
    EXPECT_EQ(CPC::Breakpoint[0x1234], 0);
    EXPECT_EQ(CPC::BreakpointCondition[0x1234], "");
}

TEST(BetweenFrames, BreakpointCountFollowsTheTable) {
    // The count is kept beside the table and misses direct writes, so it is brought up to date
    // before serving as the base.
    CPC::RecountBreakpoints();
    const int base = CPC::BreakpointCount();
    ASSERT_EQ(base, 0) << "a breakpoint was left set";
    CPC::SetBreakpoint(0x2000, 1);
    CPC::SetBreakpoint(0x2000, 1);  // already set: counted once
    CPC::SetBreakpoint(0x2001, 5);  // any non-zero flag is a breakpoint
    EXPECT_EQ(CPC::BreakpointCount(), base + 2);
    CPC::SetBreakpoint(0x2000, 0);
    CPC::SetBreakpoint(0x2002, 0);  // not set: nothing to take away
    EXPECT_EQ(CPC::BreakpointCount(), base + 1);
    // Written directly (as the settings do before the start), then counted afresh.
    CPC::Breakpoint[0x2003] = 1;
    CPC::RecountBreakpoints();
    EXPECT_EQ(CPC::BreakpointCount(), base + 2);
    // A direct clear followed by an edit that would take the count below zero.
    CPC::Breakpoint[0x2001] = 0;
    CPC::Breakpoint[0x2003] = 0;
    CPC::RecountBreakpoints();
    // The recount gave 0 and this direct write leaves it there, so clearing the entry by
    // subtraction would give -1.
    CPC::Breakpoint[0x2004] = 1;
    CPC::SetBreakpoint(0x2004, 0);
    CPC::SetBreakpoint(0x2005, 0);
    EXPECT_EQ(CPC::BreakpointCount(), base);
    CPC::Breakpoint[0x2006] = 1;
    CPC::SetBreakpoint(0x2006, 0);  // counted afresh rather than going negative
    EXPECT_EQ(CPC::BreakpointCount(), base);
}

class FrameHandoffTest : public ::testing::Test {
protected:
    // One buffer is refilled on every call, so a picture published earlier keeps its bytes only if
    // the hand-off holds its own copy. beamX shows that fields other than the pixels travel too.
    static ScreenBuffer& Picture(u8 fill) {
        static ScreenBuffer s;
        std::memset(s.pixels, fill, sizeof s.pixels);
        s.beamX = fill;
        return s;
    }
    CPC::FrameHandoff handoff;
};

TEST_F(FrameHandoffTest, NotifiesOnceUntilTheReaderTakesThePicture) {
    // True means the reader has to be notified; it comes back once the reader has taken a picture.
    EXPECT_TRUE(handoff.Publish(Picture(1), false));
    EXPECT_FALSE(handoff.Publish(Picture(2), false));  // unconsumed: no second notice
    EXPECT_FALSE(handoff.Publish(Picture(3), false));
    {
        auto view = handoff.Read();  // the freshest picture, whole
        EXPECT_EQ(view.screen().pixels[0], 3);
        EXPECT_EQ(view.screen().pixels[sizeof view.screen().pixels - 1], 3);
        EXPECT_EQ(view.screen().beamX, 3);
    }
    EXPECT_TRUE(handoff.Publish(Picture(4), false));
    const ScreenBuffer& s = handoff.Lock();
    EXPECT_EQ(s.pixels[100], 4);
    handoff.Unlock();
    EXPECT_FALSE(handoff.Pending());
}

TEST_F(FrameHandoffTest, SkipsAPictureWhileTheReaderHoldsOneUnlessTold) {
    handoff.Publish(Picture(1), false);
    auto view = handoff.Read();
    // Run on another thread, as the writer would be while the reader holds its view; wait makes it
    // finish before the next check.
    std::async(std::launch::async, [&] { EXPECT_FALSE(handoff.Publish(Picture(2), false)); }).wait();
    EXPECT_EQ(view.screen().pixels[0], 1);  // never torn by the writer
    auto waiting = std::async(std::launch::async, [&] { return handoff.Publish(Picture(5), true); });
    // Still blocked: with true, Publish waits for the reader instead of skipping. Moving the view
    // into the inner scope below then releases it.
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
    { auto released = std::move(view); }
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(handoff.Read().screen().pixels[0], 5);
}

TEST(SampleHandoff, MovesSamplesInOrderAndDropsWhatDoesNotFit) {
    static PSG psg;
    CPC::SampleHandoff h;
    // The values wrap at 256, so sample 999 is stored as 231.
    for (int i = 0; i < 1000; ++i) psg.samples[i] = u8(i);
    psg.sampleCount = 1000;
    h.Publish(psg, true);
    EXPECT_EQ(psg.sampleCount, 0);
    EXPECT_TRUE(h.MotorOn());
    u8 out[CPC::SampleHandoff::kCapacity];
    EXPECT_EQ(h.Take(out, 10), 10);
    EXPECT_EQ(out[9], 9);
    EXPECT_EQ(h.Take(out, 5000), 990);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[989], u8(999));
    EXPECT_EQ(h.Take(out, 10), 0);

    // Nobody takes: fills up to capacity and keeps the oldest.
    for (int frame = 0; frame < 10; ++frame) {
        std::memset(psg.samples, frame, 1000);
        psg.sampleCount = 1000;
        h.Publish(psg, false);
    }
    EXPECT_EQ(h.Size(), CPC::SampleHandoff::kCapacity);
    EXPECT_FALSE(h.MotorOn());
    EXPECT_EQ(h.Take(out, CPC::SampleHandoff::kCapacity), CPC::SampleHandoff::kCapacity);
    EXPECT_EQ(out[0], 0);
    // Of the 10,000 samples offered, the last one kept is from frame 8, so the newest frame was
    // dropped whole.
    EXPECT_EQ(out[CPC::SampleHandoff::kCapacity - 1], 8);

    psg.sampleCount = 99999;  // a broken count is clamped, not trusted
    h.Publish(psg, false);
    // The Take above emptied the hand-off, so its size is this one publish alone.
    EXPECT_EQ(h.Size(), PSG::kMaxSamples);
}

// A producer at full speed and a consumer on another thread: nothing lost, nothing
// torn, in order, as long as the producer never overfills the hand-off.
TEST(SampleHandoff, HoldsAcrossThreadsAtFullSpeed) {
    static PSG psg;
    CPC::SampleHandoff h;
    // With fewer than 256 frames each has its own byte value, so a lost or swapped frame can't go
    // unnoticed.
    constexpr int kFrames = 250, kPerFrame = 1000;
    std::vector<u8> got;
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        u8 buf[CPC::SampleHandoff::kCapacity];
        for (;;) {
            // Read before Take: if done were checked after an empty Take, samples published in
            // between would be left behind.
            bool last = done.load();
            int n = h.Take(buf, CPC::SampleHandoff::kCapacity);
            got.insert(got.end(), buf, buf + n);
            if (last && n == 0) break;
        }
    });
    // This thread alone adds samples, so once there is room for a frame it can't vanish before
    // Publish.
    for (int k = 0; k < kFrames; ++k) {
        while (h.Size() + kPerFrame > CPC::SampleHandoff::kCapacity) std::this_thread::yield();
        std::memset(psg.samples, k, kPerFrame);
        psg.sampleCount = kPerFrame;
        h.Publish(psg, false);
    }
    done = true;
    consumer.join();
    ASSERT_EQ(got.size(), size_t(kFrames) * kPerFrame);
    // Sample 249,999 belongs to frame 249, by integer division.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], u8(i / kPerFrame)) << i;
}

}  // namespace
