// Factor dumps by supernode: entry lines or records, and block prints.
#include "supernodal/diagnostics/factor_dumps.h"

#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "supernodal/diagnostics/factor_element.h"
#include "supernodal/driver/kelpo_print.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

namespace {

// Where the entries go: text records with the entry format, or binary records.
class entry_writer {
  public:
    // The descriptor is passed through strip before it is put inside the parentheses, so F8.3
    // gives "(I8,2I10,F8.3)", and no descriptor gives "(I8,2I10,ES12.4)". The format is compiled
    // once here, in binary mode too, and every text entry then reuses it.
    entry_writer(int32_t unit, std::optional<std::string_view> descriptor, bool binary)
        : unit_(unit), binary_(binary) {
        const std::string value =
            descriptor ? std::string(strip(*descriptor)) : std::string("ES12.4");
        format_ = compile_format("(I8,2I10," + value + ")");
    }
    // A binary unit must hold nothing but the numeric records, so with binary output the title
    // goes to the console instead. An absent title writes nothing, not even a blank line.
    void title(std::optional<std::string_view> t) const {
        if (!t) return;
        if (binary_) {
            console_line(trim(*t));
        } else {
            write_line(unit_, trim(*t));
        }
    }
    // The argument types fix the binary record layout: three int32_t and one double. Widening one
    // of them changes what a reader of the file has to expect.
    void entry(int32_t s, int32_t row, int32_t col, double value) const {
        if (binary_) {
            write_record(unit_, {s, row, col, value});
        } else {
            write_format(unit_, *format_, fmt_list(s, row, col, value));
        }
    }
    // The text header shares the entry format, so a fourth item, zero, fills the value field. The
    // binary header has no such filler and is one item shorter than an entry record.
    void header(int32_t s, int32_t ncols, int32_t nrows_below) const {
        if (binary_) {
            write_record(unit_, {s, ncols, nrows_below});
        } else {
            write_format(unit_, *format_, fmt_list(s, ncols, nrows_below, 0.0f));
        }
    }
    // Lets kelpo_dump_supernode_entries choose its column numbering, which differs between the two
    // forms.
    bool binary() const { return binary_; }

  private:
    int32_t unit_;
    bool binary_;
    std::shared_ptr<const format_program> format_;
};

}  // namespace

void kelpo_dump_factor_entries(int32_t unit, int32_t neq, const Vec<int64_t>& EXTLNZ,
                               const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                               const Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& sol2snode,
                               const Vec<int32_t>& snode, std::optional<std::string_view> title,
                               std::optional<std::string_view> descriptor,
                               std::optional<bool> unformatted) {
    const entry_writer out(unit, descriptor, unformatted.value_or(false));
    out.title(title);
    // The title is already out, so an empty factor still leaves its title. The test must come
    // before the next statement, which reads sol2snode(neq).
    if (neq < 1) return;
    // The supernode holding the last equation is also the number of supernodes to walk.
    const int32_t ns = sol2snode(neq);
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
        if (sh.last < sh.first) continue;
        // ELNZ counts from 1 and EXTLNZ(s) is the place of the supernode's first value, so the
        // offsets added to e0 below count from 0.
        const int64_t e0 = EXTLNZ(s);
        for (int32_t d = 1; d <= sh.ncols; ++d) {
            const int32_t j = sh.first + d - 1;
            // Starting at v = d keeps to the lower triangle. With first = 5 and ncols = 3, local
            // column d = 2 is factor column 6 and v = 2, 3 gives rows 6 and 7.
            for (int32_t v = d; v <= sh.ncols; ++v) {
                // The two layouts place the same (v, d) differently: the panel form depends on the
                // panel count and ps, the column form on ncols alone.
                const block_pos off =
                    sh.panel ? panel_offset(v, d, sh.npanels, ps) : column_offset(v, d, sh.ncols);
                out.entry(s, sh.first + v - 1, j, ELNZ(e0 + off));
            }
            // Only the column layout goes on to the rows below; below_offset takes no panel
            // arguments.
            if (sh.panel) continue;
            for (int64_t k = 1; k <= sh.nrows_below; ++k) {
                // k counts from 1 within the supernode's list, hence the -1: with XBSUB(s) = 11, k
                // = 1 reads BSUB(11). The row list is shared by all columns of the supernode,
                // while the value depends on d as well.
                out.entry(s, BSUB(XBSUB(s) + k - 1), j,
                          ELNZ(e0 + below_offset(k, d, sh.ncols, sh.nrows_below)));
            }
        }
    }
}

