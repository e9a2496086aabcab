// SETUP_GENOMIC_GAMMA (genotyped animals and genotypes without G) and the cross-reference index.
#include "genomic/setup/gamma_genotype_setup.h"

#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/options/print_options.h"
#include "genomic/relationships/genomic_pedigree.h"
#include "genomic/setup/setup_driver.h"
#include "genomic/state/file_check.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "sparse/hashm.h"

namespace quarnel {

namespace {

// Loads a pedigree, its cross-reference list and the genotypes of a text SNP file into the shared
// module state, and separately keeps a hash from animal number to cross-reference line. The set-up
// runs in a fixed order: the pedigree gives the rows, the cross-reference fills their column 4 and
// the genotyped count, and the identifier lists and the genotype reading come after both. The hash
// is filled or released by xrefid_index and read by xrefid_position, so a lookup needs an earlier
// "ON" call.
sparse_hashm xref_hash;

// The genotype reader of the full set-up, kept to the text SNP file: the PLINK inputs and the
// packed road of block APY are switched off while it runs.
struct text_input_only {
    // A reference, so the switches are changed in the caller's own options, which must outlive the
    // guard.
    genomic_options& o;
    bool ped, bed, apy_requested, apy_block;
    explicit text_input_only(genomic_options& opt)
        : o(opt),
          ped(opt.plink_ped_input),
          bed(opt.plink_bed_input),
          apy_requested(opt.apy_requested),
          apy_block(opt.apy_block) {
        // The initialisers above have already saved the four switches, so clearing them here loses
        // nothing.
        o.plink_ped_input = o.plink_bed_input = o.apy_requested = o.apy_block = false;
    }
    // Runs when the scope ends, also through an exception, so later code sees the switches as the
    // user set them.
    ~text_input_only() {
        o.plink_ped_input = ped;
        o.plink_bed_input = bed;
        o.apy_requested = apy_requested;
        o.apy_block = apy_block;
    }
};

// Column 4 of pedigree_array := the cross-reference line of each listed animal; n_genotyped
// counts the lines. A first field that is not an integer ends the list.
void read_cross_reference(genomic_module_state& g) {
    auto& d = g.data;
    const int32_t n = static_cast<int32_t>(d.pedigree_array.rows());
    // 0 marks an animal not yet met; the repeat test below and the split into genotyped and
    // non-genotyped animals both rely on it.
    for (int32_t i = 1; i <= n; ++i) d.pedigree_array(i, 4) = 0;
    int32_t repeats = 0;
    for (;;) {
        int32_t id = 0;
        if (list_read(xref_unit, {&id}) != iostat_ok) break;
        // Counted before the checks, so repeated entries take a number too and later lines keep
        // their place in the file. The count must be 0 on entry for that to hold.
        const int32_t line = ++d.n_genotyped;
        if (id > n || id < 1) {
            list_write(" ERROR: ID in XrefID is bigger than the number of animals in pedigree.");
            list_write("        Inconsistent ID between pedigree and XrefID.");
            stop(1);
        }
        // A repeat keeps the first line number and is only reported; the stop waits until the list
        // has ended, so one run shows all repeats.
        if (d.pedigree_array(id, 4) != 0) {
            console_line(" Genotype repeated - level: " + fmt_I(id, 0) + " - # of genotypes: " +
                         fmt_I(line, 0) + " " + fmt_I(d.pedigree_array(id, 4), 0) + " ");
            ++repeats;
        } else {
            d.pedigree_array(id, 4) = line;
        }
    }
    console_line(" Number of Genotyped Animals: " + fmt_I(d.n_genotyped, 0));
    if (repeats > 0) {
        list_write("duplicated genotypes", repeats);
        stop(1);
    }
}

}  // namespace

void SETUP_GENOMIC_GAMMA(int32_t unit) {
    auto& g = genomic();
    auto& d = g.data;
    if (g.opt.num_threads > 0) omp_set_threads(g.opt.num_threads);
    list_write("Setup of genotypes to estimate Gamma");
    rewind_unit(unit);
    GET_PED(std::nullopt, unit);
    if (g.opt.msg > 0) print_genomic_options();
    check_file_exists(g.opt.snp_file);
    check_xref_file_exists(g.opt);
    open_options read;
    read.status = file_status::old;
    read.action = file_action::read;
    open_unit(genotype_unit, trim(g.opt.snp_file), read);
    open_unit(xref_unit, trim(g.opt.xref_file), read);
    read_cross_reference(g);

    const int32_t n = static_cast<int32_t>(d.pedigree_array.rows());
    const int32_t nongenotyped = n - d.n_genotyped;
    list_write("number of non genotyped animals", nongenotyped);
    d.genId = Vec<int32_t>(d.n_genotyped, 0);
    d.animal_status = Vec<int32_t>(d.n_genotyped, 0);
    d.nongenotyped_ids = Vec<int32_t>(std::max(nongenotyped, 0), 0);
    int32_t next = 0;
    // Inverts column 4. With 5 animals and a list of 4 then 2, column 4 is (0, 2, 0, 1, 0), genId
    // becomes (4, 2) and nongenotyped_ids (1, 3, 5). Distinct identifiers, ensured above, give
    // each place of genId one animal.
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t k = d.pedigree_array(i, 4);
        if (k != 0) {
            d.genId(k) = i;
        } else if (next < nongenotyped) {
            d.nongenotyped_ids(++next) = i;
        }
    }

