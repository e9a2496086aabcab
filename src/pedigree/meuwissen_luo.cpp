// Meuwissen-Luo inbreeding.
#include "pedigree/meuwissen_luo.h"

#include <utility>

namespace quarnel {

// Computes each animal's inbreeding in one sweep down a linked list of its ancestors, highest
// number first. The driver runs the sweep in rising animal number and stores each F, which later
// sweeps read to form their d. That order is essential, because a sweep uses the final d of every
// ancestor it meets. The list and weights are shared between sweeps, so each sweep zeroes the
// entries it used.
double meuwissen_luo_animal(int32_t b, const pedigree_view& ped, std::span<const double> F,
                            meuwissen_luo_work& work, Vec<double>& d, int64_t* visited) {
    const int32_t p1 = ped.sire(b);
    const int32_t p2 = ped.dam(b);
    d(b) = 0.5 - 0.25 * (F[p1] + F[p2]);
    if (p1 == 0 || p2 == 0) return 0.0;
    int32_t* link = work.link.data() - 1;  // link[j] is element j
    double* x = work.x.data() - 1;
    const double* dd = d.data() - 1;
    x[b] = 1.0;
    // Selfing a founder gives it x = 0.5 + 0.5 = 1 with d = 1, and b has d = 0.5, so F = -1 + 0.5
    // + 1 = 0.5.
    double sum = -1.0;
    int64_t taken = 0;
    for (int32_t j = b; j != 0;) {
        const double r = x[j];
        const int32_t a = ped.sire(j);  // the larger parent code
        const int32_t c = ped.dam(j);
        if (a != 0) {
            int32_t k = j;
            while (link[k] > a) k = link[k];
            x[a] += 0.5 * r;
            if (link[k] != a) {
                link[a] = link[k];
                link[k] = a;
            }
            if (c != 0) {
                // c <= a: walk on from a; with c = a (selfing) a is already there.
                k = a;
                while (link[k] > c) k = link[k];
                x[c] += 0.5 * r;
                // After selfing k already equals c; linking again would make c its own successor
                // and lose the rest of the list.
                if (k != c && link[k] != c) {
                    link[c] = link[k];
                    link[k] = c;
                }
            }
        }
        sum += x[j] * x[j] * dd[j];
        x[j] = 0.0;
        const int32_t next = link[j];
        link[j] = 0;
        j = next;
        ++taken;
    }
    if (visited) *visited += taken;
    return sum;
}

void inbreeding_meuwissen_luo_std(int32_t n, Mat<int32_t>& ped, std::span<double> F,
                                  int32_t& status, const std::function<void(int32_t)>& progress,
                                  int64_t* visited) {
    status = 0;
    meuwissen_luo_work work(n);
    Vec<double> d(n, 0.0);
    const pedigree_view v = view_of(ped.ref(), n);
    F[0] = -1.0;
    for (int32_t i = 1; i <= n; ++i) {
        // The view v reads the same storage, so the sweep sees the swapped column.
        if (ped(1, i) < ped(2, i)) std::swap(ped(1, i), ped(2, i));
        F[i] = meuwissen_luo_animal(i, v, F, work, d, visited);
        if (progress) progress(i);
    }
    F[0] = 0.0;
}

}  // namespace quarnel
