#pragma once
// The options kept between runs, in settings.cfg of the data folder.
#include <QMap>
#include <QString>
#include <QVector>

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
    // Fills every field from the file; absent keys give the defaults.
    void Load();
    // Writes every field; other keys of the file (the assembler's folder) stay.
    // Returns false (with one line on stderr) when the file could not be written.
    bool Save() const;

    // A ROM slot file as it is read: relative paths are below the data folder.
    static QString ResolveROMPath(const QString& path);
};
