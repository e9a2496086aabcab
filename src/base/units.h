// The table of numbered input/output units: every file of the system is connected to a unit
// here, so that inquiries by unit and by file name see all of them. Units 5 and 6 stand for
// standard input and the console. A unit that is connected to one file is never silently
// reconnected to another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

struct result_spot;

enum class file_status { unknown, old, new_file, replace, scratch };
enum class file_form { formatted, unformatted };
enum class file_access { sequential, stream };
enum class file_action { readwrite, read, write };
enum class close_mode { keep, remove };

struct open_options {
    file_status status = file_status::unknown;
    file_form form = file_form::formatted;
    file_access access = file_access::sequential;
    file_action action = file_action::readwrite;
    bool append = false;  // position at the end of an existing file
    // Written under a temporary name in the same folder and renamed onto the file only by an
    // explicit close_unit with close_mode::keep, so a failed or killed run never leaves a cut
    // file and the earlier one stays as it was; a stop signal removes the temporary file
    // (stop_signals.h). Implies status replace. The file gets the mode of the one it replaces,
    // or that of any new file (0666 less the umask), as a rewrite in place would. A symbolic
    // link is followed: the temporary file is made beside its target and renamed onto it, and
    // the link stays. A device or a named pipe (result_place.h) is opened for writing and
    // written as it is, without a temporary file.
    bool atomic = false;
    // The stop line's file (set_stop_line_file) from the moment the file stands at its name: a
    // new file that replaces another takes it in the hold in which it takes the name, so that a
    // stop never leaves the new file without the stop's line. Not for atomic files.
    bool stop_line = false;
};

// The options of a result file: replaced, and atomic, so that a full disk or a run that stops
// never leaves it cut. Its writer must end it with close_unit (close_all_units drops it).
inline open_options result_file_options(file_form form = file_form::formatted,
                                        file_access access = file_access::sequential) {
    open_options o;
    o.status = file_status::replace;
    o.form = form;
    o.access = access;
    o.action = file_action::write;
    o.atomic = true;
    return o;
}

// The options of a file that the run only reads (a parameter, data, pedigree or genotype file, a
// matrix read back): it must exist, a missing one is never made, and it is connected for
// reading only, so that nothing written on any unit can reach it.
inline open_options input_file_options(file_form form = file_form::formatted,
                                       file_access access = file_access::sequential) {
    open_options o;
    o.status = file_status::old;
    o.form = form;
    o.access = access;
    o.action = file_action::read;
    return o;
}

// Status values of reads, as Fortran's iostat: 0 success, -1 end of file, > 0 an error.
constexpr int iostat_ok = 0;
constexpr int iostat_end = -1;
constexpr int iostat_error = 1;
// Positive codes of this layer, numbered as gfortran numbers them.
constexpr int iostat_bad_value = 5010;     // a free-format item that does not read as its target
constexpr int iostat_short_record = 5016;  // a binary read asking for more than the record holds
constexpr int iostat_corrupt_file = 5017;  // record markers that do not fit the file
constexpr int console_unit = 6;
constexpr int input_unit = 5;

// Connects `unit` to `file` (trailing blanks dropped; an empty name means "fort.<unit>"). Without
// `iostat` a failure stops the run with a message naming the file and the unit; with it, *iostat
// receives 0 or a positive error code (errno). Connecting a unit that holds another file, or a
// file that another unit holds, fails; connecting a unit again to its own file does nothing.
void open_unit(int unit, std::string_view file, const open_options& opt = {},
               int* iostat = nullptr);
