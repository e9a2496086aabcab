// The genotype-input options and the stop of the genomic set-up in this build.
#include "genomic/setup/genomic_options.h"

#include <array>

#include "base/array.h"
#include "base/console.h"
#include "base/listout.h"
#include "base/text.h"
#include "main/line_input.h"
#include "main/options.h"

namespace quarnel {

genomic_setup_state genomic_setup;

void reset_genomic_setup() { genomic_setup = genomic_setup_state{}; }

void read_genomic_options(std::optional<std::string_view> /*program_name*/) {
    genomic_setup_state& g = genomic_setup;
    g = genomic_setup_state{};
    constexpr std::array<std::string_view, 3> inputs = {"SNP_file", "PLINK_file", "PLINK_bfile"};
    std::array<int32_t, 3> counts{};
    std::array<std::string, 3> first{};
    int given = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        Vec<std::string> texts = fixed_texts(10, 100);
        lookup_option(inputs[k], counts[k], nullptr, &texts);
        if (counts[k] >= 1) {
            ++given;
            first[k] = texts(1);
        }
    }
    if (given >= 2) {
        console_line(" Exclusively specify either SNP_file, PLINK_file, or PLINK_bfile.");
        stop(1);
    }
    list_write();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (counts[k] >= 1) {
            g.genotype_option = std::string(inputs[k]);
            g.genotype_file = first[k];
            g.H_method = 3;
            break;
        }
    }
}

void SHOW_GENOMIC_VERSION() {}

void setup_genomic(int32_t e, int32_t /*unit*/) {
    list_write("setup_genomic: single-step genomic evaluation is not available in this build");
    list_write("OPTION ", genomic_setup.genotype_option, " ", trim(genomic_setup.genotype_file),
               " names genotypes for effect", e, "; remove it to run without them");
    stop(1);
}

}  // namespace quarnel
