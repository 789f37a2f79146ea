#pragma once
// One fuzz input through the whole engine, with low bounds so every input ends quickly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "asm_core.h"

inline void velmoraAsmFuzzOne(const uint8_t* data, size_t size) {
    if (size > 8192) return; // bounded work per input
    vasm::Core core;
    core.macroExpansionLimit = 200;
    core.tokenLimit = 200000;
    core.loopCopyLimit = 2000;
    core.outputLimit = 1 << 20;
    core.symbolLimit = 20000;
    const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    int calls = 0;
    const vasm::AssemblerResult r = core.run(
        source, QString(), [&](vasm::AssemblyStage, int percent, const QString&) {
            if (percent < 0 || percent > 100) std::abort();
            ++calls;
        },
        [](int address, int, int, int) { return address ^ 0x5A; });
    bool anyError = false;
    for (const auto& m : r.messages) anyError = anyError || m.isError;
    if (r.ok == anyError) std::abort(); // ok exactly when no error was recorded
    if (calls < 1) std::abort();
}
