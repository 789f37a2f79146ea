// Assembles one source file with the engine and writes its memory output as a flat binary.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include <QByteArray>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "asm_core.h"
#include "asm_lexer.h"
#include "safe_file.h"

namespace {

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: velmora-asm SOURCE [-o OUT.bin]\n"
                 "Assembles SOURCE (READ and INCBIN names are looked up beside it). Messages go to\n"
                 "standard error; output to other targets than plain memory, SAVE requests and the\n"
                 "RUN address are listed on standard output.\n"
                 "  -o OUT.bin   write the memory output as one flat binary, from its lowest address\n"
                 "               (only when the assembly succeeds)\n"
                 "  -h, --help   show this text\n"
                 "Exit status: 0 assembled, 1 the source has errors, 2 wrong use or a file problem.\n");
}

// Joins the two texts without a separator, so a caller that passes an argument ends the first text
// with a space. Returns the exit status so that main can return it directly.
int usageError(const char* what, const char* arg) {
    std::fprintf(stderr, "velmora-asm: %s%s\n", what, arg);
    usage(stderr);
    return 2;
}

// Why a path that is there cannot be read as a source.
const char* notAFile(const char* path) {
    // Called after the file has been refused, and looks at the path a second time. The file may
    // have gone or changed since then, and the general answer covers both cases. stat follows
    // links, so a link to a folder is reported as a folder.
    struct stat st;
    if (stat(path, &st) != 0) return "not a regular file";
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a regular file";
    return "not a regular file";
}

} // namespace

