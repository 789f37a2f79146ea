#pragma once
// Stand-in for the sound thread: no audio output, ends when asked to stop.
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

class SoundThread : public QThread {
    Q_OBJECT
public:
    explicit SoundThread(QObject* parent = nullptr);
    ~SoundThread() override;

    static std::atomic<bool> stop;
    static std::atomic<bool> enabled;
    static std::atomic<bool> sfxEnabled;
    static std::atomic<int> frames;
    static QWaitCondition waitCondition;
    static QMutex waitMutex;

protected:
    void run() override;
};
