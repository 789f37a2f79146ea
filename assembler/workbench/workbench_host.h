#pragma once
// What the workbench needs from the program around it. The main window installs
// one; without it (tests of the workbench alone) the calls are skipped.
#include <QStringList>
#include <cstdint>
#include <map>
#include <string>

class WorkbenchHost {
public:
    virtual ~WorkbenchHost() = default;
    // Replaces the disassembler's user labels with the symbols of an assembly.
    virtual void setUserLabels(const std::map<uint16_t, std::string>& labels) = 0;
    // The coming pause is the assembler's own: the debugger stays hidden for it.
    virtual void suppressDebuggerOnPause() = 0;
    // Refreshes the debugger when its window is visible.
    virtual void refreshDebugger() = 0;
    // Files the program holds as media (disc and cartridge images); output files
    // must never replace them.
    virtual QStringList mediaFiles() const = 0;
};

WorkbenchHost* workbenchHost();
// The host stays owned by the caller; null uninstalls it.
void setWorkbenchHost(WorkbenchHost* host);
