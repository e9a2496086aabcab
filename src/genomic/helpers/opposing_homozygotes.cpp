// The matrix of opposing homozygotes of a genotype matrix (markers where one animal has no copy
// and the other two), from one product of two indicator matrices; and the header of a dense
// binary matrix file.
#include "genomic/helpers/opposing_homozygotes.h"

#include <cmath>
#include <cstring>

#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/timed_blas.h"
#include "genomic/matrixfiles/matrix_file_readers.h"

namespace quarnel {

// Counts, for pairs of animals, the markers at which the two carry opposite homozygous codes, and
// separately reads the header of a dense matrix file. The count recodes the genotypes into two
// indicator matrices, multiplies them once with dgemm, and adds the product to its own transpose
// with the sign turned, because one product sees the opposition in one direction only. The header
// reader shares no state with it: it lets is_grm_stream decide the layout, reads one record into
// preset locals and copies out what the caller asked for.
void CALCULATE_OHM(const Mat<double>& M, Mat<double>& Ohm, std::optional<bool> markers_by_animals) {
    const bool by_marker = markers_by_animals.value_or(false);
    if (by_marker) list_write("not available yet: calculate_omh_Mp");
    const int64_t rows = M.rows(), cols = M.cols();
    const int32_t n = static_cast<int32_t>(by_marker ? cols : rows);
    const int32_t m = static_cast<int32_t>(by_marker ? rows : cols);
    // A: missing (5) becomes 1; B: 1 for two copies; C: -1 for no copy.
    Mat<double> A(rows, cols), B(rows, cols), C(rows, cols);
#pragma omp parallel for schedule(static)
    for (int64_t j = 1; j <= cols; ++j) {
        for (int64_t i = 1; i <= rows; ++i) {
            // Code 5 gives floor(5 / 5) = 1, so 5 - 4 = 1; codes 0, 1 and 2 give floor 0 and stay
            // as they are.
            A(i, j) = M(i, j) -
                      4.0 * static_cast<double>(static_cast<int64_t>(std::floor(M(i, j) / 5.0)));
        }
    }
    for (int64_t j = 1; j <= cols; ++j) {
        for (int64_t i = 1; i <= rows; ++i) {
            // Codes 0, 1, 2 become floor(0) = 0, floor(0.5) = 0 and floor(1) = 1.
            B(i, j) = static_cast<double>(static_cast<int64_t>(std::floor(A(i, j) / 2.0)));
            // Codes 0, 1, 2 become ceil(-1) = -1, ceil(-0.5) = 0 and ceil(0) = 0, so the products
            // below are zero or negative counts.
            C(i, j) = static_cast<double>(static_cast<int64_t>(std::ceil((A(i, j) - 2.0) / 2.0)));
        }
    }
    if (by_marker) {
        // Ohm := B' C (n x n, inner dimension m)
        INTERFACE_BLAS_DGEMM('T', 'N', n, n, m, 1.0, B.data(), m, C.data(), m, 0.0, Ohm.data(), n);
    } else {
        // Ohm := B C' (n x n, inner dimension m)
        INTERFACE_BLAS_DGEMM('N', 'T', n, n, m, 1.0, B.data(), n, C.data(), n, 0.0, Ohm.data(), n);
    }
    // The sum needs both Ohm(i, j) and Ohm(j, i), so it is built aside; in place, a changed entry
    // would be read again for its mirror. With -3 and -1 in the two places, both become 4.
    Mat<double> T(n, n);
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = 1; i <= n; ++i) T(i, j) = -Ohm(i, j) - Ohm(j, i);
    }
    Ohm = T;
}

void read_dense_matrix_header(std::string_view name, int32_t* size, std::string* header,
                              std::span<double> Extra_r_info, std::span<int32_t> Extra_i_info,
                              std::string* access, std::optional<int32_t> verbosity) {
    if (!inquire_file(name).exists) {
        list_write("Error in open \"" + std::string(trim(name)) + "\" file not exist");
        stop();
    }
    constexpr int unit = 456;
    // This must come before open_unit: is_grm_stream opens and closes the file itself. It also
    // opens it as an existing file, hence the existence test first.
    const bool stream = is_grm_stream(name);
    open_options opt;
    opt.status = file_status::old;
    opt.form = file_form::unformatted;
    opt.access = stream ? file_access::stream : file_access::sequential;
    opt.action = file_action::read;
    open_unit(unit, name, opt);
    const std::string acc = stream ? "stream    " : "sequential";
    // Unread items stay blanks and zeros.
    char tag[10];
    std::memset(tag, ' ', sizeof tag);
    int32_t n = 0;
    double r[5] = {0, 0, 0, 0, 0};
    int32_t iv[5] = {0, 0, 0, 0, 0};
    read_record(unit, {record_slot(tag, sizeof tag), record_slot(n), record_slot(r, 5),
                       record_slot(iv, 5)});
    close_unit(unit);
    const std::string tagstr(tag, sizeof tag);
    if (verbosity.value_or(0) > 0) {
        console_line("");
        console_line(" Information from dense full storage binary matrix");
        console_line("   Access: " + acc);
        console_line("   Header: " + tagstr);
        console_line("   Size: " + fmt_I(n, 0));
        std::string line = "   Extra_r_info: ";
        for (double v : r) line += fmt_F(v, 6, 3) + " ";
        console_line(line);
        line = "   Extra_i_info: ";
        for (int32_t v : iv) line += fmt_I(v, 0) + " ";
        console_line(line);
    }
    if (size) *size = n;
    if (header) *header = tagstr;
    // A longer span keeps its own values after the fifth entry; an empty one receives nothing.
    for (size_t k = 0; k < Extra_r_info.size() && k < 5; ++k) Extra_r_info[k] = r[k];
    for (size_t k = 0; k < Extra_i_info.size() && k < 5; ++k) Extra_i_info[k] = iv[k];
    if (access) *access = acc;
}

}  // namespace quarnel
