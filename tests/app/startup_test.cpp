/*
 * Checks what the program sets up before its window opens: the data folder, the audio environment,
 * and the dark palette with its style. The folder tests build a throwaway home, point HOME and
 * XDG_DATA_HOME at it, run PrepareDataDir and compare what is then on disk. Those variables belong
 * to the whole process and are not put back, so each folder test makes its own Homes first. The
 * tooltip and menu tests show real widgets, grab them into images and count pixels by colour,
 * which needs a running QApplication and a platform that exposes windows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QActionGroup>
#include <QMenu>
#include <QStyleFactory>
#include <QToolTip>
#include <cstdlib>

#include "firmware.h"
#include "gui_support.h"

namespace {

// Points HOME and XDG_DATA_HOME at fresh folders below the test's temporary root.
struct Homes {
    QString home, data;
    // Both folders must exist before the variables name them, but the data folder below
    // XDG_DATA_HOME is left out on purpose: whether it exists already is what the tests vary.
    explicit Homes(const QString& base) {
        home = base + "/home";
        data = base + "/data";
        QDir().mkpath(home);
        QDir().mkpath(data);
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_DATA_HOME", data.toUtf8());
    }
    // Asked anew on each call rather than stored, so the path can follow a test that changes
    // XDG_DATA_HOME later.
    QString dataDir() const { return Startup::DataDirPath(); }
};

// Whatever an earlier run left under this name is deleted first, so each test needs a name of its
// own. Without VELMORA_TEST_ROOT the system's temporary folder is used.
QString TestRoot(const char* name) {
    QString root = qEnvironmentVariable("VELMORA_TEST_ROOT", QDir::tempPath()) + "/" + name;
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    return root;
}

// Hidden entries are listed too, so a stray dot file fails a comparison, and sorting by name lets
// callers compare against a fixed list.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

}  // namespace

TEST(DataDir, FreshStartMakesFiveFoldersAndPrivateFirmwareCopies) {
    Homes h(TestRoot("fresh"));
    EXPECT_EQ(h.dataDir(), h.data + "/Velmora");
    Startup::PrepareDataDir();
    EXPECT_EQ(Entries(h.dataDir()), QStringList({"BIN", "CDT", "CPR", "DSK", "ROM"}));
    for (const char* f : {"BIOS_464.bin", "BASIC_464.bin", "BIOS_6128.bin", "BASIC_6128.bin", "AMSDOS_6128.bin"}) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(FirmwarePresent(f));
        const QString copy = h.dataDir() + "/ROM/" + f;
        ASSERT_TRUE(QFileInfo::exists(copy));
        struct stat st {};
        ASSERT_EQ(stat(copy.toUtf8().constData(), &st), 0);
        // The mask drops the file type bits from st_mode and keeps the permission bits with
        // setuid, setgid and sticky. What remains must be exactly read and write for the owner.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        QFile a(copy), b(QString(VELMORA_FIRMWARE_DIR) + "/ROM/" + f);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll());
    }
}

TEST(DataDir, ExistingFolderIsLeftAlone) {
    Homes h(TestRoot("existing"));
    QDir().mkpath(h.dataDir());
    QDir().mkpath(h.home + "/.velmora/ROM");
    Startup::PrepareDataDir();
    // An existing data folder wins even when empty: it gets no subfolders and no firmware, and the
    // legacy folder beside it is not moved in.
    EXPECT_TRUE(Entries(h.dataDir()).isEmpty());
    EXPECT_TRUE(QFileInfo(h.home + "/.velmora/ROM").isDir());
}

TEST(DataDir, LegacyFolderIsMovedIntoPlaceAsItIs) {
    Homes h(TestRoot("legacy"));
    QDir().mkpath(h.home + "/.velmora/DSK");
    QFile f(h.home + "/.velmora/settings.cfg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[x]\n");
    // Closing flushes the buffered text, so the file is complete before its folder is moved.
    f.close();
    qputenv("XDG_DATA_HOME", (h.data + "/deeper/share").toUtf8());  // parent levels are created
    Startup::PrepareDataDir();
    EXPECT_FALSE(QFileInfo::exists(h.home + "/.velmora"));
    // Only what the legacy folder held is there. The other four standard folders and the firmware
    // copies are not added after a move.
    EXPECT_EQ(Entries(Startup::DataDirPath()), QStringList({"DSK", "settings.cfg"}));
}

TEST(DataDir, LegacyFolderThatCannotMoveStaysAndAFreshOneIsPrepared) {
    // A rename across file systems fails: the legacy folder sits on another one.
    const QString root = TestRoot("legacy-fail");
    QString other = "/dev/shm/velmora-legacy-" + QString::number(getpid());
    struct stat a {}, b {};
    // st_dev identifies the file system a path is on. If both paths share one, a rename would
    // succeed and the test would prove nothing, so it is skipped.
    if (stat("/dev/shm", &b) != 0 || stat(root.toUtf8().constData(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to make the move fail";
    QDir(other).removeRecursively();
    Homes h(root);
    // Replaces the HOME that Homes has just set, so the order matters: the legacy folder is now on
    // /dev/shm while XDG_DATA_HOME stays below the test root.
    qputenv("HOME", other.toUtf8());
    QDir().mkpath(other + "/.velmora/BIN");
    Startup::PrepareDataDir();
    EXPECT_TRUE(QFileInfo(other + "/.velmora/BIN").isDir());
    EXPECT_EQ(Entries(other + "/.velmora"), QStringList({"BIN"}));
    EXPECT_EQ(Entries(Startup::DataDirPath()), QStringList({"BIN", "CDT", "CPR", "DSK", "ROM"}));
    EXPECT_TRUE(QFileInfo::exists(Startup::DataDirPath() + "/ROM/BIOS_6128.bin"));
    QDir(other).removeRecursively();
}

// One variable is preset and the other absent, then the roles are swapped, so both are seen
// keeping a value and receiving the default.
TEST(Startup, AudioEnvironmentKeepsExistingValues) {
    qputenv("PIPEWIRE_LATENCY", "64/48000");
    qunsetenv("JACK_NO_START_SERVER");
    Startup::SetAudioEnvironment();
    EXPECT_EQ(qgetenv("PIPEWIRE_LATENCY"), "64/48000");
    EXPECT_EQ(qgetenv("JACK_NO_START_SERVER"), "1");
    qunsetenv("PIPEWIRE_LATENCY");
    qputenv("JACK_NO_START_SERVER", "0");
    Startup::SetAudioEnvironment();
    EXPECT_EQ(qgetenv("PIPEWIRE_LATENCY"), "32/62500");
    EXPECT_EQ(qgetenv("JACK_NO_START_SERVER"), "0");
}

TEST(Startup, DarkPalette) {
    const QPalette p = Startup::DarkPalette();
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), QColor(53, 53, 53));
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Base), QColor(35, 35, 35));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), QColor(42, 130, 218));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::black));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::PlaceholderText), QColor(160, 160, 160));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Text), QColor(127, 127, 127));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::WindowText), QColor(127, 127, 127));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Text), QColor(Qt::white));
}

// A tooltip shown under the program's style and palette: its text stands out from its panel.
TEST(Startup, TooltipsAreReadable) {
    // QApplication takes ownership of the style, so it is not deleted here.
    QApplication::setStyle(new MenuIndicatorStyle(QStyleFactory::create("Fusion")));
    QApplication::setPalette(Startup::DarkPalette());
    const QPalette p = Startup::DarkPalette();
    const QColor base = p.color(QPalette::ToolTipBase), text = p.color(QPalette::ToolTipText);
    // qGray gives a brightness from 0 to 255, so a gap above 150 puts text and panel near opposite
    // ends.
    EXPECT_GT(std::abs(qGray(base.rgb()) - qGray(text.rgb())), 150);
    // Dark, like the rest, but apart from the windows it opens over.
    EXPECT_LT(qGray(base.rgb()), 128);
    EXPECT_NE(base, p.color(QPalette::Window));

    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QToolTip::showText(owner.mapToGlobal(QPoint(20, 20)), "/home/user/DSK/a rather long file name.dsk", &owner);
    QWidget* tip = nullptr;
    // QTipLabel is internal to Qt and has no public header, so the tip is found by class name
    // among the top-level widgets, polling until it is visible.
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
        return tip != nullptr;
    }));
    const QImage img = tip->grab().toImage();
    int panel = 0, letters = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            panel += c == base;
            // Blended pixels at the edges of letters may count as neither panel nor letter, which
            // is why the limits below are loose.
            letters += std::abs(qGray(c.rgb()) - qGray(base.rgb())) > 150;
        }
    const int all = img.width() * img.height();
    EXPECT_GT(panel, all / 2) << "the panel is in the tooltip base colour";
    EXPECT_GT(letters, 40) << "the text stands out from the panel";
    QToolTip::hideText();
}

TEST(Startup, MenuIndicatorsAreCyanMarksInGreyOutlines) {
    QApplication::setStyle(new MenuIndicatorStyle(QStyleFactory::create("Fusion")));
    QApplication::setPalette(Startup::DarkPalette());
    QMenu menu;
    QAction* check = menu.addAction("check");
    check->setCheckable(true);
    check->setChecked(true);
    QAction* plain = menu.addAction("plain");
    plain->setCheckable(true);
    // A QActionGroup is exclusive by default, which makes its items radio marks and keeps "radio
    // off" unchecked while "radio" is checked.
    auto* group = new QActionGroup(&menu);
    QAction* radio = menu.addAction("radio");
    radio->setCheckable(true);
    radio->setChecked(true);
    group->addAction(radio);
    QAction* radioOff = menu.addAction("radio off");
    radioOff->setCheckable(true);
    group->addAction(radioOff);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage img = menu.grab().toImage();
    // Counts cyan pixels in the leftmost 30 columns of one item's row, where the indicator is
    // drawn. Menu coordinates index the image directly, which assumes a device pixel ratio of 1.
    auto cyanIn = [&](QAction* a) {
        const QRect r = menu.actionGeometry(a);
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x < r.left() + 30; ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.red() < 60 && c.green() > 180 && c.blue() > 200;
            }
        return n;
    };
    EXPECT_GT(cyanIn(check), 3);
    EXPECT_GT(cyanIn(radio), 3);
    EXPECT_EQ(cyanIn(plain), 0);
    EXPECT_EQ(cyanIn(radioOff), 0);
    // Unchecked items still show the grey box or circle.
    auto greyIn = [&](QAction* a) {
        const QRect r = menu.actionGeometry(a);
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x < r.left() + 30; ++x) {
                const QColor c = img.pixelColor(x, y);
                // Grey means three nearly equal channels in a middle range. The window colour
                // 53,53,53 is too dark to count, white text is too bright, and the cyan mark fails
                // on its low red.
                n += c.red() > 85 && c.red() < 200 && std::abs(c.red() - c.green()) < 8 &&
                     std::abs(c.red() - c.blue()) < 8;
            }
        return n;
    };
    EXPECT_GT(greyIn(plain), 8);
    EXPECT_GT(greyIn(radioOff), 8);
    menu.close();
}
