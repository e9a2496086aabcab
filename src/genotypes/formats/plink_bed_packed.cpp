// .bed files into pack32 and pack64 matrices.
#include "genotypes/formats/plink_bed_packed.h"

#include "base/units.h"
#include "genotypes/formats/bed_transpose.h"
#include "genotypes/formats/plink_bed.h"

namespace quarnel {

namespace packed {

// Loads whole SNP-major .bed files into matrices of 32-bit or 64-bit words, one column per animal.
// The two public readers share one template, which parses the letters, has the file checked and
// opened, compares the matrix shape and the file size with the requested counts, and only then
// lets the transposing worker read. The stream workers at the end go straight to that
// transposition, so their callers must supply an open unit standing after the header and a matrix
// that is large enough. The letter parser and the opening step also serve the one-byte and pack8
// reader.
bool read_bed_letters(char orientation, char coding, bed_letters& letters) {
    switch (orientation) {
        case 'T':
        case 't':
            letters.transposed = true;
            break;
        case 'N':
        case 'n':
            letters.transposed = false;
            break;
        default:
            return false;
    }
    // The orientation is already stored when this switch refuses a coding letter, so letters may
    // be used only after a true result.
    switch (coding) {
        case 'N':
        case 'n':
        case 'P':
        case 'p':
            letters.packed = true;
            break;
        case 'X':
        case 'x':
            letters.packed = false;
            break;
        default:
            return false;
    }
    return true;
}

int32_t open_bed_for_reading(std::string_view name, bool& snp_major, int64_t& size,
                             int32_t& status) {
    // The check closes its own unit, so a refusal leaves nothing open and its code passes to the
    // caller unchanged.
    plink_check_bed(name, snp_major, size, status);
    if (status != 0) return -1;
    status = -1;
    // The file is opened a second time here, now past the header. A failure at this stage ends the
    // run instead of returning.
    return plink_open_checked_bed(name);
}

}  // namespace packed

namespace {

template <class W>
void read_bed_packed(std::string_view name, int32_t n_markers, int32_t n_animals, char orientation,
                     char coding, MatRef<W> matrix, int32_t& status, const Vec<int32_t>* index) {
    status = 0;
    packed::bed_letters letters;
    if (!packed::read_bed_letters(orientation, coding, letters)) {
        status = -1;
        return;
    }
    bool snp_major = true;
    int64_t size = 0;
    const int32_t unit = packed::open_bed_for_reading(name, snp_major, size, status);
    // The returned unit, not status, tells whether the file is open. Every branch below therefore
    // assigns status itself.
    if (unit < 0) return;
    if (snp_major && letters.transposed && letters.packed) {
        constexpr int32_t K = packed::slots<W>;
        // For 40 markers this asks for (40-1)/16+1 = 3 rows of 32-bit words or (40-1)/32+1 = 2
        // rows of 64-bit words. The column test counts animals, so entries of index must
        // themselves lie within the matrix's columns.
        if (matrix.nrow < (int64_t(n_markers) - 1) / K + 1 || matrix.ncol < n_animals) {
            status = 6;
        } else if (size != plink_bed_file_bytes_64(n_markers, n_animals, true)) {
            // A file of other records than the markers would leave stale rows (short) or fill
            // the spare slots of the last word (long): refused before anything is read.
            status = 8;
        } else {
            // Zero animals can pass the size test, since a record then still counts as 1 byte. The
            // worker refuses that case with -2, which is reported as 8 because -2 has another
            // meaning here.
            int32_t worker = 0;
            packed::bed_records_to_packed(unit, n_animals, n_markers, matrix, index, worker);
            status = worker == 0 ? 0 : 8;
        }
    } else {
        status = -2;
    }
    // Reached from every branch once the file is open. Keep it that way when adding cases, or
    // units will run out over repeated calls.
    close_unit(unit);
}

}  // namespace

void plink_read_bed_packed32(std::string_view name, int32_t n_markers, int32_t n_animals,
                             char orientation, char coding, MatRef<int32_t> matrix, int32_t& status,
                             const Vec<int32_t>* index) {
    // The word type, and with it the number of markers per row, follows from the element type of
    // matrix.
    read_bed_packed(name, n_markers, n_animals, orientation, coding, matrix, status, index);
}
void plink_read_bed_packed64(std::string_view name, int32_t n_markers, int32_t n_animals,
                             char orientation, char coding, MatRef<int64_t> matrix, int32_t& status,
                             const Vec<int32_t>* index) {
    read_bed_packed(name, n_markers, n_animals, orientation, coding, matrix, status, index);
}

void plink_bed_to_pack32(int32_t unit, int32_t n_animals, int32_t n_markers, MatRef<int32_t> matrix,
                         int32_t& status) {
    // A null index selects column j for animal j.
    packed::bed_records_to_packed(unit, n_animals, n_markers, matrix, nullptr, status);
}
void plink_bed_to_pack32_indexed(int32_t unit, int32_t n_animals, int32_t n_markers,
                                 MatRef<int32_t> matrix, int32_t& status,
                                 const Vec<int32_t>& index) {
    // The index is passed by address and read during the call for every stored word, so it must
    // hold at least n_animals entries.
    packed::bed_records_to_packed(unit, n_animals, n_markers, matrix, &index, status);
}
void plink_bed_to_pack64(int32_t unit, int32_t n_animals, int32_t n_markers, MatRef<int64_t> matrix,
                         int32_t& status) {
    // Same worker as for 32-bit words, with 32 records to a row instead of 16, so a matrix filled
    // by one cannot be read with the row numbering of the other.
    packed::bed_records_to_packed(unit, n_animals, n_markers, matrix, nullptr, status);
}
void plink_bed_to_pack64_indexed(int32_t unit, int32_t n_animals, int32_t n_markers,
                                 MatRef<int64_t> matrix, int32_t& status,
                                 const Vec<int32_t>& index) {
    packed::bed_records_to_packed(unit, n_animals, n_markers, matrix, &index, status);
}

}  // namespace quarnel
