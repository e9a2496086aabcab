// The console: every line the system prints goes through here to standard output, or into a
// capture buffer while a test is looking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// Writes bytes as they stand (no line end added).
void console_write(std::string_view text);
// Writes `text` and a line end.
void console_line(std::string_view text);
void console_flush();
// Writes out what the console kept while the stop signals were held on this thread, as its mode
// says (stop_signals.h calls it when the last hold ends). Under a hold standard output gets only
// what it takes at once: it may wait on its reader, or stop a background job at its terminal,
// and a held signal could end neither.
void console_after_hold();
// Makes standard output write each line through as it ends (call before any output); the bytes
// stay the same.
void console_line_buffered();
// The system's reason (an errno) why standard output failed other than by losing its reader (a
// full disk under a redirected console, a descriptor open for reading only, a terminal gone);
// 0 when it has not. From that failure on, the console writes nothing more there.
int console_failure();
// The latest whole lines (2 KiB at most; the end of a longer line) that standard output could not
// take once it had failed: the reason of a stop that came after the failure is among them. Where
// earlier text was let go, a first line says how many bytes.
std::string console_undelivered();
// For a run that ends with exit status `status` after its console failed (console_failure):
// "the console (standard output) failed: <the system's reason>; " and what that leaves of the
// run's results (set_results_in_place): complete and in place, or, for a run that stopped
// before, the earlier ones where it had not yet written its own. "" when the console has not
// failed.
std::string console_failure_words(int status);
// Writes `text` to standard error as it stands, waiting for a descriptor in non-blocking mode;
// a failure there has nowhere left to be said.
void write_standard_error(std::string_view text);
// Reads one line from standard input (without its line end; a carriage return before it is
// dropped), keeping at most `keep` characters of it and dropping the rest; false at the end of
// the input. `length` is the length of the line. Reading stops after `longest` characters, so an
// endless input is not read on, and with `nul_stops` at the first NUL byte, whose column goes to
// `nul` (0 when none). With `lone_cr_stops`, a carriage return ends the line also as the last
// byte of the input, and reading stops at one that no line feed follows, whose column goes to
// `lone_cr` (0 when none).
bool console_read_line(std::string& line, std::size_t keep, std::size_t longest, int64_t& length,
                       int64_t& nul, bool nul_stops, bool lone_cr_stops, int64_t& lone_cr);
// While `copy` is set, every byte written to the console is also appended to it (standard output
// or a test's capture still gets it); at each line end it keeps only the latest whole lines
// that fit in `limit` bytes. nullptr ends the copy. A program that must repeat what it printed
// elsewhere (its log) reads it there.
void console_copy_to(std::string* copy, std::size_t limit = 65536);

// While alive, console output goes into a buffer instead of standard output (for tests).
class console_capture {
  public:
    console_capture();
    ~console_capture();
    console_capture(const console_capture&) = delete;
    console_capture& operator=(const console_capture&) = delete;
    const std::string& text() const { return buffer_; }
    void clear() { buffer_.clear(); }

  private:
    std::string buffer_;
    std::string* previous_;
};

}  // namespace quarnel
