// "snps_sp", GENSEL and hsphase exports.
#include "genomic/quality/export_text.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/quality/marker_map.h"

namespace quarnel {
namespace {

// Writes genotype codes as blank-separated text: one writer dumps all animals and markers, the
// other two write the animals and markers that passed the checks, with a header and map lines.
// Those two take their columns from retained_markers, so header, map rows and genotype values
// share one order. Codes are loaded a block of animals at a time as small integers, and
// truncated() goes back to the stored double when a code is other_code. Both filtered writers use
// the same two units and close them before returning, so they must run one after the other.
constexpr int geno_unit = 567, map_unit = 568;

// Retained markers in genotype-file order (1-based).
std::vector<int64_t> retained_markers(const marker_flag_vector& flags) {
    std::vector<int64_t> list;
    for (int64_t j = 1; j <= flags.size(); ++j) {
        if (flags(j) == marker_ok) list.push_back(j);
    }
    return list;
}

// index(m) of every retained marker m: the rank of its map column-1 value among those of the
// retained markers.
std::vector<int64_t> map_index(const marker_flag_vector& flags, const marker_map& map) {
    // The loops below take their bounds from the map rows, so this test has to come first: with a
    // longer map, flags(m) would be read past its end.
    if (map.rows() != flags.size()) {
        console_line("saveGENSEL - No map file was provided");
        stop(1);
    }
    // Column 1 must hold 1..n once each before it is used as a subscript into owner.
    check_map_indices(map);
    const int64_t n = map.rows();
    std::vector<int64_t> owner(static_cast<size_t>(n) + 1, 0), index(owner.size(), 0);
    // Inverts column 1, which gives ranks without a sort. With column 1 = 3, 1, 2 owner becomes 2,
    // 3, 1; if marker 3 is not retained, marker 2 gets index 1, marker 1 gets index 2 and marker 3
    // keeps 0.
    for (int64_t k = 1; k <= n; ++k) owner[static_cast<size_t>(map.snp_map(k, 1))] = k;
    int64_t counter = 0;
    for (int64_t v = 1; v <= n; ++v) {
        const int64_t m = owner[static_cast<size_t>(v)];
        if (flags(m) == marker_ok) index[static_cast<size_t>(m)] = ++counter;
    }
    return index;
}

// The marker's name, or X followed by its rank r among the retained markers.
std::string marker_label(const marker_map& map, int64_t m, int64_t r) {
    // The rank r follows genotype-file order and not the map index: if marker 7 is the third one
    // retained, its label is X3.
    if (map.names_stored) return std::string(trim(map.snp_names(m)));
    return "X" + std::to_string(r);
}

std::string map_line(const std::string& label, int64_t index, const marker_map& map, int64_t m) {
    return label + " " + std::to_string(index) + " " + std::to_string(map.snp_map(m, 2)) + " " +
           std::to_string(map.snp_map(m, 3));
}

// The truncated integer of the code's value (the double itself for other values).
inline int64_t truncated(const genomic_module_state& g, int8_t c, int64_t i, int64_t j) {
    // other_code only says that the value has no small code, so the double is read again; 1.7 then
    // gives 1 and -0.5 gives 0.
    if (c != other_code) return c;
    return static_cast<int64_t>(std::trunc(genotype_at(g, i, j)));
}

// Original IDs of the retained animals must not break the blank-separated fields of `file`.
void check_ids(const export_pedigree& ped, const genomic_module_state& g, std::string_view file) {
    // Both callers run this before opening their files, so an unfit ID is met before any output
    // exists. Animals that are not written are not checked.
    if (!g.opt.lorigID) return;
    for (int64_t i = 1; i <= g.data.n_genotyped; ++i) {
        if (g.data.animal_status(i) == animal_ok) {
            check_export_id(g.data.genId(i), ped, file, false);
        }
    }
}

}  // namespace

void write_genotypes_spaced(const genomic_module_state& g) {
    console_line("");
    console_line(" Extract data and store genotypes with space delimiters");
    const int64_t ng = g.data.n_genotyped, nm = g.data.n_markers;
    open_export(999, "snps_sp");
    genotype_blocks blocks(g);
    std::string line, odd;
    for (int64_t first = 1; first <= ng; first += blocks.block()) {
        // The last block may be short: 150 animals in blocks of 64 give counts of 64, 64 and 22.
        const int64_t count = std::min(blocks.block(), ng - first + 1);
        blocks.load(first, count);
        for (int64_t b = 1; b <= count; ++b) {
            const int8_t* row = blocks.row(b);
            // Every value takes exactly two characters (asterisks when it does not fit).
            line.resize(static_cast<size_t>(2 * nm));
            char* p = line.data();
            for (int64_t j = 1; j <= nm; ++j, p += 2) {
                const int8_t c = row[j - 1];
                if (c != other_code) {
                    p[0] = ' ';
                    // One digit fits here, so this branch needs codes from 0 to 9.
                    p[1] = static_cast<char>('0' + c);
                } else {
                    odd.clear();
                    append_int_field(odd, truncated(g, c, first + b - 1, j), 2);
                    // Copies exactly two characters, which must stay equal to the field width
                    // asked for above, or the columns shift.
                    std::memcpy(p, odd.data(), 2);
                }
            }
            write_line(999, line);
        }
    }
    close_unit(999);
}

void write_gensel_files(const marker_flag_vector& marker_flags, const Vec<double>& allele_frequency,
                        const export_pedigree& ped, const genomic_module_state& g) {
    console_line("Creating files for GENSEL");
    check_ids(ped, g, "genotypes_2_gensel");
    const marker_map& map = g.data.map;
    const int64_t ng = g.data.n_genotyped, nm = g.data.n_markers;
    const std::vector<int64_t> index = map_index(marker_flags, map);
    const std::vector<int64_t> markers = retained_markers(marker_flags);
    // Fill value: trunc(((p * 20) * d - 10 d) / d) over the d animals (any status) not missing.
    std::vector<int64_t> fill(static_cast<size_t>(nm) + 1, 0);
    for (int64_t j = 1; j <= nm; ++j) {
        int64_t d = 0;
        for (int64_t i = 1; i <= ng; ++i) {
            if (genotype_at(g, i, j) != missing_genotype_code) ++d;
        }
        // A marker without any known genotype keeps fill 0, which also avoids dividing by zero.
        if (d > 0) {
            const double dd = static_cast<double>(d);
            // The output codes -10, 0, 10 are 10 * (code - 1), so the mean code 2p becomes 20p -
            // 10. With p = 0.33 and d = 10 this is (66 - 100) / 10 = -3.4, cut to -3.
            const double p = allele_frequency(j);
            fill[static_cast<size_t>(j)] = static_cast<int64_t>(
                std::trunc(((p * 20.0) * dd - static_cast<double>(10 * d)) / dd));
        }
    }
    open_export(geno_unit, "genotypes_2_gensel");
    open_export(map_unit, "map_2_gensel");
    std::string header = "id ";
    write_line(map_unit, "id index MAP_chr MAP_pos");
    int64_t r = 0;
    for (int64_t m : markers) {
        // The label goes to the header and the map file in the same pass, which keeps genotype
        // column r and map line r on the same marker.
        const std::string label = marker_label(map, m, ++r);
        header += label;
        header += ' ';
        write_line(map_unit, map_line(label, index[static_cast<size_t>(m)], map, m));
    }
    header += ' ';
    write_line(geno_unit, header);
    genotype_blocks blocks(g);
    std::string line;
    for (int64_t first = 1; first <= ng; first += blocks.block()) {
        const int64_t count = std::min(blocks.block(), ng - first + 1);
        blocks.load(first, count);
        for (int64_t b = 1; b <= count; ++b) {
            const int64_t i = first + b - 1;
            // Rows are addressed by b, the place in the block, so skipping an animal does not
            // shift the rows of those after it.
            if (g.data.animal_status(i) != animal_ok) continue;
            const int8_t* row = blocks.row(b);
            line = export_id(g.data.genId(i), g.opt.lorigID, ped) + " ";
            for (int64_t j : markers) {
                const int64_t v = truncated(g, row[j - 1], i, j);
                switch (v) {
                    case 0:
                        line += "-10 ";
                        break;
                    case 1:
                        line += "  0 ";
                        break;
                    case 2:
                        line += " 10 ";
                        break;
                    default:
                        // Missing (5) takes the marker's fill value; other values are written
                        // unscaled. Width 3 plus a blank matches the four characters of the cases
                        // above.
                        append_int_field(line, v == 5 ? fill[static_cast<size_t>(j)] : v, 3);
                        line += ' ';
                }
            }
            write_line(geno_unit, line);
        }
    }
    console_line("Files gentoypes_2_gensel & map_2_gensel created");
    close_unit(geno_unit);
    close_unit(map_unit);
}

void write_hsphase_files(const marker_flag_vector& marker_flags, const export_pedigree& ped,
                         const genomic_module_state& g) {
    check_ids(ped, g, "genotypes_2_hsphase");
    const marker_map& map = g.data.map;
    const bool with_map = g.opt.map_given;
    const int64_t ng = g.data.n_genotyped, nm = g.data.n_markers;
    std::vector<int64_t> index;
    // Without a map, index stays empty; it is read below only under with_map.
    if (with_map) index = map_index(marker_flags, map);
    const std::vector<int64_t> markers = retained_markers(marker_flags);
    open_export(geno_unit, "genotypes_2_hsphase");
    if (with_map) {
        open_export(map_unit, "map_2_hsphase");
        write_line(map_unit, "Name Chr Position");
    }
    std::string header;
    int64_t r = 0;
    for (int64_t m : markers) {
        const std::string label = marker_label(map, m, ++r);
        header += label;
        if (m != nm) header += ' ';
        if (with_map) write_line(map_unit, map_line(label, index[static_cast<size_t>(m)], map, m));
    }
    write_line(geno_unit, header);
    genotype_blocks blocks(g);
    std::string line;
    for (int64_t first = 1; first <= ng; first += blocks.block()) {
        const int64_t count = std::min(blocks.block(), ng - first + 1);
        blocks.load(first, count);
        for (int64_t b = 1; b <= count; ++b) {
            const int64_t i = first + b - 1;
            if (g.data.animal_status(i) != animal_ok) continue;
            const int8_t* row = blocks.row(b);
            line = export_id(g.data.genId(i), g.opt.lorigID, ped);
            for (int64_t j : markers) {
                const int64_t v = truncated(g, row[j - 1], i, j);
                line += ' ';
                // The one-digit path also turns missing (5) into 9.
                if (v >= 0 && v <= 9) {
                    line += static_cast<char>('0' + (v == 5 ? 9 : v));
                } else {
                    // Negative values and those above 9 are written in full, so the row is no
                    // longer of fixed width; the blank before each value keeps the fields apart.
                    line += std::to_string(v);
                }
            }
            write_line(geno_unit, line);
        }
    }
    close_unit(geno_unit);
    if (with_map) close_unit(map_unit);
}

}  // namespace quarnel
