/*
 * Reads the token stream one statement at a time and carries each statement out as it is read. The
 * same code runs in pass 1 and pass 2: operands are evaluated in both, while segments, information
 * messages and the run address belong to pass 2. parseLine() picks the kind of statement,
 * defineLabel() may carry on with what follows the label, and directive() takes over once the
 * keyword has been consumed. They share index as the read position, pc as the current address and
 * stopped as the signal to end.
 */
#include <QSet>

#include "asm_core.h"

namespace vasm {
namespace {

// End counts as a separator, so a loop running to the next separator cannot pass the end of the
// tokens.
bool isSeparator(Tk t) { return t == Tk::Colon || t == Tk::Newline || t == Tk::End; }

bool isConditionalWord(const QString& w) {
    return w == QLatin1String("ifdef") || w == QLatin1String("ifndef") || w == QLatin1String("if") ||
           w == QLatin1String("ifnot") || w == QLatin1String("else") || w == QLatin1String("elseif") ||
           w == QLatin1String("endif");
}

bool isNameStartChar(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '.' || u == '@' || u == '_';
    return c.isLetter();
}
bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '?' ||
               u == '_';
    return c.isLetterOrNumber();
}

// Continuation token of a WHILE loop: "@@wc@@" and the loop id.
bool continuationId(const Token& t, int* id) {
    // The prefix is six characters long, so @@wc@@12 gives id 12. If no number follows it, the
    // token is treated like an ordinary name.
    if (t.type != Tk::Ident || !t.text.startsWith(QLatin1String("@@wc@@"))) return false;
    bool ok = false;
    *id = t.text.mid(6).toInt(&ok);
    return ok;
}

} // namespace

void Core::skipToEndOfStatement() {
    while (!isSeparator(cur().type)) ++index;
}

// Handles one statement. The order of the tests matters: conditionals come first because they must
// be seen even in skipped code, then the inactive test, then block openers and macros; a name that
// nothing claims becomes a label.
void Core::parseLine() {
    // Only these decide whether a name at the start of a statement is a label.
    static const QSet<QString> mnemonics = {
        "nop", "halt", "di", "ei", "rlca", "rrca", "rla", "rra", "daa", "cpl", "scf", "ccf", "exx", "neg",
        "reti", "retn", "rld", "rrd", "ldi", "ldir", "ldd", "lddr", "cpi", "cpir", "cpd", "cpdr", "ini",
        "inir", "ind", "indr", "outi", "otir", "outd", "otdr", "ld", "push", "pop", "jp", "jr", "call",
        "ret", "rst", "inc", "dec", "add", "adc", "sub", "sbc", "and", "xor", "or", "cp", "in", "out",
        "ex", "im", "djnz", "rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl", "bit", "res", "set"};
    // A word missing from both sets is taken for a label at the start of a statement, so a
    // directive added to directive() has to be listed here too.
    static const QSet<QString> directives = {
        "org", "equ", "db", "dw", "dm", "ds", "defb", "defw", "defm", "defs", "align", "assert", "write",
        "read", "incbin", "limit", "nolist", "list", "text", "brk", "code", "nocode", "byte", "word",
        "rmem", "close", "str", "end", "print", "repeat", "rend", "while", "wend", "let", "stop", "save",
        "run", "charset", "checksum", "relocate_start", "relocate_end", "relocate_table"};
    while (cur().type == Tk::Newline || cur().type == Tk::Colon) {
        ++index;
        leftover = false;
    }
    if (cur().type == Tk::End) return;
    statement = cur();
    readDepth = statement.readLevel;
    const Token t = cur();
    // The colon must touch the word: with "end" at column 1 it has to be at column 4 (1 + 3). In
    // "end : nop" the colon is a plain separator and END is carried out.
    if (t.type == Tk::Ident && peek(1).type == Tk::Colon && peek(1).line == t.line &&
        peek(1).column == t.column + t.text.size() && (directives.contains(t.text) || isConditionalWord(t.text))) {
        // "end:" written as a label would otherwise end the assembly (or open a block) there.
        const bool active = ifStack.isEmpty() || ifStack.last().active;
        leftover = false;
        // Skipped code reports nothing, but the word is passed over all the same, so a conditional
        // word written this way leaves ifStack unchanged.
        if (active) errorAt(t, QStringLiteral("'%1' is a directive and cannot be a label").arg(t.text));
        ++index; // the colon then ends the statement
        return;
    }
    if (t.type == Tk::Ident && isConditionalWord(t.text)) {
        leftover = false;
        ++index;
        handleConditional(t.text);
        return;
    }
    // The innermost frame is inactive whenever any is (see handleConditional).
    if (!ifStack.isEmpty() && !ifStack.last().active) {
        skipToEndOfStatement();
        return;
    }
    if (t.type != Tk::Ident || leftover) {
        // Also for a name left over by the previous statement, which must not become a label.
        errorAt(t, QStringLiteral("Expected mnemonic or directive"));
        skipToEndOfStatement();
        return;
    }
    if (t.text == QLatin1String("macro") && peek(1).type == Tk::Ident) return handleMacroDefinition();
    if (t.text == QLatin1String("repeat")) return handleRepeat();
    if (t.text == QLatin1String("while")) return handleWhile();
    int id = 0;
    if (continuationId(t, &id)) {
        continued = true;
        return handleLoopContinue(id);
    }
    const auto m = macros.constFind(t.text);
    // Macros are looked up before the built-in words, so one named like a mnemonic takes its
    // place. The handler gets a copy, which does not depend on the table entry.
    if (m != macros.cend()) return handleMacroInvocation(Macro(m.value()));
    if (!mnemonics.contains(t.text) && !directives.contains(t.text)) return defineLabel(t);
    ++index;
    directive(t);
}

