#pragma once
// The persisted options, with their defaults. Loading and saving the file come
// with the settings record's own work; until then Load keeps the defaults.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

struct Settings {
    QString system = "CPC6128";
    bool expansion512k = false;
    int crtcType = 0;
    bool breakpointsEnabled = true;
    bool joystickEmulation = false;
    bool unlockSpeed = false;
    bool smooth = true;
    bool greenMonitor = false;
    bool fullScreen = false;
    int phosphorPersistence = 0;
    bool audioEnabled = true;
    bool sfxEnabled = true;
    bool tapeEnabled = true;
    bool rightShiftAsBackslash = true;
    QVector<int> breakpoints;
    QMap<int, QString> breakpointConditions;
    QString romFiles[16];
    QString diskA, diskB, tape, cartridge;
    QString tapeDir, diskDir, cartridgeDir;

    void Load() {}
    void Save() const {}
};
