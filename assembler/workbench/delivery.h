#pragma once
// Delivery of an assembly into the machine: everything after a successful
// Core::run. No widgets: the workbench window supplies the log and the question.
#include <QString>
#include <QStringList>
#include <functional>

#include "asm_result.h"

// One byte of emulated memory as an assembler target sees it (the engine's memory
// callback); safe to call while the emulator runs.
int readTargetMemory(int address, int lowerROM, int upperROM, int ramBank);

struct DeliveryContext {
    QString baseDir;          // absolute folder of the edited file; empty without one
    QStringList openSources;  // files open in the workbench: never overwritten
    // Asked once per assembly with every output file outside the base folder; only
    // true writes them. Unset: they are not written.
    std::function<bool(const QStringList& paths)> confirmOutside;
    std::function<void(const QString& line)> log;
    int pauseTimeoutMs = 499;
};

enum class DeliveryStatus { Delivered, DeliveredWithWarnings, PauseTimeout };

// Publishes the labels, pauses the emulator, writes every output where the source
// sent it, logs the summary, refreshes the debugger, applies RUN and resumes.
// The result must be ok.
DeliveryStatus deliverAssembly(const vasm::AssemblerResult& result, const DeliveryContext& context);
