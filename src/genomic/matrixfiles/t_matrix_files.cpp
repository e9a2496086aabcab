// T-matrix files: the dense record file with its 78-byte header of two sizes, and the element
// list written and read row by row.
#include "genomic/matrixfiles/t_matrix_files.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/state/file_check.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "genomic/matrixfiles/matrix_file_text.h"

namespace quarnel {

namespace {

// Moves a rectangular matrix between memory and disk in two layouts, through one shared unit
// number. The dense layout is a header record followed by one record with the whole matrix; the
// element layout is one row index, column index and value per record or text line. The dense
// reader learns the sizes from the header and reads straight into the matrix. The element reader
// has no header, so it goes through the file twice: once to check indices and find the row count,
// then again to store. Failures found while the unit is open close it before the run stops.
constexpr int unit = matrix_file_unit;

void open_t_file(std::string_view fname, bool binary, bool writing) {
    open_matrix_unit(fname, binary, false, writing);
}

// Being noreturn, it lets the readers go on after a failed check without a return of their own.
[[noreturn]] void close_and_stop() {
    close_unit(unit);
    stop(1);
}

}  // namespace

void print_t_matrix(const Mat<double>& T, std::string_view fname, const matrix_write_options& opt) {
    wall_timer_start("start");
    if (trim(fname).empty()) stop_with("error in printGmA22_densem");
    const matrix_file_header h = header_from_options(opt);
    const bool binary = opt.binary.value_or(false);
    if (!opt.mode && binary) stop_with("wrong option lbin and matrix not allowed undefined mode");
    // Compares only the first characters, so a longer mode that starts with the word also matches;
    // an absent mode matches nothing.
    const auto mode_is = [&](std::string_view w) {
        return opt.mode && opt.mode->compare(0, w.size(), w) == 0;
    };
    open_t_file(fname, binary, true);
    const int64_t rows = T.rows(), cols = T.cols();
    if (mode_is("int")) {
        if (binary) {
            // The indices are 32-bit because they go into the record as they are, and the element
            // reader takes them back into 32-bit slots. Zeros are written too: a 2 x 3 matrix
            // gives six records, and the last row is present even if it is all zero.
            for (int32_t i = 1; i <= rows; ++i) {
                for (int32_t j = 1; j <= cols; ++j) {
                    write_record(unit, {record_piece(i), record_piece(j), record_piece(T(i, j))});
                }
            }
        } else {
            text_block_writer w(unit);
            for (int32_t i = 1; i <= rows; ++i) {
                for (int32_t j = 1; j <= cols; ++j) {
                    w.i0(i).blank().i0(j).blank().f0(T(i, j), 12).end_line();
                }
            }
            // Text the writer still holds has to reach the unit before close_unit below.
            w.flush();
        }
    } else if (mode_is("full") && binary) {
        const std::string head =
            t_header_bytes(h, static_cast<int32_t>(rows), static_cast<int32_t>(cols));
        write_record(unit, {record_piece(head.data(), head.size())});
        // One record in T's own storage order; the dense reader fills T's storage from it the same
        // way, so neither side rearranges elements.
        write_record(unit, {record_piece(T.data(), static_cast<size_t>(rows * cols))});
    }
    close_unit(unit);
    print_matrix_file_elapsed();
}

void read_t_matrix_dense(Mat<double>& T, std::string_view fname, int32_t expected_cols,
                         std::string_view expected_tag) {
    T.clear();
    wall_timer_start("start");
    check_file_exists(fname);
    open_t_file(fname, true, false);
    char b[78];
    if (read_record_into(unit, b, sizeof b) != iostat_ok) {
        list_write("Wrong file format");
        close_and_stop();
    }
    const std::string tag(b, 10);
    int32_t rows = 0, cols = 0;
    double extra_r[5];
    int32_t extra_i[5];
    // Layout of the 78 bytes: tag 0-9, rows 10-13, columns 14-17, five doubles 18-57, five 32-bit
    // integers 58-77. The numbers are copied out with memcpy because offsets such as 10 and 18 are
    // not aligned for their types.
    std::memcpy(&rows, b + 10, 4);
    std::memcpy(&cols, b + 14, 4);
    std::memcpy(extra_r, b + 18, 40);
    std::memcpy(extra_i, b + 58, 20);
    if (genomic().opt.msg >= 1) {
        list_write();
        console_line(" Information from dense full storage binary matrix");
        console_line("   Header: " + tag);
        write_format(6, "(a,i0)", fmt_list("   Size: ", cols));
        fmt_list r("   Extra_r_info: ");
        for (double v : extra_r) r << v;
        write_format(6, "(a,5(f6.3,1x))", r);
        fmt_list i("   Extra_i_info: ");
        for (int32_t v : extra_i) i << v;
        write_format(6, "(a,5(i0,1x))", i);
    }
    // The expected tag is brought to the header's 10 characters before comparing. Rows have no
    // expected value, so the header's count is taken from here on.
    if (!text_eq(tag, fit(expected_tag, 10)) || cols != expected_cols) {
        list_write("Wrong file or format");
        close_and_stop();
    }
    // A negative count becomes 0. T must have its final size before the read, since the size sets
    // how many values are requested and the record lands directly in T.
    T.resize(std::max(rows, 0), std::max(cols, 0));
    if (read_record_array(unit, T.data(), static_cast<size_t>(T.size())) != iostat_ok) {
        list_write("Wrong file format");
        T.clear();
        close_and_stop();
    }
    close_unit(unit);
    print_matrix_file_elapsed();
}

void read_t_matrix_ijv(Mat<double>& T, std::string_view fname, std::optional<bool> binary,
                       std::optional<bool> orig_ids) {
    T.clear();
    const bool bin = binary.value_or(false);
    check_file_exists(fname);
    open_t_file(fname, bin, false);
    // The width is fixed by the genotyped animals, not by the file, so a column that has no
    // element still exists.
    const int32_t cols = genomic().data.n_genotyped;
    const auto read_one = [&](int32_t& i, int32_t& j, double& v) {
        return bin ? read_record(unit, {record_slot(i), record_slot(j), record_slot(v)})
                   : list_read(unit, {&i, &j, &v});
    };
    // First pass: the largest row index, and every index checked, so that the second pass
    // stores only elements that fit.
    int32_t max_row = 0;
    int64_t record = 0;
    while (true) {
        int32_t i = 0, j = 0;
        double v = 0.0;
        const int st = read_one(i, j, v);
        if (st == iostat_end) break;
        // Counted before the status is tested, so a failure on the third record is reported as
        // record 3.
        ++record;
        if (st != iostat_ok) {
            list_write("Wrong file format");
            list_write("   file: ", trim(fname), "  record:", record);
            close_and_stop();
        }
        // The row index has only a lower bound, because the largest one met becomes the number of
        // rows.
        if (i < 1 || j < 1 || j > cols) {
            list_write("ERROR: element index", i, j, "outside the T matrix of", cols,
                       "columns in file: ", trim(fname), "  record:", record);
            close_and_stop();
        }
        max_row = std::max(max_row, i);
    }
    rewind_unit(unit);
    // Filled with zero, so elements absent from the file read as 0.0: with rows 1 and 5 only, rows
    // 2 to 4 are zero.
    T.resize(max_row, cols, 0.0);
    int64_t count = 0;
    if (bin && orig_ids.value_or(false)) list_write("Orig ID in T matrix not implemented yet");
    while (!(bin && orig_ids.value_or(false))) {
        int32_t i = 0, j = 0;
        double v = 0.0;
        const int st = read_one(i, j, v);
        if (st == iostat_end) break;
        if (st != iostat_ok) {
            list_write("Wrong file format");
            close_and_stop();
        }
        ++count;
        // A repeated index pair overwrites the earlier value, while count includes both records.
        T(i, j) = v;
    }
    list_write(count, "elements read from: ", trim(fname));
    // Closed before the count is tested, which is why the stop below is a plain one.
    close_unit(unit);
    if (count == 0) {
        console_line(" No elements read from matrix !!!!");
        console_line(bin ? " Check file to be in BINARY format with columns: i j val"
                         : " Check file to be in ASCII format delimited with blank with "
                           "columns: i j val");
        stop(1);
    }
}

}  // namespace quarnel
