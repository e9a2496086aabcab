// Line and field readers on a gz handle (plain and gzip copies): ID and decoded codes, real
// values with signs, blanks and bad characters, first words and integers, character codes.
#include "genotypes/text/gz_line_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genotypes/text/gz_text_files.h"
#include "genotypes/text/text_fixtures.h"

namespace quarnel {
namespace {

// Opens each copy of `text` and runs `body` on its handle.
template <class Body>
void on_copies(const std::string& name, const std::string& text, Body&& body) {
    const std::string dir = testing::scratch_folder("gz_lines");
    for (const std::string& file : testing::plain_and_gzip(dir, name, text)) {
        SCOPED_TRACE(file);
        gz_handle h = nullptr;
        int32_t status = 0;
        gz_text_open_read(file, h, status);
        ASSERT_EQ(status, 0);
        body(h);
        gz_text_close(h, status);
    }
}

TEST(GzLineReaders, IdFieldAndCodes) {
    // Line 3 is short (its carriage return is not a genotype): an error on that line, and line 4
    // is still read from its start.
    on_copies("id.txt", "A1 0125\nA1 3x4 \nC1 01\r\nD1 0210\r\nB", [](gz_handle h) {
        std::string id(5, '?');
        std::vector<int8_t> g(4, 9);
        int32_t status = 9;
        gz_read_id_field(h, 3, 4, id, strided_ref<int8_t>(g.data()), status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(id, "A1   ");
        EXPECT_EQ(g, (std::vector<int8_t>{0, 1, 2, 5}));
        gz_read_id_field(h, 3, 4, id, strided_ref<int8_t>(g.data()), status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(g, (std::vector<int8_t>{3, 5, 4, 5}));  // 3 and 4 keep their values here
        gz_read_id_field(h, 3, 4, id, strided_ref<int8_t>(g.data()), status);
        EXPECT_EQ(status, -3);
        gz_read_id_field(h, 3, 4, id, strided_ref<int8_t>(g.data()), status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(id, "D1   ");
        EXPECT_EQ(g, (std::vector<int8_t>{0, 2, 1, 0}));
        gz_read_id_field(h, 3, 4, id, strided_ref<int8_t>(g.data()), status);
        EXPECT_EQ(status, -2);
        gz_read_id_field(h, 3, 4, id, strided_ref<int8_t>(g.data()), status);
        EXPECT_EQ(status, -1);
    });
}

TEST(GzLineReaders, RealValues) {
    // value width 5, 2 decimals; a blank reads as 0, a letter fails the line with -4.
    struct real_case {
        const char* field;
        int32_t status;
        double v1, v2;
    };
    const std::vector<real_case> cases = {
        {"-1.25+0.50", 0, -1.25, 0.5},
        {" 1.25 0.5 ", 0, 1.25, 0.5},
        {"12.0005.05", 0, 12.0, 5.05},
        {"-0.07 4.99", 0, -0.07, 4.99},
        {"1x.00 0.50", -4, -9, -9},
        {" 1.25", -3, -9, -9},        // a short line; the next line is read from its start
        {" 0.50a1.00", -4, 0.5, -9},  // the values before the bad one are stored
    };
    std::string text;
    for (const real_case& c : cases) text += std::string("ID ") + c.field + "\n";
    on_copies("real.txt", text, [&](gz_handle h) {
        for (const real_case& c : cases) {
            SCOPED_TRACE(c.field);
            std::string id(3, ' ');
            std::vector<double> v(2, -9.0);
            int32_t status = 9;
            gz_read_real_genotype_line(h, 3, 5, 2, 2, id, strided_ref<double>(v.data()), status);
            EXPECT_EQ(status, c.status);
            EXPECT_DOUBLE_EQ(v[0], c.v1);
            EXPECT_DOUBLE_EQ(v[1], c.v2);
        }
    });
}

TEST(GzLineReaders, FirstWordReadsItsBytesInOneRequest) {
    on_copies("w.txt", "  AB CD\nx\n\x01Z\n   \nlast\n", [](gz_handle h) {
        std::string text(8, '?');
        int32_t status = 9;
        gz_read_first_word(h, 5, text, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(text, "AB      ");
        // 3 bytes "x\n\x01" run into the next line; the rest of that line is skipped.
        gz_read_first_word(h, 3, text, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(text, "x       ");
        gz_read_first_word(h, 2, text, status);
        EXPECT_EQ(status, 1);  // only blanks
        gz_read_first_word(h, 10, text, status);
        EXPECT_EQ(status, -1);  // fewer than 10 bytes left
        EXPECT_EQ(text, "        ");
    });
}

TEST(GzLineReaders, IntegersFromALine) {
    on_copies("i.txt", "  42\n7 8 9\n10 x\r\n12", [](gz_handle h) {
        std::string text(6, '?');
        int32_t found = 0, value = 0, status = 9;
        gz_read_first_integer(h, text, found, value, status);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(value, 42);
        EXPECT_EQ(text, "42    ");
        Vec<int32_t> ints(2, -1);
        Vec<std::string> words(2, std::string(4, '?'));
        int32_t count = 0;
        gz_read_integer_line(h, ints, words, count, status);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(ints, (Vec<int32_t>{7, 8}));  // the third word is skipped
        gz_read_integer_line(h, ints, words, count, status);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(ints, (Vec<int32_t>{10, 0}));  // x is no integer
        gz_read_first_integer(h, text, found, value, status);
        EXPECT_EQ(value, 12);
        gz_read_first_integer(h, text, found, value, status);
        EXPECT_EQ(found, -1);
        EXPECT_EQ(value, 0);
    });
}

TEST(GzLineReaders, CharacterCodes) {
    const std::string chars = "012345 6a";
    const std::vector<int32_t> code = {0, 1, 2, 3, 4, 5, -1, -1, -1};
    const std::vector<int32_t> pack = {2, 3, 1, 0, 0, 0, 0, 0, 0};
    const std::vector<int32_t> het34 = {2, 3, 1, 3, 3, 0, 0, 0, 0};
    for (std::size_t k = 0; k < chars.size(); ++k) {
        EXPECT_EQ(genotype_char_code(chars[k]), code[k]) << chars[k];
        EXPECT_EQ(genotype_char_value(chars[k]), double(code[k])) << chars[k];
    }
    on_copies("p.txt", chars + chars, [&](gz_handle h) {
        int32_t result = 0;
        for (std::size_t k = 0; k < chars.size(); ++k) {
            EXPECT_EQ(gz_read_pack_code(h, result), pack[k]) << chars[k];
            EXPECT_EQ(result, 1);
        }
        for (std::size_t k = 0; k < chars.size(); ++k) {
            EXPECT_EQ(gz_read_pack_code_het34(h, result), het34[k]) << chars[k];
        }
        gz_read_pack_code(h, result);
        EXPECT_EQ(result, 0);
    });
    std::vector<int8_t> g = {'0', '4', '5', '9', ' '};
    decode_genotype_chars(5, strided_ref<int8_t>(g.data()));
    EXPECT_EQ(g, (std::vector<int8_t>{0, 4, 5, 5, 5}));
    EXPECT_TRUE(is_printable_char(static_cast<char>(200)));
    EXPECT_FALSE(is_printable_char('\t'));
    EXPECT_TRUE(is_number_start_char('+') && is_sign_char('-') && is_point_char('.'));
    EXPECT_FALSE(is_digit_char('a'));
}

}  // namespace
}  // namespace quarnel
