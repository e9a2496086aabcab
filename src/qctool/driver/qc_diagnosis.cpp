// Advice table of the QC tool's failures and the halt after it.
#include "qctool/driver/qc_diagnosis.h"

#include <initializer_list>

#include "base/stop.h"
#include "base/units.h"
#include "qctool/checks/marker_file_checks.h"
#include "qctool/checks/qc_companion_files.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_text_utils.h"

namespace quarnel {

namespace {

using lines = std::vector<std::string>;

// Shared by several failure keys, so a change of wording here shows wherever one of them returns
// it. The two leading blanks belong to the printed text.
const char* const open_failure = "  The file cannot be opened. Wrong file name or broken.";
const char* const report_issue = "  Something wrong. Please report the issue to the developers.";
const char* const no_memory = "  Memory allocation error - no memory available.";

// The stripped view is copied into a std::string first, because a string literal cannot be joined
// to a string_view with +. The result owns its characters and may outlive the name passed in.
std::string quoted(std::string_view name) { return "\"" + std::string(strip(name)) + "\""; }

// The MAF file's line that the reader stopped at (its status), named with the file and what a
// line holds. A status beyond the file's lines is that of a file shorter than the markers.
lines maf_line_advice(const qc_state& s, int32_t code) {
    const std::string file = quoted(s.maf_file);
    std::string text;
    // Counts the lines actually read, while text keeps the last of them. It stays 0 when no unit
    // is free or the open fails, and the comparison with code below then decides the wording.
    int32_t n = 0;
    // A negative unit means none is free. The unit is scoped to this block, so nothing after it
    // can use a unit that was never opened or is already closed.
    if (const int32_t unit = qc_free_unit(); unit >= 0) {
        open_options opt;
        opt.status = file_status::old;
        opt.action = file_action::read;
        // Preset to a failure value, so the reading starts only if open_unit itself reports 0.
        int ios = 1;
        open_unit(unit, trim(s.maf_file), opt, &ios);
        if (ios == 0) {
            std::string line;
            // The count is tested before the read, so the loop never reads past line code. With
            // code 3 and a file of five lines it stops after the third, which text then holds;
            // with a file of two lines the third read fails and n stays at 2.
            while (n < code && read_text_line(unit, line, 1024) == iostat_ok) {
                ++n;
                // Copied only after a successful read, so whatever a failing read leaves in line
                // never reaches the message.
                text = line;
            }
            // Reached only when the open succeeded; a unit whose open failed is not closed here.
            close_unit(unit);
        }
    }
    // Built once because both answers below end with the same description of a correct line.
    const std::string what =
        "  A line holds a marker number (an integer) and the allele frequency of that marker (a "
        "real number from 0 to 1); the file has one line per marker of the marker file, in its "
        "order, and no header.";
    if (n == code)
        return {"  MAF file " + file + ", line " + qc_i0(code) + ": \"" + std::string(trim(text)) +
                    "\".",
                what};
    // The file ended before line code. With 1000 markers, a file of 998 lines and code 999, n ends
    // at 998 and the text reports 998 lines for the 1000 markers.
    return {"  MAF file " + file + " has " + qc_i0(n) + " lines for the " + qc_i0(s.n_markers) +
                " markers of the marker file.",
            what};
}

// Exact comparison with each key in turn, with no prefixes or patterns. It lets several failure
// keys share one block of codes in the advice table.
bool any_of(std::string_view key, std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys)
        if (key == k) return true;
    return false;
}

lines map_with_header_text() {
    // The parentheses matter: they ask for 71 blanks, whereas braces would build a two-character
    // string from the values 71 and ' '. The string serves as the spacer line between the parts of
    // the text.
    const std::string blank71(71, ' ');
    return {
        "  Wrong file format. The VELDRA programs accept the following format for a map with "
        "header.",
        "    * Each line should contain at least 3 columns (no specific order):",
        "      marker name, chromosome number, and physical location",
        blank71,
        "    * Columns positions are identified by keywords:    ",
        "      SNP_ID -> identification of the SNP (alphanumeric)  ",
        "      CHR    -> chromosome (numeric)   ",
        "      POS    -> position (numeric)  ",
        blank71,
        "    * Extra columns are accepted ",
        "    * The number of lines should be same to the number of markers."};
}

// Answer to a failed map read for every status except -1. Unlike the text for a map with header,
// it describes columns in a fixed order, so the two must not be merged.
lines map_text() {
    return {"  Wrong file format. The VELDRA programs accept the following format for a map.",
            "    * Each line should contain at least 3 columns:",
            "      marker ID, chromosome number, and physical location",
            "    * All 3 columns should be integer numbers.",
            "    * The 4th column is optional and can contain comments.",
            "    * The number of lines should be same to the number of markers."};
}

// Given for a map that does not fit the marker file, whatever the status code. It repeats the
// layout rules with its own wording and indentation, so a change to the accepted map format has to
// be made here and in map_text.
lines map_mismatch_text() {
    return {"The map file is invalid for the marker file.",
            "The VELDRA programs accept the following format.",
            "  * Each line must have 3 or 4 fields (columns).",
            "     1) marker ID",
            "     2) chromosome number",
            "     3) physical position",
            "     4) marker name (optional)",
            "  * The first 3 fields must be positive integer numbers.",
            "  * The number of lines must be the same to the number of markers."};
}

// One text for the line count of a gzip file and for the format checks, which both test for
// qc_damaged_gzip_status.
lines damaged_gzip_text() {
    return {"  The gzip file is damaged or cut short: zlib cannot read it to its end.",
            "  Compress the marker file again, or copy it again in full."};
}

lines animal_count_text() {
    return {"The number of genotyped animals is not correcly determined.",
            "This is mainly due to duplicated genotype ID; the duplications",
            "have already displayed. Or, there is a format problem and try",
            "--check-format if you didn't use it.",
            "If none of above diagnoses helps, it could be a bug and please",
            "report this issue to the developers."};
}

// The blanks inside the examples carry the meaning, so do not realign them. In the first correct
// example the IDs all end at column 12 and the genotypes all start at column 15; in the first
// wrong one the genotypes start at columns 13, 12 and 14. The second wrong example shows genotype
// lengths of 9, 14 and 12. In the real-valued example each genotype takes four characters, so
// 1.000.002.001.00 reads as 1.00, 0.00, 2.00 and 1.00.
lines genotype_format_text() {
    return {"  Wrong file format. The VELDRA programs accept the following text format",
            "  for markers.",
            "    * Each line should contain at least 2 fields: animal ID and genotypes.",
            "      The animal ID should be the 1st field and the genotypes should be in",
            "      the last field. Any other fields will be accepted.",
            "    * The fields should be separated with at least 1 white space.",
            "    * The animal ID should be right-aligned.",
            "    * The width of genotypes must be fixed.",
            "    * The last field (genotypes) should start with the same position i.e. fixed "
            "format.",
            "    * Any characters will be allowed for IDs.",
            "    * For integer genotypes, only 0, 1, 2, 3, 4, and 5 will be allowed.",
            "    * For real genotypes, a floating-pint format (e.g. 2.00) will be allowed.",
            "    * You must not insert any spaces between genotypes.",
            "    * Empty line is not allowed.",
            "  Correct example 1)",
            "     AN001XX  02101251021100",
            "      AN002Y  12201215020115",
            "    AN003ZZZ  12201215020115",
            "  Correct example 2)",
            "     AN001XX   64 02101251021100",
            "      AN002Y  124 12201215020115",
            "    AN003ZZZ    7 12201215020115",
            "  Correct example 3)",
            "     AN001XX 1.000.002.001.00",
            "      AN002Y 0.001.002.001.00",
            "    AN003ZZZ 1.012.001.990.05",
            "  Wrong example 1) non-fixed format",
            "    AN001XX 02101251021100",
            "    AN002Y 12201215020115",
            "    AN003ZZZ 12201215020115",
            "  Wrong example 2) different length",
            "     AN001XX  021012510",
            "      AN002Y  12201215020115",
            "    AN003ZZZ  122012150201",
            "  Wrong example 3) unnecessary spaces",
            "     AN001XX 0 2 1 0 1 2 5 1 0 2 1 1 0 0",
            "      AN002Y 1 2 2 0 1 2 1 5 0 2 0 1 1 5",
            "    AN003ZZZ 1 2 2 0 1 2 1 5 0 2 0 1 1 5"};
}

// The codes mean something only for qc_additional_file_checks; the same numbers stand for other
// failures under other keys. A new status there needs a case here, or it ends in the request to
// report the issue.
lines list_file_advice(int32_t code) {
    switch (code) {
        case -4:
            return {"Illegal format in a list file.", "The list must have either",
                    "    1) the same format to the map file", "    2) one column with SNP names."};
        // Three different statuses share the one open failure text, so the user cannot tell from
        // the advice which of them occurred.
        case -2:
        case -1:
        case 13:
            return {open_failure};
        case 1:
            // Codes 1 and 2 both belong to runs without a map file, where markers are listed by
            // position: 1 when the field is not an integer at all, 2 when it is one but is zero or
            // negative.
            return {"The marker list has an illegal format in the 1st column.",
                    "The list must have an integer number corresponding to the position of marker",
                    "because you do not use a map file."};
        case 2:
            return {"The marker list has an illegal (non-positive) integer in the 1st column.",
                    "The list must have an integer number corresponding to the position of marker",
                    "because you do not use a map file."};
        case 3:
            return {"Illegal format in a map file."};
        case 4:
            return {"Illegal format in a list file.",
                    "The list must have the same format to the map file."};
        case 5:
            return {"The animal list has an illegal format in the 1st column.",
                    "The list must have animal IDs used in marker and pedigree files."};
        case 6:
            return {"Illegal format in a list file.",
                    "The list must have the same format to the XrefID file."};
        case 7:
            return {"Illegal (zero or negative) number in a list file.",
                    "The list must have the same format to the XrefID file."};
        case 8:
            return {"Map file not supplied.",
                    "The map file is required to exclude markers on specific chromosomes."};
        // Codes 11 and 12 are a pair, the first for markers and the second for animals named in
        // both the "exclude" and the "skip" list.
        case 11:
            return {"Some markers are defined both in \"exclude\" and \"skip\" lists.",
                    "Such a marker should be in either one of them."};
        case 12:
            return {"Some animals are defined both in \"exclude\" and \"skip\" lists.",
                    "Such an animal should be in either one of them."};
        // Takes every code without a case of its own, 9 and 10 among them.
        default:
            return {report_issue};
    }
}

// The negative codes each name one file that could not be opened or created, with the path taken
// from the run record; the positive ones concern the marker data being copied. Here -1 is the SNP
// clean file, not the general open failure it means under many other keys.
lines clean_file_advice(const qc_state& s, int32_t code) {
    // Added only for files the run writes, where access rights or a full disk are likely causes.
    // The input files of codes -6 and -4 go without it, and so does -8, whose cause is the content
    // of the map.
    const std::string permission = "Check the permission or disk space.";
    switch (code) {
        case -8:
            return {"The map clean file " + quoted(s.clean_map_file) + " cannot be created.",
                    "Illegal chromosome code or physical position were detected."};
        case -7:
            return {"The map clean file " + quoted(s.clean_map_file) + " cannot be opened.",
                    permission};
        case -6:
            return {"The map file " + quoted(s.map_file) + " cannot be opened."};
        case -5:
            return {"The XrefID clean file " + quoted(s.clean_xrefid_file) + " cannot be opened.",
                    permission};
        case -4:
            return {"The XrefID file " + quoted(s.xrefid_file) + " cannot be opened."};
        case -3:
            return {"The removed-marker report file " + quoted(s.removed_markers_file) +
                        " cannot be opened.",
                    permission};
        case -2:
            return {"The removed-animal report file " + quoted(s.removed_animals_file) +
                        " cannot be opened.",
                    permission};
        case -1:
            return {"The SNP clean file " + quoted(s.clean_marker_file) + " cannot be opened.",
                    permission};
        case 1:
            return {"The SNP file format is not supported for clean file."};
        case 2:
            return {"The marker file " + quoted(s.marker_file) +
                        " cannot be read again: a line is missing or shorter than its layout.",
                    "Check that the marker file has not changed since the QC run."};
        default:
            return {report_issue};
    }
}

}  // namespace

