/*
 * Plays the machine's sound and mixes the floppy drive's noises into it. For each wake-up from the
 * emulator thread, ProcessFrame takes the published samples, MixFrame adds the step and spin
 * sounds, and AppendToRing queues the result; PortAudio's callback empties the ring on its own
 * thread. The ring has one writer and one reader, which is why two atomic indices are enough
 * without a lock. If audio cannot be set up, stream stays null and run returns at once.
 */
#include "soundthread.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "between_frames.h"
#include "cpc.h"

// Indexed by first sample * 256 + second sample; BuildMixTable must have run before MixFrame uses
// it.
u8 g_mixTable[65536];

std::atomic<bool> SoundThread::stop{false};
u8 SoundThread::ringBuffer[SoundThread::kRingSize] = {};
// AppendToRing alone moves the head and paCallback alone moves the tail; equal indices mean an
// empty ring.
std::atomic<int> SoundThread::ringHead{0};
std::atomic<int> SoundThread::ringTail{0};
// Samples waiting in the ring after the latest append; the emulator thread paces itself by this
// number.
std::atomic<long> SoundThread::frames{0};
SoundWake SoundThread::waitCondition;
std::atomic<bool> SoundThread::enabled{true};
std::atomic<bool> SoundThread::sfxEnabled{true};

// Mixes two samples without hard clipping by taking their product off the sum when both have the
// same sign. Two samples of 192 are 0.5 each: 1 - 0.25 = 0.75, stored as 224 instead of an
// overflowing 256. Mixing with the silent value 128 leaves the other sample unchanged.
void BuildMixTable() {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            float x = float(a - 128) / 128.0f;
            float y = float(b - 128) / 128.0f;
            float s = x + y;
            if (x >= 0 && y >= 0)
                s -= x * y;
            else if (x < 0 && y < 0)
                s += x * y;
            int v = int(s * 128.0f + 128.5f);
            // Two samples of 255 round up to 256, so the upper limit is needed.
            g_mixTable[a * 256 + b] = u8(std::clamp(v, 0, 255));
        }
    }
}

// Finds the data chunk by its name and copies its bytes, taking them as 8-bit mono without reading
// the format chunk. On failure data is null and length 0; otherwise the caller owns the array and
// frees it with delete[].
void parseWavU8(const QByteArray& bytes, u8*& data, int& length) {
    data = nullptr;
    length = 0;
    const qsizetype size = bytes.size();
    // The search starts behind the 12-byte RIFF header; the test below makes sure the four size
    // bytes are there before they are read.
    const qsizetype o = bytes.indexOf("data", 12);
    if (o < 0 || o + 8 > size) return;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + o + 4;
    const u32 n = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
    // Compared in 64 bits, so a huge size in the file cannot wrap round and pass.
    if (n < 1 || qint64(n) > qint64(size) - (o + 8)) return;
    data = new u8[n];
    std::memcpy(data, bytes.constData() + o + 8, n);
    length = int(n);
}

void loadWavU8(const char* path, u8*& data, int& length) {
    data = nullptr;
    length = 0;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) return;
    parseWavU8(file.readAll(), data, length);
}

// A sound found in neither place comes back as null with length 0, which MixFrame takes as no
// sound.
void SoundThread::LoadDriveSound(const char* name, u8*& data, int& length) {
    QString resource = QStringLiteral(":/images/") + name;
    if (QFile::exists(resource)) {
        loadWavU8(resource.toLocal8Bit().constData(), data, length);
        return;
    }
    // No resource compiled in (tests, tools): the folder the build names.
    const QString file = QStringLiteral(VELMORA_SOUND_DIR "/") + name;
    if (QFileInfo::exists(file)) {
        loadWavU8(file.toLocal8Bit().constData(), data, length);
        return;
    }
    data = nullptr;
    length = 0;
}