// Defines the name as a constant (EQU, DEFL or =) or as a label at pc, then carries out the rest
// of the statement. The colon is optional: "loop: nop" and "loop nop" do the same.
void Core::defineLabel(const Token& name) {
    ++index;
    if (cur().type == Tk::Colon) ++index;
    const Token& n = cur();
    if ((n.type == Tk::Ident && (n.text == QLatin1String("equ") || n.text == QLatin1String("defl"))) ||
        n.type == Tk::Eq) {
        ++index;
        const ExprValue v = parseLogicOr();
        if (pass == 1 && symbols.contains(name.text))
            errorAt(name, QStringLiteral("Duplicate symbol '%1'").arg(name.text));
        setSymbol(name, name.text, v.value);
        return;
    }
    const auto it = symbols.constFind(name.text);
    if (pass == 1) {
        if (it != symbols.cend() && it.value() != pc) errorAt(name, QStringLiteral("Duplicate symbol '%1'").arg(name.text));
        // Kept apart from symbols, whose values can be overwritten, so that pass 2 can compare
        // against the pass 1 address. A label met again at the same address is accepted above.
        labelPass1.insert(name.text, pc);
    } else {
        // Code after a pass divergence would be silently wrong.
        const auto p1 = labelPass1.constFind(name.text);
        if (p1 != labelPass1.cend() && p1.value() != pc)
            errorAt(name, QStringLiteral("Label '%1' moved between passes (&%2 in pass 1, &%3 in pass 2)")
                              .arg(name.text, QString::number(p1.value(), 16).toUpper(),
                                   QString::number(pc, 16).toUpper()));
    }
    setSymbol(name, name.text, pc);
    if (isSeparator(cur().type)) return;
    const Token t = cur();
    if (t.type != Tk::Ident) {
        errorHere(QStringLiteral("Expected mnemonic or directive after label"));
        skipToEndOfStatement();
        return;
    }
    const auto m = macros.constFind(t.text);
    if (m != macros.cend()) return handleMacroInvocation(Macro(m.value()));
    ++index;
    directive(t);
}

// Only a runaway loop, each copy of which names its own @-labels, comes near this bound.
void Core::setSymbol(const Token& at, const QString& name, qint64 value) {
    const auto it = symbols.find(name);
    if (it != symbols.end()) {
        it.value() = value;
    } else if (symbols.size() < symbolLimit) {
        symbols.insert(name, value);
    } else {
        errorAt(at, QStringLiteral("too many symbols (more than %1)").arg(symbolLimit));
        stopped = true;
    }
}

