// The APY work files of A22: unit sets, block files, the plain App file and the ApyGi layout.
#include "hinverse/relmat/apy_work_files.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "base/files.h"

namespace quarnel {

namespace {

constexpr open_options work_file_mode{.form = file_form::unformatted,
                                      .access = file_access::stream};

// Fixes the visiting order: the two single units first, then the list in its own order.
template <class F>
void for_each_unit(int32_t unit_1, int32_t unit_2, const Vec<int32_t>& units, F f) {
    f(unit_1);
    f(unit_2);
    for (int32_t u : units) f(u);
}

// unit is replaced when find_free is set; otherwise the caller's number is used. Search and
// opening go together for each unit, since one found but not yet opened could be handed out again
// by the next search.
void open_work_unit(int32_t& unit, bool find_free) {
    if (find_free) unit = find_free_unit();
    if (unit < 0) stop_with("ERROR: no free unit for a work file of the APY blocks");
    open_scratch(unit, work_file_mode);
}

void read_or_stop(int io, int unit, const char* what) {
    if (io != iostat_ok)
        stop_with("ERROR: reading the " + std::string(what) + " on unit", unit,
                  "failed, iostat =", io);
}

}  // namespace

void open_block_units(int32_t& unit_1, int32_t& unit_2, Vec<int32_t>& units,
                      std::optional<bool> find_free, std::optional<bool> fresh) {
    (void)fresh;  // a scratch file is always new and empty
    // When find_free is left out it counts as true, and the numbers held on entry are overwritten
    // with the units chosen.
    const bool take = find_free.value_or(true);
    open_work_unit(unit_1, take);
    open_work_unit(unit_2, take);
    for (int32_t& u : units) open_work_unit(u, take);
}

void rewind_block_units(int32_t unit_1, int32_t unit_2, const Vec<int32_t>& units) {
    for_each_unit(unit_1, unit_2, units, [](int32_t u) {
        if (unit_connected(u)) rewind_unit(u);
    });
}

void close_block_units(int32_t unit_1, int32_t unit_2, const Vec<int32_t>& units, bool remove) {
    for_each_unit(unit_1, unit_2, units, [remove](int32_t u) {
        // The connection test skips units that join_block_files or convert_pp_file has already
        // removed, and the second visit to a unit listed twice.
        if (unit_connected(u)) close_unit(u, remove ? close_mode::remove : close_mode::keep);
    });
}

// memory counts units of 1048576 bytes and a column takes rows x 8 bytes. The quotient is rounded
// up, so a block has at least one column and its last one may pass the budget. Memory 1 with 1000
// rows gives trunc(131.07) + 1 = 132 columns per block, and 300 columns then need 299/132 + 1 = 3
// blocks.
void block_count_for_memory(int32_t memory, int32_t rows, int32_t columns, int32_t& blocks,
                            int32_t* columns_per_block) {
    // Taking one byte off keeps an exact fit from gaining a column: with 1024 rows 1048576/8192 is
    // exactly 128, and the reduced quotient 127.99 truncates to 127 and becomes 128 again.
    const double q = (memory * 1048576.0 - 1.0) / (rows * 8.0);
    const int64_t most = std::max<int64_t>(columns, 1);
    int64_t c = most;  // a budget beyond every column (or no finite quotient): one block
    if (q < static_cast<double>(most))
        c = std::max<int64_t>(static_cast<int64_t>(std::trunc(q)), 0) + 1;
    c = std::min(c, most);
    if (columns_per_block != nullptr) *columns_per_block = static_cast<int32_t>(c);
    // Division rounded up; zero columns give (0 - 1)/1 + 1 = 0 blocks.
    blocks = static_cast<int32_t>((int64_t{columns} - 1) / c + 1);
}

// Turns a file of Apy rows into blocks of columns by reading unit_py from its start once per
// non-empty block, so memory holds one block and one row instead of the whole of Apy.
void make_py_block_files(int32_t n_core, int32_t n_noncore, int32_t unit_py,
                         const Vec<int32_t>& units_py) {
    const int32_t n_blocks = static_cast<int32_t>(units_py.size());
    if (n_blocks == 0) return;
    const int32_t total = n_noncore;
    Vec<int32_t> size(n_blocks, 0);
    // With fewer columns than blocks the first block takes them all: 2 columns over 3 blocks give
    // 2, 0, 0. Otherwise the blocks are equal and the last also takes the remainder: 10 over 3
    // give 3, 3, 4.
    if (total < n_blocks) {
        size(1) = total;
    } else {
        size.fill(total / n_blocks);
        if (n_blocks >= 2) size(n_blocks) = total - (total / n_blocks) * (n_blocks - 1);
    }
    std::vector<double> v(static_cast<size_t>(std::max(n_noncore, 0)));
    int32_t before = 0;
    for (int32_t b = 1; b <= n_blocks; ++b) {
        const int32_t first = before + 1, last = first + size(b) - 1;
        before += size(b);
        rewind_unit(units_py(b));
        rewind_unit(unit_py);
        write_format(console_unit, "(3(a,i0))",
                     fmt_list("Making a block file: round ", b, " range=", first, ":", last));
        if (size(b) < 1) continue;
        // Rows are placed by the k in their record, so they may come in any order; a core place
        // that no record names stays zero.
        Mat<double> B(n_core, size(b), 0.0);
        for (int32_t r = 1; r <= n_core; ++r) {
            int32_t k = 0, unused = 0;
            read_or_stop(read_record(unit_py, {k, unused, record_slot(v.data(), v.size())}),
                         unit_py, "A22py file");
            if (k < 1 || k > n_core) continue;  // a row that names no core animal
            // first and j count from 1 and v from 0, hence the -2: first = 4 with j = 1 takes
            // v[3], the fourth non-core column.
            for (int32_t j = 1; j <= size(b); ++j) B(k, j) = v[static_cast<size_t>(first + j - 2)];
        }
        write_record(units_py(b), {record_piece(B.data(), static_cast<size_t>(B.size()))});
    }
}

// Appends the units in list order with n values per output record, so they must be listed in
// column order if saveApyA22Blocks is to read the result as consecutive columns of Apy.
void join_block_files(int32_t n, int32_t k, const Vec<int32_t>& units, int32_t unit_out,
                      std::optional<bool> remove) {
    (void)k;
    std::vector<double> set(static_cast<size_t>(std::max(n, 0)));
    rewind_unit(unit_out);
    for (int32_t u : units) {
        rewind_unit(u);
        while (read_record(u, {record_slot(set.data(), set.size())}) == iostat_ok)
            write_record(unit_out, {record_piece(set.data(), set.size())});
        if (remove.value_or(true)) close_unit(u, close_mode::remove);
    }
}

void convert_pp_file(int32_t n, int32_t unit_in, int32_t unit_out, std::optional<bool> remove) {
    const int32_t nn = std::max(n, 0);
    Mat<double> P(nn, nn, 0.0);
    std::vector<double> v(static_cast<size_t>(nn));
    rewind_unit(unit_in);
    rewind_unit(unit_out);
    for (int32_t r = 1; r <= nn; ++r) {
        int32_t k = 0, unused = 0;
        // A failed read ends the loop with a warning: the columns read so far are still written,
        // and those not reached stay zero.
        if (read_record(unit_in, {k, unused, record_slot(v.data(), v.size())}) != iostat_ok) {
            write_format(console_unit, "(a)", fmt_list("WARNING: conversion might be failed."));
            break;
        }
        if (k >= 1 && k <= nn) std::copy(v.begin(), v.end(), P.col(k));
    }
    if (remove.value_or(true)) close_unit(unit_in, close_mode::remove);
    write_record(unit_out, {record_piece(P.data(), static_cast<size_t>(P.size()))});
}

// Expects inputs without the leading integer pair: unit_py with one column of n_core values per
// non-core animal, and unit_pp as the plain matrix convert_pp_file writes. status 1 means a size
// below 1 or a failed read, 2 an output file that is already connected or cannot be opened.
void saveApyA22Blocks(const apy_file_header& header, int32_t unit_pp, int32_t unit_py,
                      int32_t unit_yy, std::string_view file_name, int32_t& status,
                      std::optional<bool> remove) {
    const int32_t nc = header.n_core, ny = header.n_noncore;
    status = 1;
    if (nc <= 0 || ny <= 0) return;
    status = 2;
    if (inquire_file(trim(file_name)).connected) return;
    const int32_t out = find_free_unit();
    if (out < 0) return;
    int io = 0;
    open_unit(out, trim(file_name),
              open_options{.status = file_status::replace, .form = file_form::unformatted}, &io);
    if (io != 0) return;
    status = 0;
    const double scale = header.scale;
    const bool scaled = !(scale == 1.0);  // NaN scales too
    // One buffer serves the records of nc values and the single record of ny values, so it must
    // hold the longer of the two.
    std::vector<double> buf(static_cast<size_t>(nc) + ny);
    const auto tag = [](const std::string& t) { return fit(t, 6); };
    // The input units stay connected even when remove is set, so their data outlives a failed
    // save.
    const auto fail = [&] {
        status = 1;
        close_unit(out);
    };
    write_record(out, {record_piece(tag(header.file_tag))});
    write_record(out, {record_piece(nc), record_piece(ny), record_piece(scale)});
    write_record(out, {record_piece(tag(header.py_tag))});
    rewind_unit(unit_py);
    for (int32_t j = 1; j <= ny; ++j) {
        if (read_record(unit_py, {record_slot(buf.data(), nc)}) != iostat_ok) return fail();
        if (scaled)
            for (int32_t i = 0; i < nc; ++i) buf[i] *= scale;
        write_record(out, {record_piece(buf.data(), nc)});
    }
    write_record(out, {record_piece(tag(header.pp_tag))});
    rewind_unit(unit_pp);
    for (int32_t k = 1; k <= nc; ++k) {
        if (read_record(unit_pp, {record_slot(buf.data(), nc)}) != iostat_ok) return fail();
        // Column k is written from row k down, so scaling starts there too. With nc = 3 the
        // records hold 3, 2 and 1 values: the lower triangle with its diagonal.
        if (scaled)
            for (int32_t i = k - 1; i < nc; ++i) buf[i] *= scale;
        write_record(out, {record_piece(buf.data() + k - 1, static_cast<size_t>(nc - k + 1))});
    }
    write_record(out, {record_piece(tag(header.yy_tag))});
    rewind_unit(unit_yy);
    if (read_record(unit_yy, {record_slot(buf.data(), ny)}) != iostat_ok) return fail();
    if (scaled)
        for (int32_t i = 0; i < ny; ++i) buf[i] *= scale;
    write_record(out, {record_piece(buf.data(), ny)});
    // Reached once every section is written; off by default, unlike remove in join_block_files and
    // convert_pp_file.
    if (remove.value_or(false)) {
        close_unit(unit_py, close_mode::remove);
        close_unit(unit_pp, close_mode::remove);
        close_unit(unit_yy, close_mode::remove);
    }
    close_unit(out);
}

}  // namespace quarnel
