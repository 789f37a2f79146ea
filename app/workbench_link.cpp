/*
 * Connects the main window to the workbench through one host object that forwards calls to the
 * window; installed owns it, while setWorkbenchHost receives only a plain pointer.
 */
#include "workbench_link.h"

#include <memory>

#include "debugger.h"
#include "disassembler.h"
#include "mainwindow.h"
#include "workbench_host.h"

namespace {

class MainWindowHost : public WorkbenchHost {
public:
    explicit MainWindowHost(MainWindow* w) : window(w) {}
    void setUserLabels(const std::map<uint16_t, std::string>& labels) override { userLabels = labels; }
    void suppressDebuggerOnPause() override { window->suppressDebuggerOnPause = true; }
    void refreshDebugger() override {
        if (window->debugger && window->debugger->isVisible()) window->debugger->Update();
    }
    QStringList mediaFiles() const override {
        const MediaController* m = window->mediaController;
        if (!m) return {};
        // Disk A, disk B, then cartridge; without a media controller the list is empty.
        return {m->diskAPath, m->diskBPath, m->cartridgePath};
    }
    MainWindow* window;
};

std::unique_ptr<MainWindowHost> installed;

}  // namespace

void InstallWorkbenchHost(MainWindow* window) {
    installed = std::make_unique<MainWindowHost>(window);
    setWorkbenchHost(installed.get());
}

void RemoveWorkbenchHost(MainWindow* window) {
    // A window that did not install the current host leaves it in place.
    if (!installed || installed->window != window) return;
    // Unregister before the reset, which destroys the object behind the pointer.
    setWorkbenchHost(nullptr);
    installed.reset();
}
