#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_dir.h"

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs the headless runner with args (a shell word list), capturing both streams;
// shellPrefix runs before it in the same shell (for example a ulimit).
inline ToolRun RunHeadless(const std::string& args, const std::string& shellPrefix = "") {
    TempDir dir;
    std::string errFile = (dir.path() / "stderr").string();
    std::string cmd = shellPrefix + "exec '" + VELMORA_HEADLESS_TOOL + "' " + args + " 2>'" + errFile + "'";
    ToolRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream e(errFile);
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    return r;
}
