/*
 * Moves the options between a Settings object and the settings file. Load resets the object and
 * lets read fill it through ReadSettingsFile; Save creates the folder and lets write store the
 * fields through WriteSettingsFile. The two halves have to agree on key names and text formats, so
 * a new field needs a line in both. When a file helper reports failure, Refused prints the line
 * and passes the reason on.
 */
#include "settings.h"

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "checked_files.h"
#include "startup.h"

namespace {

// Hexadecimal address 0..FFFF, or -1.
int ParseAddress(const QString& text) {
    bool ok = false;
    // Base 16 turns "C000" into 49152. The 64-bit result lets a value such as FFFFFFFF arrive as a
    // positive number and fail the range test, instead of depending on how it fits an int.
    const qlonglong value = text.trimmed().toLongLong(&ok, 16);
    return ok && value >= 0 && value <= 0xFFFF ? int(value) : -1;
}

// QSettings reads an unquoted "10,C000" as a list of strings; the program itself
// writes one quoted string. Both mean the same list.
QString JoinedText(const QVariant& value) {
    // A list variant with several entries converts to an empty string through toString(), so it
    // has to be joined first.
    if (value.userType() == QMetaType::QStringList) return value.toStringList().join(',');
    return value.toString();
}

// Shared by read and write; inside this group each key is an address in hexadecimal and its value
// is the condition.
const char* kConditionGroup = "debugger/breakpoint_conditions";

// One line on stderr, and the reason for the caller; false.
bool Refused(const QString& what, const QString& why, QString* problem) {
    std::fprintf(stderr, "velmora: %s: %s\n", qPrintable(what), qPrintable(why));
    // Callers that do not want the reason pass null.
    if (problem) *problem = why;
    return false;
}

}  // namespace

QString Settings::FilePath() { return Startup::DataDirPath() + "/settings.cfg"; }

QString Settings::ResolveROMPath(const QString& path) {
    // An empty path stays empty, which keeps an unused slot from turning into the data folder
    // itself.
    if (path.isEmpty() || path.startsWith('/')) return path;
    return Startup::DataDirPath() + "/" + path;
}

bool Settings::Load(QString* problem) {
    const QString path = FilePath();
    *this = Settings();
    QString why;
    // Refused runs only when the read failed, and its false becomes the result. The object was
    // reset beforehand, so a refused file leaves defaults rather than the previous values.
    return ReadSettingsFile(path, [this](QSettings& s) { read(s); }, &why) ||
           Refused("the settings in " + path + " were not read", why, problem);
}

// The fallback values given here repeat the member initialisers in settings.h. An absent key takes
// the one from here, so a changed default has to be changed in both places.
void Settings::read(QSettings& s) {
    smooth = s.value("screen/smooth", true).toBool();
    greenMonitor = s.value("screen/green_monitor", false).toBool();
    fullScreen = s.value("screen/full_screen", false).toBool();
    audioEnabled = s.value("audio/enabled", true).toBool();
    sfxEnabled = s.value("audio/sfx", true).toBool();
    tapeAudio = s.value("audio/tape", true).toBool();
    rightShiftAsBackslash = s.value("keyboard/right_shift_as_backslash", true).toBool();
    crtcType = s.value("machine/crtc_type", 0).toInt();
    ram512kExpansion = s.value("memory/ram_512k_expansion", false).toBool();
    breakpointsEnabled = s.value("debugger/breakpoints_enabled", true).toBool();
    joystickEmulation = s.value("input/joystick_emulation", false).toBool();

    breakpoints.clear();
    const QStringList parts = JoinedText(s.value("debugger/breakpoints", QString())).split(',', Qt::SkipEmptyParts);
    // Bad entries are dropped one by one: "10,XYZ,C000" gives 16 and 49152.
    for (const QString& part : parts) {
        const int address = ParseAddress(part);
        if (address >= 0) breakpoints.append(address);
    }

    breakpointConditions.clear();
    s.beginGroup(kConditionGroup);
    for (const QString& key : s.childKeys()) {
        const int address = ParseAddress(key);
        if (address < 0) continue;
        // A condition with a comma and no quotes reads as a list, like the breakpoints.
        const QString text = JoinedText(s.value(key));
        if (!text.isEmpty()) breakpointConditions.insert(address, text);
    }
    // Until the group is closed, keys are looked up below it, so the full key names that follow
    // depend on this call.
    s.endGroup();

    phosphorPersistence = s.value("screen/phosphor_persistence", 0).toInt();
    system = s.value("machine/system", "CPC6128").toString();
    diskA = s.value("media/disk_a").toString();
    diskB = s.value("media/disk_b").toString();
    tape = s.value("media/tape").toString();
    cartridge = s.value("media/cartridge").toString();
    tapeDir = s.value("media/tape_dir").toString();
    diskDir = s.value("media/disk_dir").toString();
    cartridgeDir = s.value("media/cartridge_dir").toString();
    for (int i = 0; i < 16; ++i) romSlots[i] = s.value(QString("rom/slot_%1").arg(i)).toString();
}

bool Settings::Save(QString* problem) const {
    // The folder may not exist yet on a first run; mkpath also succeeds when it is already there.
    QDir().mkpath(Startup::DataDirPath());
    const QString path = FilePath();
    QString why;
    return WriteSettingsFile(path, [this](QSettings& s) { write(s); }, &why) ||
           Refused("could not write the settings to " + path, why, problem);
}

void Settings::write(QSettings& s) const {
    s.setValue("screen/smooth", smooth);
    s.setValue("screen/green_monitor", greenMonitor);
    s.setValue("screen/full_screen", fullScreen);
    s.setValue("audio/enabled", audioEnabled);
    s.setValue("audio/sfx", sfxEnabled);
    s.setValue("audio/tape", tapeAudio);
    s.setValue("keyboard/right_shift_as_backslash", rightShiftAsBackslash);
    s.setValue("machine/crtc_type", crtcType);
    s.setValue("memory/ram_512k_expansion", ram512kExpansion);
    s.setValue("debugger/breakpoints_enabled", breakpointsEnabled);
    s.setValue("input/joystick_emulation", joystickEmulation);

    // Works on a copy because write is const. std::unique only removes neighbouring duplicates,
    // hence the sort first: {49152, 16, 49152} becomes {16, 49152} and is stored as "10,C000".
    QVector<int> sorted = breakpoints;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QStringList hex;
    for (int address : sorted) hex << QString::number(address, 16).toUpper();
    s.setValue("debugger/breakpoints", hex.join(','));

    s.beginGroup(kConditionGroup);
    s.remove("");
    // The key is the address in the form ParseAddress reads back, so 49152 is stored under "C000".
    // Conditions without text are left out, just as read ignores them.
    for (auto it = breakpointConditions.cbegin(); it != breakpointConditions.cend(); ++it)
        if (!it.value().isEmpty()) s.setValue(QString::number(it.key(), 16).toUpper(), it.value());
    s.endGroup();

    s.setValue("screen/phosphor_persistence", phosphorPersistence);
    s.setValue("machine/system", system);
    s.setValue("media/disk_a", diskA);
    s.setValue("media/disk_b", diskB);
    s.setValue("media/tape", tape);
    s.setValue("media/cartridge", cartridge);
    s.setValue("media/tape_dir", tapeDir);
    s.setValue("media/disk_dir", diskDir);
    s.setValue("media/cartridge_dir", cartridgeDir);
    // Slot paths are written unresolved; ResolveROMPath is applied when a file is needed, so
    // relative entries follow the data folder if it moves.
    for (int i = 0; i < 16; ++i) s.setValue(QString("rom/slot_%1").arg(i), romSlots[i]);
}
