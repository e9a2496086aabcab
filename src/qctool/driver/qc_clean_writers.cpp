// The clean-file writers: lines of kept animals with the genotypes of kept markers, from memory
// or from the marker file read again, written through zlib or as plain text.
#include "qctool/driver/qc_clean_writers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/format.h"
#include "base/result_place.h"
#include "base/result_words.h"
#include "base/text.h"
#include "base/units.h"
#include "genotypes/kernels/genotype_codes.h"
#include "genotypes/text/gz_line_readers.h"
#include "genotypes/text/gz_text_files.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/driver/qc_diagnosis.h"
#include "qctool/driver/qc_marker_step.h"
#include "qctool/driver/qc_mendel_step.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_status_file.h"

namespace quarnel {

namespace {

const char* const clean_key = "qc_write_clean_files";

char code_char(int32_t code) {
    return code >= 0 && code <= 9 ? static_cast<char>('0' + code) : '5';
}

// The lines of the clean marker file, animal by animal: the identifier text and the genotypes
// of the kept markers, as codes or as real values.
class clean_line_source {
  public:
    clean_line_source(const qc_state& s, const Vec<int32_t>& marker_removed)
        : s_(s), removed_(marker_removed), from_storage_(qc_clean_from_storage(s, marker_removed)) {
        unpacked_.assign(s.n_markers, 0);
        all_values_.assign(s.n_markers, 0.0);
        if (from_storage_) return;
        int32_t status = 0;
        gz_text_open_read(trim(s.marker_file), file_, status);
        if (status != 0) {
            file_ = nullptr;
            return;
        }
        gz_skip_lines(file_, s.header_lines);
    }
    ~clean_line_source() { close(); }
    clean_line_source(const clean_line_source&) = delete;
    clean_line_source& operator=(const clean_line_source&) = delete;

    bool from_storage() const { return from_storage_; }
    bool usable() const { return from_storage_ || file_ != nullptr; }
    void close() {
        if (file_ == nullptr) return;
        int32_t status = 0;
        gz_text_close(file_, status);
    }

    // Animal i's line: false when the marker file, read again, has no full line for it.
    bool read(int32_t i) {
        codes.clear();
        values.assign(0, 0.0);
        return from_storage_ ? from_memory(i) : from_file();
    }

    std::string id;      // identifier text
    std::string codes;   // kept genotype codes as characters
    Vec<double> values;  // kept genotypes as real values

  private:
    bool from_memory(int32_t i) {
        id = qc_genotyped_animal_id(s_, i);
        const std::string_view word = trim(s_.storage);
        const int32_t m = s_.n_markers;
        if (word == "real64") {
            for (int32_t j = 1; j <= m; ++j) all_values_(j) = s_.real64(i, j);
            keep_values();
            return true;
        }
        if (word == "int8") {
            for (int32_t j = 1; j <= m; ++j) unpacked_(j) = s_.int8(j, i);
        } else {
            unpack_genotypes_32(m, strided_ref<int8_t>(unpacked_), s_.words_per_animal,
                                strided_ref<const int32_t>(s_.pack32.col(i)));
        }
        for (int32_t j = 1; j <= m; ++j)
            if (removed_(j) == 0) codes += code_char(unpacked_(j));
        return true;
    }

    bool from_file() {
        int32_t status = 0;
        const int32_t lead = s_.leading_width, m = s_.n_markers;
        if (s_.real_genotypes) {
            gz_read_real_genotype_line(file_, lead, s_.genotype_width, s_.genotype_precision, m, id,
                                       strided_ref<double>(all_values_), status);
        } else {
            gz_read_id_field(file_, lead, m, id, strided_ref<int8_t>(unpacked_), status);
        }
        if (status != 0) return false;
        id.resize(static_cast<std::size_t>(lead), ' ');
        if (s_.real_genotypes) {
            keep_values();
        } else {
            for (int32_t j = 1; j <= m; ++j)
                if (removed_(j) == 0) codes += code_char(unpacked_(j));
        }
        return true;
    }

    // values := the real genotypes of the kept markers, or their codes cut to integers when
    // the genotypes are codes held as reals.
    void keep_values() {
        const int32_t m = s_.n_markers;
        if (!s_.real_genotypes) {
            for (int32_t j = 1; j <= m; ++j)
                if (removed_(j) == 0) codes += code_char(static_cast<int32_t>(all_values_(j)));
            return;
        }
        int32_t kept = 0;
        for (int32_t j = 1; j <= m; ++j) kept += removed_(j) == 0;
        values.assign(kept, 0.0);
        int32_t k = 0;
        for (int32_t j = 1; j <= m; ++j)
            if (removed_(j) == 0) values(++k) = all_values_(j);
    }

