#pragma once
class MainWindow;

// Gives the assembler workbench what it needs from the main window (labels,
// debugger, media) while the window lives.
void InstallWorkbenchHost(MainWindow* window);
void RemoveWorkbenchHost(MainWindow* window);
