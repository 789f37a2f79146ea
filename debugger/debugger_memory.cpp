// The memory grid and the memory tools.
#include <QStandardItem>

#include "debugger.h"
#include "ui_debugger.h"

void Debugger::onMemorySourceChanged(int) {}
void Debugger::onMemoryDetailChanged(int) {}
void Debugger::onMemoryItemChanged(QStandardItem*) {}
void Debugger::onMenuMemoryEnterBytes() {}
void Debugger::onMenuMemoryLoadBinaryFile() {}
void Debugger::onMenuMemorySaveBinaryFile() {}
void Debugger::onMenuMemoryFindBytes() {}
void Debugger::onMenuMemoryFindNext() {}
void Debugger::onMenuMemoryGoTo() {}
void Debugger::PopulateMemoryDetail() {}
void Debugger::refillMemoryGrid() {}
