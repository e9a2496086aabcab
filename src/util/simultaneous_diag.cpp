// Joint Jacobi rotations for several symmetric matrices with weights.
#include "util/simultaneous_diag.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quarnel {

namespace {

// pi as the module holds it, in single precision.
constexpr double pi_single = 3.1415927410125732;
// Bound below which the weighted sums in rotation_angle count as zero. It is absolute, so whether
// a rotation happens depends on the scale of the matrices and weights.
constexpr double angle_eps = 1e-14;

// Indices are 1-based and columns lie 20 apart whatever p is: (2, 3) is element 2 * 20 + 1 = 41.
double& at(double* m, int r, int c) { return m[(c - 1) * sd_order + (r - 1)]; }
double at(const double* m, int r, int c) { return m[(c - 1) * sd_order + (r - 1)]; }

// The angle at which the weighted sum of the squared new (j, l) elements is smallest.
double rotation_angle(double u, double w) {
    // With g half the diagonal difference and t the off-diagonal element, the new element is g
    // sin(2 theta) + t cos(2 theta). Its weighted square sum is a constant - (w / 2) cos(4 theta)
    // + u sin(4 theta), where u sums n g t and w sums n (g g - t t). The minimum has tan(4 theta)
    // = -2u / w, with cos(4 theta) taking the sign of w and sin(4 theta) the opposite sign of u.
    double theta;
    // The quotient is useless here, so the limiting angles are set directly; if both sums are
    // tiny, theta stays 0 and nothing turns. At most one of the three cases applies. Equal
    // diagonals 1, 1 with off-diagonal 1 and weight 1 give u = 0, w = -1 and theta = -pi/4, which
    // makes the new diagonal 0, 2.
    if (std::fabs(u) < angle_eps || std::fabs(w) < angle_eps) {
        theta = 0.0;
        if (w <= -angle_eps) theta = -pi_single / 4.0;
        if (u >= angle_eps) theta = -pi_single / 8.0;
        if (u <= -angle_eps) theta = pi_single / 8.0;
    } else {
        theta = std::atan(-(2.0 * u / w)) / 4.0;
        // For negative w, atan alone lands on the maximum; moving 4 theta by pi reaches the
        // minimum. The sign of the shift keeps theta within about -pi/4 to pi/4, so its cosine
        // stays well away from 0 for the divisions by c and 1 + c.
        if (u > 0.0 && w < 0.0) theta -= pi_single / 4.0;
        if (u < 0.0 && w < 0.0) theta += pi_single / 4.0;
    }
    return theta;
}

// m := b' m b on the p x p block, lower half computed and mirrored.
void transform_symmetric(double* m, const double* b, int p, std::vector<double>& w) {
    // The product goes through w because the second step overwrites m, while the first needs all
    // its old elements.
    w.assign(sd_stride, 0.0);
    for (int x = 1; x <= p; ++x)  // w := m b
        for (int c = 1; c <= p; ++c) {
            double s = 0.0;
            for (int y = 1; y <= p; ++y) s += at(m, x, y) * at(b, y, c);
            w[(c - 1) * sd_order + (x - 1)] = s;
        }
    for (int c = 1; c <= p; ++c)
        for (int r = c; r <= p; ++r) {
            double s = 0.0;
            for (int x = 1; x <= p; ++x) s += at(b, x, r) * w[(c - 1) * sd_order + (x - 1)];
            at(m, r, c) = s;
            at(m, c, r) = s;
        }
}

}  // namespace