// Pure lookup by key and then by code: nothing is printed and nothing stops. The first matching
// key decides, and a code has meaning only within its key, so -1 is an open failure for many keys
// but an invalid argument for qc_check_genomic_identity. Several keys give their last text for any
// remaining code, 0 included; qc_diagnosis keeps 0 away from them.
std::vector<std::string> qc_diagnosis_advice(const qc_state& s, std::string_view key_text,
                                             int32_t code) {
    // The same trim is applied in qc_diagnosis, so both compare the key in the same form.
    const std::string_view key = trim(key_text);
    if (key == "qc_count_line") return {code == -1 ? open_failure : report_issue};
    if (key == "qc_count_gzip_line") {
        if (code == -1) return {open_failure};
        if (code == 1) return {"  Invalid file: empty or non-existent."};
        // Needs its own test ahead of the fallback, which would otherwise blame the program for a
        // damaged input file.
        if (code == qc_damaged_gzip_status) return damaged_gzip_text();
        return {report_issue};
    }
    if (key == "qc_genomic_check_map") {
        // Only -2 leads to the format text with column keywords; a status of 1 means the file was
        // read but gave nothing usable.
        if (code == -2) return map_with_header_text();
        if (code == -1) return {open_failure};
        if (code == 1) return {"  No effective information in map file."};
        return {report_issue};
    }
    if (key == "qc_pedigree_parse_text_quick") {
        if (code == -1) return {open_failure};
        if (code == -2) return {"  Internal error. Please inform the author this problem."};
        // Any status other than -1 and -2 lands here, so a new internal status would be shown to
        // the user as a wrong file format unless it is tested above.
        return {"  All the animal, sire, and dam IDs are not in this line.",
                "  It is a wrong file format."};
    }
    if (key == "qc_genomic_genotype_file_format") {
        if (code == 1) return {"  Gzipped genotype file is not supported in this system."};
        return {report_issue};
    }
    if (any_of(key, {"qc_quick_checks", "qc_genomic_checks", "qc_genomic_read"})) {
        if (code == 1) return {"  This file container/format is not supported yet."};
        return {report_issue};
    }
    if (key == "qc_check_genomic_identity") {
        // This key does not follow the usual meaning of -1, so its codes must be handled
        // completely here and not be left to the common tail at the end.
        switch (code) {
            case -1:
                return {"  ErrorCode = -1: Invalid argments."};
            case -2:
                return {"  ErrorCode = -2: Invalid argments."};
            case 252:
                return {"  All or zero markers in the user-supplied subset file.",
                        "  Please check the subset-marker file."};
            case 253:
                return {"  The number of subset markers is incorrect.",
                        "  If using the use-supplied subset in file, please check ducplicated "
                        "lines in the file.",
                        "  Otheriwse, please contact the developer about this message."};
            case 254:
                return {"  The user-supplied subset file seems to be incorrect.",
                        "  If you use a map file, the subset file must have the same format as "
                        "the map file.",
                        "  Otherwise, the file should contain the position of marker per line."};
            default:
                return {report_issue};
        }
    }
    if (key == "qc_pedigree_load") {
        if (code == -1) return {open_failure};
        if (code == -2) return {"  Internal error. Please inform the author this problem."};
        // Covers two causes, a missing field and a repeated animal, because the remaining codes
        // are not told apart.
        return {"  The program connt find the target field (colum). Or, the animal",
                "  is found repeatedly in this pedigree file."};
    }
    // Has no branch for -2, unlike qc_pedigree_load: here that status gets the text about invalid
    // or repeated IDs.
    if (key == "qc_pedigree_load_integer") {
        if (code == -1) return {open_failure};
        return {"  Invalid animal, sire, or dam ID. The ID should be positive integer.",
                "  Or, the animal is found repeatedly in this pedigree file."};
    }
    // An empty list, not a fallback text. qc_diagnosis returns before asking for the advice of
    // this key, so the line serves direct callers and keeps the key from reaching the common tail.
    if (key == "qc_pedigree_check_missing") return {};
    if (key == "qc_pedigree_check_siredam")
        return {"  Some parents appear in the both sire and dam field.",
                "  A simple correction will be to force such animals apper",
                "  in a particular filed (sire or dam)."};
    if (key == "qc_pedigree_check_loops")
        return {"  An animal is recongized as its ancestor. It means there is an loop",
                "  in pedigree list. The file " + quoted(s.loop_graph_file) +
                    " holds the loops as a \"DOT\" graph",
                "  to draw the pedigree image with GraphViz (https://graphviz.org)."};
    if (key == "qc_genomic_read_map") {
        if (code == -1) return {open_failure};
        return map_text();
    }
    // The gzip whole-file check reports bad lines with the same codes as the plain one.
    if (any_of(key, {"qc_genomic_parse_text_quick", "qc_genomic_parse_text_all",
                     "qc_genomic_parse_gzip_text_quick", "qc_genomic_parse_gzip_text_all"})) {
        if (code == -1) return {open_failure};
        if (code == -2) return {"  Wrong file format. The file may not be a text file."};
        // The two named statuses are tested before the range 1 to 15, so each keeps its own text
        // whatever its value. A code of 16 that is neither of them falls through to the request to
        // report the issue.
        if (code == qc_damaged_gzip_status) return damaged_gzip_text();
        if (code == qc_no_genotype_line) return {"  File is empty or it does not have genotypes."};
        if (code >= 1 && code <= 15) return genotype_format_text();
        return {report_issue};
    }
    // The mismatch keys ignore the code: the key alone says which companion file does not fit the
    // marker file.
    if (key == "qc_mismatch_xrefid")
        return {"The XrefID file is not generated from the marker file.",
                "You might specify an incorrect file. Or, either file may be broken."};
    if (key == "qc_mismatch_map") return map_mismatch_text();
    if (key == "qc_mismatch_maf")
        return {
            "The MAF file must have 2 columns: marker number (integer) and allele frequency "
            "(real number).",
            "The number of lines must be the same to the number of markers."};
    // The reader's status is the line it stopped at: the advice names the file, that line and
    // what it holds before the standing text.
    if (key == "qc_genomic_read_maf" && code > 0) {
        // Only positive statuses are line numbers. Zero and negative ones skip this block and
        // reach the common tail, where -1 becomes the open failure and -255 the memory message.
        lines advice = maf_line_advice(s, code);
        advice.push_back(report_issue);
        return advice;
    }
    if (key == "qc_genomic_check_sex_chromosome")
        return {"Specified sex-chromosome numbers are not included in the map file."};
    if (key == "qc_genomic_read_xrefid") {
        if (code == -1) return {open_failure};
        // Tested before the general text, which would wrongly tell the user that the first column
        // holds non-integer values.
        if (code == qc_xrefid_duplicated)
            return {"Each genotyped animal has an integer ID of its own: two lines of the XrefID",
                    "file name one pedigree animal."};
        return {"The XrefID file contains non-integer values in the first column.",
                "It doesn't happen unless you edit the file. The file may be broken.",
                "Or, you just specified wrong files."};
    }
    if (key == "qc_additional_file_checks") return list_file_advice(code);
    if (key == "qc_genomic_read_text_markers") {
        switch (code) {
            case -1:
                return {open_failure};
            // Both statuses concern the number of genotyped animals and share one text; the other
            // negative codes each have their own.
            case -3:
            case -2:
                return animal_count_text();
            case -4:
                return {"Programming error - no output is specified."};
            case -5:
                return {"Fast-read is effective only for packed storage."};
            case -6:
                return {"Error in stream reading."};
            case -255:
                return {no_memory};
            // Besides positive codes this takes any negative one not listed, so a new internal
            // status needs a case above or it will be shown as an illegal format.
            default:
                return {"An illegal format was found. Try --check-format to find what is",
                        "the problem in this line. If you have already used it and got this",
                        "message, please report it to the developers - it may be a bug."};
        }
    }
    if (key == "qc_read_quality_status") {
        if (code == -1) return {open_failure};
        if (code == 1)
            return {"The QC file is not applicable to the current marker file.",
                    "Recreate a QC file."};
        // The status is written into the message because these codes share one text; a status of 7
        // ends it with "Status=7".
        return {"The QC file is broken. Invalid format. Status=" + qc_i0(code)};
    }
    if (key == "qc_write_clean_files") return clean_file_advice(s, code);
    if (key == "qc_read_secondary_genomic_data") {
        if (code == 1)
            return {"The secondary marker file " + quoted(s.second_marker_file) +
                        " has a different format from the primary marker file.",
                    "Two files must have the same number of markers."};
        if (code == 2)
            return {"The secondary marker file " + quoted(s.second_marker_file) +
                        " holds real-valued genotypes and the primary marker file does not.",
                    "Two files must hold genotypes of the same kind."};
        return {report_issue};
    }
    // Common tail for keys not named above and for a MAF status that is not positive. Only -1 and
    // -255 have a general meaning here.
    if (code == -1) return {open_failure};
    if (code == -255) return {no_memory};
    return {report_issue};
}

