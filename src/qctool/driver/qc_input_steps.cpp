// Quick checks, genotype file checks and genotype reads of the QC tool.
#include "qctool/driver/qc_input_steps.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "base/stop.h"
#include "genotypes/text/formatted_genotypes.h"
#include "qctool/checks/marker_file_checks.h"
#include "qctool/checks/marker_reader.h"
#include "qctool/checks/qc_companion_files.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_pedigree_load.h"
#include "qctool/checks/qc_text_utils.h"
#include "qctool/driver/qc_diagnosis.h"
#include "qctool/driver/qc_run_frame.h"

namespace quarnel {

namespace {

std::string i0(int64_t v) { return std::string(trim(qc_int8_to_text(v))); }
std::string r1(double v) { return std::string(trim(qc_real8_to_text(v))); }

// Screen and log are fixed at 1 and -1 instead of s.screen and qc_log_target, so the plan of a dry
// run does not depend on the screen setting of the state.
void dry(const std::string& line) { qc_print(line, 1, -1); }

void skip_line(const qc_state& s) {
    if (s.header_lines > 0)
        dry("            Skip the first " + qc_i0(s.header_lines) + " header lines.");
}

// Copies what the first-line parse found into the state. qc_genomic_read later rebuilds its layout
// from these fields instead of parsing again, so a new layout field that the reader needs must be
// carried in both places.
void store_layout(qc_state& s, const marker_layout& l) {
    s.line_length = l.nchar;
    s.id_width = l.id_width;
    s.leading_width = l.leading;
    s.n_markers = l.nmarkers;
    s.real_genotypes = l.real_genotypes;
    s.genotype_width = l.width;
    s.genotype_precision = l.precision;
    // Rounds up to whole 32-bit words of 16 markers each, that is 2 bits per marker: 16 markers
    // take 1 word, 17 take 2 and 50000 take 3125. A count of 0 still gives 1 word, because -1 / 16
    // truncates to 0.
    s.words_per_animal = (l.nmarkers - 1) / 16 + 1;
}

// The word is kept at a fixed width of 8 by fit, so it is trimmed before it is compared.
bool gzip_container(const qc_state& s) { return trim(s.container) == "gzip"; }

// The first-line check of the marker file (plain or gzip by the container word).
void first_line(const qc_state& s, marker_layout& layout, int32_t& status) {
    if (gzip_container(s)) {
        qc_genomic_parse_gzip_text_quick(s.marker_file, layout, s.screen, status, qc_log_target(s),
                                         s.header_lines);
        return;
    }
    qc_genomic_parse_text_quick(s.marker_file, layout, s.screen, status, qc_log_target(s),
                                s.header_lines);
}
bool text_format(const qc_state& s) { return trim(s.format) == "text"; }

// The lines of the marker file (plain or gzip by the container word) less the header lines;
// a failed count goes to the diagnosis.
int32_t data_lines(const qc_state& s) {
    int32_t lines = 0, status = 0;
    const int32_t log = qc_log_target(s);
    if (gzip_container(s)) {
        qc_count_gzip_line(s.marker_file, lines, s.screen, status, log);
        qc_diagnosis(s, "qc_count_gzip_line", status);
    } else {
        qc_count_line(s.marker_file, lines, s.screen, status, log, no_line_ceiling);
        qc_diagnosis(s, "qc_count_line", status);
    }
    // With no more lines than header lines the result is 0 or negative. Callers therefore clamp it
    // before sizing an array and test for a positive count before comparing it with other files.
    return s.header_lines > 0 ? lines - s.header_lines : lines;
}

}  // namespace

// Learns the sizes of the input files, cross-checks them and sizes the identifier hash table for
// pedigree and genotypes together. It has to run before the other two steps: qc_genomic_checks
// sizes its arrays by the marker count stored here, and qc_genomic_read hands the table made here
// to the reader.
void qc_quick_checks(qc_state& s) {
    if (!s.have_pedigree && !s.have_markers) return;
    const int32_t log = qc_log_target(s);
    qc_print("Quick checks for pedigree and/or genotypes:", s.screen, log, 1);
    int32_t status = 0;

    // Both stay 0 without a pedigree, so the table is then sized from the marker file alone.
    int32_t ped_lines = 0;
    int32_t ped_width = 0;
    if (s.have_pedigree) {
        if (s.integer_pedigree) {
            // An integer pedigree gets a fixed identifier width, so only its lines are counted;
            // for other pedigrees the parse measures the widest identifier as well.
            ped_width = 12;
            if (s.dry_run) {
                dry("  (Dry run) Count the number of lines in the pedigree file.");
            } else {
                qc_count_line(s.pedigree_file, ped_lines, s.screen, status, log);
                qc_diagnosis(s, "qc_count_line", status);
            }
        } else if (s.dry_run) {
            dry("  (Dry run) Count the number of lines and the maximum ID width in the pedigree "
                "file.");
        } else {
            qc_pedigree_parse_text_quick(s.pedigree_file, s.pedigree_positions, ped_width,
                                         ped_lines, s.screen, status, log);
            qc_diagnosis(s, "qc_pedigree_parse_text_quick", status);
        }
    }

    marker_layout layout;
    int32_t animals = 0;
    if (s.have_markers) {
        if (s.dry_run) {
            dry("  (Dry run) Determine the marker file format.");
            dry("  (Dry run) Determine the marker format based on the first line.");
            skip_line(s);
        } else {
            // Detection works on local copies, and the words must be back in the state before
            // text_format and gzip_container are asked below, since both read the state and choose
            // the parser.
            std::string container = s.container, format = s.format;
            qc_genomic_genotype_file_format(s.marker_file, container, format, s.screen, status,
                                            log);
            s.container = fit(container, 8);
            s.format = fit(format, 8);
            qc_diagnosis(s, "qc_genomic_genotype_file_format", status);
            if (text_format(s)) {
                const bool gz = gzip_container(s);
                first_line(s, layout, status);
                qc_diagnosis(
                    s, gz ? "qc_genomic_parse_gzip_text_quick" : "qc_genomic_parse_text_quick",
                    status);
                animals = data_lines(s);
            } else {
                qc_diagnosis(s, "qc_quick_checks", 1);
            }
        }
    }

    // A count left at 0 means that the file was not given, and the comparisons below then pass
    // over it.
    int32_t xref_lines = 0, map_lines = 0, maf_lines = 0;
    if (s.have_xrefid) {
        if (s.dry_run) {
            dry("  (Dry run) Check the number of lines in a XrefID file.");
        } else {
            qc_count_line(s.xrefid_file, xref_lines, s.screen, status, log);
            qc_diagnosis(s, "qc_count_line", status);
        }
    }
    if (s.have_map) {
        if (s.dry_run) {
            dry("  (Dry run) Check the number of lines in a map file.");
        } else {
            qc_genomic_check_map(s.map_file, map_lines, s.map_header, s.chr_column, s.pos_column,
                                 s.name_column, s.screen, status, log);
            qc_diagnosis(s, "qc_genomic_check_map", status);
        }
    }
    if (s.have_maf) {
        if (s.dry_run) {
            dry("  (Dry run) Check the number of lines in a MAF file.");
        } else {
            qc_count_line(s.maf_file, maf_lines, s.screen, status, log);
            qc_diagnosis(s, "qc_count_line", status);
        }
    }
    // A dry run ends before any count is compared, so it leaves the hash table, the layout and the
    // storage kind in the state as they were.
    if (s.dry_run) return;

    // The cross-reference file needs one line per animal, while the map and the MAF file are held
    // against the marker count. Its lines are counted raw: header_lines is taken off the marker
    // file only, so 1000 animals with a heading plus 1000 lines here is a mismatch.
    if (xref_lines > 0 && animals > 0 && xref_lines != animals) {
        qc_print("   [Error]   Invalid XrefID file; different number of lines", s.screen, log, 1);
        qc_diagnosis(s, "qc_mismatch_xrefid", 1);
    }
    if (map_lines > 0 && animals > 0 && map_lines != layout.nmarkers) {
        qc_print("   [Error]   Invalid map file; different number of lines", s.screen, log, 1);
        qc_diagnosis(s, "qc_mismatch_map", 1);
    }
    if (maf_lines > 0 && animals > 0 && maf_lines != layout.nmarkers) {
        qc_print("   [Error]   Invalid MAF file; different number of lines", s.screen, log, 1);
        qc_diagnosis(s, "qc_mismatch_maf", 1);
    }

    qc_print("* Preparations", s.screen, log, 1);
    const int32_t widest = std::max(ped_width, layout.id_width);
    // Rounds the widest identifier up to a multiple of 4 characters, 4 to a key word. Width 12
    // gives g = 8, 12 characters and 3 words; width 13 gives g = 12, 16 characters and 4 words.
    // Width 0 still gives 4 characters and 1 word.
    const int32_t g = ((widest - 1) / 4) * 4;
    const int32_t key_chars = g + 4;
    const int32_t key_words = (g + 3) / 4 + 1;
    // At the expected number of identifiers 0.7 of the slots are filled; a table needs a slot.
    const double expected = static_cast<double>(ped_lines) + static_cast<double>(animals);
    // For example, 2000 pedigree lines and 1500 animals give 3500 / 0.7 = 5000 slots. The float
    // 0.7f lies slightly below 0.7, so the quotient falls just above 5000 and the truncation keeps
    // it.
    const int32_t entries = std::max(1, static_cast<int32_t>(expected / static_cast<double>(0.7f)));
    hashtable_init(s.id_hash, key_words, entries, 4, s.hash_storage);
    qc_print("   hash initialized", s.screen, log);
    qc_print("      key character length     = " + i0(key_chars), s.screen, log);
    qc_print("      internal key length      = " + i0(key_words), s.screen, log);
    qc_print("      number of entries        = " + i0(entries), s.screen, log);
    // Each entry is counted as its key words plus four more, at 4 bytes a word: 3 key words and
    // 5000 entries make 7 * 5000 * 4 = 140000 bytes, about 0.13 MB. The leading cast keeps the
    // whole product in double.
    const double mb = static_cast<double>(key_words + 4) * entries * 4.0 / 1024.0 / 1024.0;
    qc_print("      initial mamory usage     = " + r1(mb) + " MB", s.screen, log);

    // The pedigree takes the rounded key width, not its own widest identifier, so that its
    // identifiers and those of the marker file share one key length.
    if (s.have_pedigree) s.pedigree_id_width = key_chars;
    if (s.have_markers) {
        store_layout(s, layout);
        s.n_animals = animals;
        // Real values override the requested storage kind. The test must follow store_layout,
        // which sets real_genotypes, and must precede qc_genomic_read, which picks its matrix by
        // this word.
        if (s.real_genotypes && trim(s.storage) != "real64") {
            s.storage = fit("real64", 8);
            qc_print("   real genotypes detected", s.screen, log);
            qc_print("      storage beging changed to real64", s.screen, log);
        }
    }
    if (gzip_container(s)) {
        // A gzip file overrides the reading mode that was asked for; qc_genomic_read reports this
        // flag and passes it to the reader.
        s.fast_read = true;
        qc_print("   gzip file detected", s.screen, log);
        qc_print("      reading mode beging changed to \"fastread\"", s.screen, log);
    }
}

// Reads the companion files into arrays with one element per marker or per animal, and settles the
// final layout and animal count. The marker count used for sizing at the start is the one left by
// qc_quick_checks.
void qc_genomic_checks(qc_state& s) {
    if (!s.have_markers) return;
    const int32_t log = qc_log_target(s);
    qc_print("Genotypes checks:", s.screen, log, 1);
    if (s.dry_run) {
        if (s.have_map) dry("  (Dry run) Read the map file.");
        dry("  (Dry run) Determine the marker format based on the first line.");
        skip_line(s);
        if (s.check_format)
            dry("  (Dry run) Read all genotypes and check the format. It may take long time.");
        else
            dry("  (Dry run) Read genotypes and check the format quickly.");
        skip_line(s);
        if (s.have_xrefid) dry("  (Dry run) Read XrefID file.");
        if (s.have_maf) dry("  (Dry run) Read the MAF file.");
        return;
    }
    int32_t status = 0;

    s.marker_chr.assign(std::max(0, s.n_markers), 0);
    if (s.have_map) {
        qc_genomic_read_map(s.map_file, s.map_header, s.marker_chr, s.map_extra_columns,
                            s.chr_column, s.pos_column, s.screen, status, log);
        qc_diagnosis(s, "qc_genomic_read_map", status);
        if (s.n_sex_chr > 0) {
            qc_genomic_check_sex_chromosome(s.marker_chr, s.sex_chr, s.screen, status, log);
            qc_diagnosis(s, "qc_genomic_check_sex_chromosome", status, true);
        }
    } else {
        // Without a map every marker is put on chromosome 1, and the sex chromosome check is
        // replaced by a note.
        s.marker_chr.assign(std::max(0, s.n_markers), 1);
        if (s.n_sex_chr > 0) {
            qc_print(
                "   Note: --sex-chr without a map file: no marker's chromosome is known, so no "
                "marker is taken as on a sex chromosome",
                s.screen, log);
        }
    }

    marker_layout layout;
    const bool gz = gzip_container(s);
    if (text_format(s)) {
        first_line(s, layout, status);
        qc_diagnosis(s, gz ? "qc_genomic_parse_gzip_text_quick" : "qc_genomic_parse_text_quick",
                     status);
    } else {
        qc_diagnosis(s, "qc_genomic_checks", 1);
    }

    // Becomes the number of animals at the end, so whichever branch runs has to deliver the count
    // of genotype lines. The full parse checks the format on the way; the other branch only
    // counts.
    int32_t lines = 0;
    if (s.check_format && text_format(s)) {
        if (gz) {
            qc_genomic_parse_gzip_text_all(s.marker_file, layout, lines, s.screen, false, status,
                                           log, s.header_lines);
        } else {
            qc_genomic_parse_text_all(s.marker_file, layout, lines, s.screen, false, status, log,
                                      s.header_lines, s.n_threads);
        }
        qc_diagnosis(s, gz ? "qc_genomic_parse_gzip_text_all" : "qc_genomic_parse_text_all",
                     status);
    } else if (text_format(s)) {
        lines = data_lines(s);
    } else {
        qc_diagnosis(s, "qc_genomic_checks", 1);
    }

    if (s.have_xrefid) {
        int32_t xref_lines = 0;
        // Counted silently, with screen 0 and log -1, because qc_quick_checks has already reported
        // this count.
        qc_count_line(s.xrefid_file, xref_lines, 0, status, -1);
        qc_diagnosis(s, "qc_count_line", status);
        // Stricter than the quick check, which skips a count of 0: an empty cross-reference file
        // beside 10 animals passes there and is caught here.
        if (xref_lines != lines) {
            qc_print("   [Error]   Invalid XrefID file; different number of lines", s.screen, log,
                     1);
            qc_diagnosis(s, "qc_mismatch_xrefid", 1);
        }
        s.xrefid.assign(std::max(0, xref_lines), 0);
        qc_genomic_read_xrefid(s.xrefid_file, s.xrefid, s.screen, status, log);
        qc_diagnosis(s, "qc_genomic_read_xrefid", status);
    } else {
        // Without a cross-reference file each animal still has an element, holding 0, so the array
        // can be indexed by animal either way.
        s.xrefid.assign(std::max(0, lines), 0);
    }

    if (s.have_maf) {
        s.allele_freq.assign(std::max(0, s.n_markers), 0.0);
        qc_genomic_read_maf(s.maf_file, s.allele_freq, s.screen, status, log);
        qc_diagnosis(s, "qc_genomic_read_maf", status);
    }

    // Replaces the values stored by qc_quick_checks. The storage kind is not decided again here.
    store_layout(s, layout);
    s.n_animals = lines;
}

// Allocates one matrix of the chosen storage kind, has the reader fill it while identifiers go
// through the hash table, then builds the way back from entry number to table slot. It relies on
// the layout, counts and table that the two earlier steps left in the state.
void qc_genomic_read(qc_state& s) {
    if (!s.have_markers) return;
    const int32_t log = qc_log_target(s);
    qc_print("Genotypes reads:", s.screen, log, 1);
    const std::string storage(trim(s.storage));
    if (s.dry_run) {
        dry("  (Dry run) Read markers from the file.");
        skip_line(s);
        // Detection does not run in a dry run, so this shows the reading mode and storage as
        // requested, without the changes that a gzip file or real genotypes would bring.
        if (s.fast_read && storage == "pack32") dry("            Fast-read with streaming.");
        return;
    }
    const std::string fast =
        std::string("   faster read with streaming  = ") + (s.fast_read ? "yes" : "no");
    const int64_t n = s.n_animals, m = s.n_markers, w = s.words_per_animal;
    qc_print(" * Genotypes on memory", s.screen, log, 1);
    if (storage == "real64") {
        qc_print("   storage format              = double precision (64-bit real)", s.screen, log);
        qc_print("   transposed                  = no", s.screen, log);
        qc_print("   order                       = " + i0(n) + " x " + i0(m), s.screen, log);
        // The factor is 8 bytes over 2^20: 1000 animals by 50000 markers need about 381 MB. Only
        // this kind has animals as rows; the other two keep one column per animal.
        qc_print("   mamory usage                = " +
                     r1(static_cast<double>(n) * 0x1p-17 * static_cast<double>(m)) + " MB",
                 s.screen, log);
        qc_print(fast, s.screen, log);
    } else if (storage == "pack32") {
        qc_print("   storage format              = packed 32-bit integer", s.screen, log);
        qc_print("   transposed                  = yes", s.screen, log);
        qc_print("   order                       = " + i0(w) + " x " + i0(n), s.screen, log);
        qc_print(fast, s.screen, log);
        // The factor is 4 bytes per word over 2^20: 3125 words for each of 1000 animals need about
        // 12 MB.
        qc_print("   mamory usage                = " +
                     r1(static_cast<double>(w) * 0x1p-18 * static_cast<double>(n)) + " MB",
                 s.screen, log);
    } else {
        // Any storage word other than real64 and pack32 ends here, and the allocation and the
        // choice of pointer below follow the same rule. A new kind must be added in all three
        // places.
        qc_print("   storage format              = 8-bit integer", s.screen, log);
        qc_print("   transposed                  = yes", s.screen, log);
        qc_print("   order                       = " + i0(m) + " x " + i0(n), s.screen, log);
        qc_print(fast, s.screen, log);
        qc_print("   mamory usage                = " +
                     r1(static_cast<double>(n) * 0x1p-20 * static_cast<double>(m)) + " MB",
                 s.screen, log);
    }

    // The matrix of the chosen kind is made afresh (a count below 1 gives an empty dimension).
    int32_t status = 0;
    try {
        const int64_t nn = std::max<int64_t>(0, n), mm = std::max<int64_t>(0, m),
                      ww = std::max<int64_t>(0, w);
        if (storage == "real64") {
            s.real64 = Mat<double>();
            s.real64.resize(nn, mm, 0.0);
        } else if (storage == "pack32") {
            s.pack32 = Mat<int32_t>();
            s.pack32.resize(ww, nn, 0);
        } else {
            s.int8 = Mat<int8_t>();
            s.int8.resize(mm, nn, 0);
        }
    } catch (const std::bad_alloc&) {
        qc_print("   [Error]   no memory available", s.screen, log);
        // Skips the read below; the value travels on to the diagnosis at the end of the function.
        status = -255;
    }
    if (status == 0) {
        if (text_format(s)) {
            marker_layout layout;
            layout.nchar = s.line_length;
            layout.id_width = s.id_width;
            layout.leading = s.leading_width;
            layout.nmarkers = s.n_markers;
            layout.real_genotypes = s.real_genotypes;
            layout.width = s.genotype_width;
            layout.precision = s.genotype_precision;
            layout.pack32_words = s.words_per_animal;
            layout.nanimals = s.n_animals;
            // One pointer is set, and it tells the reader which kind of matrix to fill. It must be
            // the matrix that was sized above.
            qc_genotype_storage given;
            if (storage == "real64")
                given.real64 = &s.real64;
            else if (storage == "pack32")
                given.pack32 = &s.pack32;
            else
                given.int8 = &s.int8;
            qc_genomic_read_text_markers(s.marker_file, s.id_hash, layout, s.screen, status, given,
                                         s.fast_read, log, s.header_lines, s.n_threads);
        } else
            qc_diagnosis(s, "qc_genomic_read", 1);
    }

    // Limited to fewer than 20 animals and 10 markers, so that debugging a large file does not
    // print its whole matrix.
    if (status == 0 && storage == "real64" && s.debug > 0 && n < 20 && m < 10)
        write_genotypes_real64(std::as_const(s.real64).ref(), "\nDEBUG: Matrix M");

    // The entry index covers entry numbers 0..animals only: identifiers added later (the
    // pedigree's) get their index from the pedigree step.
    s.entry_index.assign(static_cast<std::size_t>(std::max<int64_t>(0, n) + 1), 0);
    for (int64_t j = 1; j <= s.id_hash.nentry; ++j) {
        // The word just after the key holds the entry number, and a slot with 0 there is passed
        // over. The loop inverts the table: if slot 812 holds entry 5, entry_index[5] becomes 812.
        // An index left at 0 means that no slot was found, as slots count from 1.
        const int32_t e = s.id_hash.table(s.id_hash.keylen + 1, j);
        if (e > 0 && e <= n) s.entry_index[static_cast<std::size_t>(e)] = j;
    }
    // Reports a failed allocation as well as a failed read, both under the reader's name.
    qc_diagnosis(s, "qc_genomic_read_text_markers", status);
}

}  // namespace quarnel
