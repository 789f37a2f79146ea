// The settings file: every key through a save and a load, the values a user may
// have written by hand, and what saving leaves alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <functional>
#include <vector>

#include "settings.h"
#include "startup.h"

namespace {

// Each test starts in an empty data folder, which also holds the settings file, and the folder is
// removed again afterwards. A test puts a file there with WriteRaw or Save, loads it into a
// Settings and compares the result with ExpectSame, or looks at the stored text through ReadRaw or
// a separate QSettings. Changed supplies the values for most of these trips. The tests share
// nothing but that folder, so they can run in any order.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is cleared here as well as in TearDown, so a file left in it from before the
        // test cannot be loaded by mistake. It is then made again because QFile creates a file but
        // not the folders above it.
        QDir(Startup::DataDirPath()).removeRecursively();
        QDir().mkpath(Startup::DataDirPath());
    }
    void TearDown() override { QDir(Startup::DataDirPath()).removeRecursively(); }

    // WriteOnly truncates, so a second call in one test replaces the earlier text. The QFile
    // closes when the function returns, which puts the bytes in the file before the next Load. A
    // failed ASSERT_TRUE leaves this function only, not the test that called it.
    static void WriteRaw(const QByteArray& text) {
        QFile f(Settings::FilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A file that cannot be opened gives an empty array, the same as an empty file, so callers
    // compare with content they know to be there.
    static QByteArray ReadRaw() {
        QFile f(Settings::FilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// A key that Load or Save skips is only noticed if its value here differs from the one in a fresh
// Settings. A new setting therefore needs a non-default value here and a line in ExpectSame.
Settings Changed() {
    Settings s;
    s.smooth = false;
    s.greenMonitor = true;
    s.fullScreen = true;
    s.audioEnabled = false;
    s.sfxEnabled = false;
    s.tapeAudio = false;
    s.rightShiftAsBackslash = false;
    s.crtcType = 3;
    s.ram512kExpansion = true;
    s.breakpointsEnabled = false;
    s.joystickEmulation = true;
    s.breakpoints = {0x1F, 0xC000, 0xFFFF};
    // Conditions are kept apart from the breakpoint list: 0x1F is in both, 0x4000 has a condition
    // only. The second text contains a comma, which an INI file would read as a list separator if
    // it were stored without quotes.
    s.breakpointConditions = {{0x1F, "A == &7F"}, {0x4000, "HL >= &C000 && HL < &D000, B != 0"}};
    s.phosphorPersistence = 5;
    s.system = "CPC464";
    s.diskA = "/discs/a b.dsk";
    s.diskB = "/discs/b.dsk";
    s.tape = "/tapes/t.cdt";
    s.cartridge = "/carts/c.cpr";
    s.tapeDir = "/tapes";
    s.diskDir = "/discs";
    s.cartridgeDir = "/carts";
    // Slots 0, 3, 6, 9, 12 and 15 stay empty and the other ten get a path, for example slot 1 gets
    // roms/slot1.rom. Both filled and empty slots thus go through the round trip.
    for (int i = 0; i < 16; ++i) s.romSlots[i] = i % 3 ? QString("roms/slot%1.rom").arg(i) : QString();
    return s;
}

// Qt's own list comparison hands memcmp null pointers for empty lists.
std::vector<int> Plain(const QVector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

// The checks are EXPECT and not ASSERT, so one run reports every field that differs. A field that
// is not listed here can be lost in a save without these comparisons noticing.
void ExpectSame(const Settings& a, const Settings& b) {
    EXPECT_EQ(a.smooth, b.smooth);
    EXPECT_EQ(a.greenMonitor, b.greenMonitor);
    EXPECT_EQ(a.fullScreen, b.fullScreen);
    EXPECT_EQ(a.audioEnabled, b.audioEnabled);
    EXPECT_EQ(a.sfxEnabled, b.sfxEnabled);
    EXPECT_EQ(a.tapeAudio, b.tapeAudio);
    EXPECT_EQ(a.rightShiftAsBackslash, b.rightShiftAsBackslash);
    EXPECT_EQ(a.crtcType, b.crtcType);
    EXPECT_EQ(a.ram512kExpansion, b.ram512kExpansion);
    EXPECT_EQ(a.breakpointsEnabled, b.breakpointsEnabled);
    EXPECT_EQ(a.joystickEmulation, b.joystickEmulation);
    EXPECT_EQ(Plain(a.breakpoints), Plain(b.breakpoints));
    EXPECT_EQ(a.breakpointConditions, b.breakpointConditions);
    EXPECT_EQ(a.phosphorPersistence, b.phosphorPersistence);
    EXPECT_EQ(a.system, b.system);
    EXPECT_EQ(a.diskA, b.diskA);
    EXPECT_EQ(a.diskB, b.diskB);
    EXPECT_EQ(a.tape, b.tape);
    EXPECT_EQ(a.cartridge, b.cartridge);
    EXPECT_EQ(a.tapeDir, b.tapeDir);
    EXPECT_EQ(a.diskDir, b.diskDir);
    EXPECT_EQ(a.cartridgeDir, b.cartridgeDir);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.romSlots[i], b.romSlots[i]) << "slot " << i;
}

}  // namespace

TEST_F(SettingsFile, MissingFileGivesTheDefaults) {
    // Loading into changed values shows that Load sets every compared field back to its default.
    // Starting from a fresh Settings, a Load that did nothing would pass too.
    Settings loaded = Changed();
    loaded.Load();
    ExpectSame(loaded, Settings());
    EXPECT_FALSE(QFile::exists(Settings::FilePath())) << "loading creates nothing";
}

TEST_F(SettingsFile, EveryKeyRoundTripsAndTwoSavesGiveTheSameFile) {
    const Settings saved = Changed();
    ASSERT_TRUE(saved.Save());
    Settings loaded;
    loaded.Load();
    ExpectSame(loaded, saved);

    QSettings raw(Settings::FilePath(), QSettings::IniFormat);
    QStringList fixed;
    // There is one condition key for each stored condition, so their number depends on the data.
    // They are left out to get a count that depends on the settings alone.
    for (const QString& key : raw.allKeys())
        if (!key.startsWith("debugger/breakpoint_conditions/")) fixed << key;
    // The 37 keys match the 21 single values in Changed, with the breakpoint list as one of them,
    // plus 16 ROM slots. Empty slots are therefore written too; without them the count would be
    // 31. A new setting changes this number.
    EXPECT_EQ(fixed.size(), 37) << fixed.join(' ').toStdString();
    // Addresses are stored as upper-case hex without prefix or padding. If the text were stored
    // without quotes, QSettings would return a list of three entries, and toString on that gives
    // an empty string.
    EXPECT_EQ(raw.value("debugger/breakpoints").toString(), "1F,C000,FFFF");
    EXPECT_EQ(raw.value("debugger/breakpoint_conditions/4000").toString(), "HL >= &C000 && HL < &D000, B != 0");
    EXPECT_EQ(raw.value("rom/slot_1").toString(), "roms/slot1.rom");

    // The bytes are taken before the second save, and that save comes from the loaded object and
    // not from the original. Equal files then show that loading lost nothing and that the order of
    // the keys is stable.
    const QByteArray first = ReadRaw();
    EXPECT_TRUE(first.contains("smooth=false")) << "booleans as true and false";
    ASSERT_TRUE(loaded.Save());
    EXPECT_EQ(ReadRaw(), first);
}

TEST_F(SettingsFile, HandWrittenValuesAndBadEntries) {
    // The breakpoint list as a user types it, without quotes: INI reads it as a list.
    WriteRaw(
        "[machine]\ncrtc_type=7\nsystem=cpc464\n"
        "[screen]\nphosphor_persistence=-1\n"
        "[debugger]\nbreakpoints=10,zz,,10000,C000\n"
        "breakpoint_conditions\\C000=\nbreakpoint_conditions\\4000=A == 1\nbreakpoint_conditions\\zz=B == 2\n"
        "breakpoint_conditions\\10000=C == 3\nbreakpoint_conditions\\8000=\"A == 1, B == 2\"\n");
    Settings s;
    s.Load();
    EXPECT_EQ(s.crtcType, 7) << "kept as read; start-up applies it as 0";
    // Load does not clamp or correct: the negative number stays, and so does the lower-case system
    // name.
    EXPECT_EQ(s.phosphorPersistence, -1);
    EXPECT_EQ(s.system, "cpc464");
    // Entries are read as hex, so 10 becomes 0x10. Dropped are zz, which is no number, the empty
    // entry, and 10000, which is 0x10000 and one above the highest 16-bit address. The good
    // entries after a bad one are still taken.
    EXPECT_EQ(s.breakpoints, QVector<int>({0x10, 0xC000}));
    // A backslash in an INI key separates groups, so the address is the last part of the key. C000
    // is dropped for its empty condition, zz and 10000 for their addresses. The entry for 8000
    // keeps its comma because the value is quoted.
    const QMap<int, QString> conditions = {{0x4000, "A == 1"}, {0x8000, "A == 1, B == 2"}};
    EXPECT_EQ(s.breakpointConditions, conditions);

    // The same list as the program writes it, quoted.
    WriteRaw("[debugger]\nbreakpoints=\"10,zz,,10000,C000\"\n");
    s.Load();
    EXPECT_EQ(s.breakpoints, QVector<int>({0x10, 0xC000}));
    // The object still held two conditions from the first file and the new file has none, so an
    // empty map shows that Load replaces the conditions and does not merge them.
    EXPECT_TRUE(s.breakpointConditions.isEmpty());
}

TEST_F(SettingsFile, SavingKeepsTheAssemblerFolderAndDropsRemovedConditions) {
    Settings s = Changed();
    ASSERT_TRUE(s.Save());
    {
        // The assembler window writes its folder while the program runs.
        QSettings other(Settings::FilePath(), QSettings::IniFormat);
        // The QSettings writes its change at the latest when it is destroyed at the end of this
        // block, so the key is in the file before the next Save.
        other.setValue("assembler/dir", "/home/user/src");
    }
    s.breakpointConditions.remove(0x1F);
    // Two ways for a condition to go: 0x1F is taken out of the map, and 0x20 is in the map with an
    // empty text. Neither may have a key after the save, which leaves 4000 alone.
    s.breakpointConditions.insert(0x20, QString());
    ASSERT_TRUE(s.Save());
    QSettings raw(Settings::FilePath(), QSettings::IniFormat);
    // Save does not know this key, so it survives only if the existing file is updated and not
    // written anew from the fields.
    EXPECT_EQ(raw.value("assembler/dir").toString(), "/home/user/src");
    raw.beginGroup("debugger/breakpoint_conditions");
    EXPECT_EQ(raw.childKeys(), QStringList({"4000"}));
}

TEST_F(SettingsFile, AnUnwritableFileIsReportedInOneLine) {
    // A folder where the file should be: no one, root included, can write it.
    ASSERT_TRUE(QDir().mkpath(Settings::FilePath()));
    testing::internal::CaptureStderr();
    // The result is kept in a variable so that the capture ends before any check can print to
    // stderr itself.
    const bool ok = Changed().Save();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("settings.cfg"), std::string::npos) << err;
}

TEST_F(SettingsFile, AGarbledFileIsRewrittenWithoutComplaint) {
    // Section headers that are never closed, an equals sign without a key, and bytes that are not
    // valid UTF-8.
    WriteRaw("\x01\x02[[[garbage\n=\n\xff\xfe zz\n[a\nb");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Changed().Save());
    // QSettings can report a format error for text like this. Save must not take that for a failed
    // write.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Settings loaded;
    EXPECT_TRUE(loaded.Load());
    ExpectSame(loaded, Changed());
}

// A settings file that is no regular file blocks QSettings (a FIFO) or is replaced by
// it with a text file (a link to a device node; a link to a FIFO stands in for it, so
// that a regression cannot replace a real device): neither is read nor written, and
// each refusal says why.
TEST_F(SettingsFile, OnlyARegularFileIsReadOrReplaced) {
    const QString path = Settings::FilePath();
    // The POSIX calls need the path as bytes in the file system's encoding, while the Qt calls
    // take the QString.
    const QByteArray native = QFile::encodeName(path);
    const QString elsewhere = Startup::DataDirPath() + "/elsewhere";
    const QByteArray fifo = QFile::encodeName(elsewhere + ".fifo");
    const struct {
        const char* name;
        // Runs inside the loop, after the data folder has been made anew. An ASSERT that fails in
        // it ends the lambda only.
        std::function<void()> make;
        const char* reason;
    } rows[] = {
        {"fifo", [&] { ASSERT_EQ(mkfifo(native.constData(), 0644), 0); }, "it is not a regular file"},
        {"link to a fifo",
         [&] {
             ASSERT_EQ(mkfifo(fifo.constData(), 0644), 0);
             ASSERT_TRUE(QFile::link(elsewhere + ".fifo", path));
         },
         "it is not a regular file"},
        {"oversized",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // One byte above the limit of 16 MiB: 16 * 1024 * 1024 + 1 = 16777217, the number in
             // the expected message.
             ASSERT_TRUE(f.resize(16 * 1024 * 1024 + 1));
         },
         "it is too large (16777217 bytes, at most 16777216)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row puts something else at the same path, and mkfifo and link fail if the path is
        // already taken.
        QDir(Startup::DataDirPath()).removeRecursively();
        QDir().mkpath(Startup::DataDirPath());
        row.make();
        struct stat before {};
        // stat follows links, so the link row compares the FIFO behind the link. A regular file
        // put in place of the link would show as another inode.
        ASSERT_EQ(stat(native.constData(), &before), 0);

        Settings loaded = Changed();
        QString problem;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loaded.Load(&problem));
        std::string err = testing::internal::GetCapturedStderr();
        // A refused file also gives the defaults: the changed values from before the call are not
        // kept.
        ExpectSame(loaded, Settings());
        EXPECT_EQ(problem, row.reason);
        EXPECT_NE(err.find("settings.cfg were not read: " + std::string(row.reason)), std::string::npos) << err;

        testing::internal::CaptureStderr();
        EXPECT_FALSE(Changed().Save(&problem));
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(problem, row.reason);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("could not write the settings to " + native.toStdString()), std::string::npos) << err;
        struct stat after {};
        ASSERT_EQ(stat(native.constData(), &after), 0);
        // Saving by renaming a new file over the old one would change the inode number. Writing in
        // place would keep it, and the size check below covers that for the oversized file.
        EXPECT_EQ(after.st_ino, before.st_ino) << "what stands there is left alone";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }

    // A link to a regular file is written through: the link stays.
    QDir(Startup::DataDirPath()).removeRecursively();
    QDir().mkpath(Startup::DataDirPath());
    {
        QFile target(elsewhere + ".cfg");
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("[assembler]\ndir=/src\n");
    }
    ASSERT_TRUE(QFile::link(elsewhere + ".cfg", path));
    EXPECT_TRUE(Changed().Save());
    // If the save had replaced the link with a plain file, symLinkTarget would return an empty
    // string.
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), elsewhere + ".cfg");
    Settings loaded;
    EXPECT_TRUE(loaded.Load());
    ExpectSame(loaded, Changed());
    // Read from the target itself and not through the link: the key that was there before the save
    // is still there.
    EXPECT_EQ(QSettings(elsewhere + ".cfg", QSettings::IniFormat).value("assembler/dir").toString(), "/src");
}

TEST_F(SettingsFile, RelativeROMPathsAreBelowTheDataFolder) {
    EXPECT_EQ(Settings::ResolveROMPath("ROM/x.rom"), Startup::DataDirPath() + "/ROM/x.rom");
    EXPECT_EQ(Settings::ResolveROMPath("/abs/x.rom"), "/abs/x.rom");
    EXPECT_EQ(Settings::ResolveROMPath(""), "");
}
