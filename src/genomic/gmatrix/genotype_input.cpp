// Reading the genotypes of every genotyped animal: text, PLINK .ped and .bed files into the
// genotype matrix of doubles, or packed two bits a genotype for block APY.
#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "base/console.h"
#include "base/files.h"
#include "base/format.h"
#include "base/huge_pages.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/gmatrix/snp_layout.h"
#include "genomic/state/genomic_timers.h"
#include "genomic/state/setup_memory.h"
#include "genotypes/formats/plink_bed.h"
#include "genotypes/formats/plink_bed_packed.h"
#include "genotypes/formats/plink_ped.h"
#include "genotypes/kernels/genotype_codes.h"

namespace quarnel {

namespace {

enum class input_kind { text, ped, bed };

// Lines gathered before they go into the genotype matrix together: a block of lines that are
// rows of Z is written as one short contiguous run down each column instead of one element per
// column, and the threads share the block's columns (each element is written once, so the
// result does not depend on their number).
constexpr int32_t line_block = 256;
// A block holds fewer lines when its lines are long, so that it stays small beside Z.
constexpr int64_t line_block_bytes = int64_t{1} << 27;

// Z's lines first..first+count-1 := block(count x width, row-major), where a line is a row of
// z (as_rows) or a column. In parallel over the columns written.
template <class T>
void store_lines(const T* block, int64_t count, int64_t width, int64_t first, bool as_rows,
                 Mat<double>& z) {
    if (as_rows) {
#pragma omp parallel for schedule(static)
        for (int64_t j = 1; j <= width; ++j) {
            double* dst = z.col(j) + (first - 1);
            const T* src = block + (j - 1);
            for (int64_t r = 0; r < count; ++r) dst[r] = static_cast<double>(src[r * width]);
        }
        return;
    }
#pragma omp parallel for schedule(static)
    for (int64_t r = 0; r < count; ++r) {
        double* dst = z.col(first + r);
        const T* src = block + r * width;
        for (int64_t j = 0; j < width; ++j) dst[j] = static_cast<double>(src[j]);
    }
}

// Where the lines of one reading pass go: the genotype matrix (lines gathered in blocks), or
// packed columns in block order (codes only: a packed sink holds one line, packed at commit).
template <class T>
struct line_sink {
    genomic_module_state& g;
    bool packed = false;
    int32_t width = 0;  // values of a line
    Mat<double>* z = nullptr;
    bool as_rows = true;   // a line is a row of z, else a column
    std::vector<T> block;  // (block_lines x width) pending lines, row-major
    int32_t block_lines = 1;
    int32_t first = 0;  // line of the first pending line
    int32_t pending = 0;

    // Lines of `width` values into z (as rows or columns), or packed (block APY); `lines` is the
    // most lines the pass can have.
    line_sink(genomic_module_state& s, bool pack, int32_t values, Mat<double>* target, bool rows,
              int32_t lines)
        : g(s), packed(pack), width(values), z(target), as_rows(rows) {
        const int64_t w = std::max(1, width);
        if (!packed) {
            const int64_t fit = line_block_bytes / (w * static_cast<int64_t>(sizeof(T)));
            block_lines = static_cast<int32_t>(
                std::clamp<int64_t>(std::min<int64_t>(lines, fit), 1, line_block));
        }
        block.resize(static_cast<size_t>(w * block_lines));
    }
    // The lines of a text file, a .ped: rows of z_by_animal or columns of z_by_marker.
    line_sink(genomic_module_state& s, bool pack, int32_t values)
        : line_sink(s, pack, values,
                    s.opt.transpose_markers ? &s.data.z_by_marker : &s.data.z_by_animal,
                    !s.opt.transpose_markers, s.data.n_genotyped) {}

