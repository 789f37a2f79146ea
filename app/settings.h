#pragma once
// The options kept between runs, in settings.cfg of the data folder.
#include <QMap>
#include <QString>
#include <QVector>

class QSettings;

struct Settings {
    bool smooth = true;
    bool greenMonitor = false;
    bool fullScreen = false;
    bool audioEnabled = true;
    bool sfxEnabled = true;
    bool tapeAudio = true;
    bool rightShiftAsBackslash = true;
    int crtcType = 0;
    bool ram512kExpansion = false;
    bool breakpointsEnabled = true;
    bool joystickEmulation = false;
    QVector<int> breakpoints;
    QMap<int, QString> breakpointConditions;
    int phosphorPersistence = 0;
    QString system = "CPC6128";
    QString diskA;
    QString diskB;
    QString tape;
    QString cartridge;
    QString tapeDir;
    QString diskDir;
    QString cartridgeDir;
    QString romSlots[16];

    // The settings file of the data folder (recomputed at each use).
    static QString FilePath();
    // Fills every field from the file; absent keys give the defaults. A file that may
    // not be read (no regular file, too large) gives the defaults too: false then, with
    // one line on stderr and the reason in *problem.
    bool Load(QString* problem = nullptr);
    // Writes every field; other keys of the file (the assembler's folder) stay. Only a
    // regular file is replaced (also through a link). Returns false (with one line on
    // stderr and the reason in *problem) when the file was refused or not written.
    bool Save(QString* problem = nullptr) const;

    // A ROM slot file as it is read: relative paths are below the data folder.
    static QString ResolveROMPath(const QString& path);

private:
    void read(QSettings& s);
    void write(QSettings& s) const;
};
