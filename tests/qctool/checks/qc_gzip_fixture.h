// A gzip file written through zlib, for the QC reader tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "genotypes/gzip/zlib_interface.h"

namespace quarnel::testing {

inline void write_gzip(const std::string& path, const std::string& text) {
    gz_handle h = zlib_gzopen(path, "w");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(zlib_gzwrite(h, text.data(), static_cast<int32_t>(text.size())),
              static_cast<int32_t>(text.size()));
    ASSERT_EQ(zlib_gzclose(h), 0);
}

}  // namespace quarnel::testing
