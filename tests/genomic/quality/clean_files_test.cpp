// Clean copies of the map (both layouts) and of the extra-information file, the status-code
// names.
#include "genomic/quality/clean_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qc_fixture.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::read_file;
using testing::write_file;

// Checks the cleaned copies by writing small input files into a scratch folder, coding a few
// markers or animals in the shared fixture, running one writer and comparing the whole output with
// a golden or a literal text. The writers find the input by the relative name held in the options
// and write to that name plus _clean, so the scratch folder has to be the working one first. One
// test stands apart and pins the width and spelling of the code names.
TEST(QcCodes, NamesAreTwentyCharacters) {
    for (std::string_view s : qc_marker_flag_names) EXPECT_EQ(s.size(), 20u);
    for (std::string_view s : qc_animal_flag_names) EXPECT_EQ(s.size(), 20u);
    EXPECT_EQ(qc_animal_flag_names[animal_parent_progeny], "Parent-progeny_confl");
    EXPECT_EQ(qc_animal_flag_names[animal_gi_below_a22i], "diag(Gi)<diag(A22i) ");
    EXPECT_EQ(qc_marker_flag_names[marker_h2_gene_content], "H2_Gene_Content_Test");
    EXPECT_EQ(qc_marker_flag_names[11], "Done.               ");
    EXPECT_EQ(qc_animal_flag_names[6], "Done.               ");
}

TEST(CleanFiles, HeaderMapKeepsRetainedLines) {
    testing::scoped_directory in(testing::scratch_folder("qc"));
    testing::qc_fixture f = testing::make_qc_fixture();
    f.flags(3) = marker_hwe;
    f.flags(6) = marker_excluded_by_user;
    write_file("m.map",
               "# marker map\nSNP_ID   CHR POS\nsnpA 1 100  # first\nsnpB\t1 50\nsnpC 2 10\n"
               "  snpD 1     300\nsnpE 2 5\nsnpF 3 7\n");
    // An older copy must be replaced, not added to; with the old line left in, the comparison
    // below would fail.
    write_file("m.map_clean", "old contents that must go\n");
    f.g->opt.map_file = genomic_options::fixed("m.map");
    write_clean_map_file(f.flags, *f.g);
    // The tab belongs to the field "snpB\t1" (fields split at blanks only).
    std::string expect = testing::qc_golden("map_header_clean");
    // The golden has a blank where this input has a tab, so the 10 characters of " snpB 1 50" are
    // swapped for the tabbed form.
    expect.replace(expect.find(" snpB 1 50"), 10, " snpB\t1 50");
    EXPECT_EQ(read_file("m.map_clean"), expect);
}

TEST(CleanFiles, HeaderlessMapIsRenumberedInMapOrder) {
    testing::scoped_directory in(testing::scratch_folder("qc"));
    testing::qc_fixture f = testing::make_qc_fixture();
    f.flags(3) = marker_hwe;
    f.flags(6) = marker_excluded_by_user;
    // The first field ranks the markers by chromosome and position, while the lines stand in
    // another order: on chromosome 1 positions 50, 100 and 300 are 1, 2 and 3, and on chromosome 2
    // positions 5 and 10 are 4 and 5.
    write_file("c.map", "2 1 100\n1 1 50\n5 2 10\n3 1 300\n4 2 5\n6 3 7\n");
    f.g->opt.map_file = genomic_options::fixed("c.map");
    write_clean_chrinfo(f.flags, *f.g);
    EXPECT_EQ(read_file("c.map_clean"), testing::qc_golden("map_chrinfo_clean"));
    // Commas separate fields as blanks do (the reader takes both), so none is lost.
    write_file("c.map", "2,1,100\n1,1,50\n5,2,10\n3, 1, 300\n4,2,5\n6,3,7\n");
    write_clean_chrinfo(f.flags, *f.g);
    EXPECT_EQ(read_file("c.map_clean"), testing::qc_golden("map_chrinfo_clean"));

    // Indices that repeat stop before the copy is written.
    std::filesystem::remove("c.map_clean");
    f.g->data.map.snp_map(2, 1) = 2;
    const testing::stop_result r =
        testing::run_captured([&] { write_clean_chrinfo(f.flags, *f.g); });
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(std::filesystem::exists("c.map_clean"));
}

TEST(CleanFiles, ExtraInformationKeepsRetainedAnimals) {
    testing::scoped_directory in(testing::scratch_folder("qc"));
    testing::qc_fixture f = testing::make_qc_fixture();
    // Status 2 belongs to the second genotyped animal, so the ANI4 line is the one to go.
    f.g->data.animal_status(2) = animal_call_rate;
    write_file("x.txt", "ANI3 red  1.5   \nANI4 blue 2.5\nANI5 red  3.5\nANI6 blue 4.5  \n");
    f.g->opt.pca_info_file = genomic_options::fixed("x.txt");
    write_clean_extra_info_pca(f.g->data.animal_status, *f.g);
    EXPECT_EQ(read_file("x.txt_clean"), testing::qc_golden("extra_clean"));

    // A long line is cut to 2500 characters; a file longer than the animals stops first.
    write_file("x.txt", std::string(2600, 'a') + "\n");
    // A single animal with status 0: one line in the file fits the count, two lines are one too
    // many.
    Vec<int32_t> one(1, 0);
    write_clean_extra_info_pca(one, *f.g);
    EXPECT_EQ(read_file("x.txt_clean"), std::string(2500, 'a') + "\n");
    std::filesystem::remove("x.txt_clean");
    write_file("x.txt", "a\nb\n");
    const testing::stop_result r =
        testing::run_captured([&] { write_clean_extra_info_pca(one, *f.g); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output,
              " Error in extra_info_pca file x.txt:           2 lines for           1 genotyped "
              "animals\n");
    EXPECT_FALSE(std::filesystem::exists("x.txt_clean"));
}

}  // namespace
}  // namespace quarnel