// Connects `file` to a unit that the layer chooses outside every range that callers search
// (negative numbers) and returns it; on failure returns 0 (with `iostat`) or stops.
int open_new_unit(std::string_view file, const open_options& opt = {}, int* iostat = nullptr);
// Creates an empty file in the folder of `file` (of the target of its links), with the
// permissions a new file gets (0666 less the umask), for a writer outside the unit table that
// gives it its place once it is complete, as atomic units are: an unnamed file, handed out as
// "/proc/self/fd/N", or where the system has none a named temporary beside it (result_place.h).
// Returns the name to open; empty with *err (errno) set when it cannot be created. For a device
// or a named pipe it returns a name of that file itself, to be written as it is. A named
// temporary stays listed for removal by a stop signal (stop_signals.h) until one of the two
// routines below gives it the file's name (0, or the errno of a failed step, which leaves it for
// the removal) or removes it. It takes the mode of the file it replaces only when that is the
// run's user's. Neither renames nor removes a device or a pipe handed out for a temporary.
// remove_temp returns the errno of the close of the file's descriptor (0 when it closed well):
// where the file had taken its name, the caller says it as a unit says a close that failed then.
std::string create_temp_beside(std::string_view file, int& err);
int rename_temp_into_place(const std::string& temp);
int remove_temp(const std::string& temp);

// The words of a close that failed after the file had been put on the disk and had taken its
// name: it stands there whole, and the close's failure is said all the same ("close failed
// after the file was complete, on the disk and in place, where it stands whole").
extern const char* const close_failed_in_place;
// Connects `unit` to a new scratch file (mkstemp in the scratch directory, removed at close).
void open_scratch(int unit, const open_options& opt = {}, int* iostat = nullptr);
// Disconnects `unit`, keeping or removing the file. Closing an unconnected unit does nothing.
// The unit is disconnected whatever happens; a write or close failure (a full disk) stops the
// run naming the file, or goes to `iostat`. An atomic unit's temporary file is renamed onto its
// name when everything was written, and removed otherwise.
void close_unit(int unit, close_mode mode = close_mode::keep, int* iostat = nullptr);
// Flushes and closes every unit (end of a run). Atomic units are not committed here: their
// temporary files are removed. Every unit is closed before the first failure stops the run
// (or goes to `iostat`, so that a run that is already ending raises nothing new).
void close_all_units(int* iostat = nullptr);

bool unit_connected(int unit);
// Name of the file connected to `unit`, empty when none.
std::string unit_name(int unit);
struct file_inquiry {
    bool exists = false;
    bool connected = false;
    int unit = -1;  // the unit that holds it, -1 when none
};
file_inquiry inquire_file(std::string_view name);
struct unit_inquiry {
    bool connected = false;
    std::string name;  // empty for units 5 and 6
    file_form form = file_form::formatted;
    file_access access = file_access::sequential;
    file_action action = file_action::readwrite;  // what the connection allows
    bool scratch = false;
};
unit_inquiry inquire_unit(int unit);
// The same without the name, for checks on every record: false when `unit` is not connected.
bool unit_mode(int unit, open_options& mode);

void rewind_unit(int unit);
void flush_unit(int unit);
// Writes out what is pending and has the system put the file on the disk; a failure stops the
// run naming the file, as a write does. An atomic unit is then ready to take its name.
void sync_unit(int unit);
// The line that says a stop signal ended the run also goes to the end of this unit's file, while
// the unit stays connected (a log written through).
void stop_line_to_unit(int unit);

// Lines of text files end in a line feed, or in a carriage return and a line feed (Windows),
// which is not part of the line either; a carriage return that is the file's last byte ends the
// last line as a line feed would. A carriage return that no line feed follows (the line end of
// old Mac files, or a stray byte) stops the run, naming the file, the line and the column
// (stop_lone_carriage_return), so that lines are never joined in silence; lone_cr::kept leaves
// it in the line as it stands, for a reader that names the fault itself or that looks at files
// that may not be text.
enum class lone_cr { stops, kept };
[[noreturn]] void stop_lone_carriage_return(std::string_view file, int64_t line, int64_t column);
// The first carriage return among [p, end) that no line feed follows, null when there is none.
// The last byte is left out: a carriage return there is judged with the byte after it (a line
// feed, or the end of the file, which it ends). cost: one search of the bytes.
const char* find_lone_carriage_return(const char* p, const char* end);

