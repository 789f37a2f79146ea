#include "checked_files.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "safe_file.h"

namespace {

QString Text(const char* text) { return QCoreApplication::translate("CheckedFiles", text); }

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool Fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

}  // namespace

QString InputFileProblem(const InputFile& file, qint64 maxSize) {
    switch (file.status()) {
        case InputFile::Status::CannotOpen: return ErrorText(file.error());
        case InputFile::Status::NotRegular: return Text("it is not a regular file");
        case InputFile::Status::Open: break;
    }
    if (file.size() > uint64_t(maxSize))
        return Text("it is too large (%1 bytes, at most %2)").arg(file.size()).arg(maxSize);
    return QString();
}

bool ReadCheckedFile(const QString& path, qint64 maxSize, QByteArray* bytes, QString* why) {
    bytes->clear();
    InputFile file(QFile::encodeName(path).toStdString());
    const QString problem = InputFileProblem(file, maxSize);
    if (!problem.isEmpty()) return Fail(why, problem);
    bytes->resize(qsizetype(file.size()));
    const long long got = file.Read(bytes->data(), size_t(bytes->size()));
    if (got < 0) {
        bytes->clear();
        return Fail(why, ErrorText(file.error()));
    }
    bytes->resize(qsizetype(got));  // a file that shrank meanwhile gives what it holds
    return true;
}

QString SettingsFileProblem(const QString& path) {
    InputFile file(QFile::encodeName(path).toStdString());
    if (file.status() == InputFile::Status::CannotOpen && file.error() == ENOENT) return QString();
    return InputFileProblem(file, kMaxSettingsFileBytes);
}

bool ReadSettingsFile(const QString& path, const std::function<void(QSettings&)>& read, QString* why) {
    const QString problem = SettingsFileProblem(path);
    if (!problem.isEmpty()) return Fail(why, problem);
    QSettings settings(path, QSettings::IniFormat);
    read(settings);
    return true;
}

bool WriteSettingsFile(const QString& path, const std::function<void(QSettings&)>& fill, QString* why) {
    // QSettings reads the file before it writes it, so the same check comes first.
    const QString problem = SettingsFileProblem(path);
    if (!problem.isEmpty()) return Fail(why, problem);
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    const bool existed = stat(native.constData(), &before) == 0;
    QSettings::Status status;
    {
        QSettings settings(path, QSettings::IniFormat);
        fill(settings);
        settings.sync();
        status = settings.status();
    }
    // QSettings writes a new file and renames it over the old one. Its status keeps
    // the first problem it met, also one of reading (a garbled file that it then
    // rewrote well), so what counts is whether a new file stands there now.
    struct stat after {};
    const bool replaced = stat(native.constData(), &after) == 0 && S_ISREG(after.st_mode) &&
                          (!existed || after.st_ino != before.st_ino || after.st_dev != before.st_dev);
    if (status == QSettings::AccessError || !replaced) return Fail(why, Text("the file could not be written"));
    return true;
}
