// The random-number generator core: 32 virtual combined multiplicative congruential generators
// (L'Ecuyer 1988, with the splitting of L'Ecuyer and Cote 1991), their seeding and the uniform
// draw.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quarnel {

constexpr int32_t rng_generators = 32;

// The one random-number state of the library. Generator g starts (g - 1) 2^50 steps after
// generator 1; each generator's sequence is cut into blocks of 2^30 values.
struct rng_state {
    static constexpr int32_t m1 = 2147483563, m2 = 2147483399;
    static constexpr int32_t a1 = 40014, a2 = 40692;
    static constexpr int32_t a1w = 1033780774, a2w = 1494757890;   // a^(2^30) mod m
    static constexpr int32_t a1vw = 2082007225, a2vw = 784306273;  // a^(2^50) mod m
    std::array<int32_t, rng_generators> ig1{}, ig2{};              // (1:32) initial seeds
    std::array<int32_t, rng_generators> lg1{}, lg2{};  // (1:32) seeds of the current block
    std::array<int32_t, rng_generators> cg1{}, cg2{};  // (1:32) current seeds
    int32_t current = 1;                               // current generator, 1..32
    bool initialised = false;                          // the constants are set
    bool seeded = false;                               // set_all_seeds has run
};
rng_state& rng_module();
// Back to the state at program start (tests).
void reset_rng_module();

// Sets the constants (compile-time here) and raises the initialised flag.
void init_rng_constants();
void set_rng_initialised(bool value);
bool rng_is_initialised();
void seeds_are_set(bool& seeded);
// Seeds generator 1 with (seed1, seed2) and every later one 2^50 steps after the previous, resets
// all 32 to their initial seeds; the current generator stays current. cost: 62 modular products.
void set_all_seeds(int32_t seed1, int32_t seed2);
// (a s) mod m; stops unless 0 < a < m and 0 < s < m.
int32_t MLTMOD(int32_t a, int32_t s, int32_t m);
// Makes generator g (1..32) current; stops outside that range.
void SETCGN(int32_t g);
void get_current_generator(int32_t& g);
// The current seeds of the current generator; stops before initialisation.
void GETSD(int32_t& seed1, int32_t& seed2);
// New initial seeds of the current generator, which restarts from them (not validated).
void SETSD(int32_t seed1, int32_t seed2);
// Restarts the current generator: -1 at its initial seeds, 0 at its current block, 1 at the
// next block (2^30 steps on). Other values stop.
void INITGN(int32_t isdtyp);
// The next integer 1..m1 - 1 of the current generator (starting the library when needed).
// cost: a handful of 32-bit integer operations.
int32_t random_int31();
// The next uniform deviate in [2^-31, 1 - 2^-24] as a 4-byte real.
float uniform_deviate();
// Two seeds derived from the characters of a phrase (defaults for an all-blank phrase).
void phrase_to_seeds(std::string_view text, int32_t& seed1, int32_t& seed2);
// Length of `text` without trailing blanks.
int32_t nonblank_length(std::string_view text);

}  // namespace quarnel
