// A small single-step evaluation built round after round into the first round's kept rows,
// against the same rounds built through the hash alone: the compressed rows handed to the
// solver, the right-hand side and the count of stored elements are the same, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/cmdline.h"
#include "base/console.h"
#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "main/evaluation.h"
#include "main/run_options.h"
#include "main/threshold.h"
#include "main/user_matrix.h"
#include "model/model.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

void reset_run_state() {
    reset_units();
    reset_model();
    reset_run_options();
    reset_threshold_module();
    reset_user_file_module();
    reset_genomic_state();
}

// The single-step example with both traits in the model (trait 1 without records) and the two
// traits' genetic covariance not 0, so that the genomic block holds every pair of traits.
void write_fixture(const std::string& dir) {
    const fs::path from =
        fs::path(QUARNEL_TEST_DATA).parent_path().parent_path() / "e2e" / "single_step";
    for (const char* f : {"ped.txt", "data.txt", "genotypes.snp", "genotypes.snp_XrefID"}) {
        fs::copy_file(from / f, fs::path(dir) / f);
    }
    std::ifstream in(from / "ss.par");
    std::stringstream par;
    par << in.rdbuf();
    std::string text = par.str();
    for (const auto& [was, now] :
         {std::pair<std::string, std::string>{"0 2 3 cross", "2 2 3 cross"},
          {"0 1 48 cross", "1 1 48 cross"},
          {"1 0\n0 20", "1 0.5\n0.5 20"}}) {
        const size_t at = text.find(was);
        ASSERT_NE(at, std::string::npos) << was;
        text.replace(at, was.size(), now);
    }
    testing::write_file(dir + "/kept.par", text);
}

bool same_bytes(const void* x, const void* y, size_t bytes) {
    return std::memcmp(x, y, bytes) == 0;
}

TEST(KeptRows, LaterRoundsGiveTheRowsOfRoundsBuiltThroughTheHash) {
    const std::string dir = testing::scratch_folder("kept_rows");
    write_fixture(dir);
    testing::scoped_directory cwd(dir);
    reset_run_state();
    const char* argv[] = {"quarnel", "kept.par"};
    set_command_line(2, argv);
    const auto out = testing::run_captured([&] {
        main_equations plain;
        set_up_evaluation("kept rows", plain);
        main_equations kept = plain;
        keep_round_rows(kept);
        model_description& m = model_desc;
        bool plain_first = true, kept_first = false;
        for (int32_t round = 1; round <= 3; ++round) {
            plain.round = kept.round = round;
            build_round_equations(m, plain, plain_first);
            convert_round_equations(plain);
            build_round_equations(m, kept, kept_first);
            convert_round_equations(kept);
            const std::string what = "round " + std::to_string(round);
            testing::expect_same_rows(kept.lhs_ija, plain.lhs_ija, what);
            EXPECT_TRUE(same_bytes(kept.rhs.data(), plain.rhs.data(),
                                   sizeof(double) * static_cast<size_t>(plain.rhs.size())))
                << what;
            EXPECT_EQ(kept.lhs.filled, plain.lhs.filled) << what;
            // The next round's terms differ: another genetic (co)variance, and another solution
            // for the threshold terms.
            for (int32_t i = 1; i <= 2; ++i) {
                for (int32_t j = 1; j <= 2; ++j) m.G(2)(i, j) *= 1.0 + 0.37 * round;
            }
            for (int32_t i = 1; i <= plain.neq; ++i) {
                plain.solution(i) = kept.solution(i) = 0.01 * i * round;
            }
        }
        // From round 2 on the kept fill held every element (no fall back to the hash).
        EXPECT_EQ(kept.kept.fills, 2);
        EXPECT_EQ(kept.kept.fallbacks, 0);
        EXPECT_EQ(plain.kept.fills, 0);
    });
    EXPECT_FALSE(out.stopped) << out.output;
    reset_run_state();
}

// A round whose genomic block is not the recorded one (another genotyped animal in the place of
// one of them) is built through the hash, and it is the round built from scratch, bit for bit;
// the round after it, alike, is kept again.
TEST(KeptRows, ARoundWithAnotherGenomicBlockIsTheRoundBuiltThroughTheHash) {
    const std::string dir = testing::scratch_folder("kept_rows_block");
    write_fixture(dir);
    testing::scoped_directory cwd(dir);
    reset_run_state();
    const char* argv[] = {"quarnel", "kept.par"};
    set_command_line(2, argv);
    const auto out = testing::run_captured([&] {
        main_equations plain;
        set_up_evaluation("kept rows", plain);
        main_equations kept = plain;
        keep_round_rows(kept);
        model_description& m = model_desc;
        bool plain_first = true, kept_first = false;
        for (int32_t round = 1; round <= 3; ++round) {
            if (round == 2) {
                // An animal of the pedigree that is not genotyped takes the first one's place.
                Vec<int32_t>& genId = genomic().data.genId;
                int32_t other = 1;
                while (std::find(genId.begin(), genId.end(), other) != genId.end()) ++other;
                ASSERT_LE(other, m.nlev(2));
                genId(1) = other;
            }
            plain.round = kept.round = round;
            build_round_equations(m, plain, plain_first);
            convert_round_equations(plain);
            build_round_equations(m, kept, kept_first);
            convert_round_equations(kept);
            const std::string what = "round " + std::to_string(round);
            testing::expect_same_rows(kept.lhs_ija, plain.lhs_ija, what);
            EXPECT_EQ(kept.lhs.filled, plain.lhs.filled) << what;
            EXPECT_EQ(kept.kept.fallbacks, round >= 2 ? 1 : 0) << what;
        }
        EXPECT_EQ(kept.kept.fills, 2);
    });
    EXPECT_FALSE(out.stopped) << out.output;
    reset_run_state();
}

}  // namespace
}  // namespace quarnel
