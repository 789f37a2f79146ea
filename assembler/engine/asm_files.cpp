#include <filesystem>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "asm_core.h"

namespace vasm {
namespace {

constexpr int kMaxReadDepth = 32;

bool isSeparator(Tk t) { return t == Tk::Colon || t == Tk::Newline || t == Tk::End; }

// Only plain files: a device or FIFO could block or never end.
bool isRegularFile(const QString& path) {
    // The error_code overload returns false instead of throwing, so a missing path simply counts
    // as not regular.
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path.toStdString()), ec);
}

QString hexUpper(qint64 v) { return QString::number(v, 16).toUpper(); }

// One decimal or hex number, or a range "a-b" (ordered), each within 0..255.
bool parseRange(const QString& text, int base, int* lo, int* hi) {
    // A minus sign splits, so "-5" gives an empty first part and is refused. On failure lo and hi
    // stay unwritten.
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() > 2) return false;
    int v[2];
    for (int i = 0; i < int(parts.size()); ++i) {
        bool ok = false;
        const QString p = parts[i].trimmed();
        v[i] = p.toInt(&ok, base);
        if (!ok || p.isEmpty() || p.startsWith(QLatin1Char('+')) || v[i] < 0 || v[i] > 255) return false;
    }
    // A single number is a range of one: "C1" in base 16 gives 193 to 193. A reversed "5-2" comes
    // out as 2 to 5.
    if (parts.size() == 1) v[1] = v[0];
    *lo = std::min(v[0], v[1]);
    *hi = std::max(v[0], v[1]);
    return true;
}

} // namespace

// Looks beside the including file first, then in baseDir. If neither holds the name, the result is
// still a path, the one beside the including file, and the caller's open check reports the
// failure.
QString Core::resolveIncludePath(const QString& name) {
    if (QFileInfo(name).isAbsolute()) return QFileInfo(name).absoluteFilePath();
    const QString& here = statement.file; // the file the directive stands in
    const QString first = !here.isEmpty() ? QFileInfo(here).absolutePath() : baseDir;
    if (!first.isEmpty()) {
        const QString p = QDir(first).absoluteFilePath(name);
        // A directory of that name also matches here; isRegularFile turns it down in the callers
        // below.
        if (QFileInfo::exists(p)) return QDir::cleanPath(p);
    }
    if (!baseDir.isEmpty() && baseDir != first) {
        const QString p = QDir(baseDir).absoluteFilePath(name);
        if (QFileInfo::exists(p)) return QDir::cleanPath(p);
    }
    if (!first.isEmpty()) return QDir::cleanPath(QDir(first).absoluteFilePath(name));
    return QFileInfo(name).absoluteFilePath();
}

// Expands "B:0-1:C1-C2" to drive 1 with track and sector pairs 0/C1, 0/C2, 1/C1, 1/C2: tracks are
// decimal, sectors hex, and the drive defaults to A. One drive holds for the whole text. Blank
// text gives an empty list without an error, so callers must test for both.
QList<AssemblerSectorRef> Core::parseSectorRangeSpec(const QString& spec, QString& error) {
    error.clear();
    QList<AssemblerSectorRef> out;
    QString rest = spec.trimmed();
    int drive = 0;
    // A one-digit track such as "0:C1" also has its colon in second place, so a digit there is not
    // taken for a drive.
    if (rest.size() >= 2 && rest[1] == QLatin1Char(':') && !rest[0].isDigit()) {
        const QChar d = rest[0].toUpper();
        if (d == QLatin1Char('A')) drive = 0;
        else if (d == QLatin1Char('B')) drive = 1;
        else {
            error = QStringLiteral("drive must be A: or B:");
            return {};
        }
        rest = rest.mid(2).trimmed();
    }
    for (const QString& part : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            error = QStringLiteral("expected ':' in range \"%1\"").arg(part);
            return {};
        }
        int t0, t1, s0, s1;
        if (!parseRange(part.left(colon), 10, &t0, &t1)) {
            error = QStringLiteral("bad track in \"%1\"").arg(part);
            return {};
        }
        if (!parseRange(part.mid(colon + 1), 16, &s0, &s1)) {
            error = QStringLiteral("bad sector in \"%1\"").arg(part);
            return {};
        }
        for (int t = t0; t <= t1; ++t)
            for (int s = s0; s <= s1; ++s) out.append({drive, t, s});
    }
    return out;
}

// Names arrive in lower case from the lexer. Whatever is not one of the first three is handled as
// SAVE, so the caller must pass no other keyword.
void Core::fileDirective(const Token& keyword) {
    const QString& w = keyword.text;
    if (w == QLatin1String("read")) return readDirective(keyword);
    if (w == QLatin1String("incbin")) return incbinDirective(keyword);
    if (w == QLatin1String("write")) return writeDirective(keyword);
    saveDirective(keyword);
}

