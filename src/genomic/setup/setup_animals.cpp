// The set-up's first phase: the genomic pedigree, the genotype and cross-reference files, and the
// index vectors of the genotyped animals (genId, nongenotyped_ids, animal_status).
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/options/print_options.h"
#include "genomic/relationships/genomic_pedigree.h"
#include "genomic/relationships/metafounder_defaults.h"
#include "genomic/setup/setup_driver.h"
#include "genomic/state/file_check.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {

bool is_blank(std::string_view line) {
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
}

// The first field of a line (blanks, tabs or a comma end it) as a strict integer.
bool first_field_integer(std::string_view line, int64_t& value) {
    size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
    size_t e = b;
    while (e < line.size() && line[e] != ' ' && line[e] != '\t' && line[e] != ',' &&
           line[e] != '\r') {
        ++e;
    }
    if (e == b) return false;
    const char* first = line.data() + b;
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, line.data() + e, value);
    return ec == std::errc() && ptr == line.data() + e;
}

// The pedigree ID of every record of the cross-reference file on xref_unit, in record order.
// A record whose first field is not an integer stops with its line number, unless it and every
// later record are blank; an ID outside 1..n_animals stops.
std::vector<int32_t> read_xref_ids(int32_t n_animals) {
    std::vector<int32_t> ids;
    std::string line;
    int32_t line_no = 0, first_blank = 0;
    while (read_text_line(xref_unit, line) == iostat_ok) {
        ++line_no;
        if (is_blank(line)) {
            if (first_blank == 0) first_blank = line_no;
            continue;
        }
        if (first_blank != 0) {
            list_write(" ERROR: blank line in XrefID before the end of the file, line",
                       first_blank);
            stop(1);
        }
        int64_t id = 0;
        if (!first_field_integer(line, id)) {
            list_write(" ERROR: the first field of XrefID is not an integer, line", line_no);
            list_write("        ", std::string(trim(line)));
            stop(1);
        }
        if (id > n_animals) {
            list_write(" ERROR: ID in XrefID is bigger than the number of animals in pedigree.");
            list_write("        Inconststent ID between pedigree and XrefID.");
            stop(1);
        }
        if (id < 1) {
            list_write(" ERROR: ID in XrefID is below 1, line", line_no);
            list_write("        Inconststent ID between pedigree and XrefID.");
            stop(1);
        }
        ids.push_back(static_cast<int32_t>(id));
    }
    return ids;
}

// The T factor is built from Z and A22 with either beta (the blend) or gamma, never both: what
// would build G, its inverses, APY blocks or groups goes off, and A22 with its inverse is made
// for beta unless it is read (or, without a dense A22-inverse, left to the components).
void settings_for_t_factor(genomic_options& o) {
    if ((o.beta == 0.0) == (o.gamma == 0.0)) {
        list_write("Beta or gamma must be non-zero");
        list_write("Use the options AlphaBeta and GammaDelta");
        stop(1);
    }
    o.apy_requested = o.apy_block = false;
    metafounder_module().metafounders_in_use = false;
    o.A22star = o.snp_svd = o.snp_eigen = false;
    o.tunedG = 0;
    o.delta = 0.0;
    o.transpose_markers = true;
    for (matrix_descriptor* d : {&o.G, &o.Gi, &o.ApyG, &o.ApyGi, &o.GmA22, &o.GimA22i})
        d->make = d->read = false;
    if (o.beta == 0.0) return;
    if (o.NoA22directinv != 0) {
        o.A22.make = o.A22.read = o.A22i.make = o.A22i.read = false;
    } else if (!o.A22i.read) {
        o.A22i.make = true;
        if (!o.A22.read) o.A22.make = true;
    }
}

}  // namespace

