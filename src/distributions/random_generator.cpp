// The random-number generator core: 32 virtual combined multiplicative congruential generators
// (L'Ecuyer 1988, with the splitting of L'Ecuyer and Cote 1991), their seeding and the uniform
// draw.
#include "distributions/random_generator.h"

#include <initializer_list>
#include <string>

#include "base/console.h"
#include "base/listout.h"
#include "base/stop.h"

namespace quarnel {

namespace {

// Keeps the whole generator state in one function-local rng_state, which the code here reads and
// writes through this accessor. Seeds pass through three levels: INITGN copies the initial seeds
// ig to the block seeds lg and those to the current seeds cg, and random_int31 advances only the
// cg pair of the current generator. Draws start the library themselves through start_library,
// while GETSD, SETSD and INITGN end the run if the initialised flag is down.
rng_state& state() {
    static rng_state s;
    return s;
}

// Prints the console lines, then the stop message, and ends the run.
[[noreturn]] void rng_abort(std::initializer_list<std::string> lines, std::string_view message) {
    for (const auto& l : lines) console_line(l);
    console_line(message);
    stop(1);
}

void require_initialised(const char* routine) {
    if (state().initialised) return;
    const std::string r(routine);
    rng_abort({" " + r + " called before random number generator " + " initialized -- abort!"},
              " " + r + " called before random number generator initialized");
}

// The implicit start-up of every draw.
void start_library() {
    // The two flags are tested apart, so seeds already set by set_all_seeds survive a lowered
    // initialised flag, and the defaults come in only when no seeding has run.
    rng_state& s = state();
    if (!s.initialised) init_rng_constants();
    if (!s.seeded) set_all_seeds(1234567890, 123456789);
}

}  // namespace

rng_state& rng_module() { return state(); }
void reset_rng_module() { state() = rng_state{}; }

void init_rng_constants() { state().initialised = true; }
void set_rng_initialised(bool value) { state().initialised = value; }
bool rng_is_initialised() { return state().initialised; }
void seeds_are_set(bool& seeded) { seeded = state().seeded; }

// Operands below m < 2^31 give a product below 2^62, so widening a before the multiplication is
// enough. Both moduli in rng_state are prime, so with them the result is never 0 and can be fed
// back in as s.
int32_t MLTMOD(int32_t a, int32_t s, int32_t m) {
    if (a <= 0 || a >= m || s <= 0 || s >= m) {
        rng_abort(
            {" A, M, S out of order in MLTMOD - ABORT!", list_text("A = ", a, "S = ", s, "M = ", m),
             " MLTMOD requires: 0 < A < M; 0 < S < M"},
            " A, M, S out of order in MLTMOD - ABORT!");
    }
    // The 64-bit product is exact, as the published 32-bit decomposition is.
    return static_cast<int32_t>(static_cast<int64_t>(a) * s % m);
}

void set_all_seeds(int32_t seed1, int32_t seed2) {
    rng_state& s = state();
    s.seeded = true;
    if (!s.initialised) init_rng_constants();
    // INITGN works on the current generator alone, so the loop below has to move s.current through
    // all of them; the caller's choice is put back at the end.
    const int32_t keep = s.current;
    s.ig1[0] = seed1;
    s.ig2[0] = seed2;
    for (int g = 1; g < rng_generators; ++g) {
        // A first seed outside 1..m1 - 1 ends the run here, in the first pass, because MLTMOD
        // checks its operands; ig2 is held to m2 in the same way.
        s.ig1[g] = MLTMOD(rng_state::a1vw, s.ig1[g - 1], rng_state::m1);
        s.ig2[g] = MLTMOD(rng_state::a2vw, s.ig2[g - 1], rng_state::m2);
    }
    for (int32_t g = 1; g <= rng_generators; ++g) {
        s.current = g;
        INITGN(-1);
    }
    s.current = keep;
}

void SETCGN(int32_t g) {
    if (g < 1 || g > rng_generators) {
        rng_abort({list_text("Generator number out of range in SETCGN:", "Legal range is 1 to ",
                             rng_generators, "-- ABORT!")},
                  " Generator number out of range in SETCGN");
    }
    state().current = g;
}

void get_current_generator(int32_t& g) { g = state().current; }

void GETSD(int32_t& seed1, int32_t& seed2) {
    require_initialised("GETSD");
    const rng_state& s = state();
    seed1 = s.cg1[s.current - 1];
    seed2 = s.cg2[s.current - 1];
}

void SETSD(int32_t seed1, int32_t seed2) {
    require_initialised("SETSD");
    rng_state& s = state();
    s.ig1[s.current - 1] = seed1;
    s.ig2[s.current - 1] = seed2;
    INITGN(-1);
}

void INITGN(int32_t isdtyp) {
    require_initialised("INITGN");
    rng_state& s = state();
    const int g = s.current - 1;
    if (isdtyp == -1) {
        s.lg1[g] = s.ig1[g];
        s.lg2[g] = s.ig2[g];
    } else if (isdtyp == 1) {
        // The jump starts from the block seed, not from cg, so it lands on the next block however
        // many values have been drawn from this one.
        s.lg1[g] = MLTMOD(rng_state::a1w, s.lg1[g], rng_state::m1);
        s.lg2[g] = MLTMOD(rng_state::a2w, s.lg2[g], rng_state::m2);
    } else if (isdtyp != 0) {
        rng_abort({}, "ISDTYP NOT IN RANGE");
    }
    s.cg1[g] = s.lg1[g];
    s.cg2[g] = s.lg2[g];
}

int32_t random_int31() {
    start_library();
    rng_state& st = state();
    const int g = st.current - 1;
    // Schrage's method: no product leaves 32 bits.
    int32_t s1 = st.cg1[g];
    int32_t s2 = st.cg2[g];
    // 53668 and 12211 are quotient and remainder of m1 by 40014. For s1 = 1234567890, k = 23003
    // with 42886 left over, giving 1716040404 - 280889633 = 1435150771.
    int32_t k = s1 / 53668;
    s1 = 40014 * (s1 - k * 53668) - k * 12211;
    if (s1 < 0) s1 += rng_state::m1;
    k = s2 / 52774;
    s2 = 40692 * (s2 - k * 52774) - k * 3791;
    if (s2 < 0) s2 += rng_state::m2;
    st.cg1[g] = s1;
    st.cg2[g] = s2;
    int32_t z = s1 - s2;
    // Both seeds are at least 1, so the smallest difference is 2 - m2, which becomes 165; a
    // difference of 0 becomes m1 - 1. The result therefore stays in 1..m1 - 1.
    if (z < 1) z += rng_state::m1 - 1;
    return z;
}

float uniform_deviate() {
    const int32_t z = random_int31();
    // The largest z, 2147483562, rounds to the float 2147483520, not to 2^31, which keeps the
    // result below 1.
    return static_cast<float>(z) * 4.656613e-10f;
}

int32_t nonblank_length(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return static_cast<int32_t>(n);
}

void phrase_to_seeds(std::string_view text, int32_t& seed1, int32_t& seed2) {
    static constexpr std::string_view table =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*()_+[];:'\"<>?,./";
    static constexpr int32_t shift[5] = {1, 64, 4096, 262144, 16777216};
    constexpr int64_t twop30 = 1073741824;
    int64_t s1 = 1234567890, s2 = 123456789;
    const int32_t n = nonblank_length(text);
    for (int32_t i = 0; i < n; ++i) {
        const size_t pos = table.find(text[static_cast<size_t>(i)]);
        // Position 64 of the table ('@') gives 0 and becomes 63, the code also given to characters
        // outside the table.
        int32_t c = (pos == std::string_view::npos ? 0 : static_cast<int32_t>(pos) + 1) % 64;
        if (c == 0) c = 63;
        int32_t v[5];
        for (int j = 0; j < 5; ++j) {
            // Each code yields five values in 1..63: 'a' has c = 1 and gives 63, 62, 61, 60, 59.
            v[j] = c - (j + 1);
            if (v[j] < 1) v[j] += 63;
        }
        for (int j = 0; j < 5; ++j) {
            s1 = (s1 + static_cast<int64_t>(shift[j]) * v[j]) % twop30;
            // The second seed takes the same five values in reverse order, so the two seeds move
            // differently.
            s2 = (s2 + static_cast<int64_t>(shift[j]) * v[4 - j]) % twop30;
        }
    }
    seed1 = static_cast<int32_t>(s1);
    seed2 = static_cast<int32_t>(s2);
}

}  // namespace quarnel
