// The single-step genomic set-up: the entry run once per evaluation (with its rerun on the clean
// genotype files), the driver's fixed sequence of phases, and the phases themselves.
#pragma once

#include <cstdint>
#include <string_view>

#include "sparse/dense.h"

namespace quarnel {

struct genomic_options;

// Units of the genotype file and of the cross-reference file while the set-up runs.
inline constexpr int genotype_unit = 5555;
inline constexpr int xref_unit = 5556;

// The whole set-up for the additive effect e whose renumbered pedigree is open on `unit`: runs
// SETUP_GENOMIC_MAIN and, when quality control asks for it, once more on the "_clean" files with
// quality control off. Results stay in genomic().data (GimA22i, Gi, A22i, A22, Gpcg, genId).
// Every failure stops the run inside a phase.
void setup_genomic(int32_t e, int32_t unit);

// The driver: timer, thread count, heading and the phases in their order. `restart` comes back
// true when the genotype phase asks for a rerun on the clean files (nothing after it has run).
// cost: dominated by G (n^2 markers), A22 and the two inversions (n^3); workspace: the working G
// and, until G is built, the genotype matrix.
void SETUP_GENOMIC_MAIN(int32_t e, int32_t unit, bool& restart);

// A function told the name of each phase of the driver as it ends (benchmarks time the phases);
// nullptr, the default, tells nobody.
using setup_phase_observer = void (*)(std::string_view phase);
void set_setup_phase_observer(setup_phase_observer f);
// Tells the observer, when there is one, that the phase `name` has ended.
void setup_phase_done(std::string_view name);

// Returns when the cross-reference file of the genotypes exists; otherwise prints "Error in open
// "<name>" file not exist", how the option gave that name and how to give another (and, beside
// the QC tool's clean genotype file, the clean cross-reference file the QC tool wrote with it),
// and stops the run.
void check_xref_file_exists(const genomic_options& o);

// --- Phases, in the driver's order; each reads and writes the module state. ---

// Pedigree (GET_PED on `unit`), files open on 5555 and 5556, the cross-reference file read into
// genId, nongenotyped_ids and animal_status; the identity of order n_genotyped for H_method 5.
// When the T factor is to be made, the options it cannot work with go off (APY, metafounders,
// A22star, spectra of Z, tuning, delta, G and its inverses) and Z is kept markers by animals.
// Stops on a missing file, a first field that is not an integer (unless only blank lines
// follow), an identifier outside 1..pedigree rows, repeated identifiers, and, for the T factor,
// unless exactly one of beta and gamma is non-zero.
// cost: one pass over the pedigree and the cross-reference file; workspace: none.
void setup_genotyped_animals(int32_t unit);

// With metafounders (or A22star) the sub-pedigree of the genotyped animals with their groups is
// read from `unit` into the records of effect e; then A22 is created (with metafounders, with the
// selfing variances of `unit`, or by its method code) or read, as the A22 descriptor asks.
// Stops when the records of effect e were never prepared.
void setup_a22(int32_t e, int32_t unit);

// Genotypes read and prepared (quality control, centring; on the block APY road packed, with
// the frequencies and denominators of the APY kernels and, with snpapy read, the core block and
// its inverse from "Gpp" and "Gppi"), the stop and restart requests. Returns true when the
// set-up is to be rerun on the clean files. In the mode without a dense A22-inverse, unqualified
// genotyped animals stop the run.
bool setup_genotypes();

// G created from the genotypes (or read) into `G` with its first diagnostics; false when G is
// neither created nor read. On the block APY road the blocks of G are built in the APY record
// instead (false too).
bool setup_g_matrix(densem& G);

// Regression of G on A22 and the tuning before the blend (when G was created).
void setup_regress_and_tune(densem& G);

// alpha G + beta A22, gamma on the diagonal, delta everywhere, tuning after the blend, removed
// samples cleared, histogram and diagonal check (when G was created). G and A22 of different
// orders stop after the blend's message.
// cost: a few passes over n^2 elements; workspace: the diagonal.
void setup_blend(densem& G);

// The final A22 and G: banners, statistics, comparisons, saves and diagonal files.
void setup_final_outputs(densem& G, bool g_made);

// G - A22 created, saved or read; its statistics file and eigenvalues.
void setup_gma22(const densem& G, bool g_made);

// A22-inverse created (or read), scaled by omega, reported, saved and checked.
void setup_a22_inverse();

// G-inverse created from the working G (or read), scaled by tau, reported, saved and checked.
void setup_g_inverse(const densem& G);

// GimA22i = Gi - A22i (or read), with the diagonal check, banner, statistics and saves.
void setup_gima22i();

// The diagonal files of the A22-inverse and of GimA22i.
void setup_diagonal_files();

// Final Z file, the M-matrix stop, release of the genotypes and of the working G (kept as Gpcg
// under H_method 4 to 6), memory report, closing banner.
void setup_completion(densem& G);

}  // namespace quarnel
