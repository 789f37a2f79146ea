#include "asm_core.h"

namespace vasm {

void Core::fileDirective(const Token& keyword) { notSupported(keyword, keyword.text); }

QString Core::resolveIncludePath(const QString& name) { return name; }

QList<AssemblerSectorRef> Core::parseSectorRangeSpec(const QString&, QString& error) {
    error = QStringLiteral("not supported yet");
    return {};
}

} // namespace vasm
