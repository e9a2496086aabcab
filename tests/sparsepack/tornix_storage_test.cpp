// The sparse core's work vector: positions and needs of the partition, the two checks and
// their status codes, the vector helpers, and the factor image saved and restored in memory
// and on a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/units.h"
#include "sparsepack/mme_fixture.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_image.h"
#include "sparsepack/tornix_session.h"
#include "sparsepack/tornix_vectors.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// With n = 1 the permutation, its inverse and the two start arrays of n + 1 entries fill positions
// 1 to 6, so lsub begins at 7 whatever maxsub is.
TEST(TornixLayout, PartitionOfAnOrderOneMatrix) {
    for (int32_t maxsub : {0, 1, 2}) {
        const tornix_layout L = tornix_compute_layout(1, 1, maxsub, 0);
        EXPECT_EQ(L.iperm, 2);
        EXPECT_EQ(L.lcol_start, 3);
        EXPECT_EQ(L.lsub_start, 5);
        EXPECT_EQ(L.lsub, 7);
        // Doubles begin at an odd 1-based position, an even count of 4-byte words from the start.
        // With maxsub = 1 the subscripts end at 7, so 8 is skipped and dval is 9. With 0 or 2 the
        // next position, 7 or 9, is already odd.
        EXPECT_EQ(L.dval, maxsub == 1 ? 9 : 7 + maxsub);  // the next odd position
        // The single diagonal value takes two 4-byte positions, hence the step of 2 to lval.
        EXPECT_EQ(L.lval, L.dval + 2);
        EXPECT_EQ(L.dval % 2, 1);
        EXPECT_GE(L.dval, L.lsub + maxsub);
    }
}

// A need equal to the size passes, and one more fails with code * 100 + 1, here 20 * 100 + 1 =
// 2001. The need is recorded even when the check fails, so a caller can read how far to grow.
TEST(TornixLayout, WorkCheckPassesAtTheNeedAndRecordsIt) {
    tornix_record r;
    int32_t status = 0;
    TORNIX_WORK_CHECK(20, 500, r, 500, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r.get_int(slot_max_needed), 500);
    TORNIX_WORK_CHECK(20, 501, r, 500, status);
    EXPECT_EQ(status, 2001);
    EXPECT_EQ(r.get_int(slot_max_needed), 501);
    status = 0;
    TORNIX_WORK_CHECK(40, 100, r, 500, status);
    EXPECT_EQ(r.get_int(slot_max_needed), 501);  // never lowered
}

TEST(TornixLayout, PositionsBeyondFourBytesGiveTheOverflowCode) {
    // A factor of 2^30 off-diagonal values cannot be addressed by 4-byte positions.
    const tornix_layout L = tornix_compute_layout(1000, 5000, 800, 1 << 30);
    // Each double takes two positions, so 2^30 values span 2^31 positions, one more than the
    // largest 4-byte integer. The status is code * 10 + 1, which keeps it apart from the work
    // check's code * 100 + 1.
    EXPECT_EQ(tornix_check_partition(40, L), 401);
    // 2^20 values take 2^21 positions, well within range.
    const tornix_layout ok = tornix_compute_layout(1000, 5000, 800, 1 << 20);
    EXPECT_EQ(tornix_check_partition(40, ok), 0);
    int32_t status = 0;
    TORNIX_LAYOUT_CHECK(50, 10, 11, status);
    EXPECT_EQ(status, 501);
}

TEST(TornixLayout, EntryNeedsAndStatuses) {
    reset_tornix_core();
    Mat<double> one(1, 1, 3.0);
    ija_matrix M = upper_from_dense(one);
    core_session s(M, 4);
    tornix_main_args c = s.make(10);
    // Called directly and not through the session's run, which would enlarge the work vector and
    // hide the 1001.
    TORNIX_MAIN(c);
    EXPECT_EQ(c.error_flag, 1001);
    // With n = 1 and one stored element this is 7 + 2 + 2 = 11.
    EXPECT_EQ(c.memory_needed, 11);  // 7n + 2 + 2 nza
    EXPECT_EQ(tornix_core().record.get_int(slot_max_needed), 11);

    reset_tornix_core();
    ija_matrix T = random_mme(3, 40, 2).matrix(1);
    core_session t(T);
    ASSERT_EQ(t.run(10).error_flag, 0);
    tornix_main_args probe = t.make(20);
    // Understating the size makes the entry report its need; the vector itself is left as it was.
    probe.work_size = 1;
    TORNIX_MAIN(probe);
    ASSERT_EQ(probe.error_flag, 2001);
    // One position short of the need, so the run below has to meet the shortage, grow the vector
    // and repeat the call. The size check after it shows that no slack is added.
    t.work.resize(probe.memory_needed - 1);
    EXPECT_EQ(t.run(t.make(20)).error_flag, 0) << "grown to exactly the need";
    EXPECT_EQ(static_cast<int32_t>(t.work.size()), probe.memory_needed);
}

