// Assembles one source file with the engine and writes its memory output as a flat binary.
#include <csignal>
#include <cstdio>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "asm_core.h"
#include "safe_file.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: velmora-asm SOURCE [-o OUT.bin]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Past a file-size limit the write fails (and the save file is dropped) instead
    // of the program being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    QString source, output;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("-o")) {
            if (++i >= argc) return usage();
            output = QString::fromLocal8Bit(argv[i]);
        } else if (source.isEmpty()) {
            source = a;
        } else {
            return usage();
        }
    }
    if (source.isEmpty()) return usage();

    // Opened without blocking and checked before it is read: a FIFO or a device is refused.
    InputFile in(QFile::encodeName(source).toStdString());
    if (in.status() != InputFile::Status::Open) {
        std::fprintf(stderr, "%s: cannot open%s\n", qPrintable(source),
                     in.status() == InputFile::Status::NotRegular ? " (not a regular file)" : "");
        return 2;
    }
    if (in.size() > uint64_t(vasm::kMaxSourceBytes)) {
        std::fprintf(stderr, "%s: file too large\n", qPrintable(source));
        return 2;
    }
    QByteArray bytes(qsizetype(in.size()), '\0');
    const long long got = in.Read(bytes.data(), size_t(bytes.size()));
    if (got < 0) {
        std::fprintf(stderr, "%s: cannot read\n", qPrintable(source));
        return 2;
    }
    bytes.resize(qsizetype(got));
    // The engine's rule for its READ files: UTF-8 when valid, else Latin-1. Line ends
    // as text mode gave them.
    const QString text = vasm::decodeSource(bytes).remove(QLatin1Char('\r'));

    vasm::Core core;
    const vasm::AssemblerResult result = core.run(text, QFileInfo(source).absolutePath(), {}, {});
    for (const vasm::AssemblerMessage& m : result.messages)
        std::fprintf(stderr, "%s:%d: %s: %s\n", qPrintable(m.file.isEmpty() ? source : m.file), m.line,
                     m.isError ? "error" : "info", m.text.toUtf8().constData());

    // Everything that is not plain memory output is listed for a look from the shell.
    for (const vasm::AssemblerSegment& s : result.segments) {
        const auto hex = [](int v) { return QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0')); };
        QString line;
        switch (vasm::segmentTarget(s)) {
        case vasm::SegmentTarget::Memory:
            if (s.lowerROM == vasm::kLowerROMDisabled && s.upperROM == vasm::kUpperROMNone && s.ramBank == 0xC0) continue;
            line = QStringLiteral("memory lower=%1 upper=%2 bank=&%3").arg(s.lowerROM).arg(s.upperROM).arg(s.ramBank, 0, 16);
            break;
        case vasm::SegmentTarget::HostFile: line = QStringLiteral("file \"%1\"").arg(s.writeFile); break;
        case vasm::SegmentTarget::DiscFile:
            line = QStringLiteral("disc file \"%1\" exec=%2").arg(s.writeFile, s.writeExec < 0 ? QStringLiteral("load") : hex(s.writeExec));
            break;
        case vasm::SegmentTarget::DiscSectors: {
            QStringList refs;
            for (const auto& r : s.sectors)
                refs << QStringLiteral("%1:%2:%3").arg(QChar(r.drive ? 'B' : 'A')).arg(r.track).arg(r.sector, 2, 16, QLatin1Char('0'));
            line = QStringLiteral("sectors %1").arg(refs.join(QLatin1Char(' ')));
            break;
        }
        }
        std::printf("%s at &%s output &%s size %lld\n", qPrintable(line), qPrintable(hex(s.address)),
                    qPrintable(hex(s.outputAddress)), static_cast<long long>(s.bytes.size()));
    }
    for (const vasm::AssemblerSaveRequest& s : result.saves) {
        QStringList regions;
        for (const auto& r : s.regions)
            regions << QStringLiteral("&%1+&%2").arg(r.start, 4, 16, QLatin1Char('0')).arg(r.length, 0, 16).toUpper();
        std::printf("save%s \"%s\" %s entry=%s\n", s.direct ? " direct" : "", qPrintable(s.fileName),
                    qPrintable(regions.join(QLatin1Char(' '))),
                    s.entry < 0 ? "load" : qPrintable(QString::number(s.entry, 16).toUpper()));
    }
    if (result.hasRun)
        std::printf("run &%s break %s\n", qPrintable(QString::number(result.runAddress, 16).toUpper()),
                    result.breakAddress < 0 ? "none" : qPrintable("&" + QString::number(result.breakAddress, 16).toUpper()));

    // The output must never replace what the program was assembled from.
    if (!output.isEmpty()) {
        const QString target = QFileInfo(output).canonicalFilePath(); // empty when it does not exist
        QStringList inputs = core.inputFiles;
        inputs.prepend(QFileInfo(source).canonicalFilePath());
        if (!target.isEmpty() && inputs.contains(target)) {
            std::fprintf(stderr, "%s: is an input of the assembly; not overwritten\n", qPrintable(output));
            return 2;
        }
    }

    if (!output.isEmpty() && result.ok) {
        qint64 lo = -1, hi = -1;
        for (const vasm::AssemblerSegment& s : result.segments) {
            if (vasm::segmentTarget(s) != vasm::SegmentTarget::Memory || s.bytes.isEmpty()) continue;
            if (lo < 0 || s.outputAddress < lo) lo = s.outputAddress;
            hi = std::max<qint64>(hi, qint64(s.outputAddress) + s.bytes.size());
        }
        QByteArray image(lo < 0 ? 0 : int(hi - lo), '\0');
        for (const vasm::AssemblerSegment& s : result.segments) {
            if (vasm::segmentTarget(s) != vasm::SegmentTarget::Memory || s.bytes.isEmpty()) continue;
            std::copy(s.bytes.begin(), s.bytes.end(), image.begin() + (s.outputAddress - lo));
        }
        // Written beside the target and renamed over it, so a failure leaves the old file intact.
        QSaveFile out(output);
        if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size() || !out.commit()) {
            std::fprintf(stderr, "%s: cannot write\n", qPrintable(output));
            return 2;
        }
    }
    return result.ok ? 0 : 1;
}
