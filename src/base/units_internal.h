// What the files of the unit table share: the entry of a connected unit, the table that holds
// them, and the buffered reads and writes at a unit's position that the line reader builds on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result_place.h"
#include "base/units.h"

namespace quarnel {

constexpr std::size_t read_chunk = 1 << 20;
constexpr std::size_t least_read_buffer = 1 << 12;
constexpr std::size_t write_chunk = 1 << 20;

struct unit_file {
    int fd = -1;
    std::string name;  // as given when opened, trailing blanks dropped
    dev_t dev = 0;     // identity of the file, for inquiries by name: two names of one file
    ino_t ino = 0;     // (links, "./x" and "x") are the same file
    open_options opt;  // action is what the connection allows
    file_action asked = file_action::readwrite;  // the action the opening asked for
    bool scratch = false;
    bool atomic = false;     // written to a new file that takes the result's name at close_unit
                             // (keep): unnamed (O_TMPFILE) in the result's folder, or `temp`
    std::string temp;        // atomic: the named temporary in spot's folder, empty for none
    result_spot spot;        // atomic, or a result opened in place: its folder, resolved once
    bool direct = false;     // a device or a pipe: written as a stream (no position), never
                             // synced, cut or removed
    bool held = false;       // direct, through a descriptor of the run's own (standard output
                             // or error): the console's text so far goes first
    int64_t pos = 0;         // logical byte position
    int64_t lines = 0;       // lines read since connected or rewound
    int64_t line_start = 0;  // byte position and length of the last line read
    std::size_t line_len = 0;
    std::vector<char> rbuf;
    int64_t rbuf_off = 0;
    std::size_t rbuf_len = 0;
    int64_t cr_free_from = 0;  // the file's bytes [cr_free_from, cr_free_to) hold no carriage
    int64_t cr_free_to = 0;    // return: what one search of the read buffer found for its lines
    std::string wbuf;
    int64_t wbuf_off = 0;
};

struct units_state {
    std::map<int, unit_file> table;
    int next_new_unit = -10;
    std::string stdin_line;         // the last line read from standard input
    std::string not_text_reported;  // the last file-not-text fault stopped on (stop_not_text)
};

units_state& unit_state();
unit_file* find_unit(int unit);
// The unit's entry; an unconnected unit is connected to "fort.<unit>" first, as gfortran does
// for reads and writes alike (a read creates the file when it is missing and then meets its end).
unit_file& unit_entry(int unit, file_form form);
// Stops the run naming the unit, its file, what failed and the system's reason (err, when not 0).
[[noreturn]] void unit_io_fail(int unit, std::string_view file, std::string_view what, int err);

// Writes the pending bytes out; 0 or the errno of the failure. The buffer is emptied either
// way, so that a failure is reported once and closing the unit afterwards does not retry it.
int write_out(unit_file& u);
// write_out, stopping the run on a failure.
void flush_writes(unit_file& u, int unit);
// Grows the read buffer to what a read from u.pos needs: the rest of a regular file and one byte
// more (the read that finds the end), at least a page and at most read_chunk; read_chunk for a
// pipe or a device. A small file thus gets a small buffer instead of a megabyte cleared at every
// opening, which programs opening many small files (a fuzzer, one file per input) notice most.
void size_read_buffer(unit_file& u);
// One read of up to n bytes at `offset` into `buf`, tried again when a signal interrupts it; a
// failure stops the run naming the unit's file. Returns the bytes read (0 at the end of the file).
ssize_t read_at(const unit_file& u, int unit, char* buf, std::size_t n, int64_t offset);

}  // namespace quarnel
