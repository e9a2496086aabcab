// File existence check and vector mean.
#include "genomic/state/file_check.h"

#include <sys/stat.h>

#include <string>

#include "base/listout.h"
#include "base/text.h"

namespace quarnel {

// Turns a failed stat of a file into a stopped run, and averages a strided vector through its
// 1-based accessor.
void check_file_exists(std::string_view name) {
    const std::string file(trim(name));
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) return;
    stop_with("Error in open \"", file, "\" file not exist");
}

double vector_mean(strided_ref<const double> x) {
    // An empty vector would otherwise give 0/0, a NaN.
    if (x.n <= 0) return 0.0;
    double sum = 0.0;
    for (int64_t i = 1; i <= x.n; ++i) sum += x(i);
    return sum / static_cast<double>(x.n);
}

}  // namespace quarnel
