// The per-effect metafounder and A22star records and DEFAULTS_AND_CHECKS_MF, which prepares
// them before the genomic set-up and scales the genetic (co)variances of metafounder effects.
#include "genomic/relationships/metafounder_defaults.h"

#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/matrix_print.h"
#include "genomic/state/genomic_state.h"
#include "model/model.h"

namespace quarnel {

namespace {

// State shared by all routines below and handed out by metafounder_module(): one setup and one
// subp record per effect, plus the flags for metafounders in use and for computing the scale k.
// DEFAULTS_AND_CHECKS_MF sizes the records, then metafounder_effect and a22star_effect fill them,
// and require_metafounder_records tests them later.
metafounder_module_state module_state;

// The line that ends the run after a failed metafounder set-up.
const char* metafounder_failure(int32_t status) {
    // Codes 2 and -2 tell a gamma file that could not be read from one that was not found. A
    // status not listed gets the general line.
    switch (status) {
        case 1:
            return " No metafounders in pedigree.";
        case 2:
            return " Error in reading the gamma file.";
        case 3:
            return " Failed in computing inbreeding coefficients.";
        case -2:
            return " Gamma file is not found.";
        default:
            return " Failed to setup metafounders.";
    }
}

// The leading b x b block of m divided by k, columns shared out among the threads.
void scale_leading_block(Mat<double>& m, int64_t b, double k) {
#pragma omp parallel for schedule(static)
    // Each element is divided on its own and each column belongs to one thread, so no locking is
    // needed. The block must fit in m: b may not exceed its rows or columns.
    for (int64_t j = 1; j <= b; ++j)
        for (int64_t i = 1; i <= b; ++i) m(i, j) /= k;
}

void print_leading_block(const Mat<double>& m, int64_t b, const char* title) {
    // The view keeps the column spacing of m, so a block smaller than the whole matrix prints
    // correctly without a copy.
    write_matrix_r8(MatRef<const double>{m.data(), b, b, m.ld()}, title, "(100g12.4)");
}

void metafounder_effect(int32_t e, const std::string& pedigree, std::string& matrix,
                        const std::string& format, int64_t b, Mat<double>* covariance,
                        int32_t verbosity, const std::optional<std::string>& inbreeding_file) {
    metafounder_module_state& mf = module_state;
    genomic_options& o = genomic().opt;
    // Set once any metafounder effect is met and not cleared by a later DEFAULTS_AND_CHECKS_MF;
    // reset_metafounder_module() puts it back to its default.
    mf.metafounders_in_use = true;
    // matrix refers to the caller's list, so the default name is visible there afterwards: a
    // pedigree file "ped.txt" gives "ped.txt_gamma".
    if (trim(matrix).empty()) matrix = std::string(trim(pedigree)) + "_gamma";
    if (verbosity >= 1) {
        console_line("");
        console_line(" Metafounders: effect=" + fmt_I(e, 0) + " gamma_file=" +
                     std::string(trim(matrix)) + " format=" + std::string(trim(format)));
    }
    // These are options of the whole genomic module, not of one effect: a single metafounder
    // effect overrides what was set before, which is why the lines below are printed at every
    // verbosity.
    o.tunedG = 0;
    o.whichfreq = 1;
    o.whichfreqScale = 1;
    console_line("");
    console_line(" Option changes for metafounders:");
    console_line(" * whichfreq      = 1 (allele frequency set to 0.5 for centering)");
    console_line(" * whichfreqScale = 1 (allele frequency set to 0.5 for scaling)");
    console_line(" * tunedG         = 0 (no tuning on G)");
    metafounder_setup_options opt;
    opt.layout = std::string(trim(format));
    opt.verbosity = verbosity;
    opt.compute_scale_k = mf.compute_scale_k;
    if (inbreeding_file && !trim(*inbreeding_file).empty())
        opt.save_file = std::string(trim(*inbreeding_file));
    int32_t status = 0;
    // Effects count from 1 and records from 0, so effect 1 fills setup[0]. The vector must already
    // have its full size, since info refers into it.
    metafounder_info& info = mf.setup[static_cast<size_t>(e - 1)];
    setup_metafounders(trim(pedigree), trim(matrix), info, status, opt);
    // The stop precedes the scaling, so the covariances are never divided by a k from a failed
    // set-up.
    if (status != 0) {
        console_line(metafounder_failure(status));
        stop(1);
    }
    // Without covariances the record is still filled, including its k; only the scaling is left
    // out.
    if (covariance == nullptr) return;
    if (verbosity >= 1) {
        console_line(" * Matrix G (genetic covariances) is scaled with k=" +
                     fmt_G(info.Scale_k, 12, 4));
        print_leading_block(*covariance, b, " Original G");
    }
    // The division changes the caller's matrix in place: with k = 0.8 a variance of 4.0 becomes
    // 5.0. Passing the same matrix through a second time would divide it again, so the unscaled
    // one must be supplied.
    scale_leading_block(*covariance, b, info.Scale_k);
    if (verbosity >= 1) print_leading_block(*covariance, b, " Scaled G");
}

void a22star_effect(int32_t e, const std::string& pedigree, std::string& matrix,
                    const std::string& format, int32_t verbosity) {
    const genomic_options& o = genomic().opt;
    // Only the default name is looked up on disk, and its absence selects the identity matrix. A
    // name given by the user counts as present, so the set-up is told to read it.
    bool sigma_present = true;
    if (trim(matrix).empty()) {
        matrix = std::string(trim(pedigree)) + "_sigma";
        sigma_present = inquire_file(trim(matrix)).exists;
    }
    if (verbosity >= 1) {
        std::string line = " A22star: effect=" + fmt_I(e, 0);
        if (sigma_present) {
            line +=
                " sigma_file=" + std::string(trim(matrix)) + " format=" + std::string(trim(format));
        } else {
            line += " no sigma_file - using the identity matrix for Sigma";
        }
        console_line(line);
    }
    metafounder_setup_options opt;
    opt.layout = std::string(trim(format));
    opt.verbosity = verbosity;
    opt.read_matrix_flag = sigma_present;
    opt.compute_scale_k = false;
    // Here the inbreeding file is an input taken from the genomic options, whereas
    // metafounder_effect passes on its own argument as a file to save to.
    if (o.ReadExternalInbreeding) opt.inbreeding_file = std::string(trim(o.inbreeding_file));
    int32_t status = 0;
    setup_a22star(trim(pedigree), trim(matrix), module_state.setup[static_cast<size_t>(e - 1)],
                  status, opt);
    // A record left unset would be read by the set-up as if it held Sigma: stop here, as the
    // metafounder set-up does.
    if (status != 0) {
        console_line(" Failed to setup a22star.");
        stop(1);
    }
}

}  // namespace

metafounder_module_state& metafounder_module() { return module_state; }

// Besides emptying the records this returns the flags to their defaults. References to single
// records taken earlier are no longer valid afterwards.
void reset_metafounder_module() { module_state = metafounder_module_state{}; }

void require_metafounder_records(int32_t e) {
    // A record that no set-up filled still has no metafounders and no animals.
    if (e >= 1 && static_cast<size_t>(e) <= module_state.setup.size()) {
        const metafounder_info& r = module_state.setup[static_cast<size_t>(e - 1)];
        // One non-zero count is enough: a record with nmf = 0 and nanim = 1000 passes. An effect
        // number below 1 or beyond the records ends in the message below.
        if (r.nmf != 0 || r.nanim != 0) return;
    }
    console_line("For developers: the structure of metafounders must be initialized");
    console_line("before calling setup_genomic().");
    stop(1);
}

// Walks through the effects and sends each to the set-up its random type calls for. The lists, and
// covariances when given, need at least n_effects entries, as they are indexed without a check.
void DEFAULTS_AND_CHECKS_MF(int32_t n_effects, const std::vector<int32_t>& random_type,
                            const std::vector<int32_t>& group_size,
                            const std::vector<std::string>& pedigree_file,
                            std::vector<std::string>& matrix_file,
                            const std::vector<std::string>& file_format,
                            std::vector<Mat<double>>* covariances, std::optional<int32_t> verbosity,
                            std::optional<bool> compute_k,
                            std::optional<std::string> inbreeding_file) {
    metafounder_module_state& mf = module_state;
    // An absent compute_k keeps the module's present value, which may come from an earlier call.
    if (compute_k) mf.compute_scale_k = *compute_k;
    const int32_t level = verbosity.value_or(1);
    // Old records are dropped, so every call starts with blank ones, and a negative n_effects
    // gives none. Effects of other types keep their blank record, so require_metafounder_records
    // stops on them.
    mf.setup.assign(static_cast<size_t>(std::max(n_effects, 0)), metafounder_info{});
    mf.subp.assign(static_cast<size_t>(std::max(n_effects, 0)), sub_pedigree{});
    for (int32_t e = 1; e <= n_effects; ++e) {
        const size_t k = static_cast<size_t>(e - 1);
        const int32_t type = random_type[k];
        if (type == random_type_metafounders) {
            // The block covers all traits of all effects in the group: 2 traits and a group of 3
            // give b = 6. The number of traits in model_desc must therefore be set before this
            // call.
            const int64_t b = static_cast<int64_t>(model_desc.ntrait) * group_size[k];
            Mat<double>* cov = covariances ? &(*covariances)[k] : nullptr;
            metafounder_effect(e, pedigree_file[k], matrix_file[k], file_format[k], b, cov, level,
                               inbreeding_file);
        } else if ((type == random_type_upg || type == random_type_upgi) && genomic().opt.A22star) {
            a22star_effect(e, pedigree_file[k], matrix_file[k], file_format[k], level);
        }
    }
}

}  // namespace quarnel
