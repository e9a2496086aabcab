// Readers of the relationship-matrix files: detection of the dense record and stream layouts,
// the dense readers, the three- and five-column element readers and the original-identifier
// readers, each checking the indices and identifiers it stores.
#include "genomic/matrixfiles/matrix_file_readers.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/state/file_check.h"
#include "genomic/state/genomic_timers.h"
#include "genomic/matrixfiles/matrix_files.h"
#include "base/line_input.h"
#include "records/db_hash.h"

namespace quarnel {

namespace {

// Loads relationship matrices from disk into a dense target, whatever layout the file has.
// read_matrix_file is the dispatcher: it takes the original-identifier readers when that option is
// set, otherwise probes a binary file for a dense header and falls back to the element-list
// readers. Probes and readers share this one unit number, so each must close it before the next
// opens it. The element readers take the matrix order from the genotyped-animal count in the
// genomic state, which must be set beforehand, while the dense readers compare the order in the
// header with the one the caller expects.
constexpr int unit = matrix_file_unit;
// 10 tag bytes + 4 for the order + 5 * 8 for the reals + 5 * 4 for the integers = 74.
// is_grm_stream also compares it with the length that starts a record file.
constexpr int64_t dense_header_size = 74;

// Not a byte image of the file: alignment may put gaps between the members, so unpack_header fills
// it field by field.
struct dense_header {
    char tag[10];
    int32_t n = 0;
    double extra_r[5];
    int32_t extra_i[5];
};

void open_for_reading(std::string_view fname, bool binary, bool stream) {
    open_matrix_unit(fname, binary, stream, false);
}

// Callers carry on as if the bad case were gone, so this must never return.
[[noreturn]] void close_and_stop() {
    close_unit(unit);
    stop(1);
}

// The element readers pass count + 1, because the failing record has not been counted yet; the
// text reader passes its line number.
void wrong_format(std::string_view fname, int64_t record) {
    list_write("Wrong file format");
    list_write("   file: ", trim(fname), "  record:", record);
    close_and_stop();
}

// Unpacks the 74 header bytes (tag, order, five reals, five integers).
dense_header unpack_header(const char* b) {
    // The offsets 10, 14 and 54 are running sums of the field sizes. Copying bytes avoids reading
    // an int or a double through a misaligned pointer, such as the reals at 14.
    dense_header h;
    std::memcpy(h.tag, b, 10);
    std::memcpy(&h.n, b + 10, 4);
    std::memcpy(h.extra_r, b + 14, 40);
    std::memcpy(h.extra_i, b + 54, 20);
    return h;
}

// Reads the 74-byte header at the unit's position: one record of a record file, or the first
// 74 bytes of a stream file. False when it cannot be read whole.
bool read_dense_header(bool stream, dense_header& h) {
    char b[dense_header_size];
    // Afterwards the unit stands at the matrix values: the second record of a record file, or byte
    // 74 of a stream file. read_dense relies on this position.
    const int st = stream ? stream_read(unit, b, sizeof b) : read_record_into(unit, b, sizeof b);
    if (st != iostat_ok) return false;
    h = unpack_header(b);
    return true;
}

// Common body of the two dense readers, which differ only in `stream`. The header is read and
// compared with the caller's tag and order before the target is set up, and the values then arrive
// in one read.
void read_dense(densem& target, std::string_view fname, int32_t expected_order,
                std::string_view expected_tag, bool stream) {
    wall_timer_start("start");
    check_file_exists(fname);
    open_for_reading(fname, true, stream);
    dense_header h;
    if (!read_dense_header(stream, h)) {
        list_write("Wrong file format; failed to read the header information.");
        close_and_stop();
    }
    const std::string tag(h.tag, 10);
    if (genomic().opt.msg >= 1) {
        list_write();
        console_line(" Information from dense full storage binary matrix");
        console_line(stream ? "   Access: stream" : "   Access: sequential");
        console_line("   Header: " + tag);
        write_format(6, "(a,i0)", fmt_list("   Size: ", h.n));
        fmt_list r("   Extra_r_info: ");
        for (double v : h.extra_r) r << v;
        write_format(6, "(a,5(f6.3,1x))", r);
        fmt_list i("   Extra_i_info: ");
        for (int32_t v : h.extra_i) i << v;
        write_format(6, "(a,5(i0,1x))", i);
    }
    // Both tags are compared at ten characters, so a shorter expected tag is fitted to the width
    // of the file's field first.
    const bool tag_ok = text_eq(tag, fit(expected_tag, 10));
    // Tested before INIT_DENSEM, so a damaged order in the header cannot decide how much memory is
    // requested. When both tests fail, both messages are printed before the stop.
    if (!tag_ok || h.n != expected_order) {
        list_write("Wrong file or format");
        if (h.n != expected_order) {
            list_write("size of A22:", h.n, "; the current genotyped animals", expected_order);
        }
        if (!tag_ok) {
            list_write("header in the file:", tag, "; expected header:", fit(expected_tag, 10));
        }
        close_and_stop();
    }
    INIT_DENSEM(target, h.n);
    // The cast comes before the multiplication by n, so the product is formed in size_t. For n =
    // 50000, n * n = 2500000000 would already overflow an int32_t.
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(h.n) * h.n;
    // The values go straight into the target's storage, so the file must hold them in the same
    // element order and number format.
    const int st = stream ? stream_read(unit, target.x.data(), bytes)
                          : read_record_into(unit, target.x.data(), bytes);
    if (st != iostat_ok) {
        list_write("Wrong file format; the matrix is shorter than its header says:", trim(fname));
        close_and_stop();
    }
    close_unit(unit);
    print_matrix_file_elapsed();
}

// Position k of a file element must be one of the n genotyped animals.
void check_index(int32_t k, int32_t n, std::string_view fname, int64_t record) {
    // Positions count from 1. The test guards both the element writes and the genId lookups that
    // follow it.
    if (k < 1 || k > n) {
        list_write("ERROR: element index", k, "outside 1 ..", n, "in file: ", trim(fname),
                   "  record:", record);
        close_and_stop();
    }
}

// Ends an element reader: it expects the unit still open and closes it on both paths. A file
// without a single element is an error, not a zero matrix.
void report_count(int64_t count, std::string_view fname, bool binary, const char* binary_hint,
                  const char* text_hint) {
    list_write(count, "elements read from: ", trim(fname));
    if (count == 0) {
        console_line(" No elements read from matrix !!!!");
        console_line(binary ? binary_hint : text_hint);
        close_and_stop();
    }
    close_unit(unit);
}

// Genotype position of the animal with original identifier `id`; stops when the identifier is
// unknown or names an animal that is not genotyped.
int32_t position_of_orig_id(std::string_view id, std::string_view fname, int64_t record) {
    auto& d = genomic().data;
    // The search comes first because get_el_int below is given no identifier and reads from the
    // table entry just found.
    if (!find_rec_char(d.orig_id_table, trim(id))) {
        list_write("ERROR Orig_id", id, "not found");
        close_and_stop();
    }
    int32_t ren = 0;
    get_el_int(d.orig_id_table, "ren", ren);
    // The range of `ren` is tested before it is used as a row number. A bad one gives position 0,
    // which ends in the same error as an animal without a genotype position.
    const int32_t pos = ren >= 1 && ren <= d.pedigree_array.rows() ? d.pedigree_array(ren, 4) : 0;
    if (pos < 1 || pos > d.n_genotyped) {
        list_write("ERROR Orig_id ", trim(id), " is not a genotyped animal; file: ", trim(fname),
                   "  record:", record);
        close_and_stop();
    }
    return pos;
}

}  // namespace

// True means only that the file does not begin with a 74-byte record, not that it holds a dense
// matrix. An element list with records of 4 + 4 + 8 = 16 bytes also gives true, which is why
// read_matrix_file makes its own tests. The shared unit must be closed on entry.
bool is_grm_stream(std::string_view fname) {
    open_options o;
    o.status = file_status::old;
    o.action = file_action::read;
    o.form = file_form::unformatted;
    o.access = file_access::stream;
    open_unit(unit, trim(fname), o);
    int32_t first = 0;
    // A sequential unformatted file starts each record with its byte length, so a dense record
    // file shows 74 in its first four bytes. A file shorter than four bytes counts as stream.
    const bool whole = stream_read(unit, &first, sizeof first) == iostat_ok;
    close_unit(unit);
    const bool stream = !(whole && first == dense_header_size);
    if (genomic().opt.msg >= 1) {
        console_line(" is_grm_stream file: " + std::string(trim(fname)) + "  " +
                     (stream ? "T" : "F"));
    }
    return stream;
}

void read_dense_sequential_matrix(densem& target, std::string_view fname, int32_t expected_order,
                                  std::string_view expected_tag) {
    read_dense(target, fname, expected_order, expected_tag, false);
}

void read_dense_stream_matrix(densem& target, std::string_view fname, int32_t expected_order,
                              std::string_view expected_tag) {
    read_dense(target, fname, expected_order, expected_tag, true);
}

void read_ijv_matrix(densem& target, std::string_view fname, std::optional<bool> binary) {
    const bool bin = binary.value_or(false);
    check_file_exists(fname);
    open_for_reading(fname, bin, false);
    const int32_t n = genomic().data.n_genotyped;
    INIT_DENSEM(target, n);
    int64_t count = 0;
    // Each off-diagonal element is entered at (i, j) and (j, i), so a file with both triangles
    // would enter every pair twice. The first off-diagonal element fixes the side for the rest.
    int triangle = 0;  // 1 upper, -1 lower, 0 not yet known
    while (true) {
        int32_t i = 0, j = 0;
        double v = 0.0;
        const int st = bin ? read_record(unit, {record_slot(i), record_slot(j), record_slot(v)})
                           : list_read(unit, {&i, &j, &v});
        if (st == iostat_end) break;
        if (st != iostat_ok) wrong_format(fname, count + 1);
        ++count;
        check_index(i, n, fname, count);
        check_index(j, n, fname, count);
        // Diagonal elements belong to neither side and may come anywhere. After (1, 2) has set the
        // side to 1, an element (3, 1) has side -1 and stops the run.
        if (i != j) {
            const int side = i < j ? 1 : -1;
            if (triangle == 0) triangle = side;
            if (side != triangle) {
                list_write("Mixed upper and lower diagonals or full storage in old format");
                close_and_stop();
            }
        }
        ADD_ELEMENT_DENSEM(v, i, j, target);
        // The condition keeps a diagonal element from being entered twice.
        if (i != j) ADD_ELEMENT_DENSEM(v, j, i, target);
    }
    report_count(count, fname, bin, " Check file to be in BINARY format with columns: i j val",
                 " Check file to be in ASCII format delimited with blank with columns: i j val");
}

// Hands each checked element to `take` and returns their number. The unit is still open on return,
// so the caller has to finish with report_count or close it; an empty file simply returns 0.
int64_t read_five_column_elements(std::string_view fname, bool binary,
                                  const std::function<void(int32_t, int32_t, double)>& take) {
    check_file_exists(fname);
    open_for_reading(fname, binary, false);
    const auto& d = genomic().data;
    const int32_t n = d.n_genotyped;
    int64_t count = 0;
    while (true) {
        int32_t i = 0, j = 0, li = 0, lj = 0;
        double v = 0.0;
        const int st = binary ? read_record(unit, {record_slot(i), record_slot(j), record_slot(li),
                                                   record_slot(lj), record_slot(v)})
                              : list_read(unit, {&i, &j, &li, &lj, &v});
        if (st == iostat_end) break;
        if (st != iostat_ok) wrong_format(fname, count + 1);
        ++count;
        check_index(i, n, fname, count);
        check_index(j, n, fname, count);
        // The indices were checked just above, so the lookups stay in range. Requiring the file's
        // li and lj to equal genId catches a matrix written for other animals or in another order,
        // whose indices alone would look valid.
        if (d.genId(i) != li || d.genId(j) != lj) {
            console_line(" READGmA22_DENSEM: vector genId not match data file: " +
                         std::string(trim(fname)) + " " + fmt_I(i, 0) + " " + fmt_I(d.genId(i), 0) +
                         " " + fmt_I(j, 0) + " " + fmt_I(d.genId(j), 0) + " ");
            list_write("or other format");
            close_and_stop();
        }
        take(i, j, v);
    }
    return count;
}

void READGmA22_DENSEM(densem& target, std::string_view fname, std::optional<bool> binary) {
    const bool bin = binary.value_or(false);
    check_file_exists(fname);
    // Set up before the read starts, because the callback writes into the target from the first
    // element on.
    INIT_DENSEM(target, genomic().data.n_genotyped);
    const int64_t count = read_five_column_elements(
        fname, bin, [&](int32_t i, int32_t j, double v) { ADD_ELEMENT_DENSEM(v, i, j, target); });
    report_count(count, fname, bin,
                 " Check file to be in BINARY format with columns: i j li lj  val",
                 " Check file to be in ASCII format delimited with blank with columns: i j li lj "
                 "val");
}

void read_ijv_matrix_origid(densem& target, std::string_view fname) {
    check_file_exists(fname);
    open_for_reading(fname, true, false);
    INIT_DENSEM(target, genomic().data.n_genotyped);
    int64_t count = 0;
    while (true) {
        // Identifiers are fixed 25-byte fields without a terminator, so the length is passed on
        // explicitly; a record is 25 + 25 + 8 = 58 bytes.
        char id1[25], id2[25];
        double v = 0.0;
        const int st = read_record(
            unit, {record_slot(id1, sizeof id1), record_slot(id2, sizeof id2), record_slot(v)});
        if (st == iostat_end) break;
        if (st != iostat_ok) wrong_format(fname, count + 1);
        ++count;
        const int32_t i = position_of_orig_id(std::string_view(id1, 25), fname, count);
        const int32_t j = position_of_orig_id(std::string_view(id2, 25), fname, count);
        ADD_ELEMENT_DENSEM(v, i, j, target);
        // One record serves both halves of the matrix; a diagonal element is entered once.
        if (i != j) ADD_ELEMENT_DENSEM(v, j, i, target);
    }
    report_count(count, fname, true, " Check file to be in BINARY format with columns: i j val",
                 "");
}

void read_ijv_matrix_origid_text(densem& target, std::string_view fname) {
    check_file_exists(fname);
    open_for_reading(fname, false, false);
    INIT_DENSEM(target, genomic().data.n_genotyped);
    // Blank lines advance line_no but not count, so messages name the true line of the file while
    // the final report gives the number of elements.
    int64_t count = 0, line_no = 0;
    std::string line;
    // Allocated once and reused for every line, so entries beyond the current field count may
    // still hold text from an earlier line.
    Vec<std::string> fields(64, std::string(128, ' '));
    while (read_text_line(unit, line) == iostat_ok) {
        ++line_no;
        if (trim(line).empty()) continue;  // a blank line holds no element
        int32_t nf = 0;
        nums2(fit(line, 1024), nf, nullptr, &fields);
        double v = 0.0;
        // The field count is tested first, so a leftover third field is never parsed. A line such
        // as "A1 B2 0.5" passes, and fields after the third are ignored.
        if (nf < 3 || !list_parse_real(trim(fields(3)), v)) wrong_format(fname, line_no);
        ++count;
        // Brought to 25 characters, the width the binary reader passes for the same lookup.
        const int32_t i = position_of_orig_id(fit(trim(fields(1)), 25), fname, line_no);
        const int32_t j = position_of_orig_id(fit(trim(fields(2)), 25), fname, line_no);
        ADD_ELEMENT_DENSEM(v, i, j, target);
    }
    report_count(count, fname, false, "",
                 " Check file to be in ASCII format delimited with blank with columns: i j val");
}

// Chooses between origfile and fname by the same option as read_matrix_file, so the message names
// the file that is read.
std::string matrix_reading_line(std::string_view head, const matrix_descriptor& d) {
    const bool orig = genomic().opt.lorigid_db;
    return std::string(head) + (orig ? " with OrigID from file: \"" : " from file: \"") +
           std::string(trim(orig ? d.origfile : d.fname)) + "\"";
}

void read_matrix_file(densem& target, const matrix_descriptor& d, int32_t expected_order) {
    const auto& opt = genomic().opt;
    if (opt.msg >= 1) {
        list_write("ldense_bin", opt.ldense_bin);
        list_write("lnewfmt", opt.lnewfmt);
        list_write("lbin", opt.lbin);
        list_write("lorigID", opt.lorigID);
        list_write("lorigid_db", opt.lorigid_db);
        list_write("lsave_stream", opt.lsave_stream);
    }
    // This option outranks the layout options: neither the dense probe nor lnewfmt is consulted.
    if (opt.lorigid_db) {
        if (opt.lbin) {
            read_ijv_matrix_origid(target, d.origfile);
        } else {
            read_ijv_matrix_origid_text(target, d.origfile);
        }
        return;
    }
    // A text file skips the probe and keeps both flags false, so it is always read as an element
    // list.
    bool dense = false, stream = false;
    if (opt.lbin) {
        check_file_exists(d.fname);
        is_grm_stream(d.fname);  // reported with msg >= 1
        const std::string tag = fit(d.tag, 10);
        // A record file whose first record (its subrecords joined) is the 74-byte header.
        open_for_reading(d.fname, true, false);
        std::vector<char> first;
        // Only the length of the first record is judged here; its tag and order are checked later
        // by read_dense.
        dense = read_record(unit, first) == iostat_ok && first.size() == dense_header_size;
        close_unit(unit);
        if (!dense) {
            // A stream file is dense exactly when it holds the header and n*n values; any
            // other binary file is an element list, unless it begins with the matrix's tag
            // (as a stream file or after a record count): a header of an older layout.
            open_for_reading(d.fname, true, true);
            const int64_t size = unit_file_size(unit);
            char b[dense_header_size] = {};
            const std::size_t got = read_bytes(unit, b, sizeof b);
            close_unit(unit);
            int32_t n = 0;
            // The order sits after the ten tag bytes. It is taken only from a full header;
            // otherwise n stays 0 and the test below fails on `got`.
            if (got == sizeof b) std::memcpy(&n, b + 10, 4);
            // For n = 3 the size must be 74 + 8 * 9 = 146. The sign test matters because n = -3
            // would give the same size, and the cast keeps n * n from overflowing 32 bits.
            stream = got == sizeof b && n >= 0 &&
                     size == dense_header_size + 8 * static_cast<int64_t>(n) * n;
            dense = stream;
            const bool tagged = (got >= 10 && std::string_view(b, 10) == tag) ||
                                (got >= 14 && std::string_view(b + 4, 10) == tag);
            if (!dense && tagged) {
                list_write("Wrong format file, recreate it with current version");
                // The unit was closed after the probe, so a plain stop is enough.
                stop(1);
            }
        }
        if (dense && opt.msg >= 1) list_write(stream ? "new format stream" : "new format");
        if (!dense) {
            // This read serves only the message: the first element is shown when it fits the
            // three-column form. A failure is passed over here, since the reader chosen below
            // opens the file again and checks each record itself.
            open_for_reading(d.fname, true, false);
            int32_t i = 0, j = 0;
            double v = 0.0;
            const int st = read_record(unit, {record_slot(i), record_slot(j), record_slot(v)});
            close_unit(unit);
            if (st == iostat_ok && opt.msg >= 1) {
                list_write("old format");
                list_write(i, j, v);
            }
        }
    }
    // The probes have closed the unit, so the chosen reader starts from the beginning of the file.
    // Only the dense readers use expected_order; the element readers use the genotyped count.
    if (dense) {
        if (stream) {
            read_dense_stream_matrix(target, d.fname, expected_order, d.tag);
        } else {
            read_dense_sequential_matrix(target, d.fname, expected_order, d.tag);
        }
    } else if (opt.lnewfmt) {
        // lnewfmt selects three columns, i j value, with mirroring; without it five columns are
        // expected, including the two identifiers to verify.
        read_ijv_matrix(target, d.fname, opt.lbin);
    } else {
        READGmA22_DENSEM(target, d.fname, opt.lbin);
    }
}

}  // namespace quarnel
