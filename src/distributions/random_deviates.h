// Deviates of the common distributions from the current generator: standard normal (Ahrens and
// Dieter's FL), exponential (SA), gamma (GD and GS), chi-square, normal, uniform and integers.
#pragma once

#include <cstdint>

namespace quarnel {

// The gamma method's set-up, kept for the last shape so that repeated draws skip it.
struct gamma_setup {
    float aa = 0.0f;  // shape of s2, s, d (0 after a shape below 1)
    float s2 = 0.0f, s = 0.0f, d = 0.0f;
    float aaa = 0.0f;  // shape of q0, b, si, c
    float q0 = 0.0f, b = 0.0f, si = 0.0f, c = 0.0f;
};
gamma_setup& gamma_module();
void reset_gamma_module();

// The coefficient tables behind std_normal_deviate and gamma_deviate (1-based as published:
// element 0 unused), for the tests that check them.
struct deviate_tables {
    const float* a;   // (1:32) normal quantiles at 1/2 + (i - 1)/64
    const float* d;   // (1:31) tail steps
    const float* t;   // (1:31) ratio-test bounds of the centre intervals
    const float* h;   // (1:31) widths of the immediate acceptances
    const float* q;   // (1:8) partial sums of (ln 2)^i / i!
    const float* gq;  // (1:7) q0 series in 1/a
    const float* ga;  // (1:7) ln(1 + v) series
    const float* ge;  // (1:5) exp(q) - 1 series
};
deviate_tables random_deviate_tables();

// Each draws from the current generator of the library, one or more uniform deviates.
// cost: a few uniforms on average; workspace: none.
float std_normal_deviate();
float exponential_deviate();
// Shape a > 0 (not checked), scale 1.
float gamma_deviate(float a);
// 2 gamma_deviate(df/2); stops for df <= 0.
float GENCHI(float df);
// gamma_deviate(r) / a.
float scaled_gamma_deviate(float a, float r);
// sd z + mean.
float normal_deviate(float mean, float sd);
// low + u (high - low); stops for low > high.
float GENUNF(float low, float high);
// Uniform on low..high by rejection from random_int31; stops for low > high or a range beyond
// 2147483561. low = high draws nothing.
int32_t IGNUIN(int32_t low, int32_t high);

}  // namespace quarnel
