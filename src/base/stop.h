// Ending a run: every fatal error and every normal early end (a help screen, "--version") goes
// through stop(), which flushes the console and throws; the programs' main() turns it into the exit
// status.
#pragma once

#include <exception>
#include <string>

namespace quarnel {

// Thrown by stop(). `status` is the process exit status: 1 for an error, 0 for a normal end.
struct stop_error : std::exception {
    int status = 1;
    explicit stop_error(int s) : status(s) {}
    const char* what() const noexcept override {
        return status == 0 ? "normal stop" : "error stop";
    }
};

// Ends the run without a message (the caller has printed its lines).
[[noreturn]] void stop(int status = 1);
// Ends the run normally (exit status 0), as "--version" does.
[[noreturn]] inline void stop_normal() { stop(0); }

}  // namespace quarnel
