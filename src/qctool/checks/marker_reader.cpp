// Whole marker file reader of the QC tool, its ID workers, and the duplicated-ID report.
#include "qctool/checks/marker_reader.h"

#include <algorithm>
#include <climits>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/units.h"
#include "genotypes/kernels/genotype_codes.h"
#include "genotypes/text/gz_genotype_readers.h"
#include "genotypes/text/gz_line_readers.h"
#include "genotypes/text/gz_text_files.h"
#include "genotypes/text/stream_reader.h"
#include "qctool/checks/genotype_digits.h"
#include "qctool/checks/line_blocks.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_text_utils.h"

namespace quarnel {

namespace {

// The text without its leading blanks.
std::string_view ltrim(std::string_view s) {
    const std::size_t p = s.find_first_not_of(' ');
    return p == std::string_view::npos ? std::string_view() : s.substr(p);
}

constexpr int32_t data_word(const hashtable& t, int32_t d) { return t.keylen + d; }

// Enters the ID of line `line`: returns the entry number; lowers data words 2 and 3, sets word 4
// and records the line in `lines`, with `cut` when its ID ran past the ID field.
int32_t enter_id(std::string_view id_field, hashtable& table, Vec<int32_t>& key,
                 std::string& id_text, int32_t line, qc_id_lines& lines, bool cut) {
    const std::size_t chars = static_cast<std::size_t>(4 * table.keylen);
    const std::string_view left = ltrim(id_field);
    id_text.assign(left.substr(0, std::min(left.size(), chars)));
    id_text.resize(chars, ' ');
    string_to_intkey(static_cast<int32_t>(chars), id_text, key);
    int32_t entry = 0;
    int64_t slot = 0;
    const int64_t filled = table.nfilled;
    hashtable_add(key, table, entry, slot);
    if (table.nfilled > filled) {
        if (static_cast<std::size_t>(entry) >= lines.first.size())
            lines.first.resize(static_cast<std::size_t>(entry) + 1, 0);
        lines.first[static_cast<std::size_t>(entry)] = line;
    } else if (slot > 0) {
        lines.repeats.emplace_back(entry, line);
    }
    if (slot > 0) {
        table.table(data_word(table, 2), slot) -= 1;
        table.table(data_word(table, 3), slot) -= 1;
        table.table(data_word(table, 4), slot) = entry;
    }
    if (cut && entry >= 1) {
        if (static_cast<std::size_t>(entry) >= lines.cut.size())
            lines.cut.resize(static_cast<std::size_t>(entry) + 1, 0);
        lines.cut[static_cast<std::size_t>(entry)] = 1;
        if (lines.cut_lines++ == 0) {
            lines.first_cut = line;
            lines.first_cut_id = trim(id_text);
        }
    }
    return entry;
}

// True when the ID of a record runs past the ID field, which a further column follows: the
// field's last character and the one after it are not blanks, so the format keeps only the
// field's part of the ID.
bool id_cut(std::string_view record, const marker_layout& L) {
    const std::size_t w = static_cast<std::size_t>(std::max(L.id_width, 0));
    return w > 0 && L.id_width < L.leading && record.size() > w && record[w - 1] != ' ' &&
           record[w] != ' ';
}

// The progress line of the workers: every 60 seconds of processor time.
struct progress_clock {
    double t0 = process_cpu_seconds();
    double total = 0;
    void tick(int32_t lines) {
        const double t = process_cpu_seconds();
        if (t - t0 <= 60.0) return;
        total += t - t0;
        t0 = t;
        console_line("   elapsed " + std::to_string(static_cast<int64_t>(total / 60.0)) + " min. " +
                     std::to_string(lines) + " read");
    }
};

// One genotype code character is "0" to "5". Anything else is no genotype: read as the
// format's I1 would read it, a blank or a lone sign would be a false homozygote 0 and 6 to 9
// codes no genotype means, so such a line does not read.

// Decodes the genotypes of one record into out(1..nmarkers) (stride `step`) as the line
// format reads them. False when the record is shorter than the layout or a field does not read.
template <class T>
bool decode_record(std::string_view record, const marker_layout& L, T* out, int64_t step) {
    const int64_t w = L.real_genotypes ? L.width : 1;
    const int64_t need = L.leading + static_cast<int64_t>(L.nmarkers) * w;
    if (static_cast<int64_t>(record.size()) < need) return false;
    const char* p = record.data() + L.leading;
    if (!L.real_genotypes) {
        if (!qc_all_codes_0_to_5(p, static_cast<std::size_t>(L.nmarkers))) return false;
        for (int64_t k = 0; k < L.nmarkers; ++k) out[k * step] = static_cast<T>(p[k] - '0');
        return true;
    }
    for (int64_t k = 0; k < L.nmarkers; ++k) {
        double v = 0;
        if (!read_F_field(std::string_view(p + k * w, static_cast<std::size_t>(w)), L.precision,
                          v)) {
            return false;
        }
        out[k * step] = static_cast<T>(v);
    }
    return true;
}

// True when a record of one-character codes reads: long enough for the layout and every code
// "0" to "5", as decode_record judges it.
bool integer_record_reads(std::string_view record, const marker_layout& L) {
    const int64_t need = L.leading + static_cast<int64_t>(L.nmarkers);
    return static_cast<int64_t>(record.size()) >= need &&
           qc_all_codes_0_to_5(record.data() + L.leading, static_cast<std::size_t>(L.nmarkers));
}

// The worker loop shared by the readers of whole marker files: read(id, cut) takes the next
// record, holding its genotypes, and returns iostat_end after the last one, iostat_ok, or another
// value when the record does not read (cut: its ID ran past the ID field); store(n) puts the held
// genotypes in line n's place. Every ID goes to the table, its line to `lines`. status: 0 nanimals
// lines and no ID repeated; -2 more lines; -3 fewer lines or a repeated ID; n line n did not read
// (the lines before it are stored).
template <class Read, class Store>
void worker_loop(hashtable& table, int32_t nanimals, Read read, Store store, qc_id_lines& lines,
                 int32_t& status) {
    Vec<int32_t> key(table.keylen);
    std::string id_text;
    progress_clock clock;
    status = -3;
    int32_t n = 0;
    int32_t mismatches = 0;
    std::string_view id;
    bool cut = false;
    for (;;) {
        const int rc = read(id, cut);
        if (rc == iostat_end) break;
        ++n;
        if (rc != iostat_ok) {
            status = n;
            return;
        }
        if (n > nanimals) {
            status = -2;
            return;
        }
        store(n);
        if (enter_id(id, table, key, id_text, n, lines, cut) != n) ++mismatches;
        clock.tick(n);
    }
    if (n == nanimals && mismatches == 0) status = 0;
}

// The ID field of a record: its first id_width characters.
std::string_view id_field(std::string_view record, const marker_layout& L) {
    return record.substr(
        0, std::min(record.size(), static_cast<std::size_t>(std::max(L.id_width, 0))));
}

void store_pack32(const marker_layout& L, const Vec<genotype_code>& codes, Mat<int32_t>& pack32,
                  int32_t n) {
    pack_genotypes_32(L.nmarkers, codes, L.pack32_words, strided_ref<int32_t>(pack32.col(n)));
}

enum class worker_kind { real64, int8, pack32 };

// The storage workers on an open unit: one record per line, genotypes into the storage.
void read_worker(int32_t unit, hashtable& table, const marker_layout& L,
                 const qc_genotype_storage& storage, worker_kind kind, qc_id_lines& lines,
                 int32_t& status) {
    Vec<double> reals(kind == worker_kind::real64 ? L.nmarkers : 0);
    Vec<genotype_code> codes(kind == worker_kind::real64 ? 0 : L.nmarkers);
    std::string_view record;
    const auto read = [&](std::string_view& id, bool& cut) {
        if (read_line_view(unit, record) != iostat_ok) return iostat_end;
        const bool ok = kind == worker_kind::real64 ? decode_record(record, L, reals.data(), 1)
                                                    : decode_record(record, L, codes.data(), 1);
        if (!ok) return iostat_error;
        id = id_field(record, L);
        cut = id_cut(record, L);
        return iostat_ok;
    };
    const auto store = [&](int32_t n) {
        switch (kind) {
            case worker_kind::real64:
                for (int32_t k = 1; k <= L.nmarkers; ++k) (*storage.real64)(n, k) = reals(k);
                break;
            case worker_kind::int8:
                std::copy(codes.begin(), codes.end(), storage.int8->col(n));
                break;
            case worker_kind::pack32:
                store_pack32(L, codes, *storage.pack32, n);
                break;
        }
    };
    worker_loop(table, L.nanimals, read, store, lines, status);
}

// The pack32 reading of one-character codes, a block of lines at a time: the lines of a block
// are checked and packed by `threads` threads, each into its own column, before worker_loop
// takes them one by one, so that the statuses, the table and the storage are those of the
// line-by-line worker whatever the thread count. status as worker_loop's, -1 not opened.
void read_pack32_blocks(std::string_view file_name, int32_t skip, hashtable& table,
                        const marker_layout& L, Mat<int32_t>& pack32, int32_t threads,
                        qc_id_lines& lines, int32_t& status) {
    qc_line_blocks source(std::size_t{16} << 20);
    if (!source.open(trim(file_name))) {
        status = -1;
        return;
    }
    source.skip(skip);
    std::vector<std::string_view> block;
    std::vector<char> reads;
    const int32_t team = std::max(threads, 1);
    std::size_t at = 0;  // the next line of the block
    int64_t first = 1;   // line number of block[0]
    const auto read = [&](std::string_view& id, bool& cut) {
        if (at == block.size()) {
            first += static_cast<int64_t>(block.size());
            if (!source.next(block)) return iostat_end;
            at = 0;
            const int64_t count = static_cast<int64_t>(block.size());
            reads.assign(block.size(), 0);
#pragma omp parallel for schedule(dynamic, 8) num_threads(team) if (team > 1)
            for (int64_t i = 0; i < count; ++i) {
                const std::string_view record = block[static_cast<std::size_t>(i)];
                const bool ok = integer_record_reads(record, L);
                reads[static_cast<std::size_t>(i)] = ok;
                if (ok && first + i <= L.nanimals)
                    qc_pack_code_digits_32(record.data() + L.leading, L.nmarkers,
                                           pack32.col(first + i));
            }
        }
        const std::size_t i = at++;
        if (!reads[i]) return iostat_error;
        id = id_field(block[i], L);
        cut = id_cut(block[i], L);
        return iostat_ok;
    };
    worker_loop(
        table, L.nanimals, read, [](int32_t) {}, lines, status);
    // a stop before the end of the block: the line-by-line worker leaves the later lines' columns
    // empty
    for (std::size_t k = at; status != 0 && k < block.size(); ++k) {
        const int64_t line = first + static_cast<int64_t>(k);
        if (line <= L.nanimals) std::fill_n(pack32.col(line), pack32.rows(), 0);
    }
}

// The next line of a stream, without its line feed (and a carriage return before it). False
// when the data has ended before any byte of a line.
bool stream_line(stream_reader& r, std::string& line) {
    line.clear();
    int32_t st = 0;
    for (;;) {
        const uint8_t c = stream_reader_next_char(r, st);
        if (st != 0) return !line.empty();
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// The IDs of the fast reading: the first word of each line's first id_width characters through
// zlib. status: 0; -1 the file cannot be opened; -2 more lines than nanimals; -3 fewer lines or a
// repeated ID; n line n has no word in its ID field.
void qc_read_ids_gzip(std::string_view file_name, hashtable& table, const marker_layout& L,
                      int32_t header_lines, qc_id_lines& lines, int32_t& status) {
    Vec<int32_t> key(table.keylen);
    std::string word, id_text;
    gz_handle handle = nullptr;
    int32_t open_status = 0;
    gz_text_open(file_name, handle, open_status, gzip_buffer_length());
    if (open_status == -2) {  // an empty file holds no line
        status = L.nanimals == 0 ? 0 : -3;
        return;
    }
    if (open_status != 0) {
        // a file that cannot be opened is reported as such, not as missing lines
        status = -1;
        return;
    }
    progress_clock clock;
    if (header_lines > 0) gz_skip_lines(handle, header_lines);
    status = -3;
    int32_t n = 0;
    int32_t mismatches = 0;
    for (;;) {
        word.assign(static_cast<std::size_t>(4 * table.keylen), ' ');
        int32_t word_status = 0;
        bool cut = false;
        gz_read_first_word(handle, L.id_width, word, word_status,
                           L.id_width < L.leading ? &cut : nullptr);
        if (word_status < 0) {
            if (n == L.nanimals && mismatches == 0) status = 0;
            break;
        }
        ++n;
        if (word_status > 0) {
            status = n;
            break;
        }
        if (n > L.nanimals) {
            status = -2;
            break;
        }
        if (enter_id(word, table, key, id_text, n, lines, cut) != n) ++mismatches;
        clock.tick(n);
    }
    int32_t close_status = 0;
    gz_text_close(handle, close_status);
}

// 3 and 4 read as missing in the fast reading.
template <class T>
void codes_3_4_missing(Mat<T>& m) {
    for (int64_t j = 1; j <= m.cols(); ++j)
        for (int64_t i = 1; i <= m.rows(); ++i)
            if (m(i, j) == T(3) || m(i, j) == T(4)) m(i, j) = T(5);
}

// The genotypes of the fast reading, by the whole-file reader of the storage. Integer codes
// are checked ('C'): a character outside 0 to 5 fails its line, as in the standard reading,
// where taken unchecked it would be read as missing. Negative statuses of the reader become
// -6; a positive one is the line that did not read.
void fast_genotypes(std::string_view file_name, const marker_layout& L,
                    const qc_genotype_storage& storage, int32_t skip, int32_t& status) {
    int32_t st = 0;
    if (storage.real64 && L.real_genotypes) {
        gz_read_real_genotypes_real64(file_name, 'N', 'N', L.leading, L.width, L.precision,
                                      L.nmarkers, L.nanimals, storage.real64->ref(), st, skip);
    } else if (storage.real64) {
        gz_read_genotypes_real64(file_name, 'N', 'C', L.leading, L.nmarkers, L.nanimals,
                                 storage.real64->ref(), st, skip);
        if (st == 0) codes_3_4_missing(*storage.real64);
    } else if (storage.int8) {
        gz_read_genotypes_int8(file_name, 'T', 'C', L.leading, L.nmarkers, L.nanimals,
                               storage.int8->ref(), st, skip);
        if (st == 0) codes_3_4_missing(*storage.int8);
    } else if (storage.pack32) {
        gz_read_genotypes_packed32(file_name, 'T', 'C', L.leading, L.nmarkers, L.nanimals,
                                   storage.pack32->ref(), st, skip);
    } else {
        st = -6;
    }
    status = st < 0 ? -6 : st;
}

int32_t open_old(std::string_view file_name) {
    const int32_t unit = qc_free_unit();
    if (unit < 0) return -1;
    open_options opt;
    opt.status = file_status::old;
    opt.action = file_action::read;
    int ios = 0;
    open_unit(unit, trim(file_name), opt, &ios);
    return ios == 0 ? unit : -1;
}

void elapsed_line(int32_t screen_level, int32_t log) {
    double seconds = 0;
    qc_timer("end", &seconds);
    qc_print(
        "   elapsed time                = " + std::string(trim(fmt_F(seconds, 0, 1))) + " sec.",
        screen_level, log);
}

}  // namespace

std::string qc_marker_line_format(const marker_layout& L, bool into_real64) {
    // appended piece by piece: the sums of temporaries draw a false -Wrestrict from GCC 12 -O3
    std::string f = "(A";
    f += std::to_string(L.id_width);
    f += ',';
    if (L.leading != L.id_width) {
        f += std::to_string(L.leading - L.id_width);
        f += "X,";
    }
    f += std::to_string(L.nmarkers);
    if (L.real_genotypes) {
        f += 'F';
        f += std::to_string(L.width);
        f += '.';
        f += std::to_string(L.precision);
        f += ')';
    } else {
        f += into_real64 ? "F1.0)" : "I1)";
    }
    if (f.size() > 128) f.resize(128);
    return f;
}

void qc_genomic_read_text_markers(std::string_view file_name, hashtable& id_hash,
                                  const marker_layout& layout, int32_t screen_level,
                                  int32_t& status, const qc_genotype_storage& storage,
                                  std::optional<bool> fast, std::optional<int32_t> log_unit,
                                  std::optional<int32_t> header_lines,
                                  std::optional<int32_t> threads) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Reading whole marker file", screen_level, log, 1);
    qc_timer("start");
    const bool fast_mode = fast.value_or(false);
    const int32_t skip = header_lines.value_or(0);
    qc_print(fast_mode ? "   Reading mode                = fast with zlib"
                       : "   Reading mode                = standard",
             screen_level, log);
    qc_print(layout.real_genotypes ? "   Genotypes / gene content    = real"
                                   : "   Genotypes / gene content    = integer",
             screen_level, log);
    if (skip > 0) {
        qc_print("      number of header lines   = " + qc_i0(skip), screen_level, log);
    }
    status = -1;
    int32_t unit = open_old(file_name);
    if (unit < 0) {
        qc_print("   [Error]   File not opened; file = " + std::string(trim(file_name)),
                 screen_level, log);
        return;
    }
    close_unit(unit);
    if (id_hash.nentry < 0) {
        const int32_t keylen = (layout.leading - 1) / 4 + 1;
        // the size of the read's IDs at 0.7 of the slots, below the growth limit of 0.8
        const int32_t size =
            std::max<int32_t>(1, static_cast<int32_t>(static_cast<float>(layout.nanimals) / 0.7f));
        hashtable_init(id_hash, keylen, size);
        qc_print("   hash initialized", screen_level, log);
        qc_print("      key length               = " + qc_i0(keylen), screen_level, log);
        qc_print("      number of entries        = " + qc_i0(size), screen_level, log);
    }
    const bool into_real64 = storage.real64 != nullptr;
    qc_print("   format                      = " + qc_marker_line_format(layout, into_real64),
             screen_level, log);
    status = 0;
    qc_id_lines lines;
    // The block path packs every marker of a line into its column; a column shorter than that
    // takes the line-by-line worker, which packs only the words the layout gives.
    const int64_t line_words = (int64_t{layout.nmarkers} + 15) / 16;
    if (!fast_mode && storage.pack32 && !storage.real64 && !storage.int8 &&
        !layout.real_genotypes && layout.pack32_words >= line_words &&
        storage.pack32->rows() >= line_words) {
        read_pack32_blocks(file_name, skip, id_hash, layout, *storage.pack32, threads.value_or(1),
                           lines, status);
    } else if (!fast_mode) {
        unit = open_old(file_name);
        if (unit < 0) {
            status = -1;
        } else {
            int32_t skip_status = 0;
            if (skip > 0) qc_skip_lines_formatted(unit, skip, skip_status);
            if (storage.real64) {
                read_worker(unit, id_hash, layout, storage, worker_kind::real64, lines, status);
            } else if (storage.int8) {
                read_worker(unit, id_hash, layout, storage, worker_kind::int8, lines, status);
            } else if (storage.pack32) {
                read_worker(unit, id_hash, layout, storage, worker_kind::pack32, lines, status);
            } else {
                status = -4;
            }
            close_unit(unit);
        }
    } else {
        qc_read_ids_gzip(file_name, id_hash, layout, skip, lines, status);
        if (status == 0) fast_genotypes(file_name, layout, storage, skip, status);
    }
    if (lines.cut_lines > 0) {
        lines.id_width = layout.id_width;
        qc_print("   [Warning]   Marker file " + std::string(trim(file_name)) + ": " +
                     qc_i0(lines.cut_lines) + " IDs longer than the ID field were cut to its " +
                     qc_i0(layout.id_width) +
                     " bytes (the width the first line's ID sets); the first on line " +
                     qc_i0(lines.first_cut) + ", read as \"" + lines.first_cut_id + "\"",
                 screen_level, log);
    }
    switch (status) {
        case 0:
            break;
        case -1:
            qc_print("   [Error]   File not opened; file = " + std::string(trim(file_name)),
                     screen_level, log);
            break;
        case -2:
            qc_print("   [Error]   Too many genotyped animals (lines) than expected.", screen_level,
                     log);
            break;
        case -3:
            qc_print("   [Error]   Too few genotyped animals (lines) than expected.", screen_level,
                     log);
            qc_print("             Probably duplicated IDs have found in genomic data.",
                     screen_level, log);
            qc_report_duplicated_ids(id_hash, screen_level, log, &lines);
            break;
        case -4:
            qc_print("   [Error]   No output specified. Please report to the developers.",
                     screen_level, log);
            break;
        case -6:
            qc_print("   [Error]   Failed in stream reading.", screen_level, log);
            break;
        default:
            qc_print("   [Error]   Illegal marker file format; line = " + qc_i0(status),
                     screen_level, log);
            break;
    }
    elapsed_line(screen_level, log);
}

void qc_read_ids_text(int32_t unit, hashtable& id_hash, std::string_view format,
                      const marker_layout& layout, int32_t& status) {
    std::string id;
    const auto program = trim(format).empty() ? nullptr : compile_format(format);
    const auto read = [&](std::string_view& out, bool& cut) {
        const int rc = program ? read_format(unit, *program, {&id}) : list_read(unit, {&id});
        out = id;
        cut = false;  // the record is not at hand
        return rc;
    };
    qc_id_lines lines;
    worker_loop(
        id_hash, layout.nanimals, read, [](int32_t) {}, lines, status);
}

void qc_read_markers_pack32_stream(std::string_view file_name, hashtable& id_hash,
                                   const marker_layout& layout, Mat<int32_t>& pack32,
                                   int32_t& status, std::optional<int32_t> header_lines) {
    stream_reader r;
    int32_t open_status = 0;
    const int64_t capacity = 20 * static_cast<int64_t>(layout.nmarkers);
    stream_reader_open(r, file_name,
                       static_cast<int32_t>(std::clamp<int64_t>(capacity, 1, INT32_MAX)),
                       open_status);
    if (open_status != 0) {
        status = -6;
        return;
    }
    for (int32_t h = 0; h < header_lines.value_or(0); ++h) stream_reader_skip_line(r);
    Vec<genotype_code> codes(layout.nmarkers);
    std::string line;
    const auto read = [&](std::string_view& id, bool& cut) {
        if (!stream_line(r, line)) return iostat_end;
        if (!decode_record(line, layout, codes.data(), 1)) return iostat_error;
        id = id_field(line, layout);
        cut = id_cut(line, layout);
        return iostat_ok;
    };
    qc_id_lines lines;
    worker_loop(
        id_hash, layout.nanimals, read, [&](int32_t n) { store_pack32(layout, codes, pack32, n); },
        lines, status);
    stream_reader_close(r);
}

void qc_read_marker_ids(std::string_view file_name, hashtable& id_hash, int32_t id_width,
                        int32_t screen_level, int32_t& status, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Reading whole marker file", screen_level, log, 1);
    qc_timer("start");
    status = -1;
    const int32_t unit = open_old(file_name);
    if (unit < 0) {
        qc_print("   [Error]   File not opened; file = " + std::string(trim(file_name)),
                 screen_level, log);
        return;
    }
    status = 0;
    Vec<int32_t> key(id_hash.keylen);
    Vec<std::string> fields(2);
    std::string id_text;
    std::string_view record;
    const std::size_t chars = static_cast<std::size_t>(4 * id_hash.keylen);
    int32_t line = 0;
    while (read_line_view(unit, record) == iostat_ok) {
        ++line;
        const std::string_view id =
            record.substr(0, std::min(record.size(), static_cast<std::size_t>(id_width)));
        int32_t count = 0;
        qc_split_fields(id, count, fields, chars);
        if (count != 1) {
            status = line;
            qc_print("   [Error]   Illegal ID format", screen_level, log);
        }
        const std::string_view left = ltrim(id);
        id_text.assign(left.substr(0, std::min(left.size(), chars)));
        id_text.resize(chars, ' ');
        string_to_intkey(static_cast<int32_t>(chars), id_text, key);
        int64_t slot = 0;
        hashtable_add(key, id_hash, line, slot);
    }
    close_unit(unit);
    elapsed_line(screen_level, log);
}

void qc_report_duplicated_ids(const hashtable& id_hash, int32_t screen_level,
                              std::optional<int32_t> log_unit, const qc_id_lines* lines) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    if (id_hash.nentry <= 0) return;
    const int32_t k = id_hash.keylen;
    Vec<int32_t> key(k);
    std::string id;
    for (int64_t slot = 1; slot <= id_hash.nentry; ++slot) {
        const int32_t w2 = id_hash.table(k + 2, slot);
        if (w2 >= -2) continue;
        for (int32_t q = 1; q <= k; ++q) key(q) = id_hash.table(q, slot);
        id.assign(static_cast<std::size_t>(4 * k), ' ');
        intkey_to_string(4 * k, key, id);
        // Every line that carries the ID, when the reader recorded them: the first one alone
        // would leave the user to search for the others.
        const int32_t entry = id_hash.table(k + 1, slot);
        // appended piece by piece: the sums of temporaries draw a false -Wrestrict from GCC 12 -O3
        std::string where;
        if (lines && entry >= 1 && static_cast<std::size_t>(entry) < lines->first.size()) {
            where = "; lines=";
            where += qc_i0(lines->first[static_cast<std::size_t>(entry)]);
            for (const auto& [e, line] : lines->repeats) {
                if (e != entry) continue;
                where += ',';
                where += qc_i0(line);
            }
        } else {
            where = "; line=";
            where += qc_i0(id_hash.table(k + 4, slot));
        }
        // the cut that made the IDs of different animals one
        std::string cut;
        if (lines && entry >= 1 && static_cast<std::size_t>(entry) < lines->cut.size() &&
            lines->cut[static_cast<std::size_t>(entry)] != 0) {
            cut = " (longer IDs cut to the ID width " + qc_i0(lines->id_width) + ")";
        }
        // a long ID widens the line rather than being cut
        qc_print("   [DUPLICATED ID] appeared " + qc_i0(-static_cast<int64_t>(w2) - 2) +
                     " time(s)" + where + "; ID=\"" + std::string(trim(id)) + "\"" + cut,
                 screen_level, log);
    }
}

void qc_genomic_check_parent_progeny(int32_t screen_level, int32_t& status,
                                     std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Checking parent-progeny conflicts", screen_level, log, 1);
    qc_timer("start");
    status = 0;
    elapsed_line(screen_level, log);
}

void qc_write_marker_quality(std::string_view file_name, int32_t n, const Vec<int32_t>& codes,
                             const Vec<double>& reals1, const Vec<double>& reals2,
                             const Vec<double>& reals3, int32_t screen_level, int32_t& status,
                             std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Reading whole marker file", screen_level, log, 1);
    qc_timer("start");
    status = -1;
    const int32_t unit = qc_free_unit();
    int ios = 1;
    if (unit >= 0 && inquire_file(trim(file_name)).exists) {
        open_options opt;
        opt.status = file_status::replace;
        opt.action = file_action::write;
        open_unit(unit, trim(file_name), opt, &ios);
    }
    if (ios != 0) {
        qc_print("   [Error]   File not opened; file = " + std::string(trim(file_name)),
                 screen_level, log);
        return;
    }
    write_line(unit, "");
    write_line(unit, "BEGIN marker_quality");
    const auto format = compile_format("(I7,I3,2F8.4,ES12.4)");
    for (int32_t i = 1; i <= n; ++i) {
        write_format(unit, *format, fmt_list(i, codes(i), reals1(i), reals2(i), reals3(i)));
    }
    write_line(unit, "END marker_quality");
    write_line(unit, "");
    close_unit(unit);
    status = 0;
}

}  // namespace quarnel