void Core::readDirective(const Token& kw) {
    if (cur().type != Tk::String) {
        errorAt(kw, QStringLiteral("READ: expected \"filename\""));
        return skipToEndOfStatement();
    }
    const QString name = cur().text;
    ++index;
    if (pass == 2) return; // the file's tokens already follow
    const QString key = statement.file + QChar(0) + name;
    auto cached = readFiles.find(key);
    if (cached == readFiles.end()) {
        ReadFile rf;
        rf.path = resolveIncludePath(name);
        rf.canonical = QFileInfo(rf.path).canonicalFilePath();
        QFile f(rf.path);
        if (!isRegularFile(rf.path) || !f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            rf.status = ReadFile::CannotOpen;
        } else if (f.size() > kMaxSourceBytes) {
            rf.status = ReadFile::TooLarge;
        } else {
            Lexer lx;
            lx.source = decodeSource(f.readAll());
            lx.file = rf.path;
            rf.tokens = lx.all(&rf.lexError, &rf.lexLine);
            if (!rf.lexError.isEmpty()) rf.status = ReadFile::LexError;
        }
        cached = readFiles.insert(key, rf);
    }
    const ReadFile& rf = cached.value();
    const QString& path = rf.path;
    const QString& canonical = rf.canonical;
    // A file may READ itself again under a condition; only the depth bounds the chain.
    if (readDepth >= kMaxReadDepth) {
        errorAt(kw, QStringLiteral("READ: include depth exceeds 32 (circular READ?)"));
        return;
    }
    if (rf.status == ReadFile::CannotOpen) {
        errorAt(kw, QStringLiteral("READ: cannot open \"%1\"").arg(name));
        return;
    }
    if (rf.status == ReadFile::TooLarge) {
        errorAt(kw, QStringLiteral("%1: file too large").arg(name));
        return;
    }
    if (!inputFiles.contains(canonical)) inputFiles.append(canonical);
    if (rf.status == ReadFile::LexError) {
        errorAt(kw, QStringLiteral("READ \"%1\": %2 (line %3)").arg(name, rf.lexError).arg(rf.lexLine));
        return;
    }
    QList<Token> list = rf.tokens;
    // The final End becomes a line end of the file itself, so its last statement still
    // reports in that file even without a final newline.
    if (!list.isEmpty() && list.last().type == Tk::End) list.last().type = Tk::Newline;
    Token lead;
    lead.type = Tk::Newline;
    lead.file = path;
    list.prepend(lead);
    // What READ splices in counts against the same budget as the loops: a fan-out of READs
    // must end with a message, not with the memory exhausted.
    if (!streamHasRoom(list.size())) {
        errorAt(kw, QStringLiteral("READ: expansion too large (more than %1 tokens)").arg(tokenLimit));
        return;
    }
    for (Token& t : list) t.readLevel = readDepth + 1;
    splice(index, 0, list);
    if (progress) {
        qint64 denom = totalTokens >= 1 ? totalTokens : tokens.size();
        if (denom < 1) denom = 1;
        const QString shown = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
        progress(AssemblyStage::Pass1, int(std::min<qint64>(100, qint64(index) * 100 / denom)),
                 QStringLiteral("READ %1").arg(shown));
    }
}

void Core::incbinDirective(const Token& kw) {
    if (cur().type != Tk::String) {
        errorAt(kw, QStringLiteral("INCBIN: expected \"filename\""));
        return skipToEndOfStatement();
    }
    const QString name = cur().text;
    ++index;
    qint64 offset = 0, length = -1, offsetHigh = 0;
    if (cur().type == Tk::Comma) {
        ++index;
        offset = parseLogicOr().value & 0xFFFF;
        if (cur().type == Tk::Comma) {
            ++index;
            length = parseLogicOr().value & 0xFFFF;
            if (cur().type == Tk::Comma) {
                ++index;
                offsetHigh = parseLogicOr().value & 0xFFFF;
            }
        }
    }
    const qint64 position = offsetHigh * 65536 + offset;
    const QString path = resolveIncludePath(name);
    QFile f(path);
    if (!isRegularFile(path) || !f.open(QIODevice::ReadOnly)) {
        if (pass == 1) errorAt(kw, QStringLiteral("INCBIN: cannot open \"%1\"").arg(name));
        return;
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!inputFiles.contains(canonical)) inputFiles.append(canonical);
    if (position != 0 && (position > f.size() || !f.seek(position))) {
        if (pass == 1) errorAt(kw, QStringLiteral("INCBIN: cannot seek to offset %1 in \"%2\"").arg(position).arg(name));
        return;
    }
    const qint64 available = f.size() - position;
    const qint64 count = length >= 0 ? std::min(length, available) : available;
    // A file too large for the output is refused before it is read.
    if (!reserveOutput(count)) return;
    const QByteArray data = f.read(count);
    for (char c : data) placeByte(static_cast<unsigned char>(c));
}

