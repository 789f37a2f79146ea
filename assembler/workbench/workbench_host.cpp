/*
 * Keeps one process-wide host pointer, null until set and never deleted here.
 */
#include "workbench_host.h"

namespace {
WorkbenchHost* installedHost = nullptr;
}

WorkbenchHost* workbenchHost() { return installedHost; }
void setWorkbenchHost(WorkbenchHost* host) { installedHost = host; }