    console_line("");
    console_line(" Reading SNP file");
    const float start = cpu_seconds();
    {
        // Lives only to the end of this block, which bounds the time the switches are off to the
        // one reader call.
        const text_input_only text(g.opt);
        int32_t markers = 0, column = 0, width = 0;
        snp_read_formats formats;
        read_genotypes(genotype_unit, markers, column, width, formats, g);
    }
    // Sized with the marker count as it stands after the genotype reader; the entries are zeros,
    // not computed frequencies.
    d.current_freq = Vec<double>(d.n_markers, 0.0);
    console_line("    Number of Genotyped animals: " + fmt_I(d.n_genotyped, 0));
    console_line("    Reading SNP file elapsed time: " +
                 fmt_F(static_cast<double>(cpu_seconds() - start), 0, 2));
}

void xrefid_index(std::string_view action) {
    // The comparison is exact, so "on" in lower case releases the map too.
    if (action != "ON") {
        DESTROY_SPARSE_HASHM(xref_hash);
        return;
    }
    const auto& g = genomic();
    const std::string name(trim(g.opt.xref_file));
    const file_inquiry q = inquire_file(name);
    int32_t unit = q.unit;
    if (!q.connected) {
        // Used as it stands only when every unit from 25 to 100 is taken.
        unit = 101;
        for (int32_t u = 25; u <= 100; ++u) {
            if (!unit_connected(u)) {
                unit = u;
                break;
            }
        }
        open_options read;
        read.status = file_status::old;
        read.action = file_action::read;
        open_unit(unit, name, read);
    } else {
        rewind_unit(unit);
    }
    // Drops the map of an earlier "ON" call, so that old entries do not mix with the new ones.
    DESTROY_SPARSE_HASHM(xref_hash);
    INIT_SPARSE_HASHM8(xref_hash,
                       g.data.n_genotyped + static_cast<int32_t>(g.data.nongenotyped_ids.size()));
    for (int32_t line = 1;; ++line) {
        int32_t id = 0;
        if (list_read(unit, {&id}) != iostat_ok) break;
        // The animal number serves as both row and column of the key, and the line is the value. A
        // file listing 7 then 3 stores 1 under (7, 7) and 2 under (3, 3). A double holds every
        // int32_t exactly, so the line survives the conversion.
        ADD_ELEMENT_HASHM(static_cast<double>(line), id, id, xref_hash);
    }
    // A unit that was already open belongs to other code, so it is left open at its start; one
    // opened here is closed.
    if (q.connected) {
        rewind_unit(unit);
    } else {
        close_unit(unit);
    }
}

int32_t xrefid_position(int32_t id) {
    return static_cast<int32_t>(GET_ELEMENT_HASHM(id, id, xref_hash));
}

}  // namespace quarnel