// Messages and listings are printed before the output file is dealt with, so they appear even when
// nothing is written. Wrong use and file problems end with 2 at the point where they are found.
// Only a run that gets to the end returns 0 or 1 by the result of the assembly.
int main(int argc, char** argv) {
    // Past a file-size limit the write fails (and the save file is dropped) instead
    // of the program being killed.
    IgnoreFileSizeSignal();
    QString source, output;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage(stdout);
            return 0;
        }
        if (a == QLatin1String("-o")) {
            // Takes the next argument whatever it looks like, even one that starts with a dash.
            // When -o is given twice, the last name counts.
            if (++i >= argc) return usageError("-o needs the name of the output file", "");
            output = QString::fromLocal8Bit(argv[i]);
        } else if (a.size() > 1 && a.startsWith(QLatin1Char('-'))) {
            return usageError("unknown option ", argv[i]);
        } else if (source.isEmpty()) {
            // A lone "-" is too short for the option test above and is taken as a file name here,
            // not as standard input.
            source = a;
        } else {
            return usageError("more than one source: ", argv[i]);
        }
    }
    if (source.isEmpty()) return usageError("no source file given", "");

    const QByteArray path = source.toLocal8Bit();
    InputFile in(path.toStdString());
    if (in.status() == InputFile::Status::CannotOpen) {
        std::fprintf(stderr, "%s: cannot open: %s\n", path.constData(), std::strerror(in.error()));
        return 2;
    }
    if (in.status() == InputFile::Status::NotRegular) {
        std::fprintf(stderr, "%s: cannot open: %s\n", path.constData(), notAFile(path.constData()));
        return 2;
    }
    // Checked before the buffer is made, so an oversized file costs no memory.
    if (in.size() > quint64(vasm::kMaxSourceBytes)) {
        std::fprintf(stderr, "%s: file too large\n", path.constData());
        return 2;
    }
    QByteArray bytes(qsizetype(in.size()), '\0');
    const long long got = in.Read(bytes.data(), size_t(bytes.size()));
    if (got < 0) {
        std::fprintf(stderr, "%s: cannot read: %s\n", path.constData(), std::strerror(in.error()));
        return 2;
    }
    // The file can be shorter by now than when its size was taken. Without the cut, the rest of
    // the buffer would reach the assembler as zero bytes.
    bytes.truncate(qsizetype(got));
    // The engine's rule for its READ files: UTF-8 when valid, else Latin-1. Line ends
    // as text mode gave them.
    const QString text = vasm::decodeSource(bytes).remove(QLatin1Char('\r'));

    vasm::Core core;
    // The folder of the source is where READ and INCBIN names are looked up. No progress or memory
    // callback is given, as there is no machine behind this tool.
    const vasm::AssemblerResult result = core.run(text, QFileInfo(source).absolutePath(), {}, {});
    // A message without a file name is shown under the main source.
    for (const vasm::AssemblerMessage& m : result.messages)
        std::fprintf(stderr, "%s:%d: %s: %s\n", qPrintable(m.file.isEmpty() ? source : m.file), m.line,
                     m.isError ? "error" : "info", m.text.toUtf8().constData());

    // Everything that is not plain memory output is listed for a look from the shell.
    for (const vasm::AssemblerSegment& s : result.segments) {
        // Pads to four digits, so &38 is shown as 0038. Longer values are not cut.
        const auto hex = [](int v) { return QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0')); };
        QString line;
        switch (vasm::segmentTarget(s)) {
        case vasm::SegmentTarget::Memory:
            // Plain memory needs no line of its own. The `continue` belongs to the loop over the
            // segments, so it also passes over the printf after the switch.
            if (s.lowerROM == vasm::kLowerROMDisabled && s.upperROM == vasm::kUpperROMNone && s.ramBank == 0xC0) continue;
            line = QStringLiteral("memory lower=%1 upper=%2 bank=&%3").arg(s.lowerROM).arg(s.upperROM).arg(s.ramBank, 0, 16);
            break;
        case vasm::SegmentTarget::HostFile: line = QStringLiteral("file \"%1\"").arg(s.writeFile); break;
        case vasm::SegmentTarget::DiscFile:
            line = QStringLiteral("disc file \"%1\" exec=%2").arg(s.writeFile, s.writeExec < 0 ? QStringLiteral("load") : hex(s.writeExec));
            break;
        // Each sector becomes drive:track:sector with the sector in hex, for example B:3:c1.
        case vasm::SegmentTarget::DiscSectors: {
            QStringList refs;
            for (const auto& r : s.sectors)
                refs << QStringLiteral("%1:%2:%3").arg(QChar(r.drive ? 'B' : 'A')).arg(r.track).arg(r.sector, 2, 16, QLatin1Char('0'));
            line = QStringLiteral("sectors %1").arg(refs.join(QLatin1Char(' ')));
            break;
        }
        }
        // Shows both the address the code was assembled for and the one its bytes go to. They
        // differ after "org &4000,&8000".
        std::printf("%s at &%s output &%s size %lld\n", qPrintable(line), qPrintable(hex(s.address)),
                    qPrintable(hex(s.outputAddress)), static_cast<long long>(s.bytes.size()));
    }
    // SAVE requests are only listed, since there is no emulator memory here to save from.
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
        // Canonical paths make a link or another spelling of the same file compare equal. A target
        // that does not exist yet cannot be an input, so an empty path passes.
        const QString target = QFileInfo(output).canonicalFilePath(); // empty when it does not exist
        QStringList inputs = core.inputFiles;
        inputs.prepend(QFileInfo(source).canonicalFilePath());
        // Tested before the result is looked at, so naming an input as output gives 2 even when
        // the source also has errors.
        if (!target.isEmpty() && inputs.contains(target)) {
            std::fprintf(stderr, "%s: is an input of the assembly; not overwritten\n", qPrintable(output));
            return 2;
        }
    }

    if (!output.isEmpty() && result.ok) {
        // `lo` is the lowest address used and `hi` is one past the highest. Three bytes at &4000
        // and two at &4010 give &4000 and &4012: an image of 18 bytes with 13 zeros in the gap.
        // With no memory output both stay at -1 and the file is written empty.
        qint64 lo = -1, hi = -1;
        for (const vasm::AssemblerSegment& s : result.segments) {
            if (vasm::segmentTarget(s) != vasm::SegmentTarget::Memory || s.bytes.isEmpty()) continue;
            if (lo < 0 || s.outputAddress < lo) lo = s.outputAddress;
            hi = std::max<qint64>(hi, qint64(s.outputAddress) + s.bytes.size());
        }
        QByteArray image(lo < 0 ? 0 : int(hi - lo), '\0');
        for (const vasm::AssemblerSegment& s : result.segments) {
            if (vasm::segmentTarget(s) != vasm::SegmentTarget::Memory || s.bytes.isEmpty()) continue;
            // Segments are copied in the order of the result, so where two overlap the later one
            // wins.
            std::copy(s.bytes.begin(), s.bytes.end(), image.begin() + (s.outputAddress - lo));
        }
        // Written beside the target and renamed over it, so a failure leaves the old file intact.
        QSaveFile out(output);
        // A short write counts as a failure too. The commit is then not reached, and QSaveFile
        // drops its temporary file.
        if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size() || !out.commit()) {
            std::fprintf(stderr, "%s: cannot write\n", qPrintable(output));
            return 2;
        }
    }
    return result.ok ? 0 : 1;
}
