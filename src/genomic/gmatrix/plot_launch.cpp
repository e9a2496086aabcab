// Starting the plotting program without a shell and without waiting for it, and the reduction
// of category texts to characters that cannot end a quoted title.
#include "genomic/gmatrix/plot_launch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "base/console.h"

extern char** environ;

namespace quarnel {

void launch_plot(std::string_view script) {
    console_flush();
    const std::string program = "gnuplot";
    const std::string file(script);
    // An intermediate child starts the plotting program and ends at once; the plotting
    // program is then adopted and reaped by the system, so the run never waits for it and
    // leaves no zombie behind.
    const pid_t middle = ::fork();
    if (middle < 0) return;
    if (middle == 0) {
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()),
                        nullptr};
        pid_t child = 0;
        const int rc = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
        ::_exit(rc == 0 ? 0 : 127);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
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
