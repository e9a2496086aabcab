// The user reference of the parameter file, docs/parameter-file.md, names every OPTION keyword
// that a reader of the main program looks up, and no other: an option added to a reader without
// its line in the reference (or a line left for an option no reader takes) fails here.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "base/units.h"
#include "genomic/options/genomic_options.h"
#include "genomic/state/genomic_state.h"
#include "main/run_options.h"
#include "model/model.h"
#include "model/options.h"
#include "sparsepack/tornixe_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

const std::string reference = std::string(QUARNEL_TEST_DATA) + "/../../../docs/parameter-file.md";

std::set<std::string> looked_up;
void record_lookup(std::string_view key) { looked_up.emplace(key); }

// The keywords of the reference's option tables: from its "## Options" heading on, every name in
// backquotes in the first cell of a table row (a row may give both spellings of an option).
std::set<std::string> documented_keywords(const std::string& text) {
    std::set<std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool options = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) options = line == "## Options";
        if (!options || line.rfind("| `", 0) != 0) continue;
        const std::string cell = line.substr(1, line.find('|', 1) - 1);
        for (std::size_t a = cell.find('`'); a != std::string::npos; a = cell.find('`', a + 1)) {
            const std::size_t b = cell.find('`', a + 1);
            if (b == std::string::npos) break;
            keys.insert(cell.substr(a + 1, b - a - 1));
            a = b;
        }
    }
    return keys;
}

TEST(OptionReference, NamesExactlyTheKeywordsTheReadersLookUp) {
    // Both readers of a single-step run, which looks every genomic option up.
    const std::string dir = testing::scratch_folder("option_reference");
    testing::write_file(dir + "/m.par", "DATAFILE\nOPTION SNP_file geno.txt\n");
    reset_units();
    open_unit(parameter_unit, dir + "/m.par");
    reset_run_options();
    reset_genomic_state();
    reset_tornixe_state();
    model_description m;
    allocate_model_arrays(m, 2, 2);
    m.R(1, 1) = m.R(2, 2) = 1.0;
    looked_up.clear();
    set_option_lookup_observer(record_lookup);
    const testing::stop_result r = testing::run_captured([&] {
        read_run_options(m);
        read_genomic_options();
    });
    set_option_lookup_observer(nullptr);
    reset_units();
    reset_run_options();
    reset_genomic_state();
    reset_tornixe_state();
    ASSERT_FALSE(r.stopped) << r.output;
    // The keywords the unknown-keyword warning accepts count as read too.
    looked_up.insert(std::begin(run_option_keys), std::end(run_option_keys));
    looked_up.insert(genomic_option_keys().begin(), genomic_option_keys().end());

    const std::set<std::string> documented = documented_keywords(testing::read_file(reference));
    ASSERT_FALSE(documented.empty()) << "no option table in " << reference;
    for (const std::string& k : looked_up)
        EXPECT_TRUE(documented.count(k)) << "OPTION " << k << " is read but not in " << reference;
    for (const std::string& k : documented)
        EXPECT_TRUE(looked_up.count(k)) << reference << " names OPTION " << k << ", which no "
                                        << "reader looks up";
}

}  // namespace
}  // namespace quarnel
