/*
 * Turns source text into output segments by lexing it once into a single token stream and walking
 * that stream twice. run keeps the callbacks and guards against running out of memory, assemble
 * orders the steps, and passLoop calls parseLine until the stream ends or something sets stopped.
 * The stream is not lexed again between passes, so pass 2 starts from the tokens as pass 1 left
 * them, splices included. Pass 1 settles symbols and addresses, and bytes are stored only in pass
 * 2, which does not run if pass 1 recorded an error. Both passes move pc through the same
 * placeByte, which keeps their addresses in step.
 */
#include <algorithm>
#include <new>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "asm_core.h"

namespace vasm {
namespace {

// Static, so the reference peek hands out for an empty stream stays valid.
const Token& endToken() {
    static const Token end;
    return end;
}

QString hexUpper(qint64 v) { return QString::number(v, 16).toUpper(); }

// Token count of a list plus that of every READ file it names, for the progress display.
// It stops counting at cap, so a fan-out of READs costs no more than the splicing would;
// each file is read and lexed once (lexed holds it by path, empty when it cannot be used).
qint64 readAwareCount(const TokenStream& list, const QString& dir, int depth, const QString& baseDir, qint64 cap,
                      QHash<QString, QList<Token>>& lexed) {
    qint64 count = list.size();
    // The depth bound ends a file that READs itself, directly or through others. A list of one
    // token cannot hold the keyword and the file name.
    if (depth >= 32 || list.size() <= 1 || count >= cap) return count;
    for (qsizetype i = 0; i + 1 < list.size(); ++i) {
        const Token& t = list[i];
        if (t.type != Tk::Ident || t.text != QLatin1String("read") || list[i + 1].type != Tk::String) continue;
        const QString name = list[i + 1].text;
        QString path;
        if (QFileInfo(name).isAbsolute()) {
            path = QFileInfo(name).absoluteFilePath();
        } else {
            // A relative name is tried beside the file its token came from, or in dir when the
            // token carries no file, and only then in baseDir.
            const QString first = !t.file.isEmpty() ? QFileInfo(t.file).absolutePath() : dir;
            path = QDir(first).absoluteFilePath(name);
            if (!QFileInfo(path).exists() && !baseDir.isEmpty()) path = QDir(baseDir).absoluteFilePath(name);
        }
        auto it = lexed.find(path);
        if (it == lexed.end()) {
            QList<Token> sub;
            QFile f(path);
            if (QFileInfo(path).isFile() && QFileInfo(path).size() <= kMaxSourceBytes &&
                f.open(QIODevice::ReadOnly | QIODevice::Text)) {
                Lexer lx;
                lx.source = decodeSource(f.readAll());
                lx.file = path;
                QString err;
                int errLine = 0;
                sub = lx.all(&err, &errLine);
                if (!err.isEmpty()) sub.clear();
            }
            // A file that failed is stored as an empty list too, so naming it again costs no
            // second attempt.
            it = lexed.insert(path, sub);
        }
        if (it.value().isEmpty()) continue;
        // Built before the recursion, which may insert into lexed and rehash it; the iterator must
        // not be used after that call.
        const TokenStream sub(it.value());
        // The nested call gets only what is left of the cap. With cap 100 and 40 tokens here it
        // may count to 60; if it returns 70, the total of 110 ends the count. The result can
        // therefore exceed cap.
        count += readAwareCount(sub, QFileInfo(path).absolutePath(), depth + 1, baseDir, cap - count, lexed);
        if (count >= cap) return count;
    }
    return count;
}

} // namespace

const Token& Core::peek(int ahead) const {
    // Widened before adding, so a large ahead cannot overflow int. A position outside the stream,
    // negative ones included, reads the last token.
    const qint64 i = qint64(index) + ahead;
    if (i >= 0 && i < tokens.size()) return tokens[i];
    return tokens.isEmpty() ? endToken() : tokens.last();
}

bool Core::atStatementEnd() const {
    const Tk t = cur().type;
    return t == Tk::End || t == Tk::Newline || t == Tk::Colon;
}

void Core::splice(int pos, int removeCount, const QList<Token>& insert) {
    tokens.splice(pos, removeCount, insert);
    // passLoop compares this count to notice a rewrite that left index where it was, so a change
    // to the stream that bypasses this method must bump it as well.
    ++spliceCount;
}

// A muted error leaves no trace, not even in hadError. Errors 1 to 100 are stored, the 101st adds
// the closing message and stops the pass, and later ones add nothing. Information messages are not
// counted.
void Core::record(const AssemblerMessage& message) {
    if (muted) return;
    if (!message.isError) {
        messages.append(message);
        return;
    }
    hadError = true;
    if (++errorCount <= kMaxErrors) {
        messages.append(message);
        return;
    }
    if (errorCount == kMaxErrors + 1)
        messages.append({message.line, QStringLiteral("too many errors (more than %1); assembly stopped").arg(kMaxErrors),
                         true, message.file});
    stopped = true;
}

// The line comes from the caller but the file from the current token, so this suits only messages
// about the file being read at the moment. errorAt takes both from one token.
void Core::error(int line, const QString& text) { record({line, text, true, cur().file}); }

void Core::errorHere(const QString& text) { errorAt(cur(), text); }

void Core::info(int line, const QString& text) { record({line, text, false, cur().file}); }

void Core::errorAt(const Token& at, const QString& text) { record({at.line, text, true, at.file}); }

void Core::infoAt(const Token& at, const QString& text) { record({at.line, text, false, at.file}); }

// Puts the state back to the same start for each pass; a field left over from pass 1 could shift
// addresses in pass 2. Symbols, macros, messages and the token stream are deliberately not touched
// here, since pass 2 needs what pass 1 collected.
void Core::passStart(int passNumber) {
    index = 0;
    pc = outputPc = 0;
    pass = passNumber;
    lowerROM = kLowerROMDisabled;
    upperROM = kUpperROMNone;
    ramBank = 0xC0;
    writeFile.clear();
    writeDirect = false;
    writeExec = kNoAddress;
    sectors.clear();
    saves.clear();
    hasRun = false;
    runAddress = 0;
    breakAddress = kNoAddress;
    codeEnabled = true;
    limit = kNoAddress;
    limitReported = false;
    stopped = false;
    leftover = continued = false;
    outputBytes = 0;
    loops.clear();
    heldTokens = 0;
    nextLoopId = 0;
    uniqueCounter = 0;
    ifStack.clear();
}

void Core::passLoop(AssemblyStage stage) {
    int statements = 0;
    const QString label = stage == AssemblyStage::Pass1 ? QStringLiteral("Pass 1") : QStringLiteral("Pass 2");
    while (!stopped && cur().type != Tk::End) {
        const int before = index;
        const quint64 splices = spliceCount;
        parseLine();
        // A statement that neither moved nor rewrote the stream would repeat forever.
        if (index == before && splices == spliceCount) ++index;
        // Tokens remaining on the line count as leftover only when the statement ended short of
        // its line end by itself. After a splice or a loop continuation the cursor stands before
        // new tokens, which are no remainder.
        leftover = splices == spliceCount && !continued && !atStatementEnd();
        continued = false;
        if (progress && ++statements % 64 == 0) {
            qint64 denom = tokens.size();
            // During pass 1 READ files may still be spliced in, so the estimate made beforehand is
            // the better total. The result is clamped because the stream can outgrow it: index 500
            // of 2000 shows 25, index 2100 shows 100.
            if (stage == AssemblyStage::Pass1 && totalTokens >= 1) denom = totalTokens;
            if (denom < 1) denom = 1;
            progress(stage, int(std::min<qint64>(100, qint64(index) * 100 / denom)), label);
        }
    }
}

AssemblerResult Core::run(const QString& source, const QString& dir, const ProgressCallback& progressCb,
                          const MemoryReadCallback& readMemoryCb) {
    baseDir = dir;
    progress = progressCb;
    readMemory = readMemoryCb;
    try {
        return assemble(source);
    } catch (const std::bad_alloc&) {
        // The bounds keep every assembly far from this; should one still run out of memory,
        // the program that called must live on: drop what was built and say so.
        const Token at = statement;
        // The large containers are released before the result is built, because the message itself
        // needs memory.
        tokens = TokenStream();
        segments = {};
        saves = {};
        messages = {};
        symbols = {};
        labelPass1 = {};
        macros = {};
        loops = {};
        readFiles = {};
        ifStack = {};
        AssemblerResult result;
        result.breakAddress = kNoAddress;
        result.messages.append({at.line, QStringLiteral("out of memory: assembly abandoned"), true, at.file});
        return result;
    }
}

AssemblerResult Core::assemble(const QString& source) {
    AssemblerResult result;
    result.breakAddress = kNoAddress;
    if (progress) progress(AssemblyStage::Lexing, 0, QStringLiteral("Lexing..."));
    if (source.size() > kMaxSourceBytes) {
        result.messages.append(
            {1, QStringLiteral("source text too large (more than %1 characters)").arg(kMaxSourceBytes), true, QString()});
        return result;
    }

    Lexer lexer;
    lexer.source = source;
    QString lexError;
    int lexLine = 0;
    tokens = lexer.all(&lexError, &lexLine);
    if (!lexError.isEmpty()) {
        result.messages.append({lexLine, lexError, true, QString()});
        return result;
    }
    tokens.setGrowthCeiling(tokenLimit);
    totalTokens = 0;
    // The estimate reads and lexes files, so it is made only when someone watches the progress.
    // Left at 0, totalTokens makes passLoop use the current stream size.
    if (progress) {
        QHash<QString, QList<Token>> lexed;
        totalTokens = int(std::min<qint64>(readAwareCount(tokens, baseDir, 0, baseDir, tokenLimit, lexed), 0x7FFFFFFF));
    }

    passStart(1);
    passLoop(AssemblyStage::Pass1);
    // A conditional left open would silently drop the rest of the source. After END the
    // rest is meant to be ignored, so only a source that ran to its end is checked.
    for (qsizetype i = 0; i < ifStack.size() && !stopped; ++i) errorAt(ifStack[i].opener, QStringLiteral("IF without ENDIF"));
    if (progress) progress(AssemblyStage::Pass1, 100, QStringLiteral("Pass 1"));
    // After a failed pass 1 the caller gets messages only: no segments, saves or symbols.
    if (hadError) {
        result.messages = messages;
        return result;
    }

    // Drops what pass 1 noted, so information given in both passes is not listed twice.
    messages.clear();
    errorCount = 0;
    segments.clear();
    passStart(2);
    passLoop(AssemblyStage::Pass2);
    if (progress) progress(AssemblyStage::Pass2, 100, QStringLiteral("Pass 2"));

    result.messages = messages;
    result.segments = segments;
    result.saves = saves;
    result.hasRun = hasRun;
    result.runAddress = runAddress;
    result.breakAddress = breakAddress;
    // Segments and saves are handed over even when pass 2 recorded errors, so callers must look at
    // ok before using them.
    result.ok = !hadError;
    for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) result.symbols.insert(it.key(), int(it.value()));
    return result;
}