// Takes no neq and does not check s, so the caller must pass the number of an existing supernode.
void kelpo_dump_supernode_entries(int32_t unit, int32_t s, const Vec<int64_t>& EXTLNZ,
                                  const Vec<int64_t>& XBSUB, const Vec<int32_t>& /*BSUB*/,
                                  const Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& snode,
                                  std::optional<std::string_view> title,
                                  std::optional<std::string_view> descriptor,
                                  std::optional<bool> unformatted) {
    const entry_writer out(unit, descriptor, unformatted.value_or(false));
    out.title(title);
    const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
    // Written before the empty test, so a supernode without columns still leaves its header.
    out.header(s, sh.ncols, static_cast<int32_t>(sh.nrows_below));
    if (sh.last < sh.first) return;
    const int64_t e0 = EXTLNZ(s);
    for (int32_t c = 1; c <= sh.ncols; ++c) {
        if (sh.panel) {
            for (int32_t r = c; r <= sh.ncols; ++r) {
                // Panel-layout entries carry the local row and column, 1 to ncols, in the text
                // form as well as the binary one.
                out.entry(s, r, c, ELNZ(e0 + panel_offset(r, c, sh.npanels, ps)));
            }
            continue;
        }
        // The text form names the diagonal-block entries by the factor's row and column, the
        // binary form by the factor's row and the local column.
        const int32_t col = out.binary() ? c : sh.first + c - 1;
        for (int32_t v = c; v <= sh.ncols; ++v) {
            out.entry(s, sh.first + v - 1, col, ELNZ(e0 + column_offset(v, c, sh.ncols)));
        }
        // Rows below are numbered on from the diagonal block: with ncols = 3 the first of them is
        // row 4. This is why BSUB is not needed here.
        for (int64_t t = 1; t <= sh.nrows_below; ++t) {
            out.entry(s, static_cast<int32_t>(sh.ncols + t), c,
                      ELNZ(e0 + below_offset(t, c, sh.ncols, sh.nrows_below)));
        }
    }
}

namespace {

// The two sizes are the header's "nt,nb": the supernode's columns and the rows of the block.
void block_header(const char* tag, int64_t ncols, int64_t nrows, int32_t s, int32_t f, int32_t l,
                  int32_t bi, int32_t bj, const char* pos_tag, int64_t pos) {
    // The item order must follow the format: a tag before each number or pair of numbers. The line
    // goes to the console unit, not to the unit that received the title.
    write_format(console_unit, "(A,2I3,A,I5,A,2I4,A,2I3,A,I5)",
                 fmt_list(tag, ncols, nrows, ";  SN=", s, ";  jfst-jlst", f, l, ";  BI,BJ=", bi, bj,
                          pos_tag, pos));
}

}  // namespace

void kelpo_dump_supernode_blocks(int32_t unit, int32_t neq, const Vec<int64_t>& EXTLNZ,
                                 const Vec<int64_t>& XBSUB, const Vec<int32_t>& /*BSUB*/,
                                 const Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& sol2snode,
                                 const Vec<int32_t>& snode, std::optional<std::string_view> title,
                                 std::optional<std::string_view> /*descriptor*/) {
    if (title) write_line(unit, trim(*title));
    if (neq < 1) return;
    const int32_t ns = sol2snode(neq);
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
        const int64_t e0 = EXTLNZ(s);
        if (sh.panel) {
            for (int32_t q = 1; q <= sh.npanels; ++q) {
                // Each panel starts at its own diagonal block, so the panels get shorter: with
                // npanels = 3 and ps = 4 they have 12, 8 and 4 rows.
                const int64_t rows = int64_t{sh.npanels - q + 1} * ps;
                // panel_start counts panels from 0 while q counts from 1. The sum is a 1-based
                // place in ELNZ.
                const int64_t pos = e0 + panel_start(q - 1, sh.npanels, ps);
                block_header("D nt,nb=", sh.ncols, rows, s, sh.first, sh.last, 0, q,
                             ";  posT=", pos);
                // The panel is printed at its full width of ps columns, whatever ncols is, with
                // its own row count as leading dimension.
                kelpo_print_block(static_cast<int32_t>(rows), ps, &ELNZ(pos),
                                  static_cast<int32_t>(rows), std::nullopt, "F6.2");
            }
            continue;
        }
        const int32_t nrows_below = static_cast<int32_t>(sh.nrows_below);
        block_header("T nt,nb=", sh.ncols, nrows_below, s, sh.first, sh.last, 0, 0, ";  posT=", e0);
        // The whole ncols x ncols square is printed as stored, including the places above the
        // diagonal.
        kelpo_print_block(sh.ncols, sh.ncols, &ELNZ(e0), sh.ncols, std::nullopt, "F6.2");
        // The block below follows the full square: e0 = 101 and ncols = 3 give posB = 110. One
        // factor is widened first because the product can pass the 32-bit range, as 50000 x 50000
        // does.
        const int64_t posB = e0 + int64_t{sh.ncols} * sh.ncols;
        block_header("B nt,nb=", sh.ncols, nrows_below, s, sh.first, sh.last, 0, 0,
                     ";  posB=", posB);
        // An empty block below has no element to point at.
        if (nrows_below > 0) {
            kelpo_print_block(nrows_below, sh.ncols, &ELNZ(posB), nrows_below, std::nullopt,
                              "F6.2");
        }
    }
}

void print_sx2_factor(int64_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                      const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                      const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                      std::optional<std::string_view> title,
                      std::optional<std::string_view> descriptor) {
    if (title) console_line(trim(*title));
    if (neq < 1) return;
    Vec<double> row(neq, 0.0);
    for (int64_t i = 1; i <= neq; ++i) {
        for (int64_t j = 1; j <= neq; ++j) {
            int64_t position = 0;
            // Elements above the diagonal are set to 0.0 without a look-up, which also clears what
            // the previous row left in the buffer. The position is required by the call and not
            // used.
            row(j) = j <= i ? get_sx2_factor_element(neq, i, j, EXTLNZ, XBSUB, BSUB, ELNZ, ps,
                                                     sol2snode, snode, position)
                            : 0.0;
        }
        // One record of neq values: a 1 x neq block.
        kelpo_print_block(1, static_cast<int32_t>(neq), row.data(), 1, std::nullopt, descriptor);
    }
}

}  // namespace quarnel
