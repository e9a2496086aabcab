// Format detection, dimensions and the text-to-PLINK conversion: the converted .bed equals the
// committed one that plink1.9 read back, and plink1.9's recoded genotypes (counting the .bim's
// column-5 allele) are 2 minus the text's codes.
#include "genotypes/text/genotype_file_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "genotypes/text/text_fixtures.h"

namespace quarnel {
namespace {

// One test converts a text genotype file to .bed, .bim and .fam, compares the bytes with committed
// files, and walks the text and plink1.9's recoded table side by side. The other builds a folder
// of complete, incomplete and misnamed file sets and checks the detected format, the dimensions
// and the printed messages. It ends with a file of real values, which the three conversion calls
// must refuse.
const std::string data_dir = QUARNEL_TEST_DATA;

// Passes a fresh string, so the format name comes back without the blank padding that a longer
// string receives.
std::string format_of(const std::string& name) {
    std::string f;
    genotype_file_format(name, f);
    return f;
}

TEST(TextToBed, ConversionMatchesWhatPlinkReadBack) {
    const std::string dir = testing::scratch_folder("text_convert");
    const std::string text = data_dir + "/convert/geno.txt";
    int32_t status = 9;
    convert_text_genotypes_to_bed(text, dir + "/geno.bed", status);
    ASSERT_EQ(status, 0);
    write_bim_for_text_genotypes(text, dir + "/geno.bim", status);
    EXPECT_EQ(status, 0);
    write_fam_for_text_genotypes(text, dir + "/geno.fam", status);
    EXPECT_EQ(status, 0);
    for (const char* ext : {".bed", ".bim", ".fam"}) {
        EXPECT_EQ(testing::read_file(dir + "/geno" + ext),
                  testing::read_file(data_dir + "/convert/geno" + ext))
            << ext;
    }
    // plink1.9 --bfile geno --recode A --keep-allele-order: the count of the column-5 allele
    // per animal and marker, NA for missing; the text's code counts the column-6 allele.
    std::istringstream raw(testing::read_file(data_dir + "/convert/geno.raw"));
    // Read in step with the recoded table, one ID and one code string per line, so both files must
    // list the animals in the same order.
    std::istringstream txt(testing::read_file(text));
    std::string line, header;
    std::getline(raw, header);
    int animals = 0;
    while (std::getline(raw, line)) {
        std::string id, codes, field;
        txt >> id >> codes;
        std::istringstream f(line);
        for (int k = 0; k < 6; ++k) f >> field;  // FID IID PAT MAT SEX PHENOTYPE
        for (char c : codes) {
            f >> field;
            // A code of 2 becomes "0", 1 stays "1" and 0 becomes "2"; any character outside 0 to 2
            // is expected as NA.
            const std::string want = c <= '2' && c >= '0' ? std::to_string(2 - (c - '0')) : "NA";
            EXPECT_EQ(field, want) << id;
        }
        ++animals;
    }
    // Guards against a loop that compared nothing, for instance with an empty recoded file.
    EXPECT_EQ(animals, 5);

    // Onto an existing .bed: refused, the file untouched.
    testing::write_file(dir + "/old.bed", "keep");
    convert_text_genotypes_to_bed(text, dir + "/old.bed", status);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(testing::read_file(dir + "/old.bed"), "keep");
}

TEST(TextToBed, FormatsAndDimensions) {
    const std::string dir = testing::scratch_folder("text_convert");
    namespace fs = std::filesystem;
    for (const char* ext : {".bed", ".bim", ".fam"}) {
        // copy_file throws if the target exists, and the other test writes the same names under
        // this folder name, so scratch_folder has to hand back a folder without them.
        fs::copy_file(data_dir + "/convert/geno" + ext, dir + "/geno" + ext);
    }
    // This set lacks its .fam, so the marker count can still be found but the animal count cannot.
    fs::copy_file(data_dir + "/convert/geno.bed", dir + "/nofam.bed");
    fs::copy_file(data_dir + "/convert/geno.bim", dir + "/nofam.bim");
    const auto text = testing::plain_and_gzip(dir, "geno.txt",
                                              testing::read_file(data_dir + "/convert/geno.txt"));
    // Two values of four characters with no blank between them, 0.50 and 1.00, which is why the
    // table below expects 2 markers and 1 animal.
    const auto real = testing::plain_and_gzip(dir, "real.txt", "A1 0.501.00\n");

    EXPECT_EQ(format_of(dir + "/geno.bed"), "bed");
    EXPECT_EQ(format_of(text[0]), "text");
    EXPECT_EQ(format_of(text[1]), "text");
    EXPECT_EQ(format_of(dir + "/missing"), "unknown");
    testing::write_file(dir + "/one_field.txt", "ABC\n");
    EXPECT_EQ(format_of(dir + "/one_field.txt"), "unknown");
    // A string that arrives with ten characters keeps that length: "bed" and seven blanks.
    std::string padded(10, '?');
    genotype_file_format(dir + "/geno.bed", padded);
    EXPECT_EQ(padded, "bed       ");

    struct dim_case {
        std::string name;
        int32_t verbosity, status, markers, animals;
        const char* output;
    };
    // Verbosity 0 silences the .bed messages but not the line for text files. A missing .fam
    // leaves 0 animals with status 0, while real values give status -1 along with their
    // dimensions.
    const std::vector<dim_case> cases = {
        {dir + "/geno.bed", 0, 0, 7, 5, ""},
        {dir + "/geno.bed", 1, 0, 7, 5,
         " file format: PLINK bed\n number of snps estimated from .bim\n"
         " number of genotypes estimated from .fam\n"},
        {dir + "/nofam.bed", 1, 0, 7, 0,
         " file format: PLINK bed\n number of snps estimated from .bim\n"
         " number of genotypes estimated from .fam\n fam file not found\n"},
        {"abc", 1, 0, 0, 0,
         " file format: PLINK bed\n number of snps estimated from .bim\n bim file undefined\n"
         " number of genotypes estimated from .fam\n fam file undefined\n"},
        {text[0], 0, 0, 7, 5, " file format: text snp file\n"},
        {real[0], 0, -1, 2, 1, " file format: text snp file\n"},
        {dir + "/missing", 1, 0, 0, 0, ""},
    };
    // The "abc" case is a relative name, so the working directory must be the scratch folder for
    // the copy and for the calls below. The copy holds .bed bytes under a name with no extension,
    // from which no .bim or .fam name is found.
    testing::scoped_directory here(dir);
    fs::copy_file("geno.bed", "abc");
    for (const dim_case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects a 9, so an output that the call leaves unset is caught.
        int32_t status = 9, markers = 9, animals = 9;
        const auto out = testing::run_captured(
            [&] { genotype_file_dimensions(c.name, status, markers, &animals, c.verbosity); });
        EXPECT_FALSE(out.stopped);
        EXPECT_EQ(out.output, c.output);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(markers, c.markers);
        EXPECT_EQ(animals, c.animals);
    }
    int32_t status = 9;
    convert_text_genotypes_to_bed(real[0], dir + "/r.bed", status);
    EXPECT_EQ(status, 1);
    write_fam_for_text_genotypes(real[0], dir + "/r.fam", status);
    EXPECT_EQ(status, 1);
    write_bim_for_text_genotypes(real[0], dir + "/r.bim", status);
    EXPECT_EQ(status, 1);
    // A refused conversion must not leave an empty or partial .bed or .fam behind.
    EXPECT_FALSE(fs::exists(dir + "/r.bed") || fs::exists(dir + "/r.fam"));
}

}  // namespace
}  // namespace quarnel
