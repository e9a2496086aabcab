// ApyGi files (versions 1 and 2) and the triplet files of the APY blocks.
#include "genomic/apy/apy_files.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

namespace {

// Saves and reloads the three APY blocks, and lists the block matrix as triplets. Both save
// versions write the same sequence: version tag, counts and tau, Gpy, the lower triangle of Gpp,
// gyy, then six scale values. On reading, one template walks that sequence and a small source type
// supplies the items, so the layouts differ in how an item is fetched and not in how it is
// checked. Everything here shares the unit below, so one file must be closed before the next is
// opened. A bad file ends the run, while the version probe reports it as 0.
constexpr int u = apy_file_unit;

open_options writing(bool binary, file_access access = file_access::sequential) {
    return result_file_options(binary ? file_form::unformatted : file_form::formatted, access);
}

// Status old makes a missing file fail to open instead of being created, and the callers turn that
// failure into a message or a 0. The read action keeps a saved file from being changed by a
// reader.
open_options reading(bool binary, file_access access = file_access::sequential) {
    open_options o;
    o.status = file_status::old;
    o.form = binary ? file_form::unformatted : file_form::formatted;
    o.access = access;
    o.action = file_action::read;
    return o;
}

// Closes the shared unit before stopping, so it is meant for errors found after a successful open.
// Failures to open are reported by the readers themselves.
[[noreturn]] void fail(std::string_view message) {
    close_unit(u);
    console_line(message);
    stop(1);
}

// The items of a file in order, whatever the layout: tags, the header, runs of values.
// Each returns iostat_ok or another status.
struct record_source {  // version 1, binary: one record per item
    // A tag record must hold exactly 6 bytes, trailing blanks included, because the caller
    // compares it with padded literals such as "Gpy   ".
    int tag(std::string& t) {
        std::vector<char> d;
        const int s = read_record(u, d);
        if (s != iostat_ok) return s;
        if (d.size() != 6) return iostat_error;
        t.assign(d.data(), 6);
        return iostat_ok;
    }
    // The record is two 4-byte counts followed by an 8-byte tau, 16 bytes without padding, the
    // same items in the same order as the version 1 writer gives. Any other length is an error, so
    // no value is taken from a short record.
    int header(int32_t& c, int32_t& y, double& tau) {
        std::vector<char> d;
        const int s = read_record(u, d);
        if (s != iostat_ok) return s;
        if (d.size() != 16) return iostat_error;
        std::memcpy(&c, d.data(), 4);
        std::memcpy(&y, d.data() + 4, 4);
        std::memcpy(&tau, d.data() + 8, 8);
        return iostat_ok;
    }
    // The record length is the check on the layout: a run of 3 values must be a record of 24
    // bytes. With n == 0 an empty record is still consumed, since the writer emits one for gyy
    // when there are no non-core animals, and the next tag would otherwise be read from the wrong
    // place.
    int values(double* v, int64_t n) {
        std::vector<char> d;
        const int s = read_record(u, d);
        if (s != iostat_ok) return s;
        if (static_cast<int64_t>(d.size()) != 8 * n) return iostat_error;
        if (n > 0) std::memcpy(v, d.data(), d.size());
        return iostat_ok;
    }
};

struct stream_source {  // version 2: the bytes alone
    // A byte stream carries no lengths, so nothing here can tell that a count was wrong. The tag
    // comparisons in read_blocks are what reveal that the position has drifted.
    int tag(std::string& t) {
        t.assign(6, ' ');
        return stream_read(u, t.data(), 6);
    }
    int header(int32_t& c, int32_t& y, double& tau) {
        int s = stream_read(u, &c, 4);
        if (s == iostat_ok) s = stream_read(u, &y, 4);
        if (s == iostat_ok) s = stream_read(u, &tau, 8);
        return s;
    }
    int values(double* v, int64_t n) {
        // Nothing is read for an empty run, matching the version 2 writer, which puts no bytes
        // there.
        return n > 0 ? stream_read(u, v, static_cast<std::size_t>(8 * n)) : iostat_ok;
    }
};

struct text_source {  // version 1, text: tags are words, values free format from a new line
    int tag(std::string& t) {
        std::string w;
        const int s = list_read(u, {&w});
        if (s != iostat_ok) return s;
        // A word read in free format comes without its trailing blanks, so it is padded back to 6
        // characters: "Gpy" becomes "Gpy   " and passes the same comparison as the binary tags.
        t = fit(w, 6);
        return iostat_ok;
    }
    int header(int32_t& c, int32_t& y, double& tau) { return list_read(u, {&c, &y, &tau}); }
    // An empty run still issues a read, because the text writer calls its format once for a run of
    // no values as well.
    int values(double* v, int64_t n) { return n > 0 ? list_read_array(u, v, n) : list_read(u, {}); }
};

// Walks a file that the caller has already opened and closes it at the end. The order of the steps
// is the file's order and cannot be changed. An error in a later block stops the run when earlier
// blocks have already been overwritten in the record.
template <class Source>
void read_blocks(Source src, apy_record& apy, double tau, bool load_Gpy,
                 std::string_view version_tag, std::string_view who) {
    const std::string invalid = "ERROR: " + std::string(who) + " invalid file content";
    std::string t;
    if (src.tag(t) != iostat_ok || t != version_tag) fail(invalid);
    int32_t C = 0, Y = 0;
    double file_tau = 0.0;
    if (src.header(C, Y, file_tau) != iostat_ok) fail(invalid);
    // The counts must equal those the record already has, since they give the length of each run
    // read below.
    if (C != apy.nCore || Y != apy.nNoncore)
        fail("ERROR: " + std::string(who) + " file content incompatible with XrefID");
    // The blocks must have the file's shapes before anything is copied into them.
    const bool pp_ok = apy.Gpp.rows() == C && apy.Gpp.cols() == C;
    const bool yy_ok = apy.gyy.size() == Y;
    // The shape of Gpy matters only when it is loaded, so a caller that skips it need not allocate
    // it.
    const bool py_ok = !load_Gpy || (apy.Gpy.rows() == C && apy.Gpy.cols() == Y);
    if (!pp_ok || !yy_ok || !py_ok)
        fail("ERROR: " + std::string(who) + " Gpp,Gpy,Gyy not allocated");
    // The values are stored as read, whatever tau the file was saved with. This call prints a note
    // and rescales nothing.
    if (file_tau != 1.0) apy_tau_note(file_tau, tau);

    if (src.tag(t) != iostat_ok || t != "Gpy   ") fail(invalid);
    // One column of scratch space is reused for all of Gpy when it is not loaded. The columns must
    // still be read to reach the Gpp tag, but this costs C values of memory instead of C times Y.
    std::vector<double> scratch(static_cast<std::size_t>(C));
    for (int32_t b = 1; b <= Y; ++b)
        if (src.values(load_Gpy ? apy.Gpy.col(b) : scratch.data(), C) != iostat_ok) fail(invalid);
    if (src.tag(t) != iostat_ok || t != "Gpp   ") fail(invalid);
    // Column a of Gpp runs from its diagonal down, so its length is C - a + 1: with C = 3 the runs
    // hold 3, 2 and 1 values. The upper triangle of Gpp is not touched and keeps what it held
    // before the read.
    for (int32_t a = 1; a <= C; ++a)
        if (src.values(&apy.Gpp(a, a), C - a + 1) != iostat_ok) fail(invalid);
    if (src.tag(t) != iostat_ok || t != "Gyy   ") fail(invalid);
    if (src.values(apy.gyy.data(), Y) != iostat_ok) fail(invalid);
    // The scale part is optional: a file may end right after gyy.
    if (src.tag(t) == iostat_ok) {
        // Once a further tag has been read it must be the scale tag; other content after gyy is an
        // error. When no tag can be read, the scale fields of the record keep their old values.
        if (t != "Scale ") fail(invalid);
        double s[6];
        if (src.values(s, 6) != iostat_ok) fail(invalid);
        apy.sumG_all = s[0];
        apy.sumA22_all = s[1];
        apy.avg_diag_A22 = s[2];
        apy.avg_offd_A22 = s[3];
        apy.avg_diag_G = s[4];
        apy.avg_offd_G = s[5];
    }
    close_unit(u);
}

// The order here is the order in the file. read_blocks assigns the six values by index, so a
// change in one place needs the same change in the other.
std::vector<double> scale_values(const apy_record& apy) {
    return {apy.sumG_all,     apy.sumA22_all, apy.avg_diag_A22,
            apy.avg_offd_A22, apy.avg_diag_G, apy.avg_offd_G};
}

}  // namespace

