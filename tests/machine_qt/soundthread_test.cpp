/*
 * Follows sound on its way to the audio device: MixFrame blends the drive noises into a frame
 * through g_mixTable, ProcessFrame puts a published frame into the ring, and paCallback drains the
 * ring. Samples are unsigned bytes with 128 as silence. The ring and its counters are static and
 * shared, so the tests that count its contents empty it first. The mixing tests call the methods
 * of one SoundThread directly and never start it. The remaining tests cover the WAV reader, the
 * environment variables and a machine without an audio device.
 */
#include "soundthread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "between_frames.h"
#include "cpc.h"
#include "temp_dir.h"

namespace {

// Captures what is written to file descriptor 2 while it lives.
class StderrCapture {
public:
    // Works on the descriptor and not on the stream, so output from libraries that write to
    // descriptor 2 themselves is caught too. The flush sends text that is already buffered to the
    // old target, and the duplicate keeps that target for Finish.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    // Puts descriptor 2 back and returns the captured text. Call it once for each capture, since
    // it closes both handles. The flush must come before dup2, or buffered text would miss the
    // file. The rewind is needed because descriptor 2 shared the file's position, which is now at
    // the end.
    std::string Finish() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
        std::fclose(file_);
        return text;
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// Counts the lines that begin with the tag. Searching backwards from position 0 can only match at
// the very start, so a tag further along a line does not count.
int CountSndLines(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.rfind("[SND] ", 0) == 0) ++n;
    return n;
}

// Equal head and tail mean an empty ring. frames holds the number of bytes waiting and has to be
// cleared with them.
void EmptyRing() {
    SoundThread::ringHead = 0;
    SoundThread::ringTail = 0;
    SoundThread::frames = 0;
}

// The index is a * 256 + b. With x and y as distances from 128 divided by 128, equal signs give x
// + y minus or plus x * y, which never leaves the range: 192 with 192 is 0.75, or 224. Mixing with
// 128 must change nothing, so silence is neutral.
TEST(MixTable, MixesSoftlyAndSymmetrically) {
    BuildMixTable();
    for (int b = 0; b < 256; ++b) EXPECT_EQ(g_mixTable[128 * 256 + b], b) << b;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) ASSERT_EQ(g_mixTable[a * 256 + b], g_mixTable[b * 256 + a]) << a << " " << b;
    EXPECT_EQ(g_mixTable[255 * 256 + 255], 255);
    EXPECT_EQ(g_mixTable[0], 0);
    EXPECT_EQ(g_mixTable[192 * 256 + 192], 224);  // 0.5 + 0.5 - 0.25
    EXPECT_EQ(g_mixTable[64 * 256 + 64], 32);     // -0.5 - 0.5 + 0.25
    EXPECT_EQ(g_mixTable[192 * 256 + 64], 128);   // opposite signs add
}