// The caller has already stepped over the keyword, so cur() is the first operand. A word that
// matches nothing here is passed on as an instruction.
void Core::directive(const Token& keyword) {
    const QString& w = keyword.text;
    const Token at = keyword; // the directive's own line and file
    auto is = [&](const char* a) { return w == QLatin1String(a); };
    auto isAny = [&](std::initializer_list<const char*> words) {
        for (const char* a : words)
            if (w == QLatin1String(a)) return true;
        return false;
    };

    if (isAny({"nolist", "list"})) return skipToEndOfStatement();
    if (is("limit")) {
        if (!isSeparator(cur().type)) {
            const ExprValue v = parseLogicOr();
            limit = int(v.value & 0xFFFF);
            limitReported = false;
        }
        return;
    }
    if (is("brk")) return emitByte(0xF7);
    if (is("str")) {
        for (;;) {
            // A string counts as text only when it is a whole list item. In "A"+1 the next token
            // is Plus, so the item goes to parseLogicOr() instead.
            if (cur().type == Tk::String && (isSeparator(peek(1).type) || peek(1).type == Tk::Comma)) {
                const QString s = cur().text;
                ++index;
                // Bit 7 marks the last character of each string: "AB" gives 41 C2. An empty string
                // emits nothing.
                for (int i = 0; i < s.size(); ++i)
                    emitByte((s[i].unicode() & 0xFF) | (i + 1 == s.size() ? 0x80 : 0));
            } else {
                emitByte(int(parseLogicOr().value) | 0x80);
            }
            if (cur().type != Tk::Comma) return;
            ++index;
        }
    }
    if (is("nocode")) {
        codeEnabled = false;
        return;
    }
    if (is("code")) {
        const bool was = codeEnabled;
        codeEnabled = true;
        if (!was) retargetSegment();
        return;
    }
    if (is("close")) {
        writeFile.clear();
        writeDirect = false;
        writeExec = kNoAddress;
        lowerROM = kLowerROMDisabled;
        upperROM = kUpperROMNone;
        ramBank = 0xC0;
        sectors.clear();
        retargetSegment();
        return;
    }
    if (is("end")) {
        stopped = true;
        return;
    }
    if (is("stop")) {
        errorAt(at, QStringLiteral("Assembly Stopped"));
        stopped = true;
        return;
    }
    if (is("run")) {
        const ExprValue a = parseLogicOr();
        int brk = kNoAddress;
        if (cur().type == Tk::Comma) {
            ++index;
            brk = int(parseLogicOr().value & 0xFFFF);
        }
        // The operands are read in both passes, but only pass 2 knows labels defined further down.
        // A later RUN replaces an earlier one.
        if (pass == 2) {
            hasRun = true;
            runAddress = int(a.value & 0xFFFF);
            breakAddress = brk;
        }
        return;
    }
    if (isAny({"charset", "checksum", "relocate_start", "relocate_end", "relocate_table"})) {
        if (pass == 2) infoAt(at, QStringLiteral("%1: directive not implemented; ignored").arg(w.toUpper()));
        return skipToEndOfStatement();
    }
    if (is("let")) {
        if (cur().type != Tk::Ident) {
            errorAt(at, QStringLiteral("LET: expected symbol name"));
            return skipToEndOfStatement();
        }
        const QString name = cur().text;
        ++index;
        if (cur().type != Tk::Eq) {
            errorAt(at, QStringLiteral("LET: expected '='"));
            return skipToEndOfStatement();
        }
        ++index;
        // Unlike EQU, LET has no duplicate check, so a program may change the symbol as it goes
        // on.
        setSymbol(at, name, parseLogicOr().value);
        return;
    }
    if (is("print")) {
        for (;;) {
            if (cur().type == Tk::String && (isSeparator(peek(1).type) || peek(1).type == Tk::Comma)) {
                const QString text = cur().text;
                ++index;
                if (pass == 2) infoAt(at, interpolatePrintString(text));
            } else {
                const ExprValue v = parseLogicOr();
                if (pass == 2) infoAt(at, QString::number(v.value));
            }
            if (cur().type != Tk::Comma) return;
            ++index;
        }
    }
    if (is("org")) {
        const ExprValue a = parseLogicOr();
        // The second operand gives a separate output address: ORG &8000,&4000 assembles for &8000
        // but places the bytes from &4000. Without it both are the same.
        int out = int(a.value & 0xFFFF);
        if (cur().type == Tk::Comma) {
            ++index;
            out = int(parseLogicOr().value & 0xFFFF);
        }
        // Set after both operands are read, so an expression that uses pc still sees the address
        // before the ORG.
        pc = int(a.value & 0xFFFF);
        outputPc = out;
        if (pass == 2) {
            // An empty segment is moved instead of being left behind, so two ORGs in a row make
            // one segment.
            if (!segments.isEmpty() && segments.last().bytes.isEmpty()) {
                segments.last().address = pc;
                segments.last().outputAddress = outputPc;
            } else {
                startSegment();
            }
        }
        return;
    }
    if (isAny({"db", "defb", "dm", "defm", "text", "byte"})) {
        for (;;) {
            if (cur().type == Tk::String && (isSeparator(peek(1).type) || peek(1).type == Tk::Comma)) {
                const QString s = cur().text;
                ++index;
                for (QChar c : s) emitByte(c.unicode() & 0xFF);
            } else {
                emitByte(int(parseLogicOr().value & 0xFF));
            }
            if (cur().type != Tk::Comma) return;
            ++index;
        }
    }
    if (isAny({"dw", "defw", "word"})) {
        for (;;) {
            emitWord(int(parseLogicOr().value & 0xFFFF));
            if (cur().type != Tk::Comma) return;
            ++index;
        }
    }
    if (isAny({"ds", "defs", "rmem"})) {
        const ExprValue count = parseLogicOr();
        // The size shifts the labels after it, so one that depended on a later symbol could give
        // the two passes different addresses.
        if (!count.known) {
            errorAt(at, QStringLiteral("DS size must be known in pass 1"));
            return skipToEndOfStatement();
        }
        int fill = 0;
        if (cur().type == Tk::Comma) {
            ++index;
            fill = int(parseLogicOr().value & 0xFF);
        }
        // The cast turns a negative count into a huge one, so a single test covers both ends: -1
        // is refused, 0 emits nothing and 65536 is the most allowed.
        if (quint64(count.value) > 65536) {
            errorAt(at, QStringLiteral("DS count out of range: %1 (pc=&%2)")
                            .arg(count.value)
                            .arg(QString::number(pc, 16).toUpper()));
            return;
        }
        for (qint64 i = 0; i < count.value; ++i) emitByte(fill);
        return;
    }
    if (is("align")) {
        const ExprValue v = parseLogicOr();
        if (!v.known) {
            errorAt(at, QStringLiteral("ALIGN value must be known in pass 1"));
            return skipToEndOfStatement();
        }
        const int a = int(v.value);
        // This also keeps zero away from the % below. With pc at &8003, ALIGN 4 emits one zero
        // byte and stops at &8004.
        if (a < 1) {
            errorAt(at, QStringLiteral("ALIGN value must be positive"));
            return;
        }
        while (pc % a != 0) emitByte(0);
        return;
    }
    if (is("assert")) {
        const ExprValue v = parseLogicOr();
        // Judged in pass 2 only, because in pass 1 a forward reference has no final value yet.
        if (pass == 2 && v.value == 0) errorAt(at, QStringLiteral("ASSERT failed"));
        return;
    }
    if (isAny({"read", "incbin", "write", "save"})) return fileDirective(at);
    parseInstruction(w);
}

// Replaces $name by the symbol's value in four hex digits and &name by its decimal value: with
// start at 32768, $start gives 8000 and &start gives 32768. A name that is not a symbol stays in
// the text as written.
QString Core::interpolatePrintString(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if ((c == QLatin1Char('$') || c == QLatin1Char('&')) && i + 1 < text.size() && isNameStartChar(text[i + 1])) {
            int j = i + 2;
            while (j < text.size() && isNameChar(text[j])) ++j;
            const QString name = text.mid(i + 1, j - i - 1).toLower();
            const auto it = symbols.constFind(name);
            if (it != symbols.cend()) {
                // The mask cuts the hex form to 16 bits, so -1 prints as FFFF here but as -1 in
                // decimal.
                if (c == QLatin1Char('$'))
                    out += QStringLiteral("%1").arg(quint64(it.value()) & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
                else
                    out += QString::number(it.value());
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace vasm