// Writes one record, or one formatted run, per tag, header, Gpy column and Gpp column, which is
// how the version 1 sources read them back. The blocks are written as they stand, and tau is
// recorded without being applied.
void saveApyGblocks_v1(const apy_record& apy, std::string_view file, bool binary,
                       std::string_view text_format, double tau) {
    const int32_t C = apy.nCore, Y = apy.nNoncore;
    const std::vector<double> scale = scale_values(apy);
    if (binary) {
        console_line(" Saved as binary unformatted (v1)");
        open_unit(u, trim(file), writing(true));
        write_record(u, {"APYGI "});
        // The types matter: two 4-byte integers and a double make the 16 bytes that the record
        // reader insists on.
        write_record(u, {C, Y, tau});
        write_record(u, {"Gpy   "});
        for (int32_t b = 1; b <= Y; ++b) write_record_array(u, apy.Gpy.col(b), C);
        write_record(u, {"Gpp   "});
        for (int32_t a = 1; a <= C; ++a) write_record_array(u, &apy.Gpp(a, a), C - a + 1);
        write_record(u, {"Gyy   "});
        // This record is written even when Y is 0, and the reader expects it.
        write_record_array(u, apy.gyy.data(), Y);
        write_record(u, {"Scale "});
        write_record_array(u, scale.data(), scale.size());
    } else {
        console_line(" Saved as text format (v1)");
        open_unit(u, trim(file), writing(false));
        const auto f = compile_format(text_format);
        // Gathers a run into one list and formats it in a single call, so the text format alone
        // decides how many values go on a line. The reader takes the values in free format and
        // does not depend on those line breaks.
        const auto run = [&](const double* v, int64_t n) {
            fmt_list l;
            for (int64_t k = 0; k < n; ++k) l << v[k];
            write_format(u, *f, l);
        };
        write_line(u, "APYGI ");
        write_line(u, list_text(C, Y, tau));
        write_line(u, "Gpy   ");
        for (int32_t b = 1; b <= Y; ++b) run(apy.Gpy.col(b), C);
        write_line(u, "Gpp   ");
        for (int32_t a = 1; a <= C; ++a) run(&apy.Gpp(a, a), C - a + 1);
        write_line(u, "Gyy   ");
        run(apy.gyy.data(), Y);
        write_line(u, "Scale ");
        run(scale.data(), 6);
    }
    close_unit(u);
}

