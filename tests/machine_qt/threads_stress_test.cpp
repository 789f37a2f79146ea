// Both threads together: start/stop cycles and changes made from this thread while
// the machine runs at unlocked speed. Built with -DVELMORA_TSAN=ON these are the
// race checks of the hand-offs and the change mechanism.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "between_frames.h"
#include "cpc.h"
#include "emulatorthread.h"
#include "firmware.h"
#include "soundthread.h"
#include "temp_dir.h"

namespace {

// The sound thread's frame loop without an audio device.
class DeviceFreeSoundThread : public SoundThread {
protected:
    void run() override { ServeFrames(); }
};

// QThread::wait synchronises through Qt's own locks, which the race checker does
// not see; a mutex taken at the very end of each run makes the end visible.
std::mutex endOfRun;
void MarkEnd(QThread* t) {
    QObject::connect(t, &QThread::finished, t, [] { std::lock_guard lock(endOfRun); }, Qt::DirectConnection);
}
bool Join(QThread* t, int watchdogMs) {
    bool ok = t->wait(QDeadlineTimer(watchdogMs));
    std::lock_guard lock(endOfRun);
    return ok;
}

class ThreadsTogether : public ::testing::Test {
protected:
    void SetUp() override {
        VELMORA_INIT_6128_ON_FIRMWARE();
        EmulatorThread::runMode = RunMode::Run;
        EmulatorThread::breakpointsEnabled = true;
        SpeedController::unlocked = true;
        SoundThread::ringHead = 0;
        SoundThread::ringTail = 0;
        sound = new DeviceFreeSoundThread;
        emulator = new EmulatorThread;
        MarkEnd(sound);
        MarkEnd(emulator);
    }
    void TearDown() override {
        StopBoth(false);
        delete emulator;  // frees the machine
        delete sound;
        SpeedController::unlocked = false;
        CPC::frameSamples.Clear();
        CPC::Breakpoint[0x4000] = 0;
        CPC::BreakpointCondition[0x4000].clear();
    }
    void StartBoth() {
        EmulatorThread::end.exchange(false);
        SoundThread::stop.exchange(false);
        sound->start(QThread::HighPriority);
        emulator->start(QThread::HighPriority);
    }
    // As the main window stops them; `plain` wakes without the wake-up lock.
    void StopBoth(bool plain) {
        EmulatorThread::end.exchange(true);
        if (plain) {
            SoundThread::stop.exchange(true);
            SoundThread::waitCondition.wakeAll();
        } else {
            SoundThread::RequestStop();
        }
        ASSERT_TRUE(Join(emulator, 60000)) << "the emulator thread did not end";
        ASSERT_TRUE(Join(sound, 60000)) << "the sound thread did not end";
    }

    DeviceFreeSoundThread* sound = nullptr;
    EmulatorThread* emulator = nullptr;
};

TEST_F(ThreadsTogether, ThousandStartStopCyclesNeverHang) {
    for (int cycle = 0; cycle < 1000; ++cycle) {
        StartBoth();
        if (cycle % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
        StopBoth(cycle % 10 == 9);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "hung in cycle " << cycle;
            return;
        }
    }
    QCoreApplication::processEvents();
}

TEST_F(ThreadsTogether, GuiChangesWhileTheMachineRunsUnlocked) {
    TempDir dir;
    std::vector<unsigned char> rom(CPC::kBlockSize, 0xA5);
    std::string romPath = dir.write("slot5.rom", rom).string();

    // The audio callback's thread, draining the ring.
    std::atomic<bool> stopAudio{false};
    std::atomic<long> played{0};
    std::thread audio([&] {
        u8 out[SoundThread::kBufferFrames];
        while (!stopAudio) {
            SoundThread::paCallback(nullptr, out, SoundThread::kBufferFrames, nullptr, 0, nullptr);
            for (u8 b : out)
                if (b == 77) ++played;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    int pictures = 0;
    long checksum = 0;
    QObject context;
    QObject::connect(emulator, &EmulatorThread::OnFinishedFrame, &context, [&] {
        const ScreenBuffer& s = EmulatorThread::LockFinishedScreen();
        checksum += s.pixels[0] + s.pixels[sizeof s.pixels - 1] + s.beamX;
        EmulatorThread::UnlockFinishedFrame();
        ++pictures;
    });

    StartBoth();
    QElapsedTimer watchdog;
    watchdog.start();
    for (int i = 0; i < 300 && watchdog.elapsed() < 120000; ++i) {
        std::string error;
        bool ok = false;
        CPC::RunBetweenFrames([&] {
            ok = CPC::ReadROM(romPath.c_str(), 5, &error);  // frees and replaces a ROM block
            CPC::SelectROM(5);
            // Samples as the generator leaves them in a frame.
            std::memset(CPC::psg.samples, 77, 100);
            CPC::psg.sampleCount = 100;
        });
        EXPECT_TRUE(ok) << error;
        CPC::SetBreakpoint(0x4000, u8(i & 1));
        CPC::SetBreakpointCondition(0x4000, i & 2 ? "A == 1" : "");
        QCoreApplication::processEvents();
    }
    while (pictures < 10 && watchdog.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    StopBoth(false);
    stopAudio = true;
    audio.join();
    QCoreApplication::processEvents();
    EXPECT_GE(pictures, 10);
    EXPECT_GT(played.load() + SoundThread::frames.load(), 0);  // samples went through to the ring
    EXPECT_EQ(CPC::HiROMs[5][0], 0xA5);
    std::printf("%d pictures, %ld samples played, checksum %ld\n", pictures, played.load(), checksum);
}

}  // namespace
