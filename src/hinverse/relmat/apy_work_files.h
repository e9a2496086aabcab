// Work files of the APY blocks of A22: opening, rewinding and closing a set of units, the block
// count for a memory budget, Apy cut into block files or joined, App made plain, and the plain
// files assembled in the layout of the ApyGi files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Opens unit_1, unit_2 and every element of `units` in that order (with find_free, default true,
// each taken from find_free_unit just before it is opened) on a new scratch file of its own,
// unformatted stream: a unique name in the scratch directory, empty, removed when the unit is
// closed. Every file starts empty, so `fresh` has nothing left to clear (accepted for callers).
void open_block_units(int32_t& unit_1, int32_t& unit_2, Vec<int32_t>& units,
                      std::optional<bool> find_free = std::nullopt,
                      std::optional<bool> fresh = std::nullopt);
// Rewinds (closes: removing the file when `remove` is true) each of the units that is open.
void rewind_block_units(int32_t unit_1, int32_t unit_2, const Vec<int32_t>& units);
void close_block_units(int32_t unit_1, int32_t unit_2, const Vec<int32_t>& units, bool remove);

// blocks := (columns - 1) / c + 1 with c = trunc((memory MB - 1 byte) / (8 rows bytes)) + 1, the
// columns of `rows` reals that fit the budget, at least 1 and never more than the columns (c is
// formed in 8-byte reals and 64-bit integers, so large budgets do not overflow).
void block_count_for_memory(int32_t memory, int32_t rows, int32_t columns, int32_t& blocks,
                            int32_t* columns_per_block = nullptr);

// Reads the A22py file on unit_py (n_core records k, any integer, n_noncore values) once per
// unit of units_py and writes block b's columns first..last of Apy (cleared first, so a k that
// never occurs leaves zeros) to units_py(b) as one record, printing "Making a block file: round
// b range=first:last". A short A22py file stops the run. workspace: n_core x block + n_noncore.
void make_py_block_files(int32_t n_core, int32_t n_noncore, int32_t unit_py,
                         const Vec<int32_t>& units_py);

// Copies sets of n values from each unit in turn (rewound; until a set cannot be read whole) to
// unit_out (rewound first); each input is closed and removed afterwards unless `remove` is false.
// `k` is accepted and not read. workspace: n values.
void join_block_files(int32_t n, int32_t k, const Vec<int32_t>& units, int32_t unit_out,
                      std::optional<bool> remove = std::nullopt);

// P := the n x n matrix whose column k is the values of the A22pp record (k, any, n values), in
// any order of records; a missing record leaves its column zero after "WARNING: conversion might
// be failed."; unit_in is then closed and removed unless `remove` is false; P goes to unit_out
// as one record. workspace: n x n values.
void convert_pp_file(int32_t n, int32_t unit_in, int32_t unit_out,
                     std::optional<bool> remove = std::nullopt);

// Sizes, scale and the four 6-character tags of the assembled file.
struct apy_file_header {
    std::string file_tag = "APYGI ";
    int32_t n_core = 0;
    int32_t n_noncore = 0;
    double scale = 1.0;
    std::string pp_tag = "Gpp   ";
    std::string yy_tag = "Gyy   ";
    std::string py_tag = "Gpy   ";
};

// Writes `file_name` (unformatted sequential): file tag, (n_core, n_noncore, scale), py tag, the
// n_noncore chunks of the plain Apy file, pp tag, the upper triangle of the plain App file by
// columns (elements k..n_core of column k), yy tag, the Ayy diagonal; every value times scale
// unless scale is exactly 1.0. status: 0 written; 1 a count not above 0 or a failed read (the
// output keeps what was written; inputs stay open); 2 the file is in use or cannot be opened.
// With `remove` the three inputs are closed and removed after success. workspace: nc + ny values.
void saveApyA22Blocks(const apy_file_header& header, int32_t unit_pp, int32_t unit_py,
                      int32_t unit_yy, std::string_view file_name, int32_t& status,
                      std::optional<bool> remove = std::nullopt);

}  // namespace quarnel
