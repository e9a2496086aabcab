// The stack of named steps of a run, kept without allocating so that it can be read after an
// allocation has failed.
#include "base/memory_step.h"

#include <array>
#include <cstdio>
#include <exception>

namespace quarnel {

namespace {

struct step {
    const char* name = nullptr;
    int32_t round = 0;
    double need = 0;
};

struct step_stack {
    std::array<step, 8> at{};
    int depth = 0;  // steps made and not yet ended
    int named = 0;  // of them, those that found a place
    // The innermost named step that an exception left, kept for the line said once it is
    // caught (the steps end as it passes); forgotten when a new step begins.
    step left{};
};
step_stack steps;

}  // namespace

memory_step::memory_step(const char* name, int32_t round, double need)
    : exceptions_(std::uncaught_exceptions()) {
    steps.left = step{};
    ++steps.depth;
    if (steps.named < static_cast<int>(steps.at.size()) && steps.named == steps.depth - 1) {
        steps.at[static_cast<size_t>(steps.named)] = {name, round, need};
        ++steps.named;
        named_ = true;
    }
}

memory_step::~memory_step() {
    --steps.depth;
    if (!named_) return;
    if (std::uncaught_exceptions() > exceptions_ && steps.left.name == nullptr)
        steps.left = steps.at[static_cast<size_t>(steps.named - 1)];
    --steps.named;
}

void memory_step::need(double bytes) {
    if (named_) steps.at[static_cast<size_t>(steps.named - 1)].need = bytes;
}

void note_memory_need(double bytes) {
    if (steps.named > 0 && steps.named == steps.depth)
        steps.at[static_cast<size_t>(steps.named - 1)].need = bytes;
}

std::string allocation_failure_line() {
    std::string line = "out of memory: an allocation failed";
    const step& s = steps.left.name != nullptr ? steps.left
                    : steps.named > 0          ? steps.at[static_cast<size_t>(steps.named - 1)]
                                               : steps.left;
    if (s.name == nullptr) return line;
    line += " in ";
    if (s.round > 0) line += "round " + std::to_string(s.round) + ": ";
    line += s.name;
    if (s.need > 0) {
        char mb[32];
        std::snprintf(mb, sizeof mb, "%.0f", s.need / 1048576.0);
        line += std::string("; it needs ") + mb + " MB";
    }
    return line;
}

void forget_failed_memory_step() { steps.left = step{}; }

void reset_memory_steps() { steps = step_stack{}; }

}  // namespace quarnel