void check_xref_file_exists(const genomic_options& o) {
    const std::string xref(trim(o.xref_file)), snp(trim(o.snp_file));
    if (inquire_file(xref).exists) return;
    list_write("Error in open \"" + xref + "\" file not exist");
    const std::string option = o.plink_ped_input   ? "PLINK_file"
                               : o.plink_bed_input ? "PLINK_bfile"
                                                   : "SNP_file";
    const std::string first(trim(o.plink_ped_input   ? o.plink_file
                                 : o.plink_bed_input ? o.plink_bfile
                                                     : o.snp_file));
    if (xref == snp + "_XrefID") {
        list_write("The XrefID file is the second value of OPTION " + option +
                   "; without one it is the genotype file's name followed by \"_XrefID\". To "
                   "read another: OPTION " +
                   option + " " + first + " <XrefID file>");
    } else {
        list_write("The XrefID file is the second value of OPTION " + option + ": OPTION " +
                   option + " " + first + " <XrefID file>");
    }
    // The QC tool puts its suffix after the names of both files it cleans, so its clean
    // cross-reference file never has the name formed from its clean genotype file.
    const std::string clean = "_clean";
    if (option == "SNP_file" && snp.size() > clean.size() && snp.ends_with(clean)) {
        const std::string qc_xref = snp.substr(0, snp.size() - clean.size()) + "_XrefID" + clean;
        if (qc_xref != xref && inquire_file(qc_xref).exists) {
            list_write("The clean XrefID file that the QC tool writes with \"" + snp + "\" is \"" +
                       qc_xref + "\": OPTION SNP_file " + snp + " " + qc_xref);
        }
    }
    stop(1);
}

void setup_genotyped_animals(int32_t unit) {
    auto& g = genomic();
    auto& d = g.data;
    rewind_unit(unit);
    GET_PED(std::nullopt, unit);
    if (g.opt.msg >= 1) print_genomic_options();

    check_file_exists(g.opt.snp_file);
    check_xref_file_exists(g.opt);
    open_options read;
    read.status = file_status::old;
    read.action = file_action::read;
    open_unit(genotype_unit, trim(g.opt.snp_file), read);
    open_unit(xref_unit, trim(g.opt.xref_file), read);

    const int32_t n_animals = static_cast<int32_t>(d.pedigree_array.rows());
    for (int32_t i = 1; i <= n_animals; ++i) d.pedigree_array(i, 4) = 0;
    int32_t duplicates = 0;
    d.n_genotyped = 0;
    for (int32_t id : read_xref_ids(n_animals)) {
        ++d.n_genotyped;
        int32_t& pos = d.pedigree_array(id, 4);
        if (pos == 0) {
            pos = d.n_genotyped;
        } else {
            console_line(" Genotype repeated - level: " + fmt_I(id, 0) + " - # of genotypes: " +
                         fmt_I(d.n_genotyped, 0) + " " + fmt_I(pos, 0) + " ");
            ++duplicates;
        }
    }
    console_line(" Number of Genotyped Animals: " + fmt_I(d.n_genotyped, 0));
    if (duplicates >= 1) {
        list_write("duplicated genotypes", duplicates);
        stop(1);
    }

    d.genId = Vec<int32_t>(d.n_genotyped, 0);
    d.animal_status = Vec<int32_t>(d.n_genotyped, 0);
    d.nongenotyped_ids = Vec<int32_t>(std::max(n_animals - d.n_genotyped, 0), 0);
    if (g.opt.H_method == 5) {
        list_write("Creation of I matrix for H Method 5 ");
        INIT_DENSEM(d.identity_h5, d.n_genotyped);
        for (int32_t i = 1; i <= d.n_genotyped; ++i) d.identity_h5.x(i, i) = 1.0;
    }
    int32_t k = 0;
    for (int32_t i = 1; i <= n_animals; ++i) {
        const int32_t p = d.pedigree_array(i, 4);
        if (p > 0) {
            d.genId(p) = i;
        } else {
            d.nongenotyped_ids(++k) = i;
        }
    }
    check_original_ids_unique(unit);
    if (g.opt.T.make) settings_for_t_factor(g.opt);
}

}  // namespace quarnel
