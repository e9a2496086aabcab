// Deviates of the common distributions from the current generator: standard normal (Ahrens and
// Dieter's FL), exponential (SA), gamma (GD and GS), chi-square, normal, uniform and integers.
#include "distributions/random_deviates.h"

#include <cmath>

#include "base/console.h"
#include "base/listout.h"
#include "base/stop.h"
#include "distributions/random_generator.h"

namespace quarnel {

namespace {

// The tables are derived from the normal quantile (tests/tools/random_reference.py): a(i) and
// d(i) as their definitions say; t(i) = (a(i+1)^2 - a(i)^2)/2, the largest exponent of the ratio
// test on interval i, and h(i) = (a(i+1) - a(i)) / (1 - t(i)), so that the immediate acceptance
// covers the interval. The gamma coefficients are least-squares fits of the exact functions.
// clang-format off
constexpr float tab_a[33] = {0.0f,
    0.0f, 0.0391760841f, 0.0784124136f, 0.117769875f, 0.15731068f, 0.19709909f, 0.237202108f,
    0.27769044f, 0.318639368f, 0.360129893f, 0.402250051f, 0.445096523f, 0.488776416f,
    0.533409715f, 0.57913214f, 0.62609899f, 0.674489737f, 0.724514365f, 0.776421785f,
    0.830510855f, 0.887146533f, 0.946781754f, 1.00999022f, 1.0775156f, 1.15034938f, 1.22985876f,
    1.31801093f, 1.41779709f, 1.53412056f, 1.67593968f, 1.86273181f, 2.15387464f};
// Widths of the tail intervals beyond a(32). The tail search starts at index 6, so the zeros
// before it only keep the numbering.
constexpr float tab_d[32] = {0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.263684332f, 0.242508456f, 0.225567445f, 0.211634159f,
    0.19992426f, 0.189910755f, 0.181225181f, 0.173601404f, 0.166841909f, 0.160796732f,
    0.155349717f, 0.150409386f, 0.145902574f, 0.141770035f, 0.137963176f, 0.134441763f,
    0.13117215f, 0.128125966f, 0.125279084f, 0.122610882f, 0.12010356f, 0.117741704f,
    0.115511894f, 0.113402352f, 0.11140272f, 0.10950385f};
constexpr float tab_t[32] = {0.0f,
    0.000767382851f, 0.00230687042f, 0.00386061845f, 0.00543845398f, 0.00705069862f, 0.008708396f,
    0.0104235699f, 0.0122095319f, 0.0140812472f, 0.0160557888f, 0.0181529f, 0.0203957316f,
    0.0228117667f, 0.0254340731f, 0.0283029564f, 0.0314682238f, 0.0349923335f, 0.0389548279f,
    0.0434587821f, 0.048640348f, 0.0546833389f, 0.0618422255f, 0.0704798251f, 0.08113195f,
    0.0946244374f, 0.112300076f, 0.136498004f, 0.171688557f, 0.227624059f, 0.33049804f,
    0.584703088f};
constexpr float tab_h[32] = {0.0f,
    0.0392061733f, 0.0393270515f, 0.039509993f, 0.0397570282f, 0.0400709286f, 0.0404553264f,
    0.0409148075f, 0.0414550714f, 0.0420831107f, 0.0428074822f, 0.043638628f, 0.0445893183f,
    0.0456752293f, 0.0469157137f, 0.0483348705f, 0.0499629825f, 0.051838588f, 0.0540113822f,
    0.0565465614f, 0.059531305f, 0.0630848929f, 0.0673750341f, 0.0726454332f, 0.0792647153f,
    0.0878192261f, 0.0993039832f, 0.115559943f, 0.140434384f, 0.183614179f, 0.279001623f,
    0.701047421f};
// q(n) is the sum of (ln 2)^k / k! for k from 1 to n; exponential_deviate uses q(1) = ln 2 as a
// step and the rest as thresholds.
constexpr float tab_q[9] = {0.0f,
    0.6931472f, 0.9333737f, 0.9888778f, 0.9984959f, 0.9998293f, 0.9999833f, 0.9999986f,
    0.9999999f};
constexpr float tab_gq[8] = {0.0f,
    0.0416666828f, 0.020831896f, 0.00800675061f, 0.00146405085f, -0.000119111064f,
    0.000286132738f, 0.000228501289f};
constexpr float tab_ga[8] = {0.0f,
    0.333333313f, -0.25000295f, 0.200006217f, -0.166292101f, 0.142365724f, -0.136717707f,
    0.123379543f};
constexpr float tab_ge[6] = {0.0f,
    1.0f, 0.499999195f, 0.166717261f, 0.0411691554f, 0.00987310335f};
// clang-format on

gamma_setup& setup() {
    // Holds the constants of the last shapes used by gamma_deviate: aa is the key for s2, s and d,
    // and aaa the key for q0, b, si and c.
    static gamma_setup g;
    return g;
}

float fsign(float a, float b) { return b >= 0.0f ? std::fabs(a) : -std::fabs(a); }

// q of the GD method for t and v = t/(2s): the series for small |v|, the closed form otherwise.
float gd_q(const gamma_setup& g, float t, float v) {
    // With t = 2 s v the linear and quadratic terms of the closed form cancel against those of the
    // logarithm, leaving t^2/2 (v/3 - v^2/4 + ...). The series computes that remainder directly.
    // The closed form needs 1 + v > 0.
    if (std::fabs(v) <= 0.25f) {
        const float* a = tab_ga;
        return g.q0 +
               0.5f * t * t *
                   ((((((a[7] * v + a[6]) * v + a[5]) * v + a[4]) * v + a[3]) * v + a[2]) * v +
                    a[1]) *
                   v;
    }
    return g.q0 - g.s * t + 0.25f * t * t + (g.s2 + g.s2) * std::log(1.0f + v);
}

}  // namespace

gamma_setup& gamma_module() { return setup(); }
void reset_gamma_module() { setup() = gamma_setup{}; }

deviate_tables random_deviate_tables() {
    return {tab_a, tab_d, tab_t, tab_h, tab_q, tab_gq, tab_ga, tab_ge};
}

float std_normal_deviate() {
    // One uniform supplies the sign, the interval and a leftover fraction. u = 0.7 gives s = 1,
    // then 0.4 and 12.8, so i = 12 and ustar = 0.8. That exceeds t(12) = 0.0204, hence w = 0.7796
    // * 0.04459 = 0.0348 and the deviate is -(0.4451 + 0.0348) = -0.4799.
    float u = uniform_deviate();
    float s = 0.0f;
    if (u > 0.5f) s = 1.0f;
    u = u + u - s;
    u = 32.0f * u;
    int i = static_cast<int>(u);
    // u = 0.5 is not above 0.5 and scales to exactly 32, which would index past the end of tab_t.
    if (i == 32) i = 31;
    float aa, w, tt, ustar;
    if (i != 0) {
        // Centre: interval i.
        ustar = u - static_cast<float>(i);
        aa = tab_a[i];
        for (;;) {
            if (ustar > tab_t[i]) {
                w = (ustar - tab_t[i]) * tab_h[i];
                break;
            }
            u = uniform_deviate();
            // A candidate uniform over the interval; tt is ((aa + w)^2 - aa^2) / 2, the exponent
            // by which the normal density has fallen since aa.
            w = u * (tab_a[i + 1] - aa);
            tt = (0.5f * w + aa) * w;
            bool accepted = false;
            // Comparing a falling run of uniforms accepts with probability exp(-tt) without
            // calling exp; where the run breaks decides between acceptance and a new candidate.
            for (;;) {
                if (ustar > tt) {
                    accepted = true;
                    break;
                }
                u = uniform_deviate();
                if (ustar < u) break;
                tt = u;
                ustar = uniform_deviate();
            }
            if (accepted) break;
            // Only the position is redrawn, not the interval, so each interval keeps its share of
            // the probability.
            ustar = uniform_deviate();
        }
    } else {
        // Tail beyond a(32).
        i = 6;
        aa = tab_a[32];
        for (;;) {
            // Each doubling that stays below 1 moves on to the next tail interval, which has half
            // the probability. With u = 0.3, 0.6 moves aa to 2.1539 + 0.2637 = 2.4176, then 1.2
            // stops at i = 7 and leaves 0.2 as the position within it.
            u = u + u;
            if (u >= 1.0f) break;
            aa = aa + tab_d[i];
            i = i + 1;
        }
        u = u - 1.0f;
        for (;;) {
            w = u * tab_d[i];
            tt = (0.5f * w + aa) * w;
            bool accepted = false;
            for (;;) {
                ustar = uniform_deviate();
                if (ustar > tt) {
                    accepted = true;
                    break;
                }
                u = uniform_deviate();
                if (ustar < u) break;
                tt = u;
            }
            if (accepted) break;
            u = uniform_deviate();
        }
    }
    const float y = aa + w;
    return s == 1.0f ? -y : y;
}

float exponential_deviate() {
    float a = 0.0f;
    float u = uniform_deviate();
    for (;;) {
        // Each doubling that does not pass 1 adds ln 2 to the result. u = 0.2 goes through 0.4 and
        // 0.8 to 1.6, so a = 1.386 and u = 0.6; as 0.6 is below ln 2, the result is 1.986.
        u = u + u;
        if (u > 1.0f) break;
        a = a + tab_q[1];
    }
    u = u - 1.0f;
    if (u <= tab_q[1]) return a + u;
    int i = 1;
    float ustar = uniform_deviate();
    float umin = ustar;
    // The offset is ln 2 times the smallest of several uniforms, at least two, whose number is set
    // by the thresholds. u = 0.95 lies above q(2) = 0.933 and below q(3) = 0.989, so three are
    // drawn.
    do {
        ustar = uniform_deviate();
        if (ustar < umin) umin = ustar;
        i = i + 1;
    } while (u > tab_q[i]);
    return a + umin * tab_q[1];
}

float gamma_deviate(float a) {
    gamma_setup& g = setup();
    // Setup is skipped when the shape repeats. A shape below 1 stores 0 in aa instead of itself,
    // so the next call with that shape enters the GS branch again rather than running GD on
    // another shape's constants.
    if (a != g.aa) {
        if (a < 1.0f) {
            // GS for shapes below 1.
            g.aa = 0.0f;
            const float b = 1.0f + 0.3678794f * a;
            for (;;) {
                // p below 1 proposes x = p^(1/a) in the unit interval, accepted with probability
                // exp(-x). Otherwise x is at least 1 and is accepted with probability x^(a-1).
                // Comparing with an exponential deviate makes both decisions.
                const float p = b * uniform_deviate();
                if (p < 1.0f) {
                    const float x = std::exp(std::log(p) / a);
                    if (exponential_deviate() >= x) return x;
                } else {
                    const float x = -std::log((b - p) / a);
                    if (exponential_deviate() >= (1.0f - a) * std::log(x)) return x;
                }
            }
        }
        g.aa = a;
        g.s2 = a - 0.5f;
        g.s = std::sqrt(g.s2);
        g.d = 5.656854f - 12.0f * g.s;
    }
    // GD: a normal proposal with an immediate acceptance and squeezes.
    float t = std_normal_deviate();
    float x = g.s + 0.5f * t;
    const float gd_x = x * x;
    if (t >= 0.0f) return gd_x;
    float u = uniform_deviate();
    // Squeeze that avoids the logarithm. For a >= 1 both d and t^3 are negative here: a = 1 gives
    // d = -2.828, and t = -0.5 is accepted once u reaches 0.0442.
    if (g.d * u <= t * t * t) return gd_x;
    // These constants have their own key because many calls return before needing them, so aa may
    // already match while aaa does not.
    if (a != g.aaa) {
        g.aaa = a;
        const float r = 1.0f / a;
        const float* q = tab_gq;
        g.q0 =
            ((((((q[7] * r + q[6]) * r + q[5]) * r + q[4]) * r + q[3]) * r + q[2]) * r + q[1]) * r;
        if (a <= 3.686f) {
            g.b = 0.463f + g.s + 0.178f * g.s2;
            g.si = 1.235f;
            g.c = 0.195f / g.s - 0.079f + 0.16f * g.s;
        } else if (a <= 13.022f) {
            g.b = 1.654f + 0.0076f * g.s2;
            g.si = 1.68f / g.s + 0.275f;
            g.c = 0.062f / g.s + 0.024f;
        } else {
            g.b = 1.77f;
            g.si = 0.75f;
            g.c = 0.1515f / g.s;
        }
    }
    // x > 0 is the same condition as 1 + v > 0, so the logarithm in gd_q is defined; otherwise the
    // quotient test is skipped.
    if (x > 0.0f) {
        const float v = t / (g.s + g.s);
        const float q = gd_q(g, t, v);
        if (std::log(1.0f - u) <= q) return gd_x;
    }
    // Double-exponential rejection.
    const float* e = tab_ge;
    for (;;) {
        const float ee = exponential_deviate();
        u = uniform_deviate();
        u = u + u - 1.0f;
        // Proposes t on either side of b at an exponential distance. The sign of u picks the side
        // and its size is used again in the acceptance test below.
        t = g.b + fsign(g.si * ee, u);
        // For a >= 1, 2s is at least 1.414, so this cut keeps v above -0.51 and the logarithm in
        // gd_q defined.
        if (t < -0.7187449f) continue;
        const float v = t / (g.s + g.s);
        const float q = gd_q(g, t, v);
        // The final test weighs the proposal by exp(q) - 1, which is not positive here, so the
        // candidate is dropped at once.
        if (q <= 0.0f) continue;
        float w;
        if (q <= 0.5f) {
            // For small q the polynomial avoids the cancellation in exp(q) - 1.
            w = ((((e[5] * q + e[4]) * q + e[3]) * q + e[2]) * q + e[1]) * q;
        } else {
            w = std::exp(q) - 1.0f;
        }
        if (g.c * std::fabs(u) > w * std::exp(ee - 0.5f * t * t)) continue;
        x = g.s + 0.5f * t;
        return x * x;
    }
}

float GENCHI(float df) {
    if (df <= 0.0f) {
        console_line("DF <= 0 in GENCHI - ABORT");
        list_write("Value of DF: ", df);
        console_line("DF <= 0 in GENCHI - ABORT");
        stop(1);
    }
    // Chi-square with df degrees of freedom is twice a gamma deviate of shape df/2, so df below 2
    // takes the GS branch.
    return 2.0f * gamma_deviate(df / 2.0f);
}

// r is the shape and a the rate, so the mean is r / a: a = 4 and r = 2 give 0.5.
float scaled_gamma_deviate(float a, float r) { return gamma_deviate(r) / a; }

float normal_deviate(float mean, float sd) { return sd * std_normal_deviate() + mean; }

float GENUNF(float low, float high) {
    if (low > high) {
        list_write("LOW > HIGH in GENUNF: LOW ", low, " HIGH: ", high);
        console_line("Abort");
        console_line("LOW > High in GENUNF - Abort");
        stop(1);
    }
    return low + (high - low) * uniform_deviate();
}

int32_t IGNUIN(int32_t low, int32_t high) {
    constexpr int32_t maxnum = 2147483561;
    auto fail = [&](const char* first) {
        console_line(first);
        list_write(" LOW: ", low, " HIGH: ", high);
        console_line(" Abort on Fatal ERROR");
        console_line(first);
        stop(1);
    };
    if (low > high) fail("LOW > HIGH in IGNUIN");
    // Taken in 64 bits because the difference of two int32_t values can overflow, as with
    // -2000000000 and 2000000000.
    const int64_t range = static_cast<int64_t>(high) - low;
    if (range > maxnum) fail(" ( HIGH - LOW ) > 2,147,483,561 in IGNUIN");
    if (low == high) return low;
    const int32_t r = static_cast<int32_t>(range) + 1;
    // Integer division makes limit a multiple of r. For low = 1 and high = 6, r = 6 and limit =
    // 357913926 * 6 = 2147483556; k = 13 passes the loop and returns 1 + 13 % 6 = 2.
    const int32_t limit = (maxnum / r) * r;
    int32_t k;
    do {
        k = random_int31() - 1;
    } while (k > limit);
    return low + k % r;
}

}  // namespace quarnel
