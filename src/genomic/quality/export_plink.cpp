// PLINK and CERVUS genotype exports.
#include "genomic/quality/export_plink.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"

namespace quarnel {
namespace {

// Turns the genotype matrix into text, one line per animal with two alleles per marker. Both
// writers check original IDs before opening their output, choose the marker list once, then load
// animals block by block and build each line from small codes, going back to the stored value when
// a code cannot represent it. The same marker list drives the allele columns and the .map lines or
// the CERVUS header, which keeps them in step. All outputs share one unit, so each file must be
// closed before the next is opened.
constexpr int export_unit = 999;

// Alleles of a genotype value: 0 -> 1 1, 1 -> 1 2, 2 -> 2 2, missing -> 0 0, any other value
// through the same formulas (first = trunc(x/2 + 1), second = trunc((x + 3)/2)).
void allele_pair(double x, int64_t& a, int64_t& b) {
    // The missing code has to be caught first, since the formulas below would turn it into
    // ordinary allele numbers.
    if (x == missing_genotype_code) {
        a = b = 0;
        return;
    }
    // Truncation maps fractional values to whole alleles: 1.6 gives trunc(1.8) = 1 and trunc(2.3)
    // = 2, while 0.5 gives trunc(1.25) = 1 and trunc(1.75) = 1.
    a = static_cast<int64_t>(std::trunc(0.5 * x + 1.0));
    b = static_cast<int64_t>(std::trunc((x + 3.0) * 0.5));
}

// Markers written: all, or those coded 0; 1-based numbers.
std::vector<int64_t> exported_markers(const marker_flag_vector& flags, bool all) {
    std::vector<int64_t> list;
    for (int64_t j = 1; j <= flags.size(); ++j) {
        if (all || flags(j) == marker_ok) list.push_back(j);
    }
    return list;
}

// Appends the allele pairs of animal i (codes in `row`) for the listed markers: PLINK puts each
// allele in a field of two characters, CERVUS writes one character and a comma; either way a
// pair takes exactly four characters, so the line is sized once and filled by copies.
void append_alleles(std::string& out, const int8_t* row, const std::vector<int64_t>& markers,
                    const genomic_module_state& g, int64_t i, bool csv) {
    // Subscripted directly by genotype code. Entries 3 and 4 are fillers, because genotype_blocks
    // stores those values as other_code and they take the slower branch.
    static constexpr char plink_pair[6][5] = {" 1 1", " 1 2", " 2 2", "", "", " 0 0"};
    static constexpr char csv_pair[6][5] = {"1,1,", "1,2,", "2,2,", "", "", "0,0,"};
    const char(*pair)[5] = csv ? csv_pair : plink_pair;
    const size_t start = out.size();
    out.resize(start + 4 * markers.size());
    // Taken after the resize, which may move the buffer and would leave an earlier pointer
    // dangling.
    char* p = out.data() + start;
    std::string odd;
    for (int64_t j : markers) {
        const int8_t c = row[j - 1];
        if (c != other_code) {
            std::memcpy(p, pair[c], 4);
        } else {
            // The code lost the actual number, so it is read again from the matrix. A value of 1.6
            // becomes " 1 2" for PLINK and "1,2," for CERVUS.
            int64_t a = 0, b = 0;
            allele_pair(genotype_at(g, i, j), a, b);
            odd.clear();
            // Widths 2 + 2, or 1 + 1 plus two commas, give the four characters copied below. A
            // number too wide for its field becomes asterisks, which keeps that length.
            append_int_field(odd, a, csv ? 1 : 2);
            if (csv) odd += ',';
            append_int_field(odd, b, csv ? 1 : 2);
            if (csv) odd += ',';
            std::memcpy(p, odd.data(), 4);
        }
        p += 4;
    }
}

bool retained_animal(const genomic_module_state& g, int64_t i, bool clean) {
    return !clean || g.data.animal_status(i) == animal_ok;
}

}  // namespace

void write_plink_files(int32_t plink_mode, const marker_flag_vector& marker_flags,
                       std::optional<bool> clean_arg, const export_pedigree& ped,
                       const genomic_module_state& g) {
    // An absent argument selects the clean export.
    const bool clean = clean_arg.value_or(true);
    const bool orig = g.opt.lorigID;
    const Mat<int32_t>& pa = ped.pedigree_array;
    const int64_t ng = g.data.n_genotyped;
    console_line("");
    console_line(" Extract data and store in PLINK format");
    const std::vector<int32_t> sex = derive_pedigree_sex(pa);
    const std::string ped_name = clean ? "toPlink.ped" : "toPlink_raw.ped";
    if (orig) {
        for (int64_t i = 1; i <= ng; ++i) {
            if (!retained_animal(g, i, clean)) continue;
            const int32_t t = g.data.genId(i);
            check_export_id(t, ped, ped_name, false);
            // Parents' IDs appear on the offspring's line, so they are checked as well; 0 marks an
            // unknown parent and has no ID to check.
            for (int32_t p : {pa(t, 2), pa(t, 3)}) {
                if (p != 0) check_export_id(p, ped, ped_name, false);
            }
        }
    }
    const std::vector<int64_t> markers = exported_markers(marker_flags, !clean);
    const int64_t npairs = static_cast<int64_t>(markers.size());
    // Indexed by pedigree number, not genotyped position, since it also tracks parents without
    // genotypes.
    std::vector<uint8_t> written(static_cast<size_t>(pa.rows()) + 1, 0);

    open_export(export_unit, ped_name);
    genotype_blocks blocks(g);
    std::string line;
    line.reserve(static_cast<size_t>(4 * npairs + 128));
    for (int64_t first = 1; first <= ng; first += blocks.block()) {
        // The last block may be short: with 100 animals and blocks of 40, the third starts at 81
        // and holds 20.
        const int64_t count = std::min(blocks.block(), ng - first + 1);
        blocks.load(first, count);
        for (int64_t b = 1; b <= count; ++b) {
            const int64_t i = first + b - 1;
            if (!retained_animal(g, i, clean)) continue;
            const int32_t t = g.data.genId(i), s = pa(t, 2), d = pa(t, 3);
            // The six leading .ped columns: family 0, animal, sire, dam, sex and a constant
            // phenotype of 1. Sex comes from parent roles, so an animal that is no one's parent
            // gets 0, which PLINK reads as unknown.
            line = "0 " + export_id(t, orig, ped) + " " + export_id(s, orig, ped) + " " +
                   export_id(d, orig, ped) + " " + std::to_string(sex[static_cast<size_t>(t)]) +
                   " 1 ";
            append_alleles(line, blocks.row(b), markers, g, i, false);
            write_line(export_unit, line);
            written[static_cast<size_t>(t)] = 1;
            if (plink_mode != 2) continue;
            for (int32_t p : {s, d}) {
                // A genotyped parent is left to the main loop, so in a clean export one with a
                // rejected status gets no line here either. The written mark stops a second
                // offspring from repeating the parent.
                if (p == 0 || pa(p, 4) != 0 || written[static_cast<size_t>(p)]) continue;
                const std::string ps = std::to_string(sex[static_cast<size_t>(p)]);
                // Added parents go in family 1 with unknown parents of their own; the two forms
                // differ only in where the blanks fall.
                line = "1 " + export_id(p, orig, ped) +
                       (orig ? " 0 0 " + ps + "  1" : " 0 0 " + ps + " 1 ");
                // One missing pair per exported marker gives the line as many columns as the
                // genotyped animals have.
                for (int64_t k = 0; k < npairs; ++k) line += " 0 0";
                write_line(export_unit, line);
                written[static_cast<size_t>(p)] = 1;
            }
        }
    }
    close_unit(export_unit);

    open_export(export_unit, clean ? "toPlink.map" : "toPlink_raw.map");
    const marker_map& map = g.data.map;
    // A map whose row count differs from the marker count cannot be matched by marker number, so
    // it is treated like no map.
    const bool have_map = g.opt.map_given && map.rows() == g.data.n_markers;
    for (int64_t j : markers) {
        if (have_map) {
            // A .map line holds chromosome, marker identifier, genetic distance (written as 0) and
            // base position, which is why column 2 comes before column 1.
            line = std::to_string(map.snp_map(j, 2)) + " " + std::to_string(map.snp_map(j, 1)) +
                   " 0 " + std::to_string(map.snp_map(j, 3));
        } else {
            // Everything goes on chromosome 1 with the marker number as name and position. Numbers
            // are not closed up after filtering: keeping markers 1 and 3 gives "1 1 0 1" and "1 3
            // 0 3".
            line = "1 " + std::to_string(j) + " 0 " + std::to_string(j);
        }
        write_line(export_unit, line);
    }
    close_unit(export_unit);
}

void write_cervus_file(const marker_flag_vector& marker_flags, const export_pedigree& ped,
                       const genomic_module_state& g) {
    const bool orig = g.opt.lorigID;
    const int64_t ng = g.data.n_genotyped;
    console_line("");
    console_line(" Extract data and store in CERVUS format");
    (void)derive_pedigree_sex(ped.pedigree_array);
    if (orig) {
        for (int64_t i = 1; i <= ng; ++i) {
            if (g.data.animal_status(i) == animal_ok) {
                // Parents are not written to this table, so just the animal's own ID is checked,
                // and here a comma is rejected too because it separates the columns.
                check_export_id(g.data.genId(i), ped, "toCervus.csv", true);
            }
        }
    }
    const std::vector<int64_t> markers = exported_markers(marker_flags, false);
    open_export(export_unit, "toCervus.csv");
    std::string line = "ID,";
    for (int64_t k : markers) {
        const std::string ks = std::to_string(k);
        // Column names carry the marker's number before filtering, for example
        // "Locus.3_A,Locus.3_B,". The closing comma matches the one that ends each data line.
        line += "Locus." + ks + "_A,Locus." + ks + "_B,";
    }
    write_line(export_unit, line);
    genotype_blocks blocks(g);
    for (int64_t first = 1; first <= ng; first += blocks.block()) {
        const int64_t count = std::min(blocks.block(), ng - first + 1);
        blocks.load(first, count);
        for (int64_t b = 1; b <= count; ++b) {
            const int64_t i = first + b - 1;
            if (g.data.animal_status(i) != animal_ok) continue;
            line = export_id(g.data.genId(i), orig, ped) + ",";
            append_alleles(line, blocks.row(b), markers, g, i, true);
            write_line(export_unit, line);
        }
    }
    close_unit(export_unit);
}

}  // namespace quarnel
