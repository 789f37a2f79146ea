// The checks that every file read or written beside the media goes through: one table
// over the kinds of path that block, never end or are too large.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "checked_files.h"
#include "gui_support.h"

namespace {

// Make turns one of these kinds into a real path, and the tests pass that path to the checked read
// and write functions and compare the result with what the kind allows. The two reading tests go
// through all of kCases; the writing test has its own rows, since it also needs links to files it
// can inspect later. DeviceLink points to /dev/zero, so a reader that follows it without a check
// never reaches an end.
enum class Kind { Missing, Regular, Fifo, Folder, DeviceLink, Oversized };

struct Case {
    const char* name;
    Kind kind;
};

// The name serves as the file name in the test folder and as the trace text in a failure message.
const Case kCases[] = {{"missing", Kind::Missing},       {"regular", Kind::Regular}, {"fifo", Kind::Fifo},
                       {"folder", Kind::Folder},          {"device-link", Kind::DeviceLink},
                       {"oversized", Kind::Oversized}};

// Makes path as the kind says; an oversized file is sparse, so it costs no room.
QString Make(const QString& path, Kind kind, qint64 bound) {
    switch (kind) {
        // Nothing is created, but the path is still returned, so callers treat this kind like the
        // others.
        case Kind::Missing: break;
        // These 8 bytes are also a valid settings file with a/b = 1, so one file serves the raw
        // read and the settings read.
        case Kind::Regular: WriteTestFile(path, "[a]\nb=1\n"); break;
        case Kind::Fifo: EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0644), 0); break;
        case Kind::Folder: EXPECT_TRUE(QDir().mkpath(path)); break;
        // A device node reports a size of 0, so a check of the size alone would let it through.
        case Kind::DeviceLink: EXPECT_TRUE(QFile::link("/dev/zero", path)); break;
        case Kind::Oversized: {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // The smallest size that must be refused: a bound of 1000 gives a file of 1001 bytes.
            EXPECT_TRUE(f.resize(bound + 1));
            break;
        }
    }
    return path;
}

// lstat looks at the link itself and not at what it points to, so a link is told from a file put
// in its place. A path that does not exist gives 0, which is no file type.
mode_t TypeOf(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

}  // namespace

TEST(CheckedFiles, OnlyARegularFileWithinTheBoundIsRead) {
    const QString dir = TestFolder("read");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = Make(dir + "/" + c.name, c.kind, 1000);
        // Filled beforehand, so that the check for an empty array shows that a failed read clears
        // it.
        QByteArray bytes = "left over";
        QString why;
        const bool read = ReadCheckedFile(path, 1000, &bytes, &why);
        // A missing file is a failure here, unlike in ReadSettingsFile, where it counts as a file
        // without keys.
        EXPECT_EQ(read, c.kind == Kind::Regular) << why.toStdString();
        if (read) {
            EXPECT_EQ(bytes, "[a]\nb=1\n");
            continue;
        }
        EXPECT_TRUE(bytes.isEmpty());
        // A missing file gives the system's own error text, a file that is too large gives both
        // sizes, and the FIFO, the folder and the device link share one reason.
        const char* expected = c.kind == Kind::Missing     ? "No such file or directory"
                               : c.kind == Kind::Oversized ? "it is too large (1001 bytes, at most 1000)"
                                                           : "it is not a regular file";
        EXPECT_EQ(why, expected);
    }
}

TEST(CheckedFiles, SettingsAreReadOnlyFromARegularFileOrNone) {
    const QString dir = TestFolder("settings-read");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = Make(dir + "/" + c.name + ".cfg", c.kind, kMaxSettingsFileBytes);
        // Tells three outcomes apart: -1 means the callback never ran, 0 that it ran without
        // finding the key, as for a missing file, and 1 that it read the key from the regular
        // file.
        int value = -1;
        QString why;
        const bool read = ReadSettingsFile(path, [&](QSettings& s) { value = s.value("a/b", 0).toInt(); }, &why);
        const bool usable = c.kind == Kind::Missing || c.kind == Kind::Regular;
        EXPECT_EQ(read, usable) << why.toStdString();
        EXPECT_EQ(why.isEmpty(), usable);
        EXPECT_EQ(value, usable ? (c.kind == Kind::Regular ? 1 : 0) : -1) << "QSettings never saw a refused file";
    }
}

TEST(CheckedFiles, SettingsAreWrittenOnlyOverARegularFile) {
    const QString dir = TestFolder("settings-write");
    // Shared by the two link rows and checked after the write. The names cannot clash with the
    // rows' own files, which are called 0.cfg, 1.cfg and so on.
    const QString target = WriteTestFile(dir + "/target.cfg", "[a]\nb=1\n");
    const QString fifo = Make(dir + "/target.fifo", Kind::Fifo, 0);
    struct Row {
        const char* name;
        // Puts something at the given path, or nothing, and returns that path. The link rows use
        // the comma operator to do both in one expression.
        std::function<QString(const QString&)> make;
        bool written;
    } rows[] = {
        {"missing", [](const QString& p) { return p; }, true},
        {"regular", [](const QString& p) { return Make(p, Kind::Regular, 0); }, true},
        {"garbled", [](const QString& p) { return WriteTestFile(p, "\x01[[[\n=\xff\n[a\nb"); }, true},
        {"link to a regular file", [&](const QString& p) { return QFile::link(target, p), p; }, true},
        {"fifo", [](const QString& p) { return Make(p, Kind::Fifo, 0); }, false},
        {"link to a fifo (as to a device node)", [&](const QString& p) { return QFile::link(fifo, p), p; }, false},
        {"folder", [](const QString& p) { return Make(p, Kind::Folder, 0); }, false},
        {"oversized", [](const QString& p) { return Make(p, Kind::Oversized, kMaxSettingsFileBytes); }, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file name is the row's position, counted from 0, so the oversized row gets 7.cfg.
        // The last check of this test uses that name, so a row added before it shifts the number.
        const QString path = row.make(dir + QString("/%1.cfg").arg(n++));
        const mode_t before = TypeOf(path);
        QString why;
        const bool written = WriteSettingsFile(path, [](QSettings& s) { s.setValue("x/y", 7); }, &why);
        EXPECT_EQ(written, row.written) << why.toStdString();
        EXPECT_EQ(why.isEmpty(), row.written) << why.toStdString();
        if (!row.written) {
            EXPECT_EQ(TypeOf(path), before) << "what stood there is still there";
            continue;
        }
        // The type was taken with lstat, so this is true for the row that links to a regular file.
        // The link to a FIFO has already left the loop as refused.
        if (before == S_IFLNK) {
            EXPECT_EQ(TypeOf(path), mode_t(S_IFLNK)) << "the link stays; its file is written";
            // The old key in the target is kept: the write adds to the file behind the link.
            EXPECT_EQ(QSettings(target, QSettings::IniFormat).value("a/b").toInt(), 1);
        }
        QSettings back(path, QSettings::IniFormat);
        EXPECT_EQ(back.value("x/y").toInt(), 7);
    }
    // In the row for the link to this FIFO only the link's own type was compared, so the FIFO
    // behind it is checked here.
    EXPECT_EQ(TypeOf(fifo), mode_t(S_IFIFO));
    // The type alone would not show that a refused file had been cut short or rewritten, so its
    // size is compared too.
    EXPECT_EQ(QFileInfo(dir + "/7.cfg").size(), kMaxSettingsFileBytes + 1);
}