// Prints the advice to screen and log, then ends the run with status 1, unless the failure is a
// warning that may pass. Callers must expect it to return: it does so for code 0, with diagnosis
// switched off, for the missing-parent key and for a tolerated warning.
void qc_diagnosis(const qc_state& s, std::string_view key, int32_t code, bool warning) {
    // With diagnosis off this returns without printing or halting even for a real error, so a
    // caller that must not go on has to use qc_diagnosis_stop.
    if (code == 0 || !s.diagnosis) return;
    // Resolved once, so the heading, every advice line and the closing message go to the same log
    // unit.
    const int32_t log = qc_resolve_log_unit(s.log_unit);
    qc_print(">>> Diagnosis", s.screen, log, 1);
    // Comes after the heading and before the halt: this key prints the heading alone and never
    // stops the run here, even when warning is false.
    if (trim(key) == "qc_pedigree_check_missing") return;
    for (const std::string& line : qc_diagnosis_advice(s, key, code)) qc_print(line, s.screen, log);
    // The advice is already out at this point, so a tolerated warning is still explained. With
    // warning false the run halts whatever halt_on_warning says; with warning true it halts only
    // if halt_on_warning is set.
    if (warning && !s.halt_on_warning) return;
    qc_print("Program halted.", s.screen, log, 1, 1);
    stop(1);
}

// For failures after which the run cannot continue. The second stop is needed because qc_diagnosis
// may return, for example when diagnosis is off; without it the caller would go on after the
// error. The exit status is 1 on either path.
void qc_diagnosis_stop(const qc_state& s, std::string_view key, int32_t code) {
    qc_diagnosis(s, key, code);
    stop(1);
}

}  // namespace quarnel