void saveApyGblocks_v2(const apy_record& apy, std::string_view file, bool binary, std::string_view,
                       double tau) {
    // The check comes before the file is opened, so a refused text request leaves an existing file
    // of that name alone.
    if (!binary) {
        console_line(" ApyGi v2 should be in binary; no text.");
        stop(1);
    }
    console_line(" Saved as binary stream (v2)");
    const int32_t C = apy.nCore, Y = apy.nNoncore;
    const std::vector<double> scale = scale_values(apy);
    open_unit(u, trim(file), writing(true, file_access::stream));
    write_bytes(u, "APYGI2", 6);
    write_bytes(u, &C, 4);
    write_bytes(u, &Y, 4);
    write_bytes(u, &tau, 8);
    write_bytes(u, "Gpy   ", 6);
    // The product is formed in 64 bits because two 32-bit counts can overflow: 50000 by 50000 is
    // 2.5e9 elements. Gpy goes out in one piece, which gives the same bytes as the
    // column-by-column reads because its columns lie one after another.
    if (int64_t{C} * Y > 0) write_bytes(u, apy.Gpy.data(), static_cast<std::size_t>(8) * C * Y);
    write_bytes(u, "Gpp   ", 6);
    for (int32_t a = 1; a <= C; ++a)
        write_bytes(u, &apy.Gpp(a, a), static_cast<std::size_t>(8) * (C - a + 1));
    write_bytes(u, "Gyy   ", 6);
    if (Y > 0) write_bytes(u, apy.gyy.data(), static_cast<std::size_t>(8) * Y);
    write_bytes(u, "Scale ", 6);
    // The 48 bytes are the six scale values of 8 bytes.
    write_bytes(u, scale.data(), 48);
    close_unit(u);
}

