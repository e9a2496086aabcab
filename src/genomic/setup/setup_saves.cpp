// The matrix saves and banners shared by the set-up's phases.
#include "genomic/setup/setup_saves.h"

#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/text.h"
#include "genomic/matrixfiles/matrix_files.h"

namespace quarnel {

void save_by_descriptor(const densem& m, const matrix_descriptor& d, std::string_view what) {
    const genomic_options& o = genomic().opt;
    const std::string fname(trim(d.fname));
    console_line(" Saving " + std::string(what) + " in file: \"" + fname + "\"");
    // The storage option and the descriptor's tag reach only the new-format writer; the old one
    // gets "internal" and no tag. The binary flag goes to both.
    if (o.lnewfmt) {
        printGmA22_densem(m, fname, write_options(o.matrix_storage, o.lbin, d.tag));
    } else {
        printGmA22_densem_internal(m, fname, write_options("internal", o.lbin));
    }
}

// In the old format mode is ignored and "internal" is used whatever the caller asks for. Unlike
// save_by_descriptor it prints no line.
void save_intermediate(const densem& m, std::string_view fname, std::string_view mode) {
    const genomic_options& o = genomic().opt;
    if (o.lnewfmt) {
        printGmA22_densem(m, fname, write_options(mode, o.lbin));
    } else {
        printGmA22_densem_internal(m, fname, write_options("internal", o.lbin));
    }
}

void save_with_orig_ids(const densem& m, std::string_view fname) {
    // Both writers get these same options, with the binary flag fixed to false, so the binary and
    // storage options of the run have no effect here.
    const matrix_write_options w = write_options("internal", false, std::nullopt, 'o');
    if (genomic().opt.lnewfmt) {
        printGmA22_densem(m, fname, w);
    } else {
        printGmA22_densem_internal(m, fname, w);
    }
}

std::string quoted(std::string_view name) { return "\"" + std::string(trim(name)) + "\""; }

void print_banner(std::string_view rule, std::string_view title) {
    console_line("");
    console_line(rule);
    console_line(title);
    console_line(rule);
}

// The value takes ten columns with three decimals, so 0.7 is printed as 0.700 after five blanks.
void print_adjust_line(std::string_view text, double value) {
    console_line("");
    console_line(std::string(text) + fmt_F(value, 10, 3));
}

}  // namespace quarnel
