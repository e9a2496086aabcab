// The sparse package's entry for symmetric matrices in "IJA4" compressed rows: a task word and
// the arguments the task needs; the package keeps its factorisation between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "sparse/ija.h"

namespace quarnel {

// Optional arguments of `TORNIXER4`, in the entry's order; leave out what the task does not
// need, e.g. TORNIXER4("solve", A, {.RS8 = b, .SOL8 = x}). Vectors are taken with any stride.
struct tornixer4_args {
    std::optional<strided_ref<const float>> RS{};    // right-hand side, single precision
    std::optional<strided_ref<float>> SOL{};         // solution, single precision
    double* DET = nullptr;                           // determinant or log-determinant
    std::optional<int32_t> msg_level{};              // 0 silent (default), higher prints more
    std::optional<int32_t> max_memory{};             // largest work size growth may reach
    int32_t* rank = nullptr;                         // receives the rank after every task
    std::optional<strided_ref<const double>> RS8{};  // right-hand side, double precision
    std::optional<strided_ref<double>> SOL8{};       // solution, double precision
    std::optional<int32_t> unit{};       // unformatted unit of "savef"/"loadf" (own file when < 1)
    std::optional<int32_t> pre_perm{};   // products: permute the input (lowest bit; default true)
    std::optional<int32_t> post_perm{};  // products: permute the result (lowest bit; default true)
    std::optional<strided_ref<int32_t>>
        PERM{};                     // (n) "perm": equation at each position of the factor
    sparse_ija* factija = nullptr;  // "export": receives the factor
    std::optional<int32_t> nrhs{};  // "xni": number of right-hand sides
    std::optional<MatRef<const double>> MRS8{};  // "xni": (nrhs, n) right-hand sides
    std::optional<MatRef<double>> MSOL8{};       // "xni": (nrhs, n) results
    std::optional<int32_t> start_pos{};  // "xni": first equation, in factor order, of the sweep
    // (n) the dependency scale of each equation for a factorisation that this call makes: an
    // equation is dropped as dependent when its pivot is below 1e-8 times its scale (default
    // road), or when its reference diagonal is not above the smaller of the solver's absolute
    // pivot tolerance and 1e-8 times its scale (supernodal road, whose relative test on the
    // reference diagonal stays). Absent: the diagonal on the default road, the solver's
    // absolute tolerance on the supernodal one. Given for one factorisation, never kept.
    std::optional<strided_ref<const double>> dependency_scale{};
    // "fac" on the default road: false orders the matrix without writing the ordering file
    // "tornixe.ord" (default true), for a factorisation that only checks a matrix and must
    // leave the run's files as they are.
    std::optional<bool> ordering_file{};
    // Equations that a factorisation ordering the matrix anew places last, in this order, the
    // rest in the fill-reducing order (on the supernodal road before its post-ordering, which
    // keeps each after the equations it touches): of a dependent set, the equation eliminated
    // last is the one dropped. Meant for a few dense equations; an ordering already held, or
    // read back from a file, is kept as it is.
    std::span<const int32_t> order_last{};
};

// `TORNIXER4`: runs the task whose first three characters match (case-sensitive):
//  "fac" factorise (numerically always; ordering and symbolic factorisation when needed)
//  "sol" solve A x = b ("m_i"/"mti", "mni", "m_f": products with the factor's transposed
//        inverse, inverse, the factor; "xni": several vectors times the inverse)
//  "inv" sparse inverse on A's pattern, written over A's values
//  "det"/"lde" determinant / log-determinant of the kept pivots into DET
//  "sta" statistics report   "per" permutation into PERM   "exp" factor into factija
//  "res" back to the start state   "sme"/"lme" keep / restore the factorisation in memory
//  "sfi"/"lfi" write / read it on a file   "dum" dump A (and its right-hand side) to a file
// Missing required arguments, failures of the factorisation and misuse stop the run with a
// message; an unknown task word prints one line and returns.
// "mni" and the other products may be called from several threads at once once the factor is
// complete (stage 2, same order), each call with its own vectors.
void TORNIXER4(std::string_view task, sparse_ija& A, const tornixer4_args& args = {});

// `TORNIXER4_MULTI`: TORNIXER4 with a right-hand side and a solution in double precision.
void TORNIXER4_MULTI(std::string_view task, sparse_ija& A, strided_ref<const double> RS8,
                     strided_ref<double> SOL8, std::optional<int32_t> unit = std::nullopt,
                     std::optional<int32_t> msg_level = std::nullopt,
                     std::optional<int32_t> pre_perm = std::nullopt,
                     std::optional<int32_t> post_perm = std::nullopt);

// The default road's dependency test: an equation whose pivot is below this times its scale is
// dropped as dependent on the others.
constexpr double tornixe_dependency_ratio = 1e-8;

// Equations that the last factorisation dropped although the default road's dependency test
// keeps them.
struct tornixe_independent_drops {
    int64_t count = 0;       // such equations
    int32_t first = 0;       // the lowest of them (0 when none)
    double diagonal = 0.0;   // its diagonal in A
    double pivot = 0.0;      // its pivot when it was dropped
    double scale = 0.0;      // its dependency scale
    double tolerance = 0.0;  // the solver's absolute pivot tolerance (where no scale lowers it)
};
// The equations of A that the supernodal road's factorisation flagged as dependent although
// their diagonal in A is positive and their pivot is not below 1e-8 times their dependency
// scale (scale(i) when given, else the diagonal): the default road's test keeps them, so the
// supernodal solver dropped an equation that the evaluation needs, and its solution would be 0
// without a word. Given the scales, the supernodal kernels test each pivot against 1e-8 of its
// scale, as the default road does, and none is found; without them (the solver's own tests, an
// absolute tolerance on the reference diagonal and 1e-10 of it on the pivot) some may be. Empty
// equations (diagonal 0), negative pivots (found by tornixe_find_negative_pivots) and pivots that
// are not numbers are not counted. The default road drops by that test alone, and constraints a
// caller set are not pivot decisions: none there. Call it after a factorisation of A, before
// another matrix's, with the scales that factorisation was given. cost: O(n) when some equation was
// flagged (one diagonal look-up per flagged one), else O(1).
tornixe_independent_drops tornixe_find_independent_drops(const sparse_ija& A,
                                                         const Vec<double>* scale = nullptr);

// The equations whose solution every solve with the last factorisation of A sets to 0, in
// rising order: on the default road those whose pivot it set to 0 (below 1e-8 times their
// scale, an empty equation's among them), on the supernodal road those it flagged (its pivot
// test, or constraints a caller set). Empty when no factor is held. Call it after a
// factorisation of A, before another matrix's.
// cost: O(n). workspace: n integers on the supernodal road.
std::vector<int32_t> tornixe_find_dropped_equations(const sparse_ija& A);

// Elements of the generalised inverse G of the held factorisation of A (0 at the dropped
// equations), column by column: for each k, G(rows[j], columns[k]) for j in first[k] ..
// first[k+1] - 1 into values[j] (resized to rows), the same numbers as a solve of A x = e_c
// gives at those rows. By solves along the elimination tree on the default road; false, with
// nothing written, on the supernodal road or without a factorisation of A.
// cost: per column, the factor's columns on the paths from c and from its rows to the root.
// The columns go in groups of g path solves that read the factor's columns on their shared
// paths once: up to 16, as many as keep the group's vectors within 8 Mi reals (at least 1).
// workspace: g n reals, and the package's work vector about 5 n positions more and g times the
// widest column's rows (grown where it holds fewer: tornixe_inverse_elements_growth).
bool TORNIXE_INVERSE_ELEMENTS(sparse_ija& A, const std::vector<int32_t>& columns,
                              const std::vector<size_t>& first, const std::vector<int32_t>& rows,
                              std::vector<double>& values);
// The bytes that TORNIXE_INVERSE_ELEMENTS allocates when it grows the package's work vector for
// that many columns of at most `widest` rows each, from counts, before it is called: the grown
// vector (the one it replaces, and the factor in it, are held already), and the groups' vectors
// it holds beside it. 0 where the call takes no path solves. cost: O(1).
double tornixe_inverse_elements_growth(const sparse_ija& A, size_t columns, int32_t widest);

// Pivots of the last factorisation that were negative against their equation's own diagonal.
struct tornixe_negative_pivots {
    int64_t count = 0;          // such pivots
    int32_t first = 0;          // the first met in the factor's order (0 when none)
    double diagonal = 0.0;      // its diagonal in A
    double pivot = 0.0;         // its pivot
    double lowest_ratio = 0.0;  // the lowest pivot/diagonal of the rejected pivots (0 if none < 0)
    double tolerance = 0.0;     // a pivot below -tolerance times its diagonal counts
    // Equations whose diagonal in A is 0 while their row or column holds a value other than 0.
    int64_t zero_diagonals = 0;  // such equations
    int32_t zero_first = 0;      // the lowest of them (0 when none)
    int32_t beside = 0;          // the equation of the largest value in its row and column
    double beside_value = 0.0;   // that value
};
// The equations whose pivot the last factorisation of A rejected, on either road, for being
// negative beyond rounding: a diagonal below 0 in A, or a pivot below -1e-4 times the
// diagonal. Positive semi-definite equations never have them (their dependent equations
// leave pivots near 0 on either side, their empty ones a diagonal of 0), so they say that the
// equations are indefinite and the solution that drops them is not a solution of the model.
// Constraints a caller set on the supernodal road are not pivot decisions: none there. Call it
// after a factorisation of A, before another matrix's.
// Besides, on either road and from A alone: the equations whose diagonal is 0 while their row
// or column holds another value. A positive semi-definite matrix with a diagonal of 0 has 0 in
// that whole row and column, so they are indefinite too; the pivots cannot tell them, as an
// elimination takes such an equation for an empty one when it comes first. Stored values of 0
// are no values: an equation that holds nothing else is empty. Only diagonals of 0 in A count,
// never pivots that elimination brought near 0 (dependent equations).
// cost: O(n) for the diagonals, and one pass over A when some diagonal is 0; on the supernodal
// road O(n) when some equation was flagged (one diagonal look-up per flagged one).
// workspace: n bytes when some diagonal is 0.
tornixe_negative_pivots tornixe_find_negative_pivots(const sparse_ija& A);

}  // namespace quarnel