void rotation_sweeps(double* a, const double* n, double* b, int32_t p, int32_t k,
                     int32_t& fault_code, int32_t& sweep_count) {
    fault_code = 0;
    std::vector<double> w;
    if (k >= 1) {
        sweep_count = 0;
        // Brings the matrices into the basis of the starting b, so that from here on the rotations
        // can update a and b side by side.
        for (int i = 1; i <= k; ++i) transform_symmetric(a + (i - 1) * sd_stride, b, p, w);
    }
    std::vector<double> b_old(sd_stride);
    // Used from index 1, hence the extra place; k must not exceed sd_matrices.
    double g[sd_matrices + 1], t[sd_matrices + 1];
    for (;;) {
        ++sweep_count;
        // Kept to measure how far this sweep moves b.
        std::copy(b, b + sd_stride, b_old.begin());
        for (int j = 1; j < p; ++j) {
            for (int l = j + 1; l <= p; ++l) {
                double u = 0.0, ww = 0.0;
                for (int i = 1; i <= k; ++i) {
                    const double* ai = a + (i - 1) * sd_stride;
                    // Every matrix adds its weighted share to the two sums, so one angle serves
                    // all of them at once.
                    g[i] = (at(ai, l, l) - at(ai, j, j)) / 2.0;
                    t[i] = at(ai, j, l);
                    u += n[i - 1] * g[i] * t[i];
                    ww += n[i - 1] * (g[i] * g[i] - t[i] * t[i]);
                }
                const double theta = rotation_angle(u, ww);
                const double s = std::sin(theta), c = std::cos(theta);
                // As s * tau = 1 - c, the updates below equal c x + s y and c y - s x, written as
                // small corrections to the old values to limit rounding.
                const double tau = s / (1.0 + c), tn = s / c;
                for (int m = 1; m <= p; ++m) {
                    const double x = at(b, m, j), y = at(b, m, l);
                    at(b, m, j) = x + s * (y - tau * x);
                    at(b, m, l) = y - s * (x + tau * y);
                }
                for (int i = 1; i <= k; ++i) {
                    double* ai = a + (i - 1) * sd_stride;
                    const double t11 = at(ai, j, j), t12 = at(ai, j, l), t22 = at(ai, l, l);
                    // The 2 x 2 block is turned from both sides in closed form; tn * c is s, so
                    // the first term is t11 s s. The three old values are read beforehand because
                    // each formula needs them all.
                    at(ai, l, l) = (t11 * tn * tn - 2.0 * t12 * tn + t22) * c * c;
                    at(ai, j, j) = (t11 + 2.0 * t12 * tn + t22 * tn * tn) * c * c;
                    const double off = ((t22 - t11) * tn + t12 * (1.0 - tn * tn)) * c * c;
                    at(ai, j, l) = off;
                    at(ai, l, j) = off;
                    for (int m = 1; m <= p; ++m) {
                        // The crossing elements of j and l were finished above; turning them again
                        // here would spoil them.
                        if (m == j || m == l) continue;
                        const double x = at(ai, m, j), y = at(ai, m, l);
                        const double nx = x + s * (y - tau * x), ny = y - s * (x + tau * y);
                        at(ai, m, j) = nx;
                        at(ai, j, m) = nx;
                        at(ai, m, l) = ny;
                        at(ai, l, m) = ny;
                    }
                }
            }
        }
        double delta = 0.0;
        for (int c = 1; c <= p; ++c)
            for (int r = 1; r <= p; ++r)
                delta = std::max(delta, std::fabs(at(b, r, c) - b_old[(c - 1) * sd_order + r - 1]));
        // Tested before the limit, so a 15th sweep that has settled still counts as success. A
        // return with sweep_count 1 means that b hardly moved from its start.
        if (delta < 1e-10) return;
        if (sweep_count >= 15) {
            fault_code = 4;
            return;
        }
    }
}