void Core::writeDirective(const Token& kw) {
    auto setTarget = [&](const QString& file, bool direct, int exec, int lower, int upper, int bank,
                         const QList<AssemblerSectorRef>& secs) {
        writeFile = file;
        writeDirect = direct;
        writeExec = exec;
        lowerROM = lower;
        upperROM = upper;
        ramBank = bank;
        sectors = secs;
        retargetSegment();
    };
    if (cur().type == Tk::String) {
        const QString file = cur().text;
        ++index;
        if (cur().type == Tk::Comma) {
            if (pass == 2)
                errorAt(kw, QStringLiteral("WRITE \"file\" with start/length args not supported (use WRITE \"file\" only)"));
            return skipToEndOfStatement();
        }
        if (pass != 2) return;
        if (file.isEmpty()) return errorAt(kw, QStringLiteral("WRITE: filename must not be empty"));
        return setTarget(file, false, kNoAddress, kLowerROMDisabled, kUpperROMNone, 0xC0, {});
    }
    if (cur().type == Tk::Ident && cur().text == QLatin1String("direct")) {
        ++index;
        if (cur().type == Tk::String) {
            const QString file = cur().text;
            ++index;
            int exec = kNoAddress;
            if (cur().type == Tk::Comma) {
                ++index;
                exec = int(parseLogicOr().value & 0xFFFF);
            }
            if (pass != 2) return;
            if (file.isEmpty()) return errorAt(kw, QStringLiteral("WRITE DIRECT: filename must not be empty"));
            return setTarget(file, true, exec, kLowerROMDisabled, kUpperROMNone, 0xC0, {});
        }
        if (cur().type == Tk::Ident && cur().text == QLatin1String("sectors")) {
            ++index;
            if (cur().type != Tk::String) {
                if (pass == 2) errorAt(kw, QStringLiteral("WRITE DIRECT SECTORS: expected sector-range string"));
                return skipToEndOfStatement();
            }
            const QString spec = cur().text;
            ++index;
            if (pass != 2) return;
            QString err;
            const QList<AssemblerSectorRef> list = parseSectorRangeSpec(spec, err);
            if (!err.isEmpty()) return errorAt(kw, QStringLiteral("WRITE DIRECT SECTORS: %1 (in \"%2\")").arg(err, spec));
            if (list.isEmpty()) return errorAt(kw, QStringLiteral("WRITE DIRECT SECTORS: empty sector range"));
            // Each list is kept by the segments that use it: it counts as output.
            if (!reserveOutput(list.size() * qint64(sizeof(AssemblerSectorRef)))) return;
            return setTarget(QString(), false, kNoAddress, kLowerROMDisabled, kUpperROMNone, 0xC0, list);
        }
        qint64 lower = -1, upper = -1, bank = 0xC0;
        if (!isSeparator(cur().type)) {
            lower = parseLogicOr().value;
            if (cur().type == Tk::Comma) {
                ++index;
                upper = parseLogicOr().value;
                if (cur().type == Tk::Comma) {
                    ++index;
                    bank = parseLogicOr().value;
                }
            }
        }
        if (pass != 2) return;
        if (lower != -1 && lower != 0)
            return errorAt(kw, QStringLiteral("WRITE: lower_rom must be -1 (disable) or 0 (enable), got %1").arg(lower));
        if (!(upper >= -1 && upper <= 15) && !(upper >= 0x80 && upper <= 0x9F))
            return errorAt(kw,
                           QStringLiteral("WRITE: upper_rom must be -1, 0..15, or &80..&9F (cartridge block), got %1").arg(upper));
        if (bank < 0xC0 || bank > 0xC7)
            return errorAt(kw, QStringLiteral("WRITE: ram_bank must be #C0..#C7 (Quorin 4MB banks not supported), got &%1")
                                   .arg(hexUpper(bank)));
        return setTarget(QString(), false, kNoAddress, int(lower), int(upper), int(bank), {});
    }
    if (pass == 2) errorAt(kw, QStringLiteral("WRITE: expected \"filename\" or DIRECT"));
    skipToEndOfStatement();
}

void Core::saveDirective(const Token& kw) {
    bool direct = false;
    if (cur().type == Tk::Ident && cur().text == QLatin1String("direct")) {
        ++index;
        direct = true;
    }
    if (cur().type != Tk::String) {
        if (pass == 2) errorAt(kw, QStringLiteral("SAVE: expected \"filename\""));
        return skipToEndOfStatement();
    }
    const QString name = cur().text;
    ++index;
    QList<qint64> values;
    while (cur().type == Tk::Comma) {
        ++index;
        values.append(parseLogicOr().value);
    }
    if (pass != 2) return;
    if (name.isEmpty()) return errorAt(kw, QStringLiteral("SAVE: filename must not be empty"));
    if (values.size() < 2) return errorAt(kw, QStringLiteral("SAVE: need at least one address,size pair"));
    AssemblerSaveRequest req;
    req.fileName = name;
    req.direct = direct;
    if (values.size() % 2 == 1) {
        req.entry = int(values.takeLast() & 0xFFFF);
    }
    for (int i = 0; i + 1 < values.size(); i += 2)
        req.regions.append({int(values[i] & 0xFFFF), int(values[i + 1] & 0xFFFF)});
    if (!reserveOutput(qint64(sizeof(AssemblerSaveRequest)) + req.regions.size() * qint64(sizeof(AssemblerSaveRegion))))
        return;
    saves.append(req);
}

} // namespace vasm
