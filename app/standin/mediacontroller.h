#pragma once
// Minimal media controller until the real one lands: it remembers nothing but the
// paths it was given and reports the chip texts.
#include <QFileInfo>
#include <QObject>
#include <QString>

#include "cpc.h"

enum class MediaSlot : int { DiskA = 0, DiskB = 1, Tape = 2, Cartridge = 3 };

class MediaController : public QObject {
    Q_OBJECT
public:
    explicit MediaController(QObject* parent = nullptr) : QObject(parent) {}

    QString diskAPath, diskBPath, tapePath, cartridgePath;

    bool LoadDiskA(const QString& path) { return Load(MediaSlot::DiskA, diskAPath, path); }
    bool LoadDiskB(const QString& path) { return Load(MediaSlot::DiskB, diskBPath, path); }
    bool LoadTape(const QString& path) { return Load(MediaSlot::Tape, tapePath, path); }
    bool LoadCartridge(const QString& path) { return Load(MediaSlot::Cartridge, cartridgePath, path); }
    void EjectDiskA() { Eject(MediaSlot::DiskA, diskAPath); }
    void EjectDiskB() { Eject(MediaSlot::DiskB, diskBPath); }
    void EjectTape() { Eject(MediaSlot::Tape, tapePath); }
    void EjectCartridge() { Eject(MediaSlot::Cartridge, cartridgePath); }
    void SaveCartridgeIfDirty() {}

signals:
    void mediaChanged(MediaSlot slot, QString text);

private:
    bool Load(MediaSlot slot, QString& stored, const QString& path) {
        stored = path;
        emit mediaChanged(slot, QFileInfo(path).fileName());
        return true;
    }
    void Eject(MediaSlot slot, QString& stored) {
        stored.clear();
        emit mediaChanged(slot, "<Empty>");
    }
};