void saveApyGBlocks(const apy_record& apy, std::string_view file, bool binary,
                    std::string_view text_format, double tau, std::optional<int32_t> version) {
    if (version && *version == 2) {
        saveApyGblocks_v2(apy, file, binary, text_format, tau);
    } else {
        saveApyGblocks_v1(apy, file, binary, text_format, tau);
    }
}

// Tries the file as a byte stream first, where a version 2 tag is the first 6 bytes. If that fails
// to match, the file is opened again by records, because the version 1 tag has to be fetched
// through read_record. The unit is closed between the two opens, and a failure on the way gives 0.
int32_t probeApyGversion(std::string_view file) {
    int status = 0;
    open_unit(u, trim(file), reading(true, file_access::stream), &status);
    if (status != 0) return 0;
    char head[6];
    const int s = stream_read(u, head, 6);
    close_unit(u);
    if (s != iostat_ok) return 0;
    if (std::string_view(head, 6) == "APYGI2") return 2;
    open_unit(u, trim(file), reading(true), &status);
    if (status != 0) return 0;
    std::vector<char> d;
    const int r = read_record(u, d);
    close_unit(u);
    if (r == iostat_ok && d.size() >= 6 && std::string_view(d.data(), 6) == "APYGI ") return 1;
    return 0;
}

void readApyGblocks_v1(apy_record& apy, std::string_view file, bool binary, double tau,
                       bool load_Gpy) {
    int status = 0;
    open_unit(u, trim(file), reading(binary), &status);
    if (status != 0) {
        console_line("ERROR: readApyGblocks_v1() file not found.");
        stop(1);
    }
    if (binary) {
        read_blocks(record_source{}, apy, tau, load_Gpy, "APYGI ", "readApyGblocks_v1()");
    } else {
        read_blocks(text_source{}, apy, tau, load_Gpy, "APYGI ", "readApyGblocks_v1()");
    }
}

void readApyGblocks_v2(apy_record& apy, std::string_view file, bool binary, double tau,
                       bool load_Gpy) {
    if (!binary) {
        console_line(" ApyGi v2 should be in binary; no text.");
        stop(1);
    }
    int status = 0;
    open_unit(u, trim(file), reading(true, file_access::stream), &status);
    if (status != 0) {
        console_line("ERROR: readApyGblocks_v2() fild not found.");
        stop(1);
    }
    read_blocks(stream_source{}, apy, tau, load_Gpy, "APYGI2", "readApyGblocks_v2()");
}

// A given version below 1 counts as absent and leads to the probe. A version of 1 or more is not
// compared with the probe, but read_blocks still rejects a file whose tag does not fit. The probe
// does not set `binary`, which remains the caller's statement about the file.
void readApyGBlocks(apy_record& apy, std::string_view file, bool binary, double tau,
                    std::optional<int32_t> version, std::optional<bool> load_Gpy) {
    const int32_t v = version && *version >= 1 ? *version : probeApyGversion(file);
    if (v == 0) {
        console_line("ERROR: readApyGBlocks() invalid file format.");
        stop(1);
    }
    console_line(" ApyGi file version = " + fmt_I(v, 0));
    if (load_Gpy && !*load_Gpy) console_line(" Gpy will not be loaded in memory.");
    if (v == 2) {
        readApyGblocks_v2(apy, file, binary, tau, load_Gpy.value_or(true));
    } else {
        readApyGblocks_v1(apy, file, binary, tau, load_Gpy.value_or(true));
    }
}

void apy_tau_note(double file_tau, double run_tau) {
    console_line("");
    console_line(
        " * NOTE: Tau was already applied to the Apy G-inverse on saving this file: (tau=" +
        fmt_F(file_tau, 8, 4) + ")");
    // The two taus multiply: 0.5 in the file and 0.5 in this run are reported as 0.25. Nothing is
    // computed on the blocks here.
    if (run_tau != 1.0) {
        console_line(" *       but tau is also specified in the current parameter file: (tau=" +
                     fmt_F(run_tau, 8, 4) + ")");
        console_line(" *       so the final tau should be " + fmt_F(file_tau * run_tau, 8, 4) +
                     ".");
    }
}

double apy_blocks_size(int64_t c, int64_t y, int64_t, std::optional<int32_t> version) {
    const double cd = static_cast<double>(c), yd = static_cast<double>(y);
    if (version && *version == 2) return 8.0 * (yd + cd * (cd - 1.0 + yd)) + 40.0;
    return 8.0 * (cd * (cd - 1.0 + yd) + cd + 2.0 * yd) + 88.0;
}

