// Transfers of a megabyte and more go to the file without the unit's buffer: the bytes, their
// order with buffered ones around them, and the end of a sequential file after a rewrite.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(UnitsLargeWrite, LargeRecordsKeepTheirBytesAndEndASequentialFile) {
    const std::string dir = testing::scratch_folder("units_large_write");
    const std::string path = dir + "/big.bin";
    std::vector<double> big(300000);  // 2.4 MB, more than the unit's buffer
    for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<double>(k) * 0.5;
    open_options o;
    o.form = file_form::unformatted;
    o.status = file_status::replace;
    open_unit(71, path, o);
    write_record_value(71, int32_t{7});
    write_record_array(71, big.data(), big.size());
    write_record_value(71, int32_t{8});
    close_unit(71);
    const int32_t n = static_cast<int32_t>(big.size() * 8);
    std::string want;
    const auto put = [&](const void* p, size_t k) { want.append(static_cast<const char*>(p), k); };
    const int32_t four = 4, seven = 7, eight = 8;
    put(&four, 4), put(&seven, 4), put(&four, 4);
    put(&n, 4), put(big.data(), static_cast<size_t>(n)), put(&n, 4);
    put(&four, 4), put(&eight, 4), put(&four, 4);
    EXPECT_EQ(testing::read_file(path), want);

    // Rewriting the first record of an existing sequential file ends the file after it.
    o.status = file_status::old;
    open_unit(71, path, o);
    write_record_array(71, big.data(), big.size());
    close_unit(71);
    EXPECT_EQ(testing::read_file(path), want.substr(12, static_cast<size_t>(n) + 8));
    reset_units();
}

}  // namespace
}  // namespace quarnel
