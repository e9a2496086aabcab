// Starting the plotting program without a shell and without waiting for it, and the reduction
// of category texts to characters that cannot end a quoted title.
#include "genomic/gmatrix/plot_launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <thread>

#include "base/console.h"

extern char** environ;

namespace quarnel {

void launch_plot(std::string_view script) {
    console_flush();
    const std::string program = "gnuplot";
    const std::string file(script);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
    pid_t child = 0;
    // The plotting program gets SIGPIPE's default action back: the run ignores it for itself
    // (base/standard_streams.h), and an ignored signal would stay ignored across the start.
    posix_spawnattr_t attr;
    if (::posix_spawnattr_init(&attr) != 0) return;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const int spawned = ::posix_spawnp(&child, program.c_str(), nullptr, &attr, argv, environ);
    ::posix_spawnattr_destroy(&attr);
    if (spawned != 0) return;
    // A detached thread waits for the plotting program, so the run goes on at once and the
    // finished program leaves no zombie behind; its status is of no interest.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::string plot_safe_text(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool keep =
            std::isalnum(u) || c == '_' || c == '.' || c == ':' || c == '+' || c == '-';
        if (!keep) c = '_';
    }
    return s;
}

}  // namespace quarnel
