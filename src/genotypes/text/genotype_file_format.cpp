// Genotype file format detection, dimensions and the text-to-PLINK conversion.
#include "genotypes/text/genotype_file_format.h"

#include <new>

#include "base/array.h"
#include "base/console.h"
#include "base/text.h"
#include "base/units.h"
#include "genotypes/formats/plink_bed.h"
#include "genotypes/formats/plink_writers.h"
#include "genotypes/text/gz_genotype_readers.h"
#include "genotypes/text/gz_text_files.h"
#include "genotypes/text/text_layout.h"

namespace quarnel {

namespace {

// The companion of a .bed name: its last three characters replaced; empty when the name has
// fewer than four characters.
std::string companion(std::string_view name, std::string_view extension) {
    // Blanks around the name are trimmed first so that the cut counts from its real end. The point
    // is kept and the old ending is not looked at: "herd.bed" has 8 characters, keeps the first 5
    // ("herd.") and with "bim" becomes "herd.bim".
    const std::string_view n = trim(name);
    if (n.size() < 4) return {};
    return std::string(n.substr(0, n.size() - 3)) + std::string(extension);
}

// Leaves count as it was when the companion has no name or does not exist, so the caller must set
// it to 0 beforehand. Both cases are reported on the console only when verbose.
void count_companion(std::string_view name, std::string_view extension, bool verbose,
                     int32_t& count) {
    const std::string file = companion(name, extension);
    if (file.empty()) {
        if (verbose) console_line(" " + std::string(extension) + " file undefined");
        return;
    }
    if (inquire_file(file).exists) {
        count = count_file_records(file);
    } else if (verbose) {
        console_line(" " + std::string(extension) + " file not found");
    }
}

// The integer layout of a text file: true with its offset and markers (and lines when asked)
// when it has markers (and lines) and no real values.
bool integer_layout(std::string_view name, int32_t& offset, int32_t& markers, int32_t* lines) {
    // The detector writes straight into the caller's offset, markers and lines, so these may have
    // changed even when the result is false; use them only after true. A null lines means the line
    // count is neither asked for nor tested.
    int32_t value_width = 0, decimals = 0;
    detect_text_genotype_layout(name, offset, value_width, decimals, markers, lines);
    return markers >= 1 && value_width <= 1 && (lines == nullptr || *lines >= 1);
}

}  // namespace

void genotype_file_format(std::string_view name, std::string& format) {
    // The length is taken before the first set, because set changes format. Were it read later, an
    // empty format would already hold "bed" with length 3, and "unknown" would then be cut to
    // three characters.
    const std::size_t length = format.size();
    auto set = [&](std::string_view value) {
        format = length == 0 ? std::string(value) : fit(value, length);
    };
    set("bed");
    // The .bed check runs first and its status alone decides; the storage order and size it
    // returns are not used here. The text test is reached only when that check fails.
    bool snp_major = true;
    int64_t size = 0;
    int32_t status = 0;
    plink_check_bed(name, snp_major, size, status);
    if (status == 0) return;
    set("text");
    int32_t id_end = 0, offset = 0, width = 0, points = 0;
    gz_first_line_layout(name, id_end, offset, width, points);
    // An offset of 0 or less means no genotype field was found after an ID on the first line, so
    // the "text" set just before is overwritten.
    if (offset <= 0) set("unknown");
}

void genotype_file_dimensions(std::string_view name, int32_t& status, int32_t& markers,
                              int32_t* animals, std::optional<int32_t> verbosity) {
    // The outputs are cleared before the format is known. An unknown format therefore returns
    // status 0 with 0 markers and 0 animals, and count_companion can leave a count alone when it
    // finds no file.
    status = 0;
    markers = 0;
    if (animals != nullptr) *animals = 0;
    const bool verbose = verbosity.value_or(1) >= 1;
    // Passed empty, so the format comes back without blank padding and can be compared directly
    // with "bed" and "text".
    std::string format;
    genotype_file_format(name, format);
    if (format == "bed") {
        if (verbose) {
            console_line(" file format: PLINK bed");
            console_line(" number of snps estimated from .bim");
        }
        count_companion(name, "bim", verbose, markers);
        if (animals != nullptr) {
            if (verbose) console_line(" number of genotypes estimated from .fam");
            count_companion(name, "fam", verbose, *animals);
        }
    } else if (format == "text") {
        console_line(" file format: text snp file");
        int32_t offset = 0, value_width = 0, decimals = 0;
        detect_text_genotype_layout(name, offset, value_width, decimals, markers, animals);
        // Values wider than one column are reported as real by status -1; the markers and animals
        // the detector has written stay in place.
        if (value_width > 1) status = -1;
    }
}

void convert_text_genotypes_to_bed(std::string_view text_name, std::string_view bed_name,
                                   int32_t& status) {
    // Each step sets its own failure code before it starts, so an early return needs no further
    // work and the code names the step that stopped.
    status = 1;
    int32_t offset = 0, markers = 0, lines = 0;
    if (!integer_layout(text_name, offset, markers, &lines)) return;
    status = 2;
    Mat<int32_t> packed;
    try {
        // One column per text line, 16 two-bit codes to a 32-bit word: 16 markers need 15 / 16 + 1
        // = 1 word and 17 need 16 / 16 + 1 = 2. The layout test has already ensured at least one
        // marker and one line.
        packed.resize((markers - 1) / 16 + 1, lines);
    } catch (const std::bad_alloc&) {
        return;
    }
    status = 3;
    int32_t st = 0;
    // Orientation 'T' is the one the packed readers accept and puts line i into column i. Check
    // 'N' lets characters other than '0', '1' and '2' pass as code 00 instead of stopping the
    // conversion.
    gz_read_genotypes_packed32(text_name, 'T', 'N', offset, markers, lines, packed.ref(), st);
    if (st != 0) return;
    status = 4;
    write_plink_bed_pack32(markers, lines, packed.ref(), true, bed_name, st);
    if (st == 0) status = 0;
}

void write_fam_for_text_genotypes(std::string_view text_name, std::string_view fam_name,
                                  int32_t& status) {
    status = 1;
    int32_t offset = 0, markers = 0, lines = 0;
    if (!integer_layout(text_name, offset, markers, &lines)) return;
    // The writer returns no status, so 0 here says that the layout was usable and the call came
    // back.
    write_plink_fam(lines, fam_name);
    status = 0;
}

void write_bim_for_text_genotypes(std::string_view text_name, std::string_view bim_name,
                                  int32_t& status) {
    status = 1;
    int32_t offset = 0, markers = 0;
    // The null pointer leaves the line count out, since a .bim depends on the markers alone.
    if (!integer_layout(text_name, offset, markers, nullptr)) return;
    write_plink_bim(markers, bim_name);
    status = 0;
}

}  // namespace quarnel
