// Runs a program of a benchmark (a reference program, or the system's own) without a shell and
// times it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quarnel::bench {

// Seconds of args[0] run with args (standard output to /dev/null) until it exits; < 0 when it
// cannot be started or does not exit with status 0.
inline double timed_spawn(std::vector<std::string> args) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    double s = -1.0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    posix_spawn_file_actions_destroy(&fa);
    return s;
}

struct logged_run {
    double seconds = 0.0;  // wall, from the start to the exit
    long peak_kib = 0;     // the child's peak resident memory (wait4's ru_maxrss), KiB
    int status = -1;       // exit status; -1 when it could not start or did not exit
};

// Runs args[0] with args in folder `dir` (the environment is the caller's), its standard output
// written to the file `log` and, when `on_line` is given, each output line (without its line
// feed) handed to it with the wall seconds since the start at which the line arrived. The
// times are those of the child's writes only when the child flushes its lines.
inline logged_run run_logged(std::vector<std::string> args, const std::string& dir,
                             const std::string& log,
                             const std::function<void(std::string_view, double)>& on_line = {}) {
    logged_run r;
    std::FILE* out = std::fopen(log.c_str(), "w");
    int fd[2];
    if (!out || pipe2(fd, O_CLOEXEC) != 0) {
        if (out) std::fclose(out);
        std::fprintf(stderr, "run_logged: cannot write %s or open a pipe for %s\n", log.c_str(),
                     args[0].c_str());
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd[1], 1);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    close(fd[1]);  // the read below ends when the child's copy closes
    std::string pending;
    char buf[1 << 16];
    for (ssize_t got; started && (got = read(fd[0], buf, sizeof buf)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "run_logged: reading the output of %s failed\n", argv[0]);
            break;  // the child is still waited for below
        }
        std::fwrite(buf, 1, static_cast<size_t>(got), out);
        if (!on_line) continue;
        pending.append(buf, static_cast<size_t>(got));
        size_t from = 0;
        for (size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1)
            on_line(std::string_view(pending).substr(from, nl - from), since());
        pending.erase(0, from);
    }
    if (on_line && !pending.empty()) on_line(pending, since());
    close(fd[0]);
    std::fclose(out);
    if (started) {
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peak_kib = ru.ru_maxrss;
    } else {
        std::fprintf(stderr, "run_logged: cannot start %s\n", argv[0]);
    }
    r.seconds = since();
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

}  // namespace quarnel::bench
