// Assembles one source file with the engine and writes its memory output as a flat binary.
#include <cstdio>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "asm_core.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: velmora-asm SOURCE [-o OUT.bin]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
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

    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot open\n", qPrintable(source));
        return 2;
    }
    const QString text = QString::fromUtf8(in.readAll());
    in.close();

    vasm::Core core;
    const vasm::AssemblerResult result = core.run(text, QFileInfo(source).absolutePath(), {}, {});
    for (const vasm::AssemblerMessage& m : result.messages)
        std::fprintf(stderr, "%s:%d: %s: %s\n", qPrintable(m.file.isEmpty() ? source : m.file), m.line,
                     m.isError ? "error" : "info", m.text.toUtf8().constData());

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
