// The A22icomponents file on unit 456, binary (sequential records) or text: the record's
// writers (versions "A22ISP" and "A22IS2") and readers by tag, and the module's fixed-order pair.
// Counts of iperm and A22iD are 8-byte integers in every writer and reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "genomic/a22inverse/a22ic.h"
#include "sparse/ija.h"

namespace quarnel {

constexpr int a22ic_file_unit = 456;

// `save_a22ic_parts`: version "A22ISP": omega, all three blocks, iperm, A22iD.
void save_a22ic_parts(const sparse_ija& Ai11f, const sparse_ija& Ai21, const sparse_ija& Ai22,
                      const Vec<double>& A22iD, const Vec<int32_t>& iperm, std::string_view name,
                      bool binary, double omega);
// `save_a22ic_parts2`: version "A22IS2": omega, the blocks that are not empty, iperm, A22iD.
void save_a22ic_parts2(const sparse_ija& Ai11f, const sparse_ija& Ai21, const sparse_ija& Ai22,
                       const Vec<double>& A22iD, const Vec<int32_t>& iperm, std::string_view name,
                       bool binary, double omega);
// `save_a22ic`: the record by save_a22ic_parts2; stops on a record without Ai22 rows.
void save_a22ic(const a22ic& r, std::string_view name, std::optional<bool> binary = {});

// `read_a22ic_parts`: blocks by tag in any order, each replacing its part; iperm and A22iD must
// have the caller's sizes; omega is read after "A22ISP" and "A22IS2" (a note when it is not 1).
// Counts and indices are checked against the file before anything is allocated or stored.
void read_a22ic_parts(sparse_ija& Ai11f, sparse_ija& Ai21, sparse_ija& Ai22, Vec<double>& A22iD,
                      Vec<int32_t>& iperm, std::string_view name, bool binary, double& omega);
// `read_a22ic`: the same into a record, everything sized from the file; nnongen and ngen from
// the rows of Ai11f and Ai22; the omega note only at verbosity 1 and more.
void read_a22ic(a22ic& r, std::string_view name, std::optional<bool> binary = {},
                std::optional<int32_t> verbosity = {});

// `save_a22i_components`: the module's writer, version "A22ISP" with every block, the module's
// iperm and A22iD; omega is the factor already applied to the components (1.0 when unscaled).
void save_a22i_components(const sparse_ija& Ai11f, const sparse_ija& Ai21, const sparse_ija& Ai22,
                          std::string_view name, bool binary, double omega);
// `read_a22i_components`: the module's reader: "Sparse" or "A22ISP", the blocks in the fixed
// order, the module's iperm re-created, A22iD filled; with `check` (default on) the sizes
// against the module's genotyped and non-genotyped counts (a file of a reduced pedigree is
// taken with a note). The A22iD count must equal the caller's array.
void read_a22i_components(sparse_ija& Ai11f, sparse_ija& Ai21, sparse_ija& Ai22, Vec<double>& A22iD,
                          std::string_view name, bool binary, double current_omega,
                          std::optional<bool> check = {});

}  // namespace quarnel
