// The status-code names and the blanking of a rejected marker.
#include "genomic/quality/qc_codes.h"

namespace quarnel {

// Position is the code: entry 5, Mendelian_error, matches marker code 5 of the parentage check, so
// reordering would mislabel markers. Names are padded to 20 characters.
const std::array<std::string_view, 12> qc_marker_flag_names = {
    "OK                  ", "Call_Rate           ", "MAF                 ", "Monomorphic         ",
    "Excluded_by_user    ", "Mendelian_error     ", "HWE                 ", "High_Correlation    ",
    "Same_Position       ", "LD                  ", "H2_Gene_Content_Test", "Done.               ",
};

// Same rule for animals: entry 2 is the parent-progeny conflict, status 2.
const std::array<std::string_view, 7> qc_animal_flag_names = {
    "OK                  ", "Call_Rate           ", "Parent-progeny_confl", "Diagonal_outlier    ",
    "Excluded_by_user    ", "diag(Gi)<diag(A22i) ", "Done.               ",
};

// Overwrites marker j, counted from 1, for all genotyped animals in place; the old codes are lost,
// but other markers keep their positions.
void blank_marker(genomic_module_state& g, int64_t j) {
    const int64_t n = g.data.n_genotyped;
    if (g.opt.transpose_markers) {
        for (int64_t i = 1; i <= n; ++i) g.data.z_by_marker(j, i) = missing_genotype_code;
    } else {
        for (int64_t i = 1; i <= n; ++i) g.data.z_by_animal(i, j) = missing_genotype_code;
    }
}

}  // namespace quarnel