namespace {

// Hides the audio back ends' start-up chatter; standard error is back when it goes,
// whatever part of the redirection worked.
class QuietStderr {
public:
    QuietStderr() {
        // Flushed before each switch, so buffered text goes to the target it was written for.
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (saved_ < 0) return;
        int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Nothing has been redirected yet, so the destructor merely puts the same descriptor back.
        if (devNull < 0) return;
        std::fflush(stderr);
        dup2(devNull, STDERR_FILENO);
        close(devNull);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

SoundThread::SoundThread(QObject* parent) : QThread(parent) {
    stop.exchange(false);
    BuildMixTable();
    LoadDriveSound("step.wav", stepSound, stepLength);
    // A position at the end means silent; MixFrame sets it to 0 when the drive steps.
    stepPosition = stepLength;
    LoadDriveSound("spin.wav", spinSound, spinLength);
    // Lowers the spin sound to about a fifth around the midpoint: 228 is 100 above it, 100 * 51 >>
    // 8 is 19, so it becomes 147.
    for (int i = 0; i < spinLength; ++i) spinSound[i] = u8((((int(spinSound[i]) - 128) * 51) >> 8) + 128);
    spinPosition = 0;
    SetUpAudio();
}

void SoundThread::SetUpAudio() {
    PaError err;
    {
        QuietStderr quiet;
        err = Pa_Initialize();
    }
    if (err != paNoError) {
        std::fprintf(stderr, "[SND] Pa_Initialize failed: %s \xE2\x80\x94 sound disabled\n", Pa_GetErrorText(err));
        // As in the other failures below, stop makes ServeFrames end at once, and the machine runs
        // on without sound.
        stop.exchange(true);
        return;
    }
    paInitialized = true;
    PaDeviceIndex device = paNoDevice;
    PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
    // The general default device is asked for only when PortAudio has no ALSA back end; ALSA
    // without an output device means no sound.
    if (alsa >= 0) {
        if (const PaHostApiInfo* info = Pa_GetHostApiInfo(alsa)) device = info->defaultOutputDevice;
    } else {
        device = Pa_GetDefaultOutputDevice();
    }
    const PaDeviceInfo* deviceInfo = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!deviceInfo) {
        std::fprintf(stderr, "[SND] No default output device \xE2\x80\x94 sound disabled\n");
        stop.exchange(true);
        return;
    }
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = 1;
    out.sampleFormat = paUInt8;
    out.suggestedLatency = deviceInfo->defaultLowOutputLatency;
    out.hostApiSpecificStreamInfo = nullptr;
    // No user data is passed, because the callback works on static members alone.
    err = Pa_OpenStream(&stream, nullptr, &out, kSampleRate, kBufferFrames, paNoFlag, &SoundThread::paCallback,
                        nullptr);
    if (err != paNoError) {
        std::fprintf(stderr, "[SND] Pa_OpenStream failed: %s \xE2\x80\x94 sound disabled\n", Pa_GetErrorText(err));
        stream = nullptr;
        stop.exchange(true);
        return;
    }
    stop.exchange(false);
}

// The thread ends before the stream is closed and the sounds are freed, since it uses both.
SoundThread::~SoundThread() {
    if (isRunning()) {
        RequestStop();
        wait();
    }
    if (stream) {
        Pa_StopStream(stream);
        Pa_CloseStream(stream);
        stream = nullptr;
    }
    if (paInitialized) Pa_Terminate();
    delete[] stepSound;
    delete[] spinSound;
}

void SoundWake::wakeOne() {
    {
        std::lock_guard lock(mutex_);
        // A flag, not a count: two frames finished before the sound thread wakes lead to one pass.
        framePending_ = true;
    }
    changed_.notify_one();
}

void SoundWake::wakeAll() {
    // Taking the lock orders the caller's flag store before the sleeper's next test.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

bool SoundWake::WaitForFrame(const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    // The time limit only bounds a stop flag set without any wake-up at all.
    while (!stop.load() && !framePending_) changed_.wait_for(lock, std::chrono::milliseconds(100));
    // A stop wins over a pending frame, so shutting down does not wait for more sound to be mixed.
    if (stop.load()) return false;
    framePending_ = false;
    return true;
}

void SoundThread::WakeForFrame() { waitCondition.wakeOne(); }

void SoundThread::RequestStop() {
    stop.exchange(true);
    waitCondition.wakeAll();
}

void SoundThread::SetAudioEnvironment() {
    // The last argument 0 keeps a value the user has already set. The call has to come before
    // SetUpAudio starts PortAudio, or the back ends may not see it.
    setenv("PIPEWIRE_LATENCY", "32/62500", 0);
    setenv("JACK_NO_START_SERVER", "1", 0);
}

// Runs on PortAudio's thread under a deadline, so it takes no lock. The acquire load of the head
// pairs with the release store in AppendToRing and makes the samples before it visible.
int SoundThread::paCallback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                            PaStreamCallbackFlags, void*) {
    u8* out = static_cast<u8*>(output);
    const int head = ringHead.load(std::memory_order_acquire);
    int tail = ringTail.load(std::memory_order_relaxed);
    for (unsigned long i = 0; i < frameCount; ++i) {
        if (tail != head) {
            out[i] = ringBuffer[tail];
            tail = (tail + 1) & kRingMask;
        } else {
            // The ring has run dry; the midpoint 128 is silence for unsigned samples.
            out[i] = 128;
        }
    }
    ringTail.store(tail, std::memory_order_release);
    return 0;
}

void SoundThread::MixFrame(u8* samples, int count, bool motorOn) {
    // Mutes the machine alone: the drive sounds are still mixed over the silence.
    if (!enabled.load()) std::memset(samples, 128, size_t(count));
    if (!sfxEnabled.load()) return;
    // Several steps within one frame restart the sound once.
    if (CPC::fdc.stepCount.load() > 0) {
        CPC::fdc.stepCount.exchange(0);
        stepPosition = 0;
    }
    if (stepSound && stepPosition < stepLength) {
        // The sound may span frames: with 3000 samples left and frames of 1250 it plays 1250, 1250
        // and 500.
        int k = std::min(count, stepLength - stepPosition);
        for (int i = 0; i < k; ++i) samples[i] = g_mixTable[samples[i] * 256 + stepSound[stepPosition + i]];
        stepPosition += k;
    }
    if (spinSound && spinLength > 0 && motorOn) {
        for (int i = 0; i < count; ++i) {
            samples[i] = g_mixTable[samples[i] * 256 + spinSound[spinPosition]];
            if (++spinPosition >= spinLength) spinPosition = 0;
        }
    } else {
        spinPosition = 0;
    }
}

int SoundThread::AppendToRing(const u8* samples, int count) {
    int head = ringHead.load(std::memory_order_relaxed);
    const int tail = ringTail.load(std::memory_order_acquire);
    // One slot stays free, or a full ring would look empty. With head equal to tail, -1 &
    // kRingMask gives kRingMask free places. Samples beyond the room are dropped.
    const int room = (tail - head - 1) & kRingMask;
    const int n = std::clamp(count, 0, room);
    for (int i = 0; i < n; ++i) {
        ringBuffer[head] = samples[i];
        head = (head + 1) & kRingMask;
    }
    // The release store comes after the copying, so the callback cannot see the new head before
    // the samples.
    ringHead.store(head, std::memory_order_release);
    frames.exchange(long((head - tail) & kRingMask));
    return n;
}

void SoundThread::ProcessFrame() {
    u8 samples[CPC::SampleHandoff::kCapacity];
    int count = CPC::frameSamples.Take(samples, CPC::SampleHandoff::kCapacity);
    MixFrame(samples, count, CPC::frameSamples.MotorOn());
    AppendToRing(samples, count);
}

void SoundThread::run() {
    if (!stream) return;
    Pa_StartStream(stream);
    ServeFrames();
    Pa_StopStream(stream);
}

// Needs no audio stream itself; it returns once stop is set, and run then stops the stream.
void SoundThread::ServeFrames() {
    while (waitCondition.WaitForFrame(stop)) ProcessFrame();
}
