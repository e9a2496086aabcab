// The genomic block in packed and hash storage, and its element files: round trips in text and
// binary, the (4i10,f20.12) lines, and the refusals of keys, indices and identifiers.
#include "genomic/matrixfiles/matrix_file_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "genomic/relationships/gma22_storage.h"
#include "genomic/state/genomic_state.h"
#include "genomic/matrixfiles/t_matrix_files.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Fixture with two small symmetric matrices X_ and Y_ and the dense block D_ = 2 (X_ - Y_),
// against which the packed and hash forms are compared. For element (1, 1) this is 2 (1.5 - 0.375)
// = 2.25.
class MatrixFileVariants : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        auto& d = genomic().data;
        // Genotype order against pedigree order: 9, 7, 10, 4.
        d.n_genotyped = 4;
        d.genId = Vec<int32_t>{9, 7, 10, 4};
        d.pedigree_array = Mat<int32_t>(10, 4, 0);
        // Column 4 of the pedigree row leads from the animal back to its genotype index, so row 7
        // holds 2. A 0 there marks an animal without a genotype.
        for (int t = 1; t <= 4; ++t) d.pedigree_array(d.genId(t), 4) = t;
        INIT_DENSEM(X_, 4);
        INIT_DENSEM(Y_, 4);
        for (int i = 1; i <= 4; ++i) {
            for (int j = 1; j <= 4; ++j) {
                X_.x(i, j) = 1.0 / (i + j) + (i == j ? 1.0 : 0.0);
                Y_.x(i, j) = 0.25 * (i == j) + 0.125 / (i * j);
            }
        }
        // X_ and Y_ agree at (2, 3), so D_ is 0 there.
        Y_.x(2, 3) = Y_.x(3, 2) = X_.x(2, 3);  // a zero difference is stored all the same
        create_gma22_densem(X_, Y_, D_, 2.0);
    }
    void TearDown() override { reset_genomic_state(); }
    densem X_, Y_, D_;
};

TEST_F(MatrixFileVariants, PackedAndHashBlocksHoldTheDenseDifference) {
    dense_symm P;
    sparse_hashm H;
    create_gma22_dense_symm(X_, Y_, P, 2.0);
    create_gma22_sparse_hashm(X_, Y_, H, 2.0);
    // Four animals have 4 * 5 / 2 = 10 pairs with the diagonal. The zero at (2, 3) is among them,
    // so dropping zeros would give 9.
    EXPECT_EQ(H.filled, 10);  // every pair of the upper triangle, whatever the pedigree order
    densem back;
    hashm_genotyped_to_densem(H, back);
    for (int i = 1; i <= 4; ++i) {
        for (int j = 1; j <= 4; ++j) {
            if (i <= j) {
                // The packed form is asked for its upper triangle, with i not above j.
                EXPECT_EQ(GET_ELEMENT_DENSE_SYMM(i, j, P), D_.x(i, j));
            }
            const int32_t a = genomic().data.genId(i), b = genomic().data.genId(j);
            // The hash is keyed by pedigree numbers, the smaller first. Genotypes 1 and 2 are
            // animals 9 and 7, so their element is found under (7, 9).
            EXPECT_EQ(GET_ELEMENT_HASHM(std::min(a, b), std::max(a, b), H), D_.x(i, j));
            EXPECT_EQ(back.x(i, j), D_.x(i, j));
        }
    }
    // Animals 7 and 10 are genotypes 2 and 3, the pair with the zero difference.
    EXPECT_EQ(GET_ELEMENT_HASHM(7, 10, H), 0.0);
}

