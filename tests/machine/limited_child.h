#pragma once
// Runs a check in a forked child whose files may grow to at most limit bytes, so
// writes past it fail with EFBIG (without relying on permissions, CI runs as root).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Returns the child's exit code (the body's result), or -1 when it died.
inline int RunWithFileSizeLimit(unsigned long limit, const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
