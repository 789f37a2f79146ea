#pragma once
// A small media controller until the full one lands: loads and ejects through the
// drive, tape and cartridge records, always between frames, and reports each change.
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <string>

#include "between_frames.h"
#include "cartridge.h"
#include "cpc.h"

enum class MediaSlot : int { Tape = 0, DiskA = 1, DiskB = 2, Cartridge = 3 };

class MediaController : public QObject {
    Q_OBJECT
public:
    explicit MediaController(QObject* parent = nullptr) : QObject(parent) {}

    QString diskAPath, diskBPath, tapePath, cartridgePath;
    // The reason the last load or eject failed.
    QString lastError;

    void notify(MediaSlot slot, const QString& path) {
        emit mediaChanged(slot, path.isEmpty() ? QString("<Empty>") : QFileInfo(path).fileName());
    }

    bool LoadDiskA(const QString& path) { return LoadDisk(0, MediaSlot::DiskA, diskAPath, path); }
    bool LoadDiskB(const QString& path) { return LoadDisk(1, MediaSlot::DiskB, diskBPath, path); }
    void EjectDiskA() { EjectDisk(0, MediaSlot::DiskA, diskAPath); }
    void EjectDiskB() { EjectDisk(1, MediaSlot::DiskB, diskBPath); }

    bool LoadTape(const QString& path) {
        std::string error;
        TapeImage image;
        // The file is read while the machine runs; only the swap waits for a frame end.
        bool ok = Tape::ReadFile(path.toStdString(), &image, &error);
        if (ok) CPC::RunBetweenFrames([&] { ok = CPC::tape.Insert(std::move(image), &error); });
        lastError = QString::fromStdString(error);
        tapePath = ok ? path : QString();
        notify(MediaSlot::Tape, tapePath);
        return ok;
    }
    void EjectTape() {
        CPC::RunBetweenFrames([] { CPC::tape.Eject(); });
        tapePath.clear();
        notify(MediaSlot::Tape, tapePath);
    }

    bool LoadCartridge(const QString& path) {
        std::string error;
        const std::string old = cartridgePath.toStdString();
        bool ok = false;
        CPC::RunBetweenFrames([&] {
            ok = CPC::LoadCartridgeFile(path.toUtf8().constData(), &error, old.empty() ? nullptr : old.c_str());
        });
        lastError = QString::fromStdString(error);
        if (ok) {
            cartridgePath = path;
            notify(MediaSlot::Cartridge, cartridgePath);
        }
        return ok;
    }
    bool SaveCartridgeIfDirty() {
        std::string error;
        bool ok = true;
        const std::string path = cartridgePath.toStdString();
        CPC::RunBetweenFrames([&] { ok = CPC::SaveCartridgeIfDirty(path.c_str(), &error); });
        lastError = QString::fromStdString(error);
        return ok;
    }

signals:
    void mediaChanged(MediaSlot slot, QString text);

private:
    bool LoadDisk(int unit, MediaSlot slot, QString& stored, const QString& path) {
        std::string error;
        bool ok = false;
        CPC::RunBetweenFrames([&] { ok = CPC::fdc.InsertDisc(unit, path.toUtf8().constData(), &error); });
        lastError = QString::fromStdString(error);
        // A rejected image leaves the drive empty, unless the old one could not be
        // written back: then it stays, with its path.
        if (ok)
            stored = path;
        else if (!CPC::fdc.drive[unit].inserted)
            stored.clear();
        notify(slot, stored);
        return ok;
    }
    void EjectDisk(int unit, MediaSlot slot, QString& stored) {
        std::string error;
        bool ok = true;
        CPC::RunBetweenFrames([&] { ok = CPC::fdc.EjectDisc(unit, &error); });
        lastError = QString::fromStdString(error);
        if (!ok) return;
        stored.clear();
        notify(slot, stored);
    }
};