// Formatted sequential records. read_line returns the next line without its line end and
// iostat_ok, iostat_end or an error. A read from a unit that is not connected connects it to
// "fort.<unit>" (created when missing, as gfortran does). A last line without a line feed is a
// line like any other.
int read_line(int unit, std::string& line, lone_cr cr = lone_cr::stops);
// The same without a copy: `line` views the unit's read buffer and stays valid until the next
// operation on the unit. A UTF-8 byte-order mark at the start of the file is not part of the
// first line. NUL bytes come with the line, and a line has no length limit.
int read_line_view(int unit, std::string_view& line, lone_cr cr = lone_cr::stops);
// Lines of text files. A line longer than text_line_ceiling characters is taken for a file that
// is not text (a device or a binary file without line feeds): no record of a text file of ours
// comes near it, and a reader that keeps whole lines never holds more.
constexpr std::size_t text_line_ceiling = std::size_t{1} << 24;
// The next line of a text file, as read_line_view gives it, but the view holds at most `keep`
// characters of it: the rest is passed over without being stored, so that a reader holds no
// more of a line than it takes; *cut (when given) says whether the line was longer. A file that
// is not text stops the run naming the file, the line and the fault, as a failed read does: a
// NUL byte anywhere in the line, or a line longer than `longest` characters (by default
// max(keep, text_line_ceiling); no_line_ceiling for a file whose lines may be of any length).
// Memory stays within keep plus one read buffer, whatever the file holds.
constexpr std::size_t no_line_ceiling = SIZE_MAX;
int read_text_line(int unit, std::string_view& line, std::size_t keep = text_line_ceiling,
                   bool* cut = nullptr, std::size_t longest = 0, lone_cr cr = lone_cr::stops);
// The same into a string.
int read_text_line(int unit, std::string& line, std::size_t keep = text_line_ceiling,
                   bool* cut = nullptr, std::size_t longest = 0, lone_cr cr = lone_cr::stops);
// A whole line for the free-format reader, whose items refuse a NUL byte themselves (so that
// its callers name the item): NUL bytes come with the line, and only a line longer than
// text_line_ceiling stops the run.
int read_text_record(int unit, std::string_view& line);
// Lines read since the unit was connected or rewound (the number of the last line read), and
// that line's text (without its line end; for a line cut by read_text_line, what it kept), for
// messages about what was read.
int64_t unit_line_number(int unit);
std::string unit_last_line(int unit);
void write_line(int unit, std::string_view line);

// Bytes at the unit's position, for unformatted and stream transfers. read_bytes returns the
// number of bytes read (fewer at the end of the file).
std::size_t read_bytes(int unit, void* data, std::size_t n);
void write_bytes(int unit, const void* data, std::size_t n);
// Byte position (0-based) and size of the connected file.
int64_t unit_tell(int unit);
void unit_seek(int unit, int64_t offset);
int64_t unit_file_size(int unit);
// Whether the file holds n more bytes from the unit's position (cheap while they are buffered).
bool unit_holds(int unit, int64_t n);

// Closes every unit and forgets them, and the run's inputs (tests).
void reset_units();

// A complete result that waits for its name, for a caller that gives a set of results their
// names together: the file of an atomic unit, or of a temporary that create_temp_beside handed
// out (by the name handed out). `spot` is its place, nullptr for a device or a pipe written as it
// is (nothing to rename); `temp` its named temporary, empty for an unnamed file. The caller that
// renames it keeps `temp` true (empty once the name no longer leads to the file), and then
// closes the unit with close_mode::remove, or calls remove_temp: each removes what `temp`
// names only while that is still the file. False when there is no such unit or temporary.
struct waiting_result {
    result_spot* spot = nullptr;
    int fd = -1;
    std::string* temp = nullptr;
};
bool unit_waiting_result(int unit, waiting_result& w);
bool temp_waiting_result(const std::string& handed, waiting_result& w);
// Whether some result is still being written: a unit connected for writing that is not a
// scratch file, or a file that create_temp_beside handed out and that has not yet taken its name
// or gone. A program says that its results are in place only once none is.
bool unit_results_pending();

}  // namespace quarnel
