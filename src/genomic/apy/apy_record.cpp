// Parsing of the APY core condition.
#include "genomic/apy/apy_record.h"

#include <array>
#include <utility>

#include "base/console.h"
#include "base/listin.h"
#include "base/stop.h"
#include "base/text.h"

namespace quarnel {

namespace {

// Turns the text of a core condition into a two-character subject code, a two-letter operator and
// an integer. The parser consumes the text from the left: it trims it, takes off a subject word,
// then a four-character operator, and reads the number from what remains. A step that fails goes
// to the usage print-out, which stops the run, so a caller gets back a complete condition or the
// defaults.
[[noreturn]] void invalid_condition() {
    console_line("ERROR: invalid condition specified");
    console_line(" condition: (core|noncore|proven|young)(.ge.|.gt.|.eq.|.ne.|.lt.|.le.)number");
    console_line(" example 1: core.eq.1   = core animal has the number equals to 1.");
    console_line(
        " example 2: young.ge.20 = noncore animal has the number greater than or equal to 20.");
    console_line(" example 3: proven.ne.0 = core animal has the any number except 0.");
    stop(1);
}

bool starts_with(std::string_view w, std::string_view head) {
    return w.substr(0, head.size()) == head;
}

}  // namespace

apy_condition parse_apy_condition(std::string_view text) {
    apy_condition c;
    std::string_view w = trim(text);
    if (starts_with(w, "def")) return c;

    // Subject words in the order they are tried; the first match is removed.
    static constexpr std::array<std::pair<std::string_view, const char*>, 10> subjects = {{
        {"proven", "p "},
        {"young", "y "},
        {"p", "p "},
        {"y", "y "},
        {"core", "p "},
        {"nocore", "y "},
        {"noncore", "y "},
        {"non-core", "y "},
        {"c", "p "},
        {"n", "y "},
    }};
    bool found = false;
    // Whole words must stay ahead of their first letters: if "p" were tried before "proven", the
    // text "proven.ge.20" would leave "roven.ge.20", and the operator test below would reject it.
    for (const auto& [word, code] : subjects) {
        if (starts_with(w, word)) {
            c.subject = code;
            w.remove_prefix(word.size());
            found = true;
            break;
        }
    }
    if (!found) invalid_condition();
    w = strip(w);
    // Four operator characters and at least one for the number are needed, so "core.eq." leaves
    // four and is rejected here.
    if (w.size() < 5) invalid_condition();

    static constexpr std::array<std::string_view, 6> ops = {".ge.", ".gt.", ".eq.",
                                                            ".ne.", ".lt.", ".le."};
    found = false;
    for (std::string_view o : ops) {
        if (w.substr(0, 4) == o) {
            // Drops the dots: ".ge." is stored as "ge".
            c.op = std::string(o.substr(1, 2));
            found = true;
            break;
        }
    }
    if (!found) invalid_condition();
    w.remove_prefix(4);
    int32_t number = 0;
    if (list_read_text(w, {&number}) != iostat_ok) invalid_condition();
    c.number = number;
    return c;
}

}  // namespace quarnel
