// Advice on a failed QC operation: the one table that turns a key naming the operation and its
// status code into advice lines, and the halt that follows (or not, for a warning).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qctool/driver/qc_state.h"

namespace quarnel {

// The advice lines for `key` (trailing blanks ignored) and `code`; empty for the key that gives
// none ("qc_pedigree_check_missing"). File names come from the record.
std::vector<std::string> qc_diagnosis_advice(const qc_state& s, std::string_view key, int32_t code);

// Code 0 or the diagnosis switch off: returns at once. Otherwise prints ">>> Diagnosis" after an
// empty line and the advice; returns for "qc_pedigree_check_missing", and for a warning unless
// the run halts on warnings; else prints "Program halted." between empty lines and stops the
// run with exit status 1.
void qc_diagnosis(const qc_state& s, std::string_view key, int32_t code, bool warning = false);

// qc_diagnosis for a failure the run cannot go past: the advice (unless the diagnosis switch is
// off), then the run ends with exit status 1 in every case.
[[noreturn]] void qc_diagnosis_stop(const qc_state& s, std::string_view key, int32_t code);

}  // namespace quarnel
