// Probes, readers and the writer of the toolkit's matrix files.
#include "hinverse/relmat/matrix_file_words.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/listin.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "genotypes/text/text_layout.h"
#include "base/files.h"

namespace quarnel {

namespace {

// Finds out which layout a matrix file has by trying to read it, and reads or writes the dense
// layouts. Probes and readers reach the file through held_unit, which borrows the unit already
// connected to it or opens one, and closes only what it opened; the writer opens a unit of its
// own. Sizing a binary file first asks for its format word, which closes the file again, and then
// reopens it. The readers and the writer set status to the code of the step about to run, so an
// early return already reports the right failure.
constexpr std::size_t word_length = 12;

// A unit on the file: the one holding it, or a new one opened here (closed by `done`).
struct held_unit {
    int32_t unit = -1;
    // Ownership flag: true only while this object must close the unit itself.
    bool opened_here = false;
    // A borrowed unit keeps the form, access and position it already has, and opt is ignored for
    // it. Callers that need the first record therefore rewind after opening.
    bool open(std::string_view name, const open_options& opt) {
        const file_inquiry q = inquire_file(trim(name));
        if (q.connected) {
            unit = q.unit;
            return true;
        }
        unit = find_free_unit();
        if (unit < 0) return false;
        int io = 0;
        open_unit(unit, trim(name), opt, &io);
        // Stays false when the open fails, so done() never closes a unit that was not opened.
        opened_here = io == 0;
        return opened_here;
    }
    void done() {
        if (opened_here) close_unit(unit);
        // Clearing the flag makes a second done() do nothing and lets the object be opened again
        // with other options, as the stream probe does.
        opened_here = false;
    }
};

constexpr open_options sequential_in{
    .status = file_status::old, .form = file_form::unformatted, .action = file_action::read};
constexpr open_options stream_in{.status = file_status::old,
                                 .form = file_form::unformatted,
                                 .access = file_access::stream,
                                 .action = file_action::read};
constexpr open_options text_in{.status = file_status::old, .action = file_action::read};

// On success the unit stands after the first record, so the caller's next read gets the second
// one.
bool first_record_tag(int unit, const char* tag) {
    char text[6];
    rewind_unit(unit);
    return read_record(unit, {record_slot(text, 6)}) == iostat_ok && std::memcmp(text, tag, 6) == 0;
}

std::string binary_word(std::string_view file_name, held_unit& h) {
    const file_inquiry q = inquire_file(trim(file_name));
    if (!q.exists) return "nonexistent";
    if (q.connected && inquire_unit(q.unit).form == file_form::formatted) return "unknown";
    if (!h.open(file_name, sequential_in)) return "unknown";
    const int u = h.unit;
    char header[10];
    int32_t i1 = 0, i2 = 0, i3 = 0;
    std::array<int32_t, 5> ints{};
    double r = 0.0;
    rewind_unit(u);
    // Asks for 10 + 4 + 8 + 20 = 42 bytes, while write_newdense_matrix puts 74 in this record. The
    // integers are thus filled from the later reals, and their values are not used.
    if (read_record(u, {record_slot(header, 10), i1, r, record_slot(ints.data(), 5)}) == iostat_ok)
        return "newdense";
    rewind_unit(u);
    // Tried after the longer probe, because a record with 42 bytes to give also has the 16 asked
    // for here.
    if (read_record(u, {i1, i2, r}) == iostat_ok) return "dense";
    // The tag record has only 6 bytes, too few for the probes above. The next record holds two
    // counts and an 8-byte scale, so three 4-byte integers fit in it; only their being readable
    // matters.
    if (first_record_tag(u, "APYGI ") && read_record(u, {i1, i2, i3}) == iostat_ok)
        return "blockapygi";
    if (first_record_tag(u, "A22ISP") && read_record(u, {r}) == iostat_ok) return "a22invc";
    rewind_unit(u);
    // The version-2 blocks file has no records: look at its bytes.
    int su = u;
    // Only a unit opened here may be closed and reopened as a stream. A borrowed one belongs to
    // other code and is read through its existing connection.
    if (h.opened_here) {
        h.done();
        if (!h.open(file_name, stream_in)) return "unknown";
        su = h.unit;
    }
    char tag[6];
    int32_t counts[3];
    rewind_unit(su);
    if (stream_read(su, tag, 6) == iostat_ok && std::memcmp(tag, "APYGI2", 6) == 0 &&
        stream_read(su, counts, 12) == iostat_ok)
        return "blockapygi2";
    return "unknown";
}

}  // namespace

std::string binary_matrix_format(std::string_view file_name) {
    held_unit h;
    // binary_word returns from many places with the unit still open, so it is closed once here. A
    // borrowed unit stays open, but its position may have moved.
    const std::string word = binary_word(file_name, h);
    if (h.opened_here) rewind_unit(h.unit);
    h.done();
    return fit(word, word_length);
}

void matrix_file_size(std::string_view file_name, int32_t& rows, int32_t& columns, int32_t& status,
                      std::string* header, double* extra_r1) {
    rows = columns = status = 0;
    if (header) *header = std::string(10, ' ');
    if (extra_r1) *extra_r1 = 0.0;
    // A file the program holds open is answered with zeros rather than read on a second unit.
    if (inquire_file(trim(file_name)).connected) return;
    const std::string word = binary_matrix_format(file_name);
    // The word is blank-padded to 12 characters, so five-character prefixes are compared instead
    // of whole strings.
    const bool newdense = word.compare(0, 5, "newde") == 0,
               dense = word.compare(0, 5, "dense") == 0;
    if (!newdense && !dense) return;
    held_unit h;
    if (!h.open(file_name, sequential_in)) return;
    if (newdense) {
        char text[10];
        int32_t n = 0;
        double r = 0.0;
        std::array<int32_t, 5> ints{};
        if (read_record(h.unit, {record_slot(text, 10), n, r, record_slot(ints.data(), 5)}) ==
            iostat_ok) {
            rows = columns = n;
            if (header) *header = std::string(text, 10);
            if (extra_r1) *extra_r1 = r;
        }
    } else {
        int32_t i = 0, j = 0;
        double v = 0.0;
        // The sizes are the largest indices met: records (3, 1) and (2, 5) give 3 rows and 5
        // columns.
        while (read_record(h.unit, {i, j, v}) == iostat_ok) {
            rows = std::max(rows, i);
            columns = std::max(columns, j);
        }
    }
    h.done();
}

void read_triplet_matrix(std::string_view file_name, bool symmetric, Mat<double>& a,
                         int32_t& status) {
    status = 1;
    if (!inquire_file(trim(file_name)).exists) return;
    held_unit h;
    if (!h.open(file_name, sequential_in)) return;
    status = 0;
    rewind_unit(h.unit);
    const auto inside = [&](int32_t i, int32_t j) {
        return i >= 1 && i <= a.rows() && j >= 1 && j <= a.cols();
    };
    int32_t i = 0, j = 0;
    double v = 0.0;
    while (read_record(h.unit, {i, j, v}) == iostat_ok) {
        // Both positions are checked before either is stored. In a 3 x 5 array (2, 4) is inside
        // but (4, 2) is not, so a symmetric read stops there with status 2.
        if (!inside(i, j) || (symmetric && !inside(j, i))) {
            status = 2;
            break;
        }
        a(i, j) = v;
        if (symmetric) a(j, i) = v;
    }
    h.done();
}

void read_newdense_matrix(std::string_view file_name, Mat<double>& a, int32_t& status,
                          std::string* header, std::array<double, 5>* extra_r,
                          std::array<int32_t, 5>* extra_i) {
    status = 1;
    if (!inquire_file(trim(file_name)).exists) return;
    held_unit h;
    if (!h.open(file_name, sequential_in)) return;
    status = 2;
    rewind_unit(h.unit);
    char text[10];
    int32_t n = 0;
    std::array<double, 5> r{};
    std::array<int32_t, 5> ints{};
    // Reads the full 74-byte header with all five reals, unlike the shorter list of the probe.
    if (read_record(h.unit, {record_slot(text, 10), n, record_slot(r.data(), 5),
                             record_slot(ints.data(), 5)}) != iostat_ok)
        return h.done();
    status = 3;
    // The array is not resized, so its shape must match before the next read fills its storage
    // directly with n x n values.
    if (n != a.rows() || n != a.cols()) return h.done();
    status = 4;
    if (read_record(h.unit, {record_slot(a.data(), static_cast<std::size_t>(a.size()))}) !=
        iostat_ok)
        return h.done();
    // The optional outputs are assigned only after the matrix record has been read, so a failed
    // call leaves the caller's values alone.
    if (header) *header = std::string(text, 10);
    if (extra_r) *extra_r = r;
    if (extra_i) *extra_i = ints;
    h.done();
    status = 0;
}

void write_newdense_matrix(std::string_view file_name, const Mat<double>& a, int32_t& status,
                           const std::string* header, const std::array<double, 5>* extra_r,
                           const std::array<int32_t, 5>* extra_i) {
    status = 1;
    // A connected file is refused, not borrowed as the readers do.
    if (inquire_file(trim(file_name)).connected) return;
    // The shape is checked before the file is opened, so a refused call leaves it as it was.
    if (a.rows() != a.cols()) {
        status = 3;
        return;
    }
    const int32_t unit = find_free_unit();
    if (unit < 0) return;
    int io = 0;
    open_unit(unit, trim(file_name), open_options{.form = file_form::unformatted, .atomic = true},
              &io);
    if (io != 0) return;
    // Fixed at 10 characters because the readers expect that width: the default becomes HEADER and
    // four blanks.
    const std::string text = fit(header ? *header : "HEADER", 10);
    std::array<double, 5> r{1.0, 1.0, 1.0, 1.0, 1.0};
    std::array<int32_t, 5> ints{};
    if (extra_r) r = *extra_r;
    if (extra_i) ints = *extra_i;
    const int32_t n = static_cast<int32_t>(a.rows());
    status = 2;
    write_record(unit,
                 {record_piece(text), record_piece(n), record_piece(r.data(), 5),
                  record_piece(ints.data(), 5)},
                 &io);
    // Closing with remove drops the incomplete temporary file, so a file already under this name
    // is not replaced.
    if (io != 0) return close_unit(unit, close_mode::remove);
    status = 4;
    write_record(unit, {record_piece(a.data(), static_cast<std::size_t>(a.size()))}, &io);
    if (io != 0) return close_unit(unit, close_mode::remove);
    // Status is still 4 here, so a failure while closing is reported with that code; 0 is set only
    // after the close succeeds.
    close_unit(unit, close_mode::keep, &io);
    if (io != 0) return;
    status = 0;
}

void text_matrix_format(std::string_view file_name, std::string& word, int32_t& rows,
                        int32_t& columns, int32_t& extra) {
    word = std::string(word_length, ' ');
    rows = columns = 0;
    extra = -1;
    const file_inquiry q = inquire_file(trim(file_name));
    if (!q.exists || q.connected) {
        word = fit(q.exists ? "opened" : "nonexistent", word_length);
        return;
    }
    word = fit("unknown", word_length);
    held_unit h;
    if (!h.open(file_name, text_in)) return;
    int32_t k = 0;
    count_line_fields(h.unit, k);
    h.done();
    if (k == 0) return;

    // Any count other than three can only be a full matrix. Three fields may be a triplet or a row
    // of a three-column matrix, which the first line decides.
    bool full = k != 3;
    if (k == 3) {
        if (!h.open(file_name, text_in)) return;
        std::string first;
        read_text_line(h.unit, first, 128);
        h.done();
        const std::string line = fit(first, 128);
        std::vector<std::string> tokens;
        std::size_t p = 0;
        while (tokens.size() < 3) {
            p = line.find_first_not_of(' ', p);
            if (p == std::string::npos) break;
            // The last field has no blank after it when it reaches the end of the line; find then
            // returns npos and the minimum turns that into the line's length.
            const std::size_t e = std::min(line.find(' ', p), line.size());
            tokens.push_back(std::string(strip(fit(line.substr(p, e - p), 12))));
            p = e;
        }
        if (tokens.size() < 3) return;
        for (int t = 0; t < 2; ++t) {
            int64_t iv = 0;
            double rv = 0.0;
            if (!list_parse_int(tokens[t], iv) || !list_parse_real(tokens[t], rv)) return;
            if (static_cast<double>(iv) != rv) full = true;
        }
        double third = 0.0;
        if (!list_parse_real(tokens[2], third)) return;
        if (!full) {
            // Reopened so that reading starts again at the first line, which the check above
            // consumed.
            if (!h.open(file_name, text_in)) return;
            int32_t i = 0, j = 0;
            double v = 0.0;
            int io = iostat_ok;
            while ((io = list_read(h.unit, {&i, &j, &v})) == iostat_ok) {
                rows = std::max(rows, i);
                columns = std::max(columns, j);
            }
            h.done();
            // Only reaching the end of the file confirms the kind. After a read error the word
            // stays "unknown", while rows and columns keep the largest indices met so far.
            if (io == iostat_end) word = fit("texttriplet", word_length);
            return;
        }
    }
    if (!h.open(file_name, text_in)) return;
    // Each successful read takes k values and counts as one row, so ten reads with k = 4 give 10
    // rows and 4 columns.
    std::vector<double> values(static_cast<std::size_t>(k));
    int io = iostat_ok;
    while ((io = list_read_array(h.unit, values.data(), k)) == iostat_ok) ++rows;
    h.done();
    // After a read error columns stays 0 and the word "unknown", though rows keeps the count
    // reached.
    if (io == iostat_end) {
        columns = k;
        word = fit("textfull", word_length);
    }
}

}  // namespace quarnel