namespace {

// One triplet on the open unit, as a record or a formatted line.
struct triplet_writer {
    bool binary;
    // Null for binary output, where the call operator never reaches it.
    std::shared_ptr<const format_program> format;
    void operator()(int32_t i, int32_t j, double v) const {
        if (binary) {
            write_record(u, {i, j, v});
        } else {
            write_format(u, *format, fmt_list(i, j, v));
        }
    }
};

// Leaves the unit open for the returned writer, so the caller has to close it after the last
// triplet.
triplet_writer open_triplets(std::string_view file, bool binary, std::string_view text_format) {
    open_unit(u, trim(file), writing(binary));
    return {binary, binary ? nullptr : compile_format(text_format)};
}

}  // namespace

void saveApyGsorted(const apy_record& apy, std::string_view file, bool binary,
                    std::string_view text_format, std::optional<int32_t> print_level) {
    const triplet_writer put = open_triplets(file, binary, text_format);
    const int32_t nc = apy.nCore, n = apy.nCore + apy.nNoncore;
    int64_t n_pp = 0, n_py = 0, n_yy = 0;
    for (int32_t i = 1; i <= n; ++i) {
        // perm turns a file position into a block position, with the core animals at 1 to nc and
        // the others after them. Walking i and j in file order is what makes the output sorted.
        const int32_t a = apy.perm(i);
        for (int32_t j = 1; j <= i; ++j) {
            const int32_t b = apy.perm(j);
            const int32_t lo = std::min(a, b), hi = std::max(a, b);
            // The smaller and larger block positions pick the block. With nc = 2, positions 4 and
            // 1 give lo = 1 and hi = 4, one core and one non-core animal, so the value is Gpy(1,
            // 2).
            if (lo <= nc && hi > nc) {
                put(j, i, apy.Gpy(lo, hi - nc));
                ++n_py;
            } else if (hi <= nc) {
                // The larger index comes first, so the element is taken from the lower triangle,
                // the part that the file readers fill.
                put(j, i, apy.Gpp(hi, lo));
                ++n_pp;
            } else if (i == j) {
                // Both animals are non-core here. Two different ones have no stored element and
                // are skipped, which leaves the diagonal.
                put(j, j, apy.gyy(a - nc));
                ++n_yy;
            }
        }
    }
    close_unit(u);
    if (print_level && *print_level > 0) {
        console_line("   saved elements in Gpp, Gpy, and Gyy =" + fmt_I(n_pp, 11) +
                     fmt_I(n_py, 11) + fmt_I(n_yy, 11));
        console_line("   total number of elements            =" + fmt_I(n_pp + n_py + n_yy, 11));
        const int64_t expected = int64_t{nc} * n + apy.nNoncore;
        console_line("   expected number of elements         =" + fmt_I(expected, 11));
    }
}

void saveApyGunsorted(const apy_record& apy, std::string_view file, bool binary,
                      std::string_view text_format) {
    const triplet_writer put = open_triplets(file, binary, text_format);
    const int32_t nc = apy.nCore, ny = apy.nNoncore;
    // Runs over the lower triangle of Gpp in block order and uses iperm to get back to file
    // positions. Block order says nothing about file order, so max and min put the larger position
    // first: positions 3 and 7 are written as 7, 3.
    for (int32_t a = 1; a <= nc; ++a) {
        for (int32_t b = a; b <= nc; ++b) {
            const int32_t p = apy.iperm(a), q = apy.iperm(b);
            put(std::max(p, q), std::min(p, q), apy.Gpp(b, a));
        }
    }
    for (int32_t b = 1; b <= ny; ++b) {
        for (int32_t a = 1; a <= nc; ++a) {
            // Non-core animal b sits at block position nc + b, hence the offset into iperm.
            const int32_t p = apy.iperm(a), q = apy.iperm(nc + b);
            put(std::max(p, q), std::min(p, q), apy.Gpy(a, b));
        }
    }
    for (int32_t b = 1; b <= ny; ++b) {
        const int32_t k = apy.iperm(nc + b);
        put(k, k, apy.gyy(b));
    }
    close_unit(u);
}

}  // namespace quarnel
