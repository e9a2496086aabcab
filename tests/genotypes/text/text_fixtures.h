// Text genotype fixtures for the reader tests: a file written as given and a gzip copy of it
// made through the gz interface, in the test's scratch folder.
#pragma once

#include <string>
#include <vector>

#include "genotypes/gzip/zlib_interface.h"
#include "support/test_support.h"

namespace quarnel::testing {

// Writes `text` to <dir>/<name> and its gzip copy to <dir>/<name>.gz; returns both paths.
inline std::vector<std::string> plain_and_gzip(const std::string& dir, const std::string& name,
                                               const std::string& text) {
    const std::string plain = dir + "/" + name;
    write_file(plain, text);
    const std::string gz = plain + ".gz";
    gz_handle h = zlib_gzopen(gz, "wb");
    if (!text.empty()) zlib_gzwrite(h, text.data(), static_cast<int32_t>(text.size()));
    zlib_gzclose(h);
    return {plain, gz};
}

}  // namespace quarnel::testing
