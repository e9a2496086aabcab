// The memory report of the genomic module's arrays, one line per large matrix and one sum per
// kind of small array, and their release before the set-up runs again on cleaned files.
#include "genomic/setup/memory_report.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "base/text.h"
#include "dense/blas_lapack.h"
#include "genomic/a22inverse/a22i_module.h"
#include "genomic/setup/genomic_state.h"
#include "model/utilities.h"

namespace quarnel {

namespace {

// Estimates, reports and releases the memory of the genomic arrays, which live in the shared
// genomic state and in the A22-inverse module. The report walks the dense matrices, the sparse
// components, the APY blocks and the small arrays, and the line helpers add each size to one
// running total in units of 2^30 bytes. The estimate is made before the large matrices are filled,
// and the release empties the state so that a set-up can start again.
constexpr double gib = 1073741824.0;

void allocated_line(std::string_view label, double gb, int64_t elements) {
    write_format(6, "(a18,f10.3,a,i12,a)",
                 fmt_list(fit(label, 18), gb, " GB ", elements, " elements"));
}

void not_allocated_line(std::string_view label) { console_line(fit(label, 18) + "not allocated"); }

// Takes bytes but adds GB to `total`, the same unit as the matrix lines, so the two kinds of line
// can share one sum.
void sum_line(std::string_view label, double bytes, double& total) {
    const double gb = bytes / gib;
    write_format(6, "(a18,f10.3,a)", fmt_list(fit(label, 18), gb, " GB "));
    total += gb;
}

template <class V>
double bytes_of(const V& v) {
    // Counts the elements in use, not reserved capacity. sizeof does not evaluate its operand, so
    // an empty array gives 0 without its data being touched.
    return static_cast<double>(v.size()) * sizeof(*v.data());
}

}  // namespace

void check_setup_memory(double genotype_bytes) {
    const auto& d = genomic().data;
    // Held as a double so that n * n below cannot overflow a 32-bit integer: 50000 animals already
    // give 2.5e9.
    const double n = d.n_genotyped;
    double held = 0;
    // What these five matrices already occupy is taken off the estimate, so memory in use is not
    // asked for twice.
    for (const densem* m : {&d.A22, &d.A22i, &d.Gi, &d.GmA22, &d.GimA22i}) held += bytes_of(m->x);
    // Five square matrices of 8-byte values: n = 10000 needs 4.0e9 bytes when nothing is held yet.
    // The lower limit of 0 covers matrices that already hold more than the estimate.
    const double dense = std::max(0.0, 5.0 * 8.0 * n * n - held);
    // The math library's work buffers are passed separately, one per possible thread, so the need
    // grows with the thread count.
    check_memory_need("the genomic set-up", dense + genotype_bytes, std::nullopt,
                      blas_thread_buffer_bytes * omp_max_threads());
}

// An empty matrix gets its own line and leaves `total` as it was.
void add_memory_dense(const densem& m, double& total, std::string_view label) {
    if (m.x.size() == 0) {
        not_allocated_line(label);
        return;
    }
    const double gb = bytes_of(m.x) / gib;
    allocated_line(label, gb, m.x.size());
    total += gb;
}

void add_memory_sparse(const sparse_ija& m, double& total, std::string_view label) {
    if (!m.allocated()) {
        not_allocated_line(label);
        return;
    }
    // 8 bytes for a value and 4 for an index in either index array. The element count on the line
    // is that of the stored values only.
    const double gb = (8.0 * m.a.size() + 4.0 * m.ia.size() + 4.0 * m.ja.size()) / gib;
    allocated_line(label, gb, m.a.size());
    total += gb;
}

void print_memory_usage() {
    const auto& g = genomic();
    const auto& d = g.data;
    double total = 0.0;

    const struct {
        const char* label;
        const densem* m;
    } dense[] = {{"   dense A:       ", &d.A_dense}, {"   dense A22:     ", &d.A22},
                 {"   dense GmA22:   ", &d.GmA22},   {"   dense Xeye:    ", &d.identity_h5},
                 {"   dense Gpcg:    ", &d.Gpcg},    {"   dense Gi:      ", &d.Gi},
                 {"   dense A22i:    ", &d.A22i},    {"   dense GimA22i: ", &d.GimA22i}};
    for (const auto& e : dense) add_memory_dense(*e.m, total, e.label);
    const a22i_module_state& a22ic = a22i_module();
    add_memory_sparse(a22ic.Ai11f, total, "   sparse Ai11f:  ");
    add_memory_sparse(a22ic.Ai21, total, "   sparse Ai21:   ");
    add_memory_sparse(a22ic.Ai22, total, "   sparse Ai22:   ");

    const apy_record& apy = d.apy;
    // The block arrays are listed from type 2 upwards; a lower type gets a single "not allocated"
    // line and adds nothing.
    if (apy.type >= 2) {
        sum_line("   Apy Gpp:       ", bytes_of(apy.Gpp), total);
        sum_line("   Apy Gpy:       ", bytes_of(apy.Gpy), total);
        sum_line("   Apy Gyy:       ", bytes_of(apy.gyy), total);
        sum_line("   Apy Mp:        ", bytes_of(apy.Mp), total);
        sum_line(
            "   Apy misc real: ",
            bytes_of(apy.freq) + bytes_of(apy.denom) + bytes_of(apy.factor) + bytes_of(apy.diag),
            total);
        sum_line("   Apy misc int:  ", bytes_of(apy.perm) + bytes_of(apy.iperm), total);
    } else {
        not_allocated_line("   Apy:           ");
    }

    const auto& o = g.opt;
    const double ints = bytes_of(d.pedigree_array) + bytes_of(d.genId) + bytes_of(d.animal_status) +
                        bytes_of(d.map.snp_map) + bytes_of(o.excludeCHR_list) +
                        bytes_of(o.includeCHR_list) + bytes_of(o.excludeSample_list) +
                        bytes_of(d.ped_yob) + bytes_of(d.ped_parent_role);
    const double reals = bytes_of(d.f) + bytes_of(d.z_by_animal) + bytes_of(d.z_by_marker) +
                         bytes_of(d.center_freq) + bytes_of(d.scale_freq) +
                         bytes_of(d.marker_weight) + bytes_of(d.animal_scale);
    // Text is counted at fixed widths, 52 characters a marker name and 25 an original ID, not at
    // the real size of the strings. 50000 markers count as 2.6 million bytes, about 0.002 GB.
    const double chars = 52.0 * static_cast<double>(d.map.snp_names.size()) +
                         25.0 * static_cast<double>(d.orig_ids.size()) +
                         static_cast<double>(d.eqClass.size());
    sum_line("   misc int:      ", ints, total);
    sum_line("   misc real:     ", reals, total);
    sum_line("   misc char:     ", chars, total);
    // Adds 0 and keeps the line in the report.
    sum_line("   misc type:     ", 0.0, total);
    list_write();
    write_format(6, "(a,f10.3,a)", fmt_list(" * Total usage    ", total, " GB"));
}

void deallocate_genomic() {
    auto& d = genomic().data;
    d.pedigree_array.clear();
    d.genId.clear();
    d.animal_status.clear();
    d.map.snp_map.clear();
    d.orig_ids.clear();
    // clear() alone keeps a standard container's capacity, so the storage is given back by a
    // separate request.
    d.orig_ids.shrink_to_fit();
    d.ped_yob.clear();
    d.ped_parent_role.clear();
    d.f.clear();
    d.f.shrink_to_fit();
    d.z_by_marker.clear();
    d.center_freq.clear();
    d.scale_freq.clear();
    d.marker_weight.clear();
    d.animal_scale.clear();
    DESTROY_DENSEM(d.A22);
    DESTROY_DENSEM(d.GmA22);
    DESTROY_DENSEM(d.Gi);
    DESTROY_DENSEM(d.A22i);
    DESTROY_DENSEM(d.GimA22i);
    DESTROY_DENSEM(d.Gpcg);
    DESTROY_DENSEM(d.identity_h5);
    DESTROY_DENSEM(d.M);
    d.diag_g_for_h.clear();
    d.T.clear();
    DESTROY_DENSEM(d.A_dense);
    d.eqClass.clear();
    d.eqClass.shrink_to_fit();
    d.eq_class_key.clear();
    // The sparse components sit in the A22-inverse module's own state, which clearing the genomic
    // data does not reach.
    reset_a22i_module();
}

}  // namespace quarnel