    // Where line `line` (1-based) is to be written: width values, then commit(line).
    T* next(int32_t line) {
        if (pending == 0) first = line;
        return block.data() + static_cast<size_t>(pending) * width;
    }
    void commit(int32_t line) {
        if constexpr (std::is_same_v<T, genotype_code>) {
            if (packed) {
                apy_record& apy = g.data.apy;
                const int32_t k = apy.perm(line);
                pack_genotypes_32(width, strided_ref<const genotype_code>(block.data()), apy.nWords,
                                  strided_ref<int32_t>(reinterpret_cast<int32_t*>(apy.Mp.col(k))));
                return;
            }
        }
        if (++pending == block_lines) flush();
    }
    void flush() {
        if (pending == 0) return;
        store_lines(block.data(), pending, width, first, as_rows, *z);
        pending = 0;
    }
};

// The genotype matrix in the layout in use, its values unset: the reader writes each one, and
// its pages are advised for huge pages and first touched by the threads that fill them.
void allocate_matrix(genomic_module_state& g) {
    const int32_t n = g.data.n_genotyped;
    const int32_t m = g.data.n_markers;
    g.data.z_by_animal.clear();
    g.data.z_by_marker.clear();
    Mat<double>& z = g.opt.transpose_markers ? g.data.z_by_marker : g.data.z_by_animal;
    if (g.opt.transpose_markers) {
        z.resize_for_overwrite(m, n);
    } else {
        z.resize_for_overwrite(n, m);
    }
    advise_huge_pages(z.data(), static_cast<size_t>(z.size()) * sizeof(double));
}

[[noreturn]] void lines_mismatch(input_kind kind) {
    console_line(kind == input_kind::bed ? "ERROR: lines mismatch: PLINK_bfile and bim"
                                         : "ERROR: lines mismatch: snp_file and XrefID");
    stop();
}

[[noreturn]] void wrong_line(int64_t line, int32_t status) {
    console_line("ERROR: wrong format in line=" + std::to_string(line) + " " + fmt_I(status, 10));
    stop();
}

// Counts one more line; more lines than genotyped animals stop the run.
int32_t next_line(int32_t& lines, const genomic_module_state& g) {
    if (++lines > g.data.n_genotyped) lines_mismatch(input_kind::text);
    return lines;
}

std::string trimmed(const std::string& s) { return std::string(trim(s)); }

void reopen_text(int32_t unit, const std::string& name) {
    close_unit(unit);
    open_options o;
    o.status = file_status::old;
    o.action = file_action::read;
    open_unit(unit, name, o);
}

// Text codes (format 1) into the sink, with the recodes of the options and the code check.
// Every line is parsed and checked before the next is read, so a bad line stops the run at the
// same line and with the same message as a line-by-line read.
void read_text_codes(int32_t unit, const std::string& name, int32_t column,
                     line_sink<genotype_code>& sink, genomic_module_state& g) {
    const int32_t m = g.data.n_markers;
    // The identifier and the codes lie within the line buffer of maxsnp characters.
    const size_t keep = static_cast<size_t>(
        std::max<int64_t>(g.opt.maxsnp, static_cast<int64_t>(column) - 1 + std::max(m, 0)));
    int32_t lines = 0;
    std::string_view text;
    for (;;) {
        const int st = read_text_line(unit, text, keep);
        if (st == iostat_end) break;
        genotype_code* codes = sink.next(lines + 1);
        if (st != iostat_ok || read_code_line_bytes(text, column - 1, codes, m) != iostat_ok)
            wrong_line(lines + 1, st != iostat_ok ? st : iostat_bad_value);
        next_line(lines, g);
        const int32_t bad = recode_codes(codes, m, g.opt.QMSim, g.opt.missingAIPL);
        if (bad >= 0) stop_on_genotype_code(name, lines, text, column, bad);
        sink.commit(lines);
    }
    sink.flush();
    if (lines != g.data.n_genotyped) lines_mismatch(input_kind::text);
}

// Real values (format 4) into the genotype matrix.
void read_text_reals(int32_t unit, const std::string& format4, line_sink<double>& sink,
                     genomic_module_state& g) {
    const int32_t m = g.data.n_markers;
    std::vector<double> reals(static_cast<size_t>(std::max(1, m)));
    std::vector<fmt_target> targets;
    for (int32_t j = 0; j < m; ++j) targets.emplace_back(&reals[j]);
    const auto program = compile_format(trim(format4));
    int32_t lines = 0;
    for (;;) {
        const int st = read_format(unit, *program, targets);
        if (st == iostat_end) break;
        if (st != iostat_ok) wrong_line(lines + 1, st);
        next_line(lines, g);
        std::copy(reals.begin(), reals.begin() + m, sink.next(lines));
        sink.commit(lines);
    }
    sink.flush();
    if (lines != g.data.n_genotyped) lines_mismatch(input_kind::text);
}

// PLINK .ped lines into the sink; the allele table lives for the pass.
void read_ped_codes(int32_t unit, line_sink<genotype_code>& sink, genomic_module_state& g) {
    const int32_t m = g.data.n_markers;
    ped_allele_table table(m, {' ', ' '});
    int32_t lines = 0;
    for (;;) {
        int32_t status = 0;
        genotype_code* codes = sink.next(lines + 1);
        plink_read_ped_line(unit, m, table, strided_ref<genotype_code>(codes, 1, m), status);
        if (status < 0) break;
        if (status > 0) wrong_line(lines + 1, status);
        next_line(lines, g);
        check_genotype_codes_i1(strided_ref<const genotype_code>(codes, 1, m), nullptr);
        sink.commit(lines);
    }
    sink.flush();
    if (lines != g.data.n_genotyped) lines_mismatch(input_kind::ped);
}

// The .bed must be SNP-major and hold exactly n_markers records of n_genotyped animals.
void check_bed_file(const std::string& name, const genomic_module_state& g) {
    bool snp_major = true;
    int64_t size = 0;
    int32_t status = 0;
    plink_check_bed(name, snp_major, size, status);
    if (status != 0 || !snp_major ||
        size != plink_bed_file_bytes_64(g.data.n_markers, g.data.n_genotyped, true)) {
        console_line("ERROR: invalid PLINK bed");
        stop();
    }
}

// A .bed does not say how many animals it holds: a record takes (n-1)/4+1 bytes, so its size
// cannot tell an XrefID file 1 to 3 lines short, whose last animals would be dropped unseen.
// The .fam beside the .bed, when there is one, must have one line per XrefID line; the result
// says whether there is one.
bool check_fam_lines(const genomic_module_state& g) {
    const std::string fam = trimmed(g.opt.plink_bfile) + ".fam";
    if (!inquire_file(fam).exists) return false;
    // A blank line at the end of the file is no animal, as in the XrefID file.
    const int32_t lines = count_nonblank_lines(fam);
    if (lines != g.data.n_genotyped) {
        console_line("ERROR: lines mismatch: XrefID file \"" + trimmed(g.opt.xref_file) +
                     "\" has " + std::to_string(g.data.n_genotyped) + " lines, PLINK .fam file \"" +
                     fam + "\" has " + std::to_string(lines));
        stop();
    }
    return true;
}

// Without a .fam: the bits after animal n_genotyped in the last byte of every record of the
// checked .bed `name` must be 0, as the .bed writers leave them; genotypes there are animals that
// the XrefID file lacks. cost: one pass over the file.
void check_bed_spare_bits(const std::string& name, const genomic_module_state& g) {
    const int32_t n = g.data.n_genotyped;
    if (n < 1) return;
    const int32_t used = (n - 1) % 4 + 1;  // animals in the last byte of a record
    if (used == 4) return;
    const uint8_t spare = static_cast<uint8_t>(0xFF << (2 * used));
    const int64_t bytes = plink_bed_record_bytes_64(g.data.n_markers, n, true);
    const int64_t per_read = std::max<int64_t>(1, (int64_t{1} << 20) / bytes);
    std::vector<uint8_t> block(static_cast<size_t>(bytes * per_read));
    const int32_t bed = plink_open_checked_bed(name);
    int64_t first = 0;  // the first record with genotypes there
    int32_t most = 0;   // the last animal slot of a last byte that holds one
    for (int64_t r = 0; r < g.data.n_markers; r += per_read) {
        const int64_t count = std::min<int64_t>(per_read, g.data.n_markers - r);
        const size_t want = static_cast<size_t>(count * bytes);
        if (read_bytes(bed, block.data(), want) != want) plink_io_error(bed, "end of file");
        for (int64_t k = 0; k < count; ++k) {
            const uint8_t last = block[static_cast<size_t>((k + 1) * bytes - 1)];
            if ((last & spare) == 0) continue;
            if (first == 0) first = r + k + 1;
            for (int32_t slot = 4; slot > used; --slot) {
                if ((last >> (2 * (slot - 1))) & 3) {
                    most = std::max(most, slot);
                    break;
                }
            }
        }
    }
    close_unit(bed);
    if (first == 0) return;
    console_line("ERROR: lines mismatch: XrefID file \"" + trimmed(g.opt.xref_file) + "\" has " +
                 std::to_string(n) + " lines, PLINK .bed file \"" + name +
                 "\" holds genotypes of at least " + std::to_string(n - used + most) +
                 " animals (record " + std::to_string(first) + ") and there is no .fam file \"" +
                 trimmed(g.opt.plink_bfile) + ".fam\" to count them");
    stop();
}

// PLINK .bed records (one per marker) into the genotype matrix of doubles.
void read_bed_doubles(int32_t unit, const std::string& name, bool fam, genomic_module_state& g) {
    const int32_t n = g.data.n_genotyped;
    const int32_t m = g.data.n_markers;
    close_unit(unit);
    check_bed_file(name, g);
    if (!fam) check_bed_spare_bits(name, g);
    open_options o;
    o.status = file_status::old;
    o.form = file_form::unformatted;
    o.access = file_access::stream;
    o.action = file_action::read;
    open_unit(unit, name, o);
    plink_read_bed_header(unit);
    console_line("    Format: PLINK binary (bed) to double-precision array");
    // A record is a marker: a column of z_by_animal, a row of z_by_marker.
    line_sink<genotype_code> sink(
        g, false, n, g.opt.transpose_markers ? &g.data.z_by_marker : &g.data.z_by_animal,
        g.opt.transpose_markers, m);
    int32_t markers = 0;
    for (;;) {
        int32_t status = 0;
        genotype_code* record = sink.next(markers + 1);
        plink_read_bed_record(unit, n, strided_ref<genotype_code>(record, 1, n), status);
        if (status < 0) break;
        if (++markers > m) lines_mismatch(input_kind::bed);
        sink.commit(markers);
    }
    sink.flush();
    if (markers != m) lines_mismatch(input_kind::bed);
    reopen_text(unit, name);
}

// The whole .bed packed in file order, then put in block order through a scratch file so that
// no second packed matrix is held.
void read_bed_packed(int32_t unit, const std::string& name, bool fam, genomic_module_state& g) {
    apy_record& apy = g.data.apy;
    const int32_t n = g.data.n_genotyped;
    close_unit(unit);
    int32_t status = 0;
    plink_read_bed_packed32(name, g.data.n_markers, n, 'T', 'P',
                            MatRef<int32_t>{reinterpret_cast<int32_t*>(apy.Mp.data()),
                                            apy.Mp.rows(), apy.Mp.cols(), apy.Mp.ld()},
                            status);
    if (status != 0) {
        console_line("ERROR: failed to read PLINK bed");
        stop();
    }
    if (!fam) check_bed_spare_bits(name, g);
    console_line("    permuting core/noncore genotypes using a tempotary file");
    const int32_t scratch = find_free_unit(unit + 10, 2 * unit);
    if (scratch < 0) {
        console_line("ERROR: no free unit for the temporary file of the core/noncore genotypes");
        stop();
    }
    open_options o;
    o.form = file_form::unformatted;
    o.access = file_access::stream;
    open_scratch(scratch, o);
    const size_t bytes = static_cast<size_t>(apy.nWords) * sizeof(uint32_t);
    for (int32_t k = 1; k <= n; ++k) write_bytes(scratch, apy.Mp.col(k), bytes);
    rewind_unit(scratch);
    std::vector<uint32_t> column(static_cast<size_t>(apy.nWords));
    for (int32_t line = 1; line <= n; ++line) {
        if (read_bytes(scratch, column.data(), bytes) != bytes) {
            close_unit(scratch, close_mode::remove);
            console_line("ERROR: failed to read PLINK bed");
            stop();
        }
        std::copy(column.begin(), column.end(), apy.Mp.col(apy.perm(line)));
    }
    close_unit(scratch, close_mode::remove);
    open_options t;
    t.status = file_status::old;
    t.action = file_action::read;
    open_unit(unit, name, t);
}

// Marker count of a PLINK set: the lines of its map (.map or .bim), a blank line at the end no
// marker.
int32_t plink_marker_count(const std::string& prefix, const char* ext, bool announce) {
    const std::string map = trimmed(prefix) + ext;
    if (announce) list_write("Reading ", "\"", map, "\"", " to find the number of markers.");
    // A map that is not there is not an empty one: the user is to put it beside the genotypes.
    if (!inquire_file(map).exists) {
        const bool ped = std::string_view(ext) == ".map";
        const std::string p = trimmed(prefix);
        list_write("Map file \"" + map + "\" does not exist: OPTION " +
                   (ped ? "PLINK_file " : "PLINK_bfile ") + p +
                   " reads the markers of the PLINK set from " + map + ", beside " + p +
                   (ped ? ".ped" : ".bed"));
        stop();
    }
    const int32_t markers = count_nonblank_lines(map);
    if (markers < 1) {
        list_write("Map file ", "\"", map, "\"", " is empty.");
        stop();
    }
    list_write("    Number of SNPs: ", markers);
    return markers;
}

}  // namespace

void read_genotypes(int32_t unit, int32_t& markers, int32_t& column, int32_t& width,
                    snp_read_formats& formats, genomic_module_state& g) {
    genomic_options& o = g.opt;
    const input_kind kind = o.plink_ped_input   ? input_kind::ped
                            : o.plink_bed_input ? input_kind::bed
                                                : input_kind::text;
    const std::string name = trimmed(o.snp_file);
    bool fam = false;  // a .bed with a .fam beside it
    // Step 1: the kind and the marker count.
    if (kind != input_kind::text) {
        column = 20;
        width = 0;
        g.data.real_genotypes = false;
        markers = kind == input_kind::ped ? plink_marker_count(o.plink_file, ".map", true)
                                          : plink_marker_count(o.plink_bfile, ".bim", false);
        g.data.n_markers = markers;
        if (kind == input_kind::bed) fam = check_fam_lines(g);
    } else {
        int32_t found = 0;
        check_snp_file_format(unit, found, &column, &width, std::nullopt, false, g);
        markers = found;
        g.data.n_markers = found;
        build_snp_read_format(column, formats, width, g);
    }
    // Step 2.
    rewind_unit(unit);
    // Step 3: the road.
    const int32_t m = g.data.n_markers;
    // The genotype matrix is the set-up's largest array: it must fit beside what is to come.
    const double n = g.data.n_genotyped;
    check_setup_memory(o.apy_block ? 4.0 * ((m - 1) / 16 + 1) * n : 8.0 * m * n);
    if (g.data.real_genotypes) {
        if (o.apy_requested && g.data.apy.type > 1) {
            console_line(" \"Apy 2\" does not support real genotypes. Use integer genotypes.");
            stop();
        }
        console_line("    Format: whole double-precision");
        allocate_matrix(g);
        line_sink<double> sink(g, false, m);
        read_text_reals(unit, formats[3], sink, g);
        return;
    }
    if (o.apy_block) {
        wall_timer_start("start");
        apy_record& apy = g.data.apy;
        apy.nSnp = m;
        apy.nWords = (m - 1) / 16 + 1;
        apy.Mp.clear();
        apy.Mp.resize(apy.nWords, g.data.n_genotyped);
        const std::string size_line = "    array size: " + std::to_string(apy.nWords) + " x " +
                                      std::to_string(g.data.n_genotyped);
        line_sink<genotype_code> sink(g, true, m);
        if (kind == input_kind::ped) {
            console_line("    Format: PLINK text (ped) to packed-integer array");
            console_line(size_line);
            read_ped_codes(unit, sink, g);
        } else if (kind == input_kind::bed) {
            console_line("    Format: PLINK binary (bed) to packed-integer array");
            console_line(size_line);
            read_bed_packed(unit, name, fam, g);
        } else {
            console_line("    Format: integer genotypes (0 to 5) to packed-integer array");
            console_line(size_line);
            read_text_codes(unit, name, column, sink, g);
        }
        double elapsed = 0.0;
        wall_timer("stop", &elapsed);
        console_line("       elapsed time=" + fmt_F(elapsed, 8, 1));
        return;
    }
    allocate_matrix(g);
    line_sink<genotype_code> sink(g, false, m);
    if (kind == input_kind::ped) {
        console_line("    Format: PLINK text (ped) to double-precision array");
        read_ped_codes(unit, sink, g);
    } else if (kind == input_kind::bed) {
        read_bed_doubles(unit, name, fam, g);
    } else {
        console_line("    Format: integer genotypes (0 to 5) to double-precision array");
        read_text_codes(unit, name, column, sink, g);
    }
}

}  // namespace quarnel
