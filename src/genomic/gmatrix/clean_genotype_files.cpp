// The "_clean" genotype and cross-reference files, the lists of removed markers and animals,
// and the exports after the quality control.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/precreate_steps.h"
#include "genomic/quality/clean_files.h"
#include "genomic/quality/export_common.h"
#include "genomic/quality/export_plink.h"
#include "genomic/quality/export_text.h"

namespace quarnel {

namespace {

// Writes the genotype and cross-reference files again with just the markers and animals of status
// 0, lists what was dropped, and then runs the exports that the options ask for. Input lines are
// paired with animals by position: line k belongs to animal k in animal_status and genId, in both
// input files. Identifier text is taken from the input lines, but genotype values come from
// memory, so the genotypes must be loaded and the statuses final before this runs. Both input
// units must still be open, since they are rewound and read again.
constexpr int32_t clean_unit = 789;
constexpr int32_t removed_unit = 790;
constexpr size_t id_length = 50;

// The identifier field of a genotype line (its first column - 1 characters) as a 50-character
// text keeps it, written back in column - 1 characters.
std::string id_field(std::string_view line, int32_t column) {
    // A column of 0 or 1 gives an empty field, and a line shorter than the field is padded with
    // blanks. With column 61 the field has 60 characters: the first 10 are blanked and the last 50
    // kept, so the genotypes still start at the same column.
    const size_t w = static_cast<size_t>(std::max(0, column - 1));
    std::string field(line.substr(0, std::min(w, line.size())));
    field.resize(w, ' ');
    if (w > id_length) return std::string(w - id_length, ' ') + field.substr(w - id_length);
    return field;
}

// The clean line of animal i: its identifier field, then its values at the retained markers.
std::string clean_line(const std::string& id, int64_t i, const precreateg_work& w,
                       const genotype_files& files, const genomic_module_state& g) {
    std::string line = id;
    const bool real = g.data.real_genotypes;
    for (int64_t j = 1; j <= g.data.n_markers; ++j) {
        if (w.marker_status(j) != 0) continue;
        const double v = genotype_at(g, i, j);
        // Real genotypes take files.width characters with 2 decimals; the others are truncated to
        // an integer of one character, so a marker keeps a fixed width and the columns line up
        // across animals.
        line += real ? fmt_F(v, files.width, 2) : fmt_I(static_cast<int64_t>(std::trunc(v)), 1);
    }
    return line;
}

// The rest of a cross-reference line after its first field (an integer ending at a blank or a
// comma), without the blanks around it; every further column is kept.
std::string xref_rest(std::string_view line) {
    // For " 12, A7 x" the scan finds the 1, stops at the comma, steps over it and the blank, and
    // returns "A7 x". A line with no second field returns an empty text.
    size_t k = line.find_first_not_of(' ');
    if (k == std::string_view::npos) return "";
    k = line.find_first_of(" ,", k);
    if (k == std::string_view::npos) return "";
    if (line[k] == ',') ++k;
    k = line.find_first_not_of(' ', k);
    return k == std::string_view::npos ? "" : std::string(trim(line.substr(k)));
}

// Tells a data line from anything else; the cross-reference pass ends at the first line that fails
// this test.
bool xref_first_is_integer(std::string_view line) {
    int32_t v = 0;
    return list_read_text(line, {&v}) == iostat_ok;
}

void write_clean_files(const precreateg_work& w, const genotype_files& files,
                       genomic_module_state& g) {
    const genomic_options& o = g.opt;
    const std::string snp(trim(o.snp_file));
    if (o.map_given) {
        if (o.map_header) {
            write_clean_map_file(w.marker_status, g);
        } else {
            write_clean_chrinfo(w.marker_status, g);
        }
    }
    const std::string removed_snps = snp + "_SNPs_removed";
    open_export(clean_unit, removed_snps);
    for (int64_t j = 1; j <= g.data.n_markers; ++j)
        if (w.marker_status(j) != 0)
            write_line(clean_unit, list_text(static_cast<int32_t>(j),
                                             precreateg_marker_name(w.marker_status(j))));
    close_unit(clean_unit);

    const std::string clean = snp + "_clean";
    const std::string removed_animals = snp + "_Animals_removed";
    open_export(clean_unit, clean);
    open_export(removed_unit, removed_animals);
    // The second pass must begin at the first line, or line k would no longer belong to animal k.
    rewind_unit(files.snp_unit);
    int64_t k = 0;
    int32_t removed = 0;
    std::string_view line;
    // Only the identifier field of a line is copied; the values come from the genotypes read.
    const size_t keep = static_cast<size_t>(std::max(o.maxsnp, files.column));
    // The bound on k keeps animal_status(k) in range when the file holds more lines than there are
    // genotyped animals.
    while (read_text_line(files.snp_unit, line, keep) == iostat_ok && k < g.data.n_genotyped) {
        ++k;
        const int32_t status = g.data.animal_status(k);
        if (status == 0) {
            write_line(clean_unit, clean_line(id_field(line, files.column), k, w, files, g));
            continue;
        }
        std::string out = "Animal removed" + fmt_I(k, 10) + fmt_I(g.data.genId(k), 10) + " ";
        if (o.lorigID) out += fit(g.data.orig_ids[static_cast<size_t>(g.data.genId(k))], 25) + " ";
        write_line(removed_unit, out + precreateg_animal_name(status));
        ++removed;
    }
    close_unit(clean_unit);
    close_unit(removed_unit);
    if (o.extra_info_pca) write_clean_extra_info_pca(g.data.animal_status, g);

    // removed_unit was closed above and now serves the cross-reference output.
    const std::string clean_xref = snp + "_clean_XrefID";
    open_export(removed_unit, clean_xref);
    rewind_unit(files.xref_unit);
    // Counting again from 0 applies the same statuses to the same animals, so the rows of the
    // clean cross-reference file follow those of the clean genotype file.
    k = 0;
    while (read_text_line(files.xref_unit, line) == iostat_ok && k < g.data.n_genotyped) {
        if (!xref_first_is_integer(line)) break;
        ++k;
        if (g.data.animal_status(k) != 0) continue;
        const std::string rest = xref_rest(line);
        // The first field is written from genId instead of being copied from the line; the text
        // after it is kept.
        write_line(removed_unit,
                   rest.empty() ? list_text(g.data.genId(k)) : list_text(g.data.genId(k), rest));
    }
    close_unit(removed_unit);

    auto quoted = [](const char* text, const std::string& name) {
        console_line("");
        console_line(std::string(text) + "\"" + name + "\"");
    };
    if (removed > 0) {
        console_line("");
        console_line(" Number of Animals to be excluded from analysis: " + std::to_string(removed));
        console_line("");
        console_line(" For calulations in the current analysis number");
        console_line(" of genotyped animals are the same but:");
        console_line("");
        console_line(" Diagonals of G and A22 are set to 1");
        console_line(" Off-Diagonals of G and A22 are set to 0");
        quoted(" List of Animals removed in: ", removed_animals);
    }
    quoted(" List of SNPs removed in: ", removed_snps);
    quoted(" Clean genotype file was created: ", clean);
    quoted(" Cross reference ID file was created: ", clean_xref);
}

}  // namespace

void write_clean_files_and_exports(const precreateg_work& w, const genotype_files& files,
                                   genomic_module_state& g) {
    const genomic_options& o = g.opt;
    // The clean files need both the option and frequencies_after_checks, while each export below
    // depends on its own option alone.
    if (o.saveCleanSNPs && w.frequencies_after_checks) write_clean_files(w, files, g);
    const export_pedigree ped{g.data.pedigree_array, g.data.orig_ids};
    if (o.savePLINK) write_plink_files(o.plink_mode, w.marker_status, std::nullopt, ped, g);
    if (o.saveCERVUS) write_cervus_file(w.marker_status, ped, g);
    if (o.save_genotype_space) write_genotypes_spaced(g);
    if (o.saveGENSEL) write_gensel_files(w.marker_status, w.initial_freq, ped, g);
    if (o.save_hsphase) write_hsphase_files(w.marker_status, ped, g);
}

}  // namespace quarnel
