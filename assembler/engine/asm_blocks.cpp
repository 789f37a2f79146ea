#include <algorithm>

#include "asm_core.h"

namespace vasm {
namespace {

// Each nesting level collects and copies what it encloses, so the depth must stay small.
constexpr int kMaxLoopNesting = 64;

bool isSeparator(Tk t) { return t == Tk::Colon || t == Tk::Newline || t == Tk::End; }

bool isIdent(const Token& t, const char* word) { return t.type == Tk::Ident && t.text == QLatin1String(word); }

Token continuationToken(const QString& text, const Token& at) {
    Token t;
    t.type = Tk::Ident;
    t.text = text;
    t.line = at.line;
    t.column = 1;
    t.file = at.file; // so anything reported at it still names the right file
    t.readLevel = at.readLevel;
    return t;
}

// An @-label that each loop copy renames; "@" alone is the output address, and continuation
// tokens keep their loop id.
bool renamed(const Token& t) {
    return t.type == Tk::Ident && t.text.startsWith(QLatin1Char('@')) && t.text.size() > 1 &&
           !t.text.startsWith(QLatin1String("@@wc@@"));
}

// The names one copy of a body renames are strings of their own: their storage, in tokens'
// worth, counts against the stream's bound as the tokens do.
qsizetype renameCost(const QList<Token>& body) {
    qsizetype bytes = 0;
    for (const Token& t : body)
        if (renamed(t)) bytes += 32 + 2 * (t.text.size() + 10);
    return (bytes + qsizetype(sizeof(Token)) - 1) / qsizetype(sizeof(Token));
}

} // namespace

// Room for more tokens within the stream's bound, counting what open WHILE loops hold and
// the renamed names of loop copies.
bool Core::streamHasRoom(qint64 more) const { return tokens.size() + heldTokens + renamedCost + more <= tokenLimit; }

// Evaluates an expression; with quiet set its diagnostics are dropped (an inactive branch).
ExprValue Core::parseQuiet(bool quiet) {
    const bool wasMuted = muted;
    muted = muted || quiet;
    const ExprValue v = parseLogicOr();
    muted = wasMuted;
    return v;
}

void Core::handleConditional(const QString& word) {
    const Token at = statement;
    // A frame is active only while all below it are, so the innermost one tells for all.
    const bool enclosing = ifStack.isEmpty() || ifStack.last().active;

    if (word == QLatin1String("if") || word == QLatin1String("ifnot")) {
        const ExprValue v = parseQuiet(!enclosing);
        const bool test = word == QLatin1String("if") ? v.value != 0 : v.value == 0;
        ifStack.append({enclosing, enclosing && test, enclosing && test, at});
        return;
    }
    if (word == QLatin1String("ifdef") || word == QLatin1String("ifndef")) {
        if (cur().type != Tk::Ident) {
            if (enclosing) errorAt(at, QStringLiteral("%1: expected symbol name").arg(word.toUpper()));
            skipToEndOfStatement();
            ifStack.append({enclosing, false, true, at});
            return;
        }
        const bool has = symbols.contains(cur().text);
        ++index;
        const bool test = word == QLatin1String("ifdef") ? has : !has;
        ifStack.append({enclosing, enclosing && test, enclosing && test, at});
        return;
    }
    if (word == QLatin1String("else")) {
        if (ifStack.isEmpty()) {
            errorAt(at, QStringLiteral("ELSE without matching IF/IFDEF"));
            return;
        }
        CondFrame& f = ifStack.last();
        if (f.parentActive) {
            f.active = !f.taken;
            f.taken = true;
        } else {
            f.active = false;
        }
        return;
    }
    if (word == QLatin1String("elseif")) {
        const bool used = !ifStack.isEmpty() && ifStack.last().parentActive && !ifStack.last().taken;
        const ExprValue v = parseQuiet(!used && !ifStack.isEmpty());
        if (ifStack.isEmpty()) {
            errorAt(at, QStringLiteral("ELSEIF without matching IF/IFDEF"));
            return;
        }
        CondFrame& f = ifStack.last();
        if (used && v.value != 0) f.active = f.taken = true;
        else f.active = false;
        return;
    }
    // endif
    if (ifStack.isEmpty()) {
        errorAt(at, QStringLiteral("ENDIF without matching IF/IFDEF"));
        return;
    }
    ifStack.removeLast();
}

// Starts on the MACRO keyword, stores the body tokens under the name and removes the definition
// from the stream, so pass 2 relies on the macros kept from pass 1.
void Core::handleMacroDefinition() {
    const int start = index;
    const Token kw = cur();
    ++index;
    const QString name = cur().text;
    ++index;
    Macro m;
    m.name = name;
    while (cur().type == Tk::Ident && !isIdent(cur(), "mend") && !isIdent(cur(), "endm")) {
        m.params.append(cur().text);
        ++index;
        if (cur().type != Tk::Comma) break;
        ++index;
    }
    while (cur().type == Tk::Newline || cur().type == Tk::Colon) ++index;
    const int bodyStart = index;
    while (cur().type != Tk::End && !isIdent(cur(), "mend") && !isIdent(cur(), "endm")) ++index;
    // The body leaves out the separators after the parameter list and the closing keyword. If that
    // keyword is missing, the body runs up to the End token, which itself stays in the stream.
    m.body = tokens.mid(bodyStart, index - bodyStart);
    if (cur().type == Tk::End) errorAt(kw, QStringLiteral("MACRO '%1': missing MEND").arg(name));
    else ++index;
    if (macros.contains(name)) errorAt(kw, QStringLiteral("MACRO '%1': duplicate definition").arg(name));
    // After a duplicate definition is reported, the newer body replaces the older one.
    macros.insert(name, m);
    splice(start, index - start, {});
    index = start;
}

// Replaces a call by the macro body, with parameters exchanged for argument tokens. Calls inside
// the body are expanded when parsing reaches them, so a macro that calls itself goes on until the
// limit below stops it.
void Core::handleMacroInvocation(const Macro& macro) {
    const int start = index;
    const Token call = cur();
    ++index;
    QList<QList<Token>> args;
    QList<Token> current;
    bool any = false;
    int depth = 0;
    while (!isSeparator(cur().type)) {
        const Token& t = cur();
        any = true;
        if (t.type == Tk::LParen) ++depth;
        else if (t.type == Tk::RParen && depth > 0) --depth;
        // Only commas outside parentheses split arguments: (1,2),3 gives the two arguments (1,2)
        // and 3.
        if (t.type == Tk::Comma && depth == 0) {
            args.append(current);
            current.clear();
        } else {
            current.append(t);
        }
        ++index;
    }
    // Tells a call without arguments, which has zero, from one such as "1," whose last argument is
    // an empty list.
    if (any) args.append(current);
    if (args.size() > macro.params.size())
        errorAt(call, QStringLiteral("MACRO '%1': too many arguments (%2 given, %3 expected)")
                          .arg(macro.name)
                          .arg(args.size())
                          .arg(macro.params.size()));
    if (macroExpansions >= macroExpansionLimit || tokens.size() > tokenLimit) {
        errorAt(call, QStringLiteral("MACRO '%1': expansion limit exceeded (recursive or runaway macro?)").arg(macro.name));
        return;
    }
    ++macroExpansions;
    QList<Token> expansion;
    expansion.reserve(macro.body.size());
    for (const Token& t : macro.body) {
        // Only whole identifiers are replaced. A parameter without a matching argument keeps its
        // name in the expansion, and inserted arguments are not searched for parameter names
        // again.
        const qsizetype k = t.type == Tk::Ident ? macro.params.indexOf(t.text) : -1;
        if (k >= 0 && k < args.size()) expansion.append(args[k]);
        else expansion.append(t);
    }
    // The separator that ended the call stays behind the expansion and ends its last statement.
    splice(start, index - start, expansion);
    index = start;
}

bool Core::collectLoopBody(QList<Token>& body, int line, const QString& endName) {
    int depth = 1;
    const int bodyStart = index;
    Token tooDeep; // the first loop keyword past the nesting bound
    for (;;) {
        const Token& t = cur();
        if (t.type == Tk::End) {
            Token at = statement;
            at.line = line;
            errorAt(at, QStringLiteral("missing %1").arg(endName));
            return false;
        }
        if (isIdent(t, "repeat") || isIdent(t, "while")) {
            if (++depth > kMaxLoopNesting && tooDeep.type == Tk::End) tooDeep = t;
        } else if (isIdent(t, "rend") || isIdent(t, "wend")) {
            if (depth == 1) {
                ++index;
                // The whole nest is passed over at once: collecting it level by level would
                // cost the square of its depth.
                if (tooDeep.type != Tk::End) {
                    errorAt(tooDeep, QStringLiteral("REPEAT and WHILE nested more than %1 deep").arg(kMaxLoopNesting));
                    return false;
                }
                body = tokens.mid(bodyStart, index - 1 - bodyStart);
                return true;
            }
            --depth;
        }
        ++index;
    }
}

void Core::uniquifyAtLabels(QList<Token>& list, int n) {
    // Without @-labels a copy of a loop body stays shared with the body.
    if (std::none_of(list.cbegin(), list.cend(), renamed)) return;
    const QString suffix = QStringLiteral("__%1").arg(n);
    for (Token& t : list) {
        if (!renamed(t)) continue;
        // Sized exactly: a loop at its bound holds millions of these.
        QString name;
        name.reserve(t.text.size() + suffix.size());
        name.append(t.text).append(suffix);
        t.text = name;
    }
}

void Core::handleRepeat() {
    const int start = index;
    const Token kw = cur();
    ++index;
    const ExprValue count = parseLogicOr();
    while (cur().type == Tk::Newline || cur().type == Tk::Colon) ++index;
    QList<Token> body;
    if (!collectLoopBody(body, kw.line, QStringLiteral("REND"))) return;
    qint64 copies = count.value < 0 ? 0 : count.value;
    // A misspelled count must not silently assemble nothing; a huge one must not run away.
    if (!count.known) {
        errorAt(kw, QStringLiteral("REPEAT count must be known in pass 1"));
        copies = 0;
    } else if (copies > loopCopyLimit) {
        errorAt(kw, QStringLiteral("REPEAT count out of range: %1").arg(count.value));
        copies = 0;
    } else if (!streamHasRoom(copies * (body.size() + renameCost(body)))) {
        errorAt(kw, QStringLiteral("REPEAT: expansion too large (more than %1 tokens)").arg(tokenLimit));
        copies = 0;
    }
    renamedCost += copies * renameCost(body);
    // The copies go straight into the stream: a list of them all would double the peak.
    splice(start, index - start, {});
    qsizetype at = start;
    for (qint64 i = 0; i < copies; ++i) {
        QList<Token> copy = body;
        uniquifyAtLabels(copy, ++uniqueCounter);
        splice(int(at), 0, copy);
        at += copy.size();
    }
    index = start;
}

void Core::handleWhile() {
    const int start = index;
    const Token kw = cur();
    ++index;
    const int condStart = index;
    parseLogicOr();
    const QList<Token> condition = tokens.mid(condStart, index - condStart);
    while (cur().type == Tk::Newline || cur().type == Tk::Colon) ++index;
    QList<Token> body;
    if (!collectLoopBody(body, kw.line, QStringLiteral("WEND"))) return;
    const ExprValue v = evalCondTokens(condition);
    if (!v.known || v.value == 0) {
        if (!v.known) errorAt(kw, QStringLiteral("WHILE condition must be known in pass 1"));
        splice(start, index - start, {});
        index = start;
        return;
    }
    // What an open loop keeps counts against the stream's bound: nested loops each hold
    // a copy of what they enclose.
    const qsizetype held = body.size() + condition.size();
    const qsizetype cost = renameCost(body);
    if (!streamHasRoom(body.size() + 1 + cost + held - (index - start))) {
        errorAt(kw, QStringLiteral("WHILE: expansion too large (more than %1 tokens)").arg(tokenLimit));
        splice(start, index - start, {});
        index = start;
        return;
    }
    const int id = nextLoopId++;
    LoopInfo loop;
    loop.condition = condition;
    loop.body = body;
    loop.uniqueId = ++uniqueCounter;
    loop.start = kw;
    loop.iterations = 1;
    loop.continuation = QStringLiteral("@@wc@@%1").arg(id);
    loop.renameCost = cost;
    QList<Token> copy = body;
    uniquifyAtLabels(copy, loop.uniqueId);
    copy.append(continuationToken(loop.continuation, kw));
    loops.insert(id, loop);
    heldTokens += held;
    renamedCost += cost;
    splice(start, index - start, copy);
    index = start;
}

void Core::handleLoopContinue(int id) {
    const auto it = loops.find(id);
    const auto finish = [&] {
        ++index;
        if (it == loops.end()) return;
        heldTokens -= it->body.size() + it->condition.size();
        loops.erase(it);
    };
    if (it == loops.end()) return finish();
    LoopInfo& loop = it.value();
    const ExprValue v = evalCondTokens(loop.condition);
    if (!v.known || v.value == 0) {
        if (!v.known) errorAt(loop.start, QStringLiteral("WHILE condition must be known in pass 1"));
        return finish();
    }
    if (++loop.iterations > loopCopyLimit) {
        errorAt(loop.start, QStringLiteral("WHILE: more than %1 iterations (endless loop?)").arg(loopCopyLimit));
        return finish();
    }
    if (!streamHasRoom(loop.body.size() + 1 + loop.renameCost)) {
        errorAt(loop.start, QStringLiteral("WHILE: expansion too large (more than %1 tokens)").arg(tokenLimit));
        return finish();
    }
    loop.uniqueId = ++uniqueCounter;
    renamedCost += loop.renameCost;
    QList<Token> copy = loop.body;
    uniquifyAtLabels(copy, loop.uniqueId);
    copy.append(continuationToken(loop.continuation, cur()));
    // The next copy takes the place of this continuation, so an empty body does not grow the stream.
    splice(index, 1, copy);
}

} // namespace vasm