TEST(Ring, FillsWrapsAndDropsWhatDoesNotFit) {
    EmptyRing();
    std::vector<u8> frame(1248);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = u8(i);
    EXPECT_EQ(SoundThread::AppendToRing(frame.data(), 1248), 1248);
    EXPECT_EQ(SoundThread::frames.load(), 1248);

    // Fill up to 8,191: one byte stays free.
    std::vector<u8> big(9000, 7);
    // AppendToRing returns how many bytes it took, here 6,943 of 9,000. The free byte keeps a full
    // ring distinct from an empty one, where head equals tail.
    EXPECT_EQ(SoundThread::AppendToRing(big.data(), 9000), 8191 - 1248);
    EXPECT_EQ(SoundThread::frames.load(), 8191);
    EXPECT_EQ(SoundThread::AppendToRing(frame.data(), 1248), 0);  // all dropped
    EXPECT_EQ(SoundThread::frames.load(), 8191);

    // Drain some, then append across the end of the buffer.
    u8 out[4000];
    // Takes the 1,248 pattern bytes and 2,752 of the sevens, which leaves 4,191. The append below
    // then starts at index 8191, the last place in the buffer, and goes on from index 0.
    SoundThread::paCallback(nullptr, out, 4000, nullptr, 0, nullptr);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1247], u8(1247));
    EXPECT_EQ(out[1248], 7);
    EXPECT_EQ(SoundThread::AppendToRing(frame.data(), 1248), 1248);
    EXPECT_EQ(SoundThread::frames.load(), 8191 - 4000 + 1248);
    EXPECT_LT(SoundThread::ringHead.load(), SoundThread::ringTail.load());  // wrapped

    std::vector<u8> rest(9000);
    // Asks for more than the 5,439 bytes waiting: 4,191 sevens, the 1,248 pattern bytes in order
    // across the wrap, then 3,561 bytes of silence.
    SoundThread::paCallback(nullptr, rest.data(), 9000, nullptr, 0, nullptr);
    EXPECT_EQ(rest[8191 - 4000 - 1], 7);
    for (int i = 0; i < 1248; ++i) ASSERT_EQ(rest[8191 - 4000 + i], u8(i)) << i;
    for (size_t i = 8191 - 4000 + 1248; i < rest.size(); ++i) ASSERT_EQ(rest[i], 128) << i;  // silence when empty
    EXPECT_EQ(SoundThread::ringTail.load(), SoundThread::ringHead.load());
}

TEST(Ring, EmptyRingPlaysSilence) {
    EmptyRing();
    u8 out[128];
    std::memset(out, 0, sizeof out);
    // The result 0 is PortAudio's paContinue: running dry must not end the stream. The tail stays
    // where it is, since nothing was read.
    EXPECT_EQ(SoundThread::paCallback(nullptr, out, 128, nullptr, 0, nullptr), 0);
    for (u8 b : out) EXPECT_EQ(b, 128);
    EXPECT_EQ(SoundThread::ringTail.load(), 0);
}

// A length of 0 means that the file is rejected.
struct WavCase {
    const char* name;
    QByteArray bytes;
    int length;
};

// Builds a file whose data chunk starts at offset 36, with its length at 40 and the payload at 44.
// The declared length is separate from the payload so that it can lie: -1 becomes four FF bytes.
// The format fields are all zero.
QByteArray Wav(const QByteArray& payload, int declared) {
    QByteArray b("RIFF\0\0\0\0WAVEfmt ", 16);
    b += QByteArray(20, '\0');
    b += "data";
    char n[4] = {char(declared & 0xFF), char(declared >> 8 & 0xFF), char(declared >> 16 & 0xFF),
                 char(declared >> 24 & 0xFF)};
    b += QByteArray(n, 4);
    b += payload;
    return b;
}

TEST(WavLoader, TakesTheDataChunkAndRejectsBrokenFiles) {
    const WavCase cases[] = {
        {"plain", Wav("\x10\x20\x30", 3), 3},
        {"declared longer than the file", Wav("\x10\x20\x30", 4), 0},
        {"empty chunk", Wav("", 0), 0},
        {"huge length", Wav("\x10", -1), 0},
        {"no data chunk", QByteArray("RIFF\0\0\0\0WAVEfmt \0\0\0\0", 20), 0},
        {"data only before offset 12", QByteArray("datadata\x01\0\0\0x", 13), 0},
        {"chunk header cut off", QByteArray("RIFF\0\0\0\0WAVEdata\x01\0", 18), 0},
        {"empty file", QByteArray(), 0},
    };
    for (const WavCase& c : cases) {
        // Starts from values that no result may have, so the parser must set both outputs even
        // when it rejects the file. On success the caller owns the array.
        u8* data = reinterpret_cast<u8*>(1);
        int length = -1;
        parseWavU8(c.bytes, data, length);
        EXPECT_EQ(length, c.length) << c.name;
        EXPECT_EQ(data == nullptr, c.length == 0) << c.name;
        if (length == 3) {
            EXPECT_EQ(data[2], 0x30);
        }
        delete[] data;
    }
    TempDir dir;
    QByteArray w = Wav("\x01\x02", 2);
    auto path = dir.write("x.wav", std::vector<unsigned char>(w.begin(), w.end()));
    u8* data = nullptr;
    int length = 0;
    loadWavU8(path.c_str(), data, length);
    EXPECT_EQ(length, 2);
    delete[] data;
    // data still holds the freed address and length is still 2, so the null and the 0 must come
    // from the failed load.
    loadWavU8((dir.str() + "/missing.wav").c_str(), data, length);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
}

