// Harwell-Boeing matrix files: the header inquiry, the readers (pointers, indices, values and
// full right-hand sides) and the writer of real symmetric assembled ("RSA") files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// The file's column pointers, row indices and values go unchanged into ia, ja and a: a lower
// triangle by columns reads as the upper triangle by rows. Nothing is printed, nothing stops;
// every outcome is a status. Each call takes the lowest free unit of 10..1000 and closes it.
// Status: -1 no free unit, -2 the file does not open, -3..-7 header line 1..5 (the readers:
// -3 for any header line), 1 pointers, 2 indices, 3 values, 4 right-hand sides, 0 success.
// Sections read with the format texts of the header (I for integers; F, E, D, ES or G for reals,
// a scale factor such as 1P included) through the run-time format interpreter; a format text
// that cannot read its section, or a count from the file that does not fit the arrays passed,
// fails that section.

// Sizes for the arrays: NROW, NCOL, NNZERO (8-byte) and NRHS (0 without right-hand sides).
// The name is opened as given (leading blanks kept).   cost: five lines.
void kelpo_hb_inquire(std::string_view file, int32_t& nrow, int32_t& ncol, int64_t& nnzero,
                      int32_t& nrhs, int32_t& status);

// Reads ia(1..NCOL+1), ja(1..NNZERO) and, when VALCRD > 0, a(1..NNZERO) (else a is untouched).
// `unused_rhs` keeps the argument's place and is not read. title (72) and key (8) on success.
// cost: one pass over the file; workspace: one target per value of the largest section.
void kelpo_read_hb(std::string_view file, Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                   int32_t& status, const Mat<double>* unused_rhs = nullptr,
                   std::string* title = nullptr, std::string* key = nullptr);
void kelpo_read_hb_ia8(std::string_view file, Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                       int32_t& status, const Mat<double>* unused_rhs = nullptr,
                       std::string* title = nullptr, std::string* key = nullptr);
// The same, and with RHSCRD > 0 and an RHSTYP beginning with F the NROW x NRHS right-hand sides
// into rhs(1..NROW, 1..NRHS), one read per right-hand side: each begins on a new line.
void kelpo_read_hb_rhs(std::string_view file, Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                       int32_t& status, Mat<double>& rhs, std::string* title = nullptr,
                       std::string* key = nullptr);
void kelpo_read_hb_rhs_ia8(std::string_view file, Vec<int64_t>& ia, Vec<int32_t>& ja,
                           Vec<double>& a, int32_t& status, Mat<double>& rhs,
                           std::string* title = nullptr, std::string* key = nullptr);

// Writes the matrix of order n = ia.size() - 1 with nnz = ia(n+1) - 1 entries as type "RSA":
// pointers "(16I5)" below 100000 else "(8I10)", indices likewise by the largest entry of ja,
// values "(4" + number format + ")" (default "(4E20.12)"), and with rhs its nrhs right-hand sides
// of n values in the value format, each beginning on a new line as the readers take them
// (RHSCRD = nrhs ((n - 1) / 4 + 1)). A name beginning with "*" or "-" writes to standard output.
// Status: -1 no free unit, -2 the file does not open, 0 success; 3 a number format that cannot
// write reals, and 2, 3, 4 for ja, a or rhs shorter than nnz (nrhs*n) values: nothing written.
// cost: one pass over the arrays.
void kelpo_write_hb(std::string_view file, std::string_view title, std::string_view key,
                    const Vec<int32_t>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                    int32_t& status, int32_t nrhs = 0, const Vec<double>* rhs = nullptr,
                    std::optional<std::string_view> number_format = std::nullopt);
void kelpo_write_hb_ia8(std::string_view file, std::string_view title, std::string_view key,
                        const Vec<int64_t>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                        int32_t& status, int32_t nrhs = 0, const Vec<double>* rhs = nullptr,
                        std::optional<std::string_view> number_format = std::nullopt);

}  // namespace quarnel
