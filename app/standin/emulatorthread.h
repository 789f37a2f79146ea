#pragma once
// Stand-in for the emulator thread until the machine's own thread lands: runs
// frames, pauses on Step and hands finished pictures to the GUI thread.
#include <QMutex>
#include <QThread>
#include <atomic>

#include "cpc.h"

enum class RunMode : int { Run = 0, Step = 1, RunTo = 2 };

class SpeedController {
public:
    static std::atomic<bool> unlocked;
    static std::atomic<int> targetTime;
};

class EmulatorThread : public QThread {
    Q_OBJECT
public:
    explicit EmulatorThread(QObject* parent = nullptr);
    ~EmulatorThread() override;

    static std::atomic<RunMode> runMode;
    static std::atomic<bool> running;
    static std::atomic<int> stopPoint;
    static std::atomic<bool> end;
    static std::atomic<bool> breakpointsEnabled;
    static QMutex frameMutex;

    static void Pause();

    // The last finished picture; the emulator sends no new OnFinishedFrame until
    // the GUI has taken it.
    static const u8* LockFinishedFrame();
    static void UnlockFinishedFrame();

signals:
    void OnPause();
    void OnResume();
    void OnFinishedFrame();

protected:
    void run() override;
};