void simultaneous_diagonalization(double* a, const double* n, double* b, int32_t p, int32_t k,
                                  int32_t& fault_code, int32_t& sweep_count) {
    if (k < 1 || k > sd_matrices) {
        fault_code = 1;
        return;
    }
    if (p < 2 || p > sd_order) {
        fault_code = 2;
        return;
    }
    for (int i = 1; i <= k; ++i)
        if (n[i - 1] <= 0.0) {
            fault_code = 3;
            return;
        }
    for (int i = 1; i <= k; ++i) {
        const double* ai = a + (i - 1) * sd_stride;
        // The comparison is exact, with no tolerance. Written as a negated ==, it also rejects NaN
        // elements.
        for (int j = 2; j <= p; ++j)
            for (int m = 1; m < j; ++m)
                if (!(at(ai, m, j) == at(ai, j, m))) {
                    fault_code = -i;
                    return;
                }
    }
    fault_code = 0;
    for (int c = 1; c <= p; ++c)
        for (int r = 1; r <= p; ++r) at(b, r, c) = r == c ? 1.0 : 0.0;
    // rotation_sweeps works in place, so the restart below needs the original matrices.
    std::vector<double> kept(a, a + static_cast<std::size_t>(k) * sd_stride);
    rotation_sweeps(a, n, b, p, k, fault_code, sweep_count);
    if (fault_code != 0 || sweep_count > 1) return;
    // One sweep changed nothing: the matrices were diagonal already. Restart from a turned b so
    // that the rotations get to order the canonical axes.
    std::copy(kept.begin(), kept.end(), a);
    constexpr double f8 = 0.800000011920929, f6 = 0.6000000238418579;
    // Turns neighbouring rows r and r + 1 of b one after the other. As 0.8 * 0.8 + 0.6 * 0.6 = 1,
    // each step is a plane rotation up to single-precision rounding. For p = 2 the identity
    // becomes the columns (0.8, -0.6) and (0.6, 0.8).
    for (int x = 1; x <= p; ++x)
        for (int r = 1; r < p; ++r) {
            const double xr = at(b, r, x), xr1 = at(b, r + 1, x);
            at(b, r, x) = f8 * xr + f6 * xr1;
            at(b, r + 1, x) = f8 * xr1 - f6 * xr;
        }
    // Starts the count again, so sweep_count reports the second run alone.
    rotation_sweeps(a, n, b, p, k, fault_code, sweep_count);
}

// Forms the same sums as rotation_sweeps for a single pair. Only t11, t12 and t22 are read; the
// (2, 1) element is taken to equal t12. With k = 0 both sums are 0, q is the identity and the
// result is 0.
double joint_rotation_angle(const double* t, double* q, const double* n, int32_t k) {
    double u = 0.0, w = 0.0;
    for (int i = 1; i <= k; ++i) {
        const double t11 = t[i - 1], t12 = t[i - 1 + 10], t22 = t[i - 1 + 15];
        const double g = (t22 - t11) / 2.0, tt = t12;
        u += n[i - 1] * g * tt;
        w += n[i - 1] * (g * g - tt * tt);
    }
    const double theta = rotation_angle(u, w);
    const double s = std::sin(theta), c = std::cos(theta);
    q[0] = c;
    q[1] = s;
    q[2] = -s;
    q[3] = c;
    return s;
}

// Only the lower half is computed and then mirrored, so a must be symmetric, with both halves
// filled. W is complete before a is written, which lets the result replace its own input. When q <
// p, elements of a outside the leading q x q block keep their old values.
void congruence_transform(double* a, const double* b, int32_t p, int32_t q) {
    std::vector<double> w(static_cast<std::size_t>(q) * p);  // W (q x p) := b' a
    for (int j = 1; j <= q; ++j)
        for (int x = 1; x <= p; ++x) {
            double s = 0.0;
            for (int y = 1; y <= p; ++y) s += at(b, y, j) * at(a, y, x);
            w[(x - 1) * q + (j - 1)] = s;
        }
    for (int j = 1; j <= q; ++j)
        for (int m = 1; m <= j; ++m) {
            double s = 0.0;
            for (int x = 1; x <= p; ++x) s += w[(x - 1) * q + (j - 1)] * at(b, x, m);
            at(a, j, m) = s;
            at(a, m, j) = s;
        }
}

}  // namespace quarnel