TEST(TornixVectors, ScattersGathersAndCopies) {
    const int32_t index[3] = {3, 1, 2};
    const double src[3] = {10, 20, 30};
    double dst[3] = {};
    // Scattering puts src(i) at dst(index(i)): 10 goes to position 3, 20 to 1 and 30 to 2.
    // Gathering with the same index undoes it.
    SCATTER_REALS(3, src, dst, index);
    EXPECT_EQ(std::vector<double>(dst, dst + 3), (std::vector<double>{20, 30, 10}));
    double back[3];
    GATHER_REALS(3, index, back, dst);
    EXPECT_EQ(std::vector<double>(back, back + 3), (std::vector<double>{10, 20, 30}));
    const double rows[6] = {1, 2, 3, 4, 5, 6};
    double moved[6];
    // Rows of 2 values lie one after another, and index moves whole rows: (1, 2) becomes row 3,
    // (3, 4) row 1 and (5, 6) row 2.
    SCATTER_ROWS(2, 3, rows, moved, index);
    EXPECT_EQ(std::vector<double>(moved, moved + 6), (std::vector<double>{3, 4, 5, 6, 1, 2}));
    double v[4] = {1, 2, 3, 4};
    const int32_t list[2] = {4, 2}, ptr[3] = {1, 2, 3};
    // The last argument picks a segment of the list and is not a count. Segment 2 runs from ptr(2)
    // = 2 to ptr(3) - 1 = 2, so v(2) is cleared while v(4), named by segment 1, keeps its value.
    ZERO_AT_LIST(v, list, ptr, 2);
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1, 0, 3, 0}));
    int32_t to[5] = {};
    const int32_t from[5] = {1, 2, 3, 4, 5};
    // Two values, read from position 2 on and written from position 4 on, both 1-based.
    COPY_INTS_AT(2, from, to, 2, 4);
    EXPECT_EQ(std::vector<int32_t>(to, to + 5), (std::vector<int32_t>{0, 0, 0, 2, 3}));
    SCATTER_REALS(0, src, dst, index);  // a count of 0 does nothing
    ZERO_INTS(-1, to);
}

TEST(TornixVectors, OneValuePerRecordOnAUnit) {
    const std::string dir = scratch_folder("tornix_records");
    const std::string file = dir + "/records.bin";
    const int32_t ints[3] = {7, -1, 65536};
    const uint64_t word = 0x0123456789abcdefULL;
    open_unit(77, file, {file_status::replace, file_form::unformatted});
    WRITE_INTS(3, ints, 77);
    WRITE_WORDS(1, &word, 77);
    close_unit(77);
    const std::string bytes = read_file(file);
    // Each record has a 4-byte length before and after its data: 12 bytes for an integer, 16 for a
    // word. The second integer's record therefore starts at byte 12 and the word's at byte 36.
    ASSERT_EQ(bytes.size(), 3u * 12 + 16);
    int32_t head, value, tail;
    std::memcpy(&head, bytes.data() + 12, 4);
    std::memcpy(&value, bytes.data() + 16, 4);
    std::memcpy(&tail, bytes.data() + 20, 4);
    EXPECT_EQ(head, 4);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(tail, 4);
    std::memcpy(&head, bytes.data() + 36, 4);
    EXPECT_EQ(head, 8);

    open_unit(77, file, {file_status::old, file_form::unformatted});
    int32_t got[3];
    uint64_t w = 0;
    EXPECT_EQ(READ_INTS(3, got, 77), iostat_ok);
    EXPECT_EQ(READ_WORDS(1, &w, 77), iostat_ok);
    EXPECT_EQ(std::vector<int32_t>(got, got + 3), std::vector<int32_t>(ints, ints + 3));
    EXPECT_EQ(w, word);
    // All four records have been read by now, so a further read meets the end of the file.
    EXPECT_EQ(READ_INTS(1, got, 77), iostat_end);
    rewind_unit(77);
    EXPECT_EQ(READ_WORDS(1, &w, 77), iostat_short_record) << "a 4-byte record read as a word";
    close_unit(77);
}

