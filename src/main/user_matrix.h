// User-supplied (co)variance structures of a random group: a sparse matrix read from the group's
// file ("i j value" per line, one triangle), inverted by the sparse solver for user_file_i.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"
#include "model/model.h"
#include "sparse/hashm.h"

namespace quarnel {

// Run-wide state: the triangle every user file must keep and the largest indices read so far,
// over all user files and rounds of the run.
struct user_file_state {
    int32_t triangle = 0;  // 0 none yet, 1 upper (i < j), 2 lower (i > j)
    int32_t max_row = 0;
    int32_t max_col = 0;
    int32_t max_diag = 0;
};
extern user_file_state user_file_module;
void reset_user_file_module();

// Reads every user_file and user_file_i of the model once before round 1 (the file of the group
// starting at effect e on unit first_unit + e, rewound before and after), with the stops of the
// rounds' read, and stops as the inversion of a user_file_i does when a user_file matrix (the
// inverse of a (co)variance structure) is not positive semi-definite, naming the file and the
// first level: records on its levels would hide it in the equations. The run-wide triangle and
// largest indices are left as they were.
// cost: one read of each file and one sparse factorisation of each user_file matrix.
// workspace: the matrix of one file and its compressed-row copy.
void check_user_matrices(const model_description& m, int32_t first_unit);

// Reads the file of the group starting at effect e from `unit` (rewound by the caller) into a
// matrix A of order nlev(e), inverts it when `type` begins with "inv", prints it when nlev(e) is
// 20 or less, and adds A Kronecker G(e)-inverse to lhs for the member/trait pairs whose data
// positions are both non-zero. Stops on a mixed triangle, an empty file, a line of fewer than
// three values (naming the file, the line and its text), or an index outside 1..nlev(e) (naming
// the file, the line and the value), and on the supernodal road when the inversion dropped
// levels that the default road keeps, their pivot not below 1e-8 times their diagonal (naming
// the file, the first such level, its diagonal and pivot). When `covered` is given, it receives
// (1:nlev(e)) 1 for every level that an element of the file names (row or column).
void g_usr_inv(const model_description& m, int32_t e, std::string_view type, int32_t unit,
               const Vec<int32_t>& offsets, sparse_hashm& lhs, Vec<uint8_t>* covered = nullptr);

}  // namespace quarnel
