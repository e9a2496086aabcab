// Runs a reference program of a benchmark without a shell and times it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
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

}  // namespace quarnel::bench