    const qc_state& s_;
    const Vec<int32_t>& removed_;
    const bool from_storage_;
    gz_handle file_ = nullptr;
    Vec<int8_t> unpacked_;
    Vec<double> all_values_;
};

// The clean marker file could not be completed (its temporary file is gone): the run ends.
[[noreturn]] void reread_failure(const qc_state& s, int32_t line, int32_t screen,
                                 int32_t log_unit) {
    qc_print("   [Error]   The marker file cannot be read again at animal " + qc_i0(line) + ".",
             screen, log_unit);
    qc_diagnosis_stop(s, clean_key, 2);
}

// The removed-animals list on a free unit; -1 when it cannot be opened (said why).
int32_t open_removed_list(const qc_state& s, int32_t log_unit) {
    return qc_open_output_said(s.removed_animals_file, log_unit);
}

// One zlib write of a whole piece (nothing for an empty one); false when it fell short.
bool gz_write_piece(gz_handle h, std::string_view piece) {
    if (piece.empty()) return true;
    return zlib_gzwrite(h, piece.data(), static_cast<int32_t>(piece.size())) ==
           static_cast<int32_t>(piece.size());
}

std::string real_text(const Vec<double>& values, int32_t width, int32_t decimals) {
    std::string text;
    for (int32_t j = 1; j <= values.size(); ++j) text += fmt_F(values(j), width, decimals);
    return text;
}

}  // namespace

bool qc_clean_from_storage(const qc_state& s, const Vec<int32_t>& marker_removed) {
    const std::string_view word = trim(s.storage);
    const int64_t n = s.n_animals, m = s.n_markers;
    bool present = false;
    if (word == "real64")
        present = s.real64.rows() == n && s.real64.cols() == m;
    else if (word == "int8")
        present = s.int8.rows() == m && s.int8.cols() == n;
    else
        present = s.pack32.rows() == s.words_per_animal && s.pack32.cols() == n;
    if (!present || s.id_hash.keylen < 1 || static_cast<int64_t>(s.entry_index.size()) <= n)
        return false;
    for (int32_t j = 1; j <= m; ++j) {
        const int32_t flag = j <= s.marker_flags.size() ? s.marker_flags(j) : 0;
        if (marker_removed(j) == 0 && flag != 0 && flag != 11) return false;
    }
    return true;
}

bool qc_gz_write_code_line(gz_handle h, std::string_view codes, std::string_view id,
                           std::string_view line_end) {
    return gz_write_piece(h, id) && gz_write_piece(h, codes) && gz_write_piece(h, line_end);
}

bool qc_gz_write_real_line(gz_handle h, const Vec<double>& values, int32_t width, int32_t decimals,
                           std::string_view id, std::string_view line_end) {
    bool ok = gz_write_piece(h, id);
    for (int32_t j = 1; ok && j <= values.size(); ++j)
        ok = gz_write_piece(h, fmt_F(values(j), width, decimals));
    return ok && gz_write_piece(h, line_end);
}

void qc_write_removed_animal(const qc_state& s, int32_t unit, int32_t i, std::string_view id) {
    const int32_t xref = s.have_xrefid && i <= s.xrefid.size() ? s.xrefid(i) : 0;
    const int32_t flag = i <= s.animal_flags.size() ? s.animal_flags(i) : 0;
    write_line(unit, "Animal removed" + fmt_I(i, 10) + fmt_I(xref, 10) + " " + std::string(id) +
                         " " + qc_animal_flag_name(flag));
}

void qc_write_clean_gzip(qc_state& s, const Vec<int32_t>& marker_removed,
                         const Vec<int32_t>& animal_removed, int32_t screen, int32_t log_unit,
                         char level) {
    const std::string mode = level == ' ' ? "w" : std::string("w") + level;
    const std::string name(trim(s.clean_marker_file));
    // zlib writes a file of its own: under a temporary name, renamed with the other outputs.
    int err = 0;
    const std::string temp = create_temp_beside(name, err);
    if (temp.empty()) {
        // Why, as a unit's open would say it: what the check of its place finds now, or the
        // system's reason.
        const std::string fault = result_place_fault(name);
        qc_print("I/O error: file \"" + name + "\": cannot open: " +
                     (fault.empty() ? std::string(std::strerror(err)) : fault),
                 screen, log_unit);
        qc_diagnosis_stop(s, clean_key, -1);
    }
    gz_handle out = nullptr;
    int32_t status = 0;
    gz_text_open(temp, out, status, std::nullopt, mode);
    if (status != 0) {
        remove_temp(temp);
        qc_diagnosis_stop(s, clean_key, -1);
    }
    qc_print("   Clean markers will be saved in the file " + qc_quoted(name) + ".", screen,
             log_unit);
    const int32_t list = open_removed_list(s, log_unit);
    if (list < 0) {
        gz_text_close(out, status);
        remove_temp(temp);
        qc_diagnosis_stop(s, clean_key, -2);
    }
    qc_print("   A list of removed animals will be saved in the file " +
                 qc_quoted(s.removed_animals_file) + ".",
             screen, log_unit);
    clean_line_source source(s, marker_removed);
    int32_t written = 0, kept = 0;
    for (int32_t i = 1; i <= s.n_animals; ++i) kept += animal_removed(i) == 0;
    for (int32_t i = 1; i <= s.n_animals; ++i) {
        if (!source.usable() || !source.read(i)) {
            source.close();
            gz_text_close(out, status);
            remove_temp(temp);
            close_unit(list, close_mode::remove);
            reread_failure(s, i, screen, log_unit);
        }
        if (animal_removed(i) != 0) {
            qc_write_removed_animal(s, list, i, source.id);
            continue;
        }
        // From memory the identifier field is exactly 4 x key length characters and may be
        // full: one blank keeps it apart from the genotypes.
        const std::string id = source.from_storage() ? source.id + " " : source.id;
        const bool ok = s.real_genotypes
                            ? qc_gz_write_real_line(out, source.values, s.genotype_width,
                                                    s.genotype_precision, id, "\n")
                            : qc_gz_write_code_line(out, source.codes, id, "\n");
        if (!ok) break;
        ++written;
    }
    source.close();
    int32_t closed = 0;
    gz_text_close(out, closed);
    // A write or the close failed (a full disk): the earlier clean file stays as it was.
    if (written < kept || closed != 0) {
        remove_temp(temp);
        close_unit(list, close_mode::remove);
        qc_print("   [Error]   The clean marker file " + qc_quoted(name) +
                     " cannot be written completely.",
                 screen, log_unit);
        qc_diagnosis_stop(s, clean_key, -1);
    }
    qc_hold_output(s, temp, name,
                   level == ' ' ? std::string("   Saved as gzip; comp. level  = default")
                                : "   Saved as gzip; comp. level  = " + std::string(1, level));
    qc_hold_output(s, list);
    qc_print("   number of qualified animals = " + qc_i0(written), screen, log_unit);
}

void qc_write_clean_text(qc_state& s, const Vec<int32_t>& marker_removed,
                         const Vec<int32_t>& animal_removed, int32_t screen, int32_t log_unit) {
    const std::string name(trim(s.clean_marker_file));
    const int32_t unit = qc_open_output_said(name, log_unit);
    if (unit < 0) qc_diagnosis_stop(s, clean_key, -1);
    qc_print("   Clean markers will be saved in the file " + qc_quoted(name) + ".", screen,
             log_unit);
    const int32_t list = open_removed_list(s, log_unit);
    if (list < 0) {
        close_unit(unit, close_mode::remove);
        qc_diagnosis_stop(s, clean_key, -2);
    }
    qc_print("   A list of removed animals will be saved in the file " +
                 qc_quoted(s.removed_animals_file) + ".",
             screen, log_unit);
    const std::size_t field = static_cast<std::size_t>(
        s.id_hash.keylen > 0 ? 4 * s.id_hash.keylen : std::max(s.leading_width, 1));
    clean_line_source source(s, marker_removed);
    int32_t written = 0;
    for (int32_t i = 1; i <= s.n_animals; ++i) {
        if (!source.usable() || !source.read(i)) {
            source.close();
            close_unit(unit, close_mode::remove);
            close_unit(list, close_mode::remove);
            reread_failure(s, i, screen, log_unit);
        }
        if (animal_removed(i) != 0) {
            qc_write_removed_animal(s, list, i, source.id);
            continue;
        }
        ++written;
        // The identifier right-aligned in its field, or its first characters when longer.
        const std::string& id = source.id;
        std::string line =
            id.size() >= field ? id.substr(0, field) : std::string(field - id.size(), ' ') + id;
        line += ' ';
        line += s.real_genotypes ? real_text(source.values, s.genotype_width, s.genotype_precision)
                                 : source.codes;
        write_line(unit, line);
    }
    source.close();
    qc_hold_output(s, unit, "   Saved as plain text");
    qc_hold_output(s, list);
    qc_print("   number of qualified animals = " + qc_i0(written), screen, log_unit);
}

}  // namespace quarnel
