#pragma once
// Files that the windows read and write beside the media (sources, memory dumps, the
// settings and the workbench's session): each path goes through the same check as the
// media (InputFile: opened without blocking, a regular file, a size bound) before
// anything reads it, and the reasons come back as words for a message.
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <functional>

class InputFile;

// Why the opened file cannot be read as a regular file of at most maxSize bytes;
// empty when it can.
QString InputFileProblem(const InputFile& file, qint64 maxSize);
// The whole file; false with the reason in *why.
bool ReadCheckedFile(const QString& path, qint64 maxSize, QByteArray* bytes, QString* why);

// The program's INI files are small: a larger one is not one of them.
inline constexpr qint64 kMaxSettingsFileBytes = 16 * 1024 * 1024;
// Empty when QSettings may open path: there is no file, or a regular one within the
// bound. QSettings itself would block on a FIFO and replace a device with a file.
QString SettingsFileProblem(const QString& path);
// Calls read with a QSettings on path, unless the check above refuses the file (then
// false with the reason).
bool ReadSettingsFile(const QString& path, const std::function<void(QSettings&)>& read, QString* why);
// Calls fill with a QSettings on path and writes the file, only over a regular file
// (through a link to one) or where there is none; false with the reason when the
// file was refused or not written.
bool WriteSettingsFile(const QString& path, const std::function<void(QSettings&)>& fill, QString* why);