TEST(WavLoader, DriveSoundsFallBackToTheSourceTree) {
    for (const char* name : {"step.wav", "spin.wav"}) {
        u8* data = nullptr;
        int length = 0;
        SoundThread::LoadDriveSound(name, data, length);
        EXPECT_GT(length, 100) << name << ": run from the build tree, the source tree's copy is found";
        delete[] data;
    }
}

// One sound thread for the mixing tests (no stream needed, the thread is not started).
class Mixing : public ::testing::Test {
protected:
    // One object serves the whole suite. Its constructor sets up audio and may complain when there
    // is no device, so its output is caught and thrown away.
    static void SetUpTestSuite() {
        StderrCapture quiet;
        sound = new SoundThread;
        quiet.Finish();
    }
    static void TearDownTestSuite() {
        delete sound;
        sound = nullptr;
    }
    // Undoes what an earlier test left in the shared object and the static flags. A step position
    // equal to the length means that no step sound is playing, and spin position 0 is the start of
    // the motor loop.
    void SetUp() override {
        SoundThread::enabled = true;
        SoundThread::sfxEnabled = true;
        CPC::fdc.stepCount = 0;
        ASSERT_TRUE(sound->stepSound && sound->spinSound) << "drive sounds not found";
        sound->stepPosition = sound->stepLength;
        sound->spinPosition = 0;
    }
    static SoundThread* sound;
};
SoundThread* Mixing::sound = nullptr;

TEST_F(Mixing, SilenceWhenDisabledButDriveSoundsStillPlay) {
    std::vector<u8> s(1248, 200);
    SoundThread::enabled = false;
    SoundThread::sfxEnabled = false;
    sound->MixFrame(s.data(), 1248, true);
    for (u8 b : s) ASSERT_EQ(b, 128);

    SoundThread::sfxEnabled = true;
    std::fill(s.begin(), s.end(), 200);
    sound->MixFrame(s.data(), 1248, true);
    // The 200s were replaced by silence before mixing, so only the motor sound is left, repeated
    // every spinLength samples.
    for (int i = 0; i < 1248; ++i) ASSERT_EQ(s[i], g_mixTable[128 * 256 + sound->spinSound[i % sound->spinLength]]);
}