// ---- output segments ----

// Charges output against the bound; the statement that passes it ends the pass with one error.
bool Core::reserveOutput(qint64 bytes) {
    // Compared by subtraction, so a huge request cannot overflow the sum. With 10 bytes left, a
    // request for 10 passes and one for 11 is refused whole.
    if (bytes <= outputLimit - outputBytes) {
        outputBytes += bytes;
        return true;
    }
    if (outputBytes <= outputLimit) errorAt(statement, QStringLiteral("output too large (more than %1 bytes)").arg(outputLimit));
    // One past the limit marks the bound as reported: the room left is now -1, so later requests
    // fail too, but without a second message.
    outputBytes = outputLimit + 1;
    stopped = true;
    return false;
}

// Bytes that reach no segment (beyond LIMIT, under NOCODE) count too: they cost the same time.
void Core::emitByte(int value) {
    if (reserveOutput(1)) placeByte(value);
}

void Core::placeByte(int value) {
    // LIMIT is inclusive: with &A000 the byte at &A000 is still placed and the one at &A001 is
    // reported. A negative limit turns the check off.
    if (limit >= 0 && pc > limit) {
        if (!limitReported) {
            errorAt(statement, QStringLiteral("code exceeds LIMIT &%1 (pc=&%2)").arg(hexUpper(limit), hexUpper(pc)));
            limitReported = true;
        }
    } else {
        // A byte back within the limit arms the message again, so each separate overrun gives one
        // error.
        limitReported = false;
        if (pass == 2 && codeEnabled) {
            // Code placed before any segment exists opens one here. startSegment can be refused by
            // the output bound, hence the second test before appending.
            if (segments.isEmpty()) startSegment();
            if (!segments.isEmpty()) segments.last().bytes.append(char(value & 0xFF));
        }
    }
    // Advances for dropped bytes and in pass 1 as well, so labels get the same address in both
    // passes. &FFFF wraps to 0.
    pc = (pc + 1) & 0xFFFF;
    outputPc = (outputPc + 1) & 0xFFFF;
}

