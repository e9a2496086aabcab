// Diagonal scaling of G and the UAR diagonal from animals-by-markers or markers-by-animals
// genotypes; one scratch vector of m terms per call.
#include "dense/relationship_scaling.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/listout.h"

namespace quarnel {

void scale_by_sqrt_diagonal(double* G, int32_t n32, const double* d) {
    const int64_t n = n32;
    for (int64_t i = 0; i < n; ++i) {
        double* gi = G + i * n;
        for (int64_t k = 0; k < n; ++k) gi[k] = gi[k] / std::sqrt(d[k] * d[i]);
    }
}

double uar_term(double z, double p, double s) {
    const double x = z + 2.0 * p;
    return ((x - (2.0 * p + 1.0)) * x + p * (2.0 * p)) / s;
}

namespace {

// The diagonal from genotypes where animal i's marker j is Z[i * animal_step + j * marker_step].
void uar(double* G, const double* Z, int64_t n, int64_t m, int64_t animal_step, int64_t marker_step,
         const double* s, const double* p, const double* d) {
    list_write("UAR");
    std::vector<double> t(static_cast<size_t>(std::max<int64_t>(m, 0)));
    for (int64_t i = 0; i < n; ++i) {
        std::fill(t.begin(), t.end(), 0.0);
        const double* zi = Z + i * animal_step;
        for (int64_t j = 0; j < m; ++j) {
            const double z = zi[j * marker_step];
            if (z != 0.0) t[static_cast<size_t>(j)] = uar_term(z, p[j], s[j]);  // NaN counts
        }
        double sum = 0.0;
        for (double v : t) sum += v;
        G[i * n + i] = sum / d[i] + 1.0;
    }
}

}  // namespace

void uar_diagonal(double* G, const double* Z, int32_t n, int32_t m, const double* s,
                  const double* p, const double* d) {
    uar(G, Z, n, m, 1, n, s, p, d);
}

void uar_diagonal_t(double* G, const double* Z, int32_t n, int32_t m, const double* s,
                    const double* p, const double* d) {
    uar(G, Z, n, m, m, 1, s, p, d);
}

}  // namespace quarnel