TEST_F(Mixing, SeveralStepsInAFrameGiveOneStepSoundFromItsStart) {
    ASSERT_GT(sound->stepLength, 200);
    std::vector<u8> s(100, 128);
    // Three steps wait at once. MixFrame takes them all, sets the count back to 0 and starts the
    // sound a single time.
    CPC::fdc.stepCount = 3;
    sound->MixFrame(s.data(), 100, false);
    EXPECT_EQ(CPC::fdc.stepCount.load(), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(s[i], sound->stepSound[i]);
    EXPECT_EQ(sound->stepPosition, 100);

    // The sound goes on in the next frame, then ends.
    std::vector<u8> next(sound->stepLength, 128);
    sound->MixFrame(next.data(), int(next.size()), false);
    EXPECT_EQ(next[0], sound->stepSound[100]);
    // 100 samples were already played, so the last one lands at index stepLength - 101 and the
    // silence of the frame shows from the next index on.
    EXPECT_EQ(next[sound->stepLength - 101], sound->stepSound[sound->stepLength - 1]);
    EXPECT_EQ(next[sound->stepLength - 100], 128);
    EXPECT_EQ(sound->stepPosition, sound->stepLength);

    // A new step restarts it.
    CPC::fdc.stepCount = 1;
    std::fill(s.begin(), s.end(), 128);
    sound->MixFrame(s.data(), 100, false);
    EXPECT_EQ(s[0], sound->stepSound[0]);
}

TEST_F(Mixing, MotorSoundLoopsAndRestartsAfterTheMotorWasOff) {
    const int len = sound->spinLength;
    std::vector<u8> s(len + 10, 128);
    sound->MixFrame(s.data(), len + 10, true);
    EXPECT_EQ(s[len], s[0]);  // looped
    // spinLength + 10 samples are one full turn and 10 more, so the position wraps to 10. A frame
    // with the motor off sets it back to 0.
    EXPECT_EQ(sound->spinPosition, 10);
    std::vector<u8> off(50, 128);
    sound->MixFrame(off.data(), 50, false);
    for (u8 b : off) EXPECT_EQ(b, 128);
    EXPECT_EQ(sound->spinPosition, 0);
    std::vector<u8> on(5, 128);
    sound->MixFrame(on.data(), 5, true);
    EXPECT_EQ(on[0], s[0]);
    // The motor sound is scaled to about a fifth.
    for (int i = 0; i < len; ++i) {
        // A fifth of the full swing of 128 is 25.6, rounded up to 26.
        ASSERT_GE(sound->spinSound[i], 128 - 26);
        ASSERT_LE(sound->spinSound[i], 128 + 26);
    }
}

TEST_F(Mixing, ProcessFrameMovesTheHandedOverSamplesIntoTheRing) {
    EmptyRing();
    // Leaves the published frame as the only one waiting. No step is pending and the samples are
    // all 99, so they must reach the ring unchanged.
    CPC::frameSamples.Clear();
    static PSG psg;
    std::memset(psg.samples, 99, 1248);
    psg.sampleCount = 1248;
    CPC::frameSamples.Publish(psg, false);
    sound->ProcessFrame();
    EXPECT_EQ(SoundThread::frames.load(), 1248);
    EXPECT_EQ(SoundThread::ringBuffer[0], 99);
    EXPECT_EQ(CPC::frameSamples.Size(), 0);
    EmptyRing();
}

// A variable that is not set gets the default, while one the user has set keeps its value, even
// "0". Once it is unset, the same call fills it in.
TEST(SoundSetUp, AudioEnvironmentKeepsValuesAlreadySet) {
    unsetenv("PIPEWIRE_LATENCY");
    setenv("JACK_NO_START_SERVER", "0", 1);
    SoundThread::SetAudioEnvironment();
    EXPECT_STREQ(getenv("PIPEWIRE_LATENCY"), "32/62500");
    EXPECT_STREQ(getenv("JACK_NO_START_SERVER"), "0");
    unsetenv("JACK_NO_START_SERVER");
    SoundThread::SetAudioEnvironment();
    EXPECT_STREQ(getenv("JACK_NO_START_SERVER"), "1");
}

TEST(SoundSetUp, WithoutADeviceSaysSoOnceAndRunsOn) {
    StderrCapture capture;
    auto* sound = new SoundThread;
    std::string text = capture.Finish();
    std::printf("audio set-up said: %s\n", text.c_str());
    // Whether a device exists depends on the host, so both outcomes are valid: a stream and no
    // message, or no stream, exactly one message and stop set.
    if (sound->stream) {
        EXPECT_EQ(CountSndLines(text), 0) << text;
        EXPECT_FALSE(SoundThread::stop.load());
    } else {
        EXPECT_EQ(CountSndLines(text), 1) << text;
        EXPECT_NE(text.find("\xE2\x80\x94 sound disabled"), std::string::npos) << text;
        EXPECT_TRUE(SoundThread::stop.load());
        // Every run returns at once.
        sound->start();
        // The wait has a limit of 10 seconds, so a thread that ignored stop would fail the test
        // instead of hanging it.
        EXPECT_TRUE(sound->wait(QDeadlineTimer(10000)));
    }
    delete sound;
    // Standard error works again afterwards.
    StderrCapture again;
    std::fprintf(stderr, "still here\n");
    EXPECT_EQ(again.Finish(), "still here\n");
}

}  // namespace