TEST_F(MatrixFileVariants, ElementFilesRoundTrip) {
    scoped_directory here(scratch_folder("matrix_file_variants"));
    dense_symm P, P2;
    sparse_hashm H, H2;
    create_gma22_dense_symm(X_, Y_, P, 2.0);
    create_gma22_sparse_hashm(X_, Y_, H, 2.0);
    // The second pass writes binary files over the text files of the first, under the same names,
    // and reads into the same P2 and H2, so the readers must also cope with targets that are
    // already filled.
    for (bool binary : {false, true}) {
        const stop_result w = run_captured([&] {
            printGmA22_densem_2(P, "packed.txt", std::string("internal"), binary);
            printGmA22_densem_3(H, "hash.txt", std::string("internal"), binary);
        });
        ASSERT_FALSE(w.stopped) << w.output;
        const stop_result r = run_captured([&] {
            READGmA22_DENSEM_2(P2, "packed.txt", binary);
            READGmA22_DENSEM_HASH(H2, "hash.txt", binary);
        });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_NE(r.output.find(" 10 elements read from: packed.txt"), std::string::npos)
            << r.output;
        for (int i = 1; i <= 4; ++i) {
            for (int j = i; j <= 4; ++j) {
                // Twelve decimals round a value by at most half of 1e-12. The binary files keep
                // the full 8 bytes and must match exactly.
                const double tol = binary ? 0.0 : 5e-13;  // f20.12 in text
                EXPECT_NEAR(GET_ELEMENT_DENSE_SYMM(i, j, P2), D_.x(i, j), tol);
                const int32_t a = genomic().data.genId(i), b = genomic().data.genId(j);
                EXPECT_NEAR(GET_ELEMENT_HASHM(std::min(a, b), std::max(a, b), H2), D_.x(i, j), tol);
            }
        }
    }
    // The first text lines: genotype indices, pedigree numbers, value.
    printGmA22_densem_2(P, "packed.txt", std::string("internal"), false);
    const std::string text = read_file("packed.txt");
    // A line takes 4 * 10 + 20 characters and a newline, 61 in all, so 122 covers two. Animal 7
    // follows 9 in the second line: pedigree numbers here keep genotype order and are not sorted
    // as in the hash keys.
    EXPECT_EQ(text.substr(0, 122),
              "         1         1         9         9      2.250000000000\n"
              "         1         2         9         7      0.541666666667\n");
    // A name longer than 50 characters is used whole.
    const std::string long_name(70, 'n');
    // The file must exist under its full 70-character name, and the reader must accept that same
    // name.
    run_captured([&] { printGmA22_densem_3(H, long_name, std::string("internal"), true); });
    ASSERT_TRUE(std::filesystem::exists(long_name));
    ASSERT_FALSE(run_captured([&] { READGmA22_DENSEM_HASH(H2, long_name, true); }).stopped);
    EXPECT_EQ(H2.filled, 10);
    // No mode: the full symmetric matrix, a row per line, f12.4 and a blank each.
    printGmA22_densem_2(P, "dense.txt");
    // Four values of 12 characters with a blank after each make 52 characters, and the newline
    // makes 53.
    EXPECT_EQ(read_file("dense.txt").substr(0, 53),
              "      2.2500       0.5417       0.4167       0.3375 \n");
}

TEST_F(MatrixFileVariants, RefusalsStopWithoutHalfFiles) {
    scoped_directory here(scratch_folder("matrix_file_variants"));
    dense_symm P;
    create_gma22_dense_symm(X_, Y_, P, 2.0);
    sparse_hashm H;
    INIT_SPARSE_HASHM8(H, 10);
    // The first element is valid and the second is not, so the refusal has to come from a check of
    // the elements, made before the output file is opened.
    ADD_ELEMENT_HASHM(1.0, 9, 9, H);
    ADD_ELEMENT_HASHM(1.0, 3, 9, H);  // animal 3 is not genotyped
    // Index 5 lies above the order 4.
    write_file("bad_index.txt", "         5         1         9         9      1.0\n");
    // Genotype 2 is animal 7, but this line says 4. The expected message lists each index with the
    // number that genId holds: 1 9 and 2 7.
    write_file("bad_id.txt", "         1         2         9         4      1.0\n");
    densem back;
    Mat<double> T(2, 4, 0.5);
    // The T file is written properly, so the later refusal comes from the combination of arguments
    // and not from the content of the file.
    print_t_matrix(T, "t.bin", matrix_write_options{.mode = "internal", .binary = true});
    // The calls capture P, H, T and back by reference and run in table order: the writing cases
    // use P before the reading cases take it as their target. absent_file names an output that
    // must not be left behind.
    const struct {
        std::function<void()> call;
        const char* message;
        const char* absent_file;
    } cases[] = {
        {[&] { printGmA22_densem_2(P, "", std::string("internal")); }, "error in printGmA22_densem",
         ""},
        {[&] { printGmA22_densem_2(P, "p.bin", std::nullopt, true); },
         "wrong option lbin and matrix not allowed", "p.bin"},
        {[&] { printGmA22_densem_3(H, "h.txt", std::string("internal")); },
         " 3 of the hash matrix is not genotyped", "h.txt"},
        {[&] { hashm_genotyped_to_densem(H, back); }, "is not genotyped", ""},
        {[&] { READGmA22_DENSEM_2(P, "bad_index.txt"); }, "outside 1 ..", ""},
        {[&] { READGmA22_DENSEM_2(P, "bad_id.txt"); },
         " READGmA22_DENSEM: vector genId not match data file: bad_id.txt 1 9 2 7", ""},
        {[&] { read_t_matrix_ijv(T, "t.bin", true, true); },
         "Orig ID in T matrix not implemented yet", ""},
        {[&] { READGmA22_DENSEM_HASH(H, "missing.txt"); },
         "Error in open \"missing.txt\" file not exist", ""},
    };
    for (const auto& c : cases) {
        const stop_result r = run_captured(c.call);
        EXPECT_TRUE(r.stopped) << c.message;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // Cases without an output file skip this check.
        if (*c.absent_file) {
            EXPECT_FALSE(std::filesystem::exists(c.absent_file)) << c.absent_file;
        }
    }
}

}  // namespace
}  // namespace quarnel::testing
