#pragma once
// Runs a check in a forked child that is killed when it takes too long, so a call
// that would block for ever fails the test instead of hanging it. The child reports
// a text and how far its peak memory grew back through a pipe.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

struct ChildRun {
    bool finished = false;   // ended by itself before the time ran out
    int exitCode = -1;       // the body's result; -1 when it died of a signal
    int signal = 0;          // the signal that ended it, if any
    std::string text;        // what the body put into its string
    long growthKiB = 0;      // how much the body raised the child's peak resident memory
};

inline ChildRun RunBounded(const std::function<int(std::string*)>& body, int timeoutMs = 20000) {
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0) {
        close(fds[0]);
        // The child starts with the parent's pages; only the growth is the body's.
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        std::string text;
        int code = body(&text);
        getrusage(RUSAGE_SELF, &after);
        std::string out = std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" + text;
        for (size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        _exit(code);
    }
    close(fds[1]);
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    run.finished = !timedOut;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    size_t nl = out.find('\n');
    if (nl != std::string::npos) {
        run.growthKiB = std::stol(out.substr(0, nl));
        run.text = out.substr(nl + 1);
    }
    return run;
}