// Records equal in every slot but the total CPU time, which the entry adds after each call.
bool same_but_time(const tornix_record& a, const tornix_record& b) {
    // Slots count from 1 and are compared as raw words, so reals must agree in every bit.
    for (int k = 1; k <= tornix_record::slots; ++k) {
        if (k != slot_total_time &&
            a.words[static_cast<size_t>(k - 1)] != b.words[static_cast<size_t>(k - 1)]) {
            return false;
        }
    }
    return true;
}

// Positions of the image in the work vector, without the alignment gap before dval.
bool in_image(const tornix_layout& L, int64_t p) {
    // The gap is empty or one position long, depending on whether lsub + maxsub is odd. The round
    // trips leave it out of their comparison.
    return p < L.scratch && !(p >= L.lsub + L.maxsub && p < L.dval);
}

// A factorised session and the length of its image in the work vector.
struct imaged {
    // M must stay declared before s, because members are built in that order and the session is
    // constructed from M.
    ija_matrix M;
    core_session s;
    explicit imaged(unsigned seed) : M(random_mme(4, 150, seed).matrix(seed)), s(M) {
        reset_tornix_core();
        s.M = &M;
        EXPECT_EQ(s.factorise().error_flag, 0);
    }
    int64_t image_end() const {
        // The sizes come from the global record, not from this session, so call this before the
        // core is reset or another matrix is factorised.
        const auto& r = tornix_core().record;
        return tornix_compute_layout(M.n, M.nza(), r.get_int(slot_maxsub), r.get_int(slot_maxlnz))
                   .scratch -
               1;
    }
};

TEST(TornixImage, MemoryRoundTripIsBitForBit) {
    imaged f(3);
    // A copy, since the reset below clears the live record.
    const tornix_record rec = tornix_core().record;
    const int64_t end = f.image_end();
    std::vector<int32_t> aux(static_cast<size_t>(end));
    uint64_t saved[50];
    tornix_main_args c = f.s.make(72);
    c.aux = aux.data();
    c.aux_len = end;
    c.aux_state = saved;
    ASSERT_EQ(f.s.run(c).error_flag, 0);

    reset_tornix_core();
    // Long enough for the image, but built without a factorisation: what it holds after code 73
    // comes from aux and saved.
    core_session fresh(f.M, static_cast<int32_t>(end + 1));
    tornix_main_args r = fresh.make(73);
    r.aux = aux.data();
    r.aux_len = end;
    r.aux_state = saved;
    ASSERT_EQ(fresh.run(r).error_flag, 0);
    EXPECT_TRUE(same_but_time(tornix_core().record, rec));
    const tornix_layout L =
        tornix_compute_layout(f.M.n, f.M.nza(), rec.get_int(slot_maxsub), rec.get_int(slot_maxlnz));
    for (int64_t p = 1; p <= end; ++p) {
        if (in_image(L, p)) {
            ASSERT_EQ(fresh.work(p), f.s.work(p)) << p;
        }
    }
    // The restored factor solves.
    Vec<double> x(f.M.n, 1.0), y(f.M.n, 1.0);
    // Solving needs room beyond the image, so the vector gets the length of the original. Both
    // solves read the one global record, which code 73 has put back.
    fresh.work.resize(f.s.work.size());
    ASSERT_EQ(f.s.run(50, x.data()).error_flag, 0);
    ASSERT_EQ(fresh.run(50, y.data()).error_flag, 0);
    // Exact equality is fair here because both solves do the same arithmetic on identical factors.
    EXPECT_TRUE(x == y);
}

