// Element and dense-text files of packed symmetric and hash-stored genomic matrices.
#include "genomic/matrixfiles/matrix_file_variants.h"

#include <string>

#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "genomic/matrixfiles/matrix_file_readers.h"
#include "genomic/matrixfiles/matrix_file_text.h"
#include "genomic/matrixfiles/matrix_files.h"

namespace quarnel {

namespace {

// The writers and readers below share this one unit: each connects it, moves its entries and
// closes it before returning, so none of them may run while another still holds it.
constexpr int unit = matrix_file_unit;

// Prefix test: "int" and "internal" both match the word "int", while "in" or an absent mode does
// not.
bool mode_is(const std::optional<std::string>& mode, std::string_view word) {
    return mode && mode->compare(0, word.size(), word) == 0;
}

// Checks shared by the two writers, before anything is opened.
void check_writer_arguments(std::string_view fname, const std::optional<std::string>& mode,
                            bool binary) {
    // A name of blanks only counts as missing, because the test is made on the trimmed text.
    if (trim(fname).empty()) {
        list_write("error in printGmA22_densem");
        stop(1);
    }
    if (!mode && binary) {
        list_write("wrong option lbin and matrix not allowed");
        stop(1);
    }
}

// One element entry: text (4i10,f20.12) or one binary record.
void write_entry(text_block_writer& w, bool binary, int32_t i, int32_t j, int32_t a, int32_t b,
                 double v) {
    // Binary records go straight to the unit and bypass the buffer of `w`. A file must therefore
    // be all binary or all text, or buffered lines would land after records written later.
    if (binary) {
        write_record(unit, {record_piece(i), record_piece(j), record_piece(a), record_piece(b),
                            record_piece(v)});
    } else {
        w.text(fmt_I(i, 10)).text(fmt_I(j, 10)).text(fmt_I(a, 10)).text(fmt_I(b, 10));
        w.text(fmt_F(v, 20, 12)).end_line();
    }
}

// Genotype index of the animal with pedigree number `key` (a slot's stored real, truncated);
// stops when it has none.
int32_t genotype_index_of(double key) {
    const auto& d = genomic().data;
    // The range test is made on the 64-bit value, so a large key cannot wrap into a valid row
    // number when narrowed. A key outside the pedigree becomes position 0 and falls into the same
    // stop as an animal without a genotype.
    const int64_t id = static_cast<int64_t>(key);
    const int32_t pos = id >= 1 && id <= d.pedigree_array.rows()
                            ? d.pedigree_array(static_cast<int32_t>(id), 4)
                            : 0;
    if (pos < 1 || pos > d.n_genotyped) {
        list_write("ERROR: animal", id, "of the hash matrix is not genotyped");
        stop(1);
    }
    return pos;
}

// Dense text rows: each value f12.4 and a blank, a new line after `per_line` values.
void write_rows_with_blanks(const densem& m, int64_t per_line) {
    text_block_writer w(unit);
    for (int32_t i = 1; i <= m.n; ++i) {
        for (int32_t j = 1; j <= m.n; ++j) {
            // The break comes before the value that would overflow the line: with `per_line` 10000
            // it falls ahead of j = 10001. A row of exactly 10000 values gets only the line end
            // after the loop, so no empty line follows it.
            if (j > 1 && (j - 1) % per_line == 0) w.end_line();
            w.text(fmt_F(m.x(i, j), 12, 4)).blank();
        }
        w.end_line();
    }
    w.flush();
}

}  // namespace

void printGmA22_densem_2(const dense_symm& m, std::string_view fname,
                         std::optional<std::string> mode, std::optional<bool> binary) {
    const bool bin = binary.value_or(false);
    check_writer_arguments(fname, mode, bin);
    const Vec<int32_t>& id = genomic().data.genId;
    // Only the element layout prints genId, so the dense text layout is not held to this check.
    // More identifiers than the order are accepted.
    if (mode_is(mode, "int") && id.size() < m.n) {
        list_write("ERROR: genotyped animals fewer than the order of the matrix for file: ",
                   trim(fname));
        stop(1);
    }
    open_matrix_unit(fname, bin, false, true);
    if (!mode) {
        densem full;
        COPY_DENSE_SYMM_DENSEM(full, m);
        write_rows_with_blanks(full, 10000);
    } else if (mode_is(mode, "int")) {
        text_block_writer w(unit);
        for (int32_t i = 1; i <= m.n; ++i) {
            // Starting at j = i writes each pair once; order 3 gives (1,1), (1,2), (1,3), (2,2),
            // (2,3), (3,3).
            for (int32_t j = i; j <= m.n; ++j) {
                write_entry(w, bin, i, j, id(i), id(j), m.x(symm_packed_index(i, j, m.n)));
            }
        }
        w.flush();
    }
    close_unit(unit);
}

void printGmA22_densem_3(const sparse_hashm& m, std::string_view fname,
                         std::optional<std::string> mode, std::optional<bool> binary) {
    const bool bin = binary.value_or(false);
    check_writer_arguments(fname, mode, bin);
    // With status 0 the slot count is taken as zero, so the loops below never touch `entries`.
    const int64_t slots = m.status == 0 ? 0 : m.capacity;
    if (!mode) {
        densem full;
        hashm_genotyped_to_densem(m, full);  // checks every key first
        open_matrix_unit(fname, false, false, true);
        // With the order itself as `per_line`, (j - 1) % per_line is never 0 inside a row, so each
        // row stays on one line whatever its length.
        write_rows_with_blanks(full, std::max<int64_t>(full.n, 1));
    } else {
        const bool entries = mode_is(mode, "int");
        if (entries) {
            // A trial pass made only for its stops: the returned indices are dropped. It runs
            // before the open so that a key without a genotype is found before the file is
            // touched. A first key of 0 marks an empty slot.
            for (int64_t s = 1; s <= slots; ++s) {
                if (m.entries(1, s) == 0.0) continue;
                genotype_index_of(m.entries(1, s));
                genotype_index_of(m.entries(2, s));
            }
        }
        open_matrix_unit(fname, bin, false, true);
        if (entries) {
            text_block_writer w(unit);
            for (int64_t s = 1; s <= slots; ++s) {
                const double r = m.entries(1, s), c = m.entries(2, s);
                if (r == 0.0) continue;
                write_entry(w, bin, genotype_index_of(r), genotype_index_of(c),
                            static_cast<int32_t>(r), static_cast<int32_t>(c), m.entries(3, s));
            }
            w.flush();
        }
    }
    close_unit(unit);
}

void hashm_genotyped_to_densem(const sparse_hashm& m, densem& result) {
    // Keys are pedigree numbers; the result is over the genotyped animals.
    INIT_DENSEM(result, genomic().data.n_genotyped);
    const int64_t slots = m.status == 0 ? 0 : m.capacity;
    for (int64_t s = 1; s <= slots; ++s) {
        if (m.entries(1, s) == 0.0) continue;
        const int32_t r = genotype_index_of(m.entries(1, s));
        const int32_t c = genotype_index_of(m.entries(2, s));
        const double v = m.entries(3, s);
        ADD_ELEMENT_DENSEM(v, r, c, result);
        // Upper storage holds an off-diagonal pair once, so it is added at both places: keys with
        // indices 2 and 5 and value 0.3 give 0.3 at (2,5) and at (5,2). Equal keys are left out
        // here, or the diagonal would be doubled.
        if (m.entries(1, s) != m.entries(2, s) && m.storage == 'u') {
            ADD_ELEMENT_DENSEM(v, c, r, result);
        }
    }
}

void READGmA22_DENSEM_2(dense_symm& result, std::string_view fname, std::optional<bool> binary) {
    INIT_DENSE_SYMM(result, genomic().data.n_genotyped);
    const int64_t count = read_five_column_elements(fname, binary.value_or(false),
                                                    [&](int32_t i, int32_t j, double v) {
                                                        // A five-column file may hold both triangles, as
                                                        // printGmA22_densem_internal writes them. Taking
                                                        // only j >= i lets (2,5) in and drops (5,2), so the
                                                        // pair is not added twice. The dropped entry is
                                                        // still in `count`.
                                                        if (j >= i)
                                                            ADD_ELEMENT_DENSE_SYMM(v, i, j, result);
                                                    });
    list_write(count, "elements read from: ", trim(fname));
    // read_five_column_elements returns with the unit open, so closing it falls to the caller.
    close_unit(unit);
}

void READGmA22_DENSEM_HASH(sparse_hashm& result, std::string_view fname,
                           std::optional<bool> binary) {
    const auto& d = genomic().data;
    // The keys are pedigree numbers, not genotype indices, so the order comes from the pedigree
    // and not from n_genotyped.
    INIT_SPARSE_HASHM8(result, pedigree_key_order());
    const int64_t count = read_five_column_elements(
        fname, binary.value_or(false), [&](int32_t i, int32_t j, double v) {
            // i and j index genId directly; the element loop has already checked that both lie in
            // 1..n_genotyped.
            ADD_ELEMENT_HASHM(v, d.genId(i), d.genId(j), result);
        });
    close_unit(unit);
    list_write(count, "elements read from: ", trim(fname));
}

}  // namespace quarnel