// Low byte first, as the Z80 expects: &1234 is emitted as &34, &12. placeByte masks off the higher
// bits.
void Core::emitWord(int value) {
    emitByte(value);
    emitByte(value >> 8);
}

// Points a segment at the current address and output target.
void Core::targetSegment(AssemblerSegment& s) const {
    s.address = pc;
    s.outputAddress = outputPc;
    s.lowerROM = lowerROM;
    s.upperROM = upperROM;
    s.ramBank = ramBank;
    s.writeFile = writeFile;
    s.writeDirect = writeDirect;
    s.writeExec = writeExec;
    s.sectors = sectors;
}

void Core::startSegment() {
    // The record itself is charged against the output bound, so a source that keeps changing its
    // target cannot grow the list without end.
    if (pass != 2 || !reserveOutput(sizeof(AssemblerSegment))) return;
    AssemblerSegment s;
    targetSegment(s);
    segments.append(s);
}

void Core::retargetSegment() {
    if (pass != 2) return;
    // A last segment without bytes is redirected rather than followed by another, so several
    // target changes in a row leave one record. Once it holds bytes its address is fixed and a new
    // segment is needed.
    if (segments.isEmpty() || !segments.last().bytes.isEmpty()) {
        startSegment();
        return;
    }
    targetSegment(segments.last());
}

} // namespace vasm