TEST(TornixImage, SavingAndRestoringRefuseShortVectors) {
    imaged f(4);
    const int64_t end = f.image_end();
    std::vector<int32_t> aux(static_cast<size_t>(end));
    uint64_t saved[50];
    tornix_record& rec = tornix_core().record;
    const int32_t needed = rec.get_int(slot_max_needed);
    tornix_main_args c = f.s.make(72);
    c.aux = aux.data();
    c.aux_len = end;
    c.aux_state = saved;
    // The scratch area starts at end + 1, so pW + 4 is end + 5.
    c.work_size = static_cast<int32_t>(end + 4);  // one less than pW + 4
    TORNIX_MAIN(c);
    EXPECT_EQ(c.error_flag, 7201);
    // Unlike the work check, a refused save leaves the recorded maximum need as it was.
    EXPECT_EQ(rec.get_int(slot_max_needed), needed);
    c.work_size = static_cast<int32_t>(f.s.work.size());
    TORNIX_MAIN(c);
    ASSERT_EQ(c.error_flag, 0);

    // Restoring into a work vector too short for the saved factor changes nothing.
    const tornix_record before = rec;
    // With the live sizes cleared, the refusals below must take the factor's size from the saved
    // words.
    rec.set_int(slot_maxlnz, 0);
    rec.set_int(slot_maxsub, 0);
    const tornix_record cleared = rec;
    std::vector<int32_t> small(static_cast<size_t>(end - 1), -5);
    EXPECT_EQ(tornix_restore_image(73, f.M.n, rec, small.data(), static_cast<int32_t>(end - 1),
                                   saved, aux.data(), end),
              7301);
    // Neither the record nor the work vector may be half restored, so the length is checked before
    // anything is copied.
    EXPECT_TRUE(rec == cleared);
    for (int32_t v : small) ASSERT_EQ(v, -5);
    EXPECT_EQ(
        tornix_restore_image(73, f.M.n, rec, f.s.work.data(), static_cast<int32_t>(f.s.work.size()),
                             saved, aux.data(), end - 1),
        7301)
        << "second vector shorter than the image";
    EXPECT_EQ(tornix_restore_image(73, f.M.n, rec, f.s.work.data(),
                                   static_cast<int32_t>(f.s.work.size()), saved, aux.data(), end),
              0);
    // The saved words were taken before the entry added the time of the save itself, so total time
    // may differ.
    EXPECT_TRUE(same_but_time(rec, before));
}

TEST(TornixImage, FileRoundTripIsBitForBitAndShortFilesAreRefused) {
    imaged f(5);
    const tornix_record rec = tornix_core().record;
    const int64_t end = f.image_end();
    const std::string dir = scratch_folder("tornix_image");
    const std::string file = dir + "/tornixe.fac";
    open_unit(99, file, {file_status::replace, file_form::unformatted});
    tornix_main_args w = f.s.make(74);
    w.out_unit = 99;
    ASSERT_EQ(f.s.run(w).error_flag, 0);
    close_unit(99);
    const std::string bytes = read_file(file);
    const int32_t n = f.M.n, maxsub = rec.get_int(slot_maxsub), maxlnz = rec.get_int(slot_maxlnz);
    // Fifty 8-byte words at 16 bytes a record, then 4-byte records of 12 bytes. Each double counts
    // as two of them, and the alignment gap is not written.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()),
              50 * 16 + 12 * (2 * n + 2 * (n + 1) + maxsub + 2 * n + 2 * maxlnz));

    reset_tornix_core();
    core_session fresh(f.M, static_cast<int32_t>(end + 1));
    open_unit(99, file, {file_status::old, file_form::unformatted});
    tornix_main_args r = fresh.make(75);
    r.out_unit = 99;
    ASSERT_EQ(fresh.run(r).error_flag, 0);
    close_unit(99);
    EXPECT_TRUE(same_but_time(tornix_core().record, rec));
    const tornix_layout L = tornix_compute_layout(n, f.M.nza(), maxsub, maxlnz);
    for (int64_t p = 1; p <= end; ++p) {
        if (in_image(L, p)) {
            ASSERT_EQ(fresh.work(p), f.s.work(p)) << p;
        }
    }

    // A file cut short, and a work vector too small for what the file describes.
    write_file(file, bytes.substr(0, bytes.size() - 12));
    reset_tornix_core();
    open_unit(99, file, {file_status::old, file_form::unformatted});
    std::vector<int32_t> work(static_cast<size_t>(end + 10), 0);
    tornix_record& live = tornix_core().record;
    // The last 12 bytes are one whole record, so reading fails at the very last value. The live
    // record must still be empty then, although its words come first in the file.
    EXPECT_EQ(tornix_read_image(75, n, live, work.data(), static_cast<int32_t>(work.size()), 99),
              tornix_image_unreadable);
    EXPECT_TRUE(live == tornix_record{});
    rewind_unit(99);
    // The file is still cut short, yet the answer is 7501: the size is checked before the factor's
    // values are read. The rewind is needed because the first attempt used up the file.
    EXPECT_EQ(tornix_read_image(75, n, live, work.data(), static_cast<int32_t>(end - 1), 99), 7501);
    // Covers both failed reads, so the truncated one must leave the work vector at zero too.
    for (int32_t v : work) ASSERT_EQ(v, 0);
    close_unit(99);
}

}  // namespace
}  // namespace quarnel::testing
