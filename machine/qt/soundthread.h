#pragma once
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "types.h"

typedef void PaStream;
struct PaStreamCallbackTimeInfo;
typedef unsigned long PaStreamCallbackFlags;

// Entry a * 256 + b is the soft-clipped mix of the unsigned samples a and b.
extern u8 g_mixTable[65536];
void BuildMixTable();

// The payload of the "data" chunk of a WAV file or Qt resource, as raw bytes in a
// block the caller owns (delete[]); null and 0 when absent or malformed.
void loadWavU8(const char* path, u8*& data, int& length);
// The same from bytes already in memory.
void parseWavU8(const QByteArray& bytes, u8*& data, int& length);

// The sound thread's wake-up. Wakers take its lock, so a wake-up that falls between
// the sleeper's test of its flags and its wait is never lost.
class SoundWake {
public:
    void wakeOne();  // a frame has ended
    void wakeAll();  // after setting a stop flag
    // Sleeps until a frame-end wake-up (true) or until stop is set (false).
    bool WaitForFrame(const std::atomic<bool>& stop);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool framePending_ = false;
};

// Carries each frame's samples to the audio device: once per frame the emulator
// thread wakes it; it mixes in the drive sounds and appends to the ring that the
// PortAudio callback drains at 62,500 Hz, unsigned 8-bit mono.
class SoundThread : public QThread {
    Q_OBJECT
public:
    static constexpr int kRingSize = 8192;
    static constexpr int kRingMask = kRingSize - 1;
    static constexpr int kSampleRate = 62500;
    static constexpr int kBufferFrames = 128;

    // Sets up the mixing table, the drive sounds and the audio stream; the thread is
    // not started. Without an audio device it writes one "[SND] " line to stderr and
    // every run returns at once.
    explicit SoundThread(QObject* parent = nullptr);
    // Stops and closes the stream, ends PortAudio, frees the drive sounds.
    ~SoundThread() override;

    // Stop request; set when the audio set-up fails. One sound thread exists at a
    // time, so it is shared.
    static std::atomic<bool> stop;
    PaStream* stream = nullptr;
    bool paInitialized = false;
    u8* stepSound = nullptr;
    int stepLength = 0;
    int stepPosition = 0;
    u8* spinSound = nullptr;
    int spinLength = 0;
    int spinPosition = 0;

    static u8 ringBuffer[kRingSize];
    static std::atomic<int> ringHead;  // written by the sound thread only
    static std::atomic<int> ringTail;  // written by the audio callback only
    static std::atomic<long> frames;   // ring fill after the last append
    static SoundWake waitCondition;
    static std::atomic<bool> enabled;
    static std::atomic<bool> sfxEnabled;

    // The emulator thread's frame-end wake-up.
    static void WakeForFrame();
    // Sets the stop flag and wakes the thread (the same as setting stop, then
    // waitCondition.wakeAll()).
    static void RequestStop();

    // Sets "PIPEWIRE_LATENCY" and "JACK_NO_START_SERVER" when they are not set yet;
    // call before PortAudio starts.
    static void SetAudioEnvironment();

    static int paCallback(const void* input, void* output, unsigned long frameCount,
                          const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                          void* userData);

    // One frame's work on count samples: silence when disabled, then the drive sounds.
    void MixFrame(u8* samples, int count, bool motorOn);
    // Appends to the ring, dropping what does not fit; updates frames. Returns the
    // number of samples stored.
    static int AppendToRing(const u8* samples, int count);
    // Takes the samples handed over by the emulator thread and processes them.
    void ProcessFrame();
    // The thread's loop between starting and stopping the stream: one ProcessFrame
    // per frame-end wake-up, until stop.
    void ServeFrames();

    // Loads a drive sound from the resource ":/images/<name>", or from the file
    // resources/images/<name> beside or above the program when the resource is absent.
    static void LoadDriveSound(const char* name, u8*& data, int& length);

protected:
    void run() override;

private:
    void SetUpAudio();
};
