#include "asm_core.h"

namespace vasm {

// Conditionals, macros and loops arrive with the next step; until then they say so.

void Core::handleConditional(const QString& word) { notSupported(statement, word); }

void Core::handleMacroDefinition() {
    notSupported(cur(), QStringLiteral("macro"));
}

void Core::handleMacroInvocation(const Macro& macro) { notSupported(cur(), macro.name); }

void Core::handleRepeat() { notSupported(cur(), QStringLiteral("repeat")); }

void Core::handleWhile() { notSupported(cur(), QStringLiteral("while")); }

void Core::handleLoopContinue(int) { ++index; }

bool Core::collectLoopBody(QList<Token>&, int line, const QString& endName) {
    error(line, QStringLiteral("missing %1").arg(endName));
    return false;
}

void Core::uniquifyAtLabels(QList<Token>& list, int n) {
    for (Token& t : list)
        if (t.type == Tk::Ident && t.text.startsWith(QLatin1Char('@'))) t.text += QStringLiteral("__%1").arg(n);
}

} // namespace vasm
