// Genotype input, H_method, wld and the marker-map options.
#include <array>
#include <string>

#include "base/console.h"
#include "base/listout.h"
#include "base/text.h"
#include "genomic/options/option_groups.h"
#include "genomic/options/option_values.h"

namespace quarnel {

// Turns the genotype and map options of the parameter file into fields of genomic_options. The
// first function picks the genotype source and settles the marker and cross-reference file names;
// its result tells whether a genotype file was given. The second marks the genomic input as on,
// then reads the relationship method, wld, the map file and the line length, checking some values
// on the spot. SNP_file takes precedence over PLINK_file, and that over PLINK_bfile, whatever
// their order in the parameter file. In the second function the sort option must follow the map
// options, since its echo prints the map file name they set.
bool read_genotype_input(genomic_options& o) {
    const option_value snp = read_option("SNP_file");
    const option_value ped = read_option("PLINK_file");
    const option_value bed = read_option("PLINK_bfile");
    const option_value* taken = snp.given()   ? &snp
                                : ped.given() ? &ped
                                : bed.given() ? &bed
                                              : nullptr;
    if (!taken) {
        // A genotype option without its file would switch single-step evaluation off unseen.
        for (const option_value* v : {&snp, &ped, &bed}) {
            if (v->alone()) {
                stop_with("OPTION " + v->key + " needs the genotype file: OPTION " + v->key +
                          " <file> [<XrefID file>]");
            }
        }
        return false;
    }
    console_line(" Options read from parameter file for genomic");
    if (taken == &snp) {
        o.snp_file = snp.txt(1);
        console_line(" * SNP format: VELDRA standard (text)");
    } else if (taken == &ped) {
        o.plink_ped_input = true;
        o.plink_file = ped.txt(1);
        // The stored name gets the extension, the option's value does not: PLINK_file geno gives
        // plink_file geno and snp_file geno.ped.
        o.snp_file = fit(std::string(trim(ped.txt(1))) + ".ped", 100);
        console_line(" * SNP format: PLINK ped (text)");
    } else {
        o.plink_bed_input = true;
        o.plink_bfile = bed.txt(1);
        o.snp_file = fit(std::string(trim(bed.txt(1))) + ".bed", 100);
        console_line(" * SNP format: PLINK bed (binary)");
    }
    // Needs snp_file in its final form. With exactly two values the second is the cross-reference
    // file; otherwise the name is derived, so PLINK_bfile geno leads to geno.bed_XrefID.
    o.xref_file =
        taken->n == 2 ? taken->txt(2) : fit(std::string(trim(o.snp_file)) + "_XrefID", 100);
    echo_formatted(" * SNP file: ", std::string_view(o.snp_file));
    echo_formatted(" * SNP Xref file: ", std::string_view(o.xref_file));
    return true;
}

// Sets genomic_input without looking for a genotype file itself. Method 3 is stored first, so it
// stands when H_method is absent or has no value.
void read_method_and_map_options(genomic_options& o) {
    o.genomic_input = true;
    o.H_method = 3;
    if (const option_value v = read_option("H_method"); v.given_or_warn("a method from 1 to 7")) {
        o.H_method = v.int_text(1);
        // Echoed before the range check, so the listing shows a refused value too.
        list_write("* H Genomic Relationship method (WhichH=3): ", o.H_method);
        // Any other value would leave the genomic block out without a word.
        if (o.H_method < 1 || o.H_method > 7) {
            stop_with(
                "OPTION H_method takes 1 to 7 (3 and 5 add the genomic block to the "
                "equations), not " +
                std::to_string(o.H_method));
        }
    }
    if (const option_value v = read_option("wld"); v.given_or_warn("a number")) {
        o.wld = v.r8(1);
        list_write("* wld: ", o.wld);
    }
    if (const option_value v = read_option("chrinfo"); v.given()) {
        o.map_file = v.txt(1);
        o.map_given = true;
        // A second value asks for SNP names from the fourth column; what the value says is not
        // looked at.
        if (v.n == 2) {
            o.map_snp_names = true;
            list_write("* Map file: ", trim(o.map_file), " - Read SNP names in the 4th column");
        } else {
            list_write("* Map file: ", trim(o.map_file));
        }
    }
    // Both keys do the same and are read after chrinfo, so the last one given in this order names
    // the file: with map_info a.txt and map_file b.txt, b.txt is used. Either also turns on
    // header, names and sorting.
    for (const char* key : {"map_info", "map_file"}) {
        if (const option_value v = read_option(key); v.given()) {
            o.map_file = v.txt(1);
            o.map_given = o.map_header = o.map_snp_names = o.sort_chrinfo = true;
            list_write("* Map file: ", trim(o.map_file));
        }
    }
    if (const option_value v = read_option("sort_chrinfo"); v.present()) {
        o.sort_chrinfo = true;
        list_write("* Sort Map file: ", trim(o.map_file), " by CHR, POS [and Name]");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("check_same_position"); v.present()) {
        o.check_same_position = true;
        list_write("* Check SNPs in same position: ");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("maxsnp"); v.given()) {
        // Keeps the earlier setting for the echo, which prints it as the default.
        const int32_t old = o.maxsnp;
        o.maxsnp = v.i4(1);
        console_line(" * Maximun number of SNP (default=" + value_text(old) +
                     "): " + value_text(o.maxsnp));
        // The length of the buffer that holds one genotype line: a count below 1 would leave
        // every line empty.
        if (o.maxsnp < 1) {
            stop_with(
                "OPTION maxsnp takes the length of the longest genotype line, 1 or more "
                "characters, not " +
                std::string(v.word(1)));
        }
    }
}

}  // namespace quarnel
