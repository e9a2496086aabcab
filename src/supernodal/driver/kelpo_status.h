// The supernodal solver's vocabulary towards its caller and the console: status codes and their
// texts, task names, and the " KELPOPAK: " note, progress, task and report lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// `kelpo_status_code` values (every task and step returns one; 0 is success).
namespace kelpo_status {
constexpr int32_t ok = 0;
constexpr int32_t no_memory = 1;  // "No temporary memory available."
constexpr int32_t no_memory_factor = 2;
constexpr int32_t invalid_step = 3;  // a step asked for before those it needs
constexpr int32_t bad_arguments = 4;
constexpr int32_t size_mismatch = 5;
constexpr int32_t ordering_trouble = 6;
constexpr int32_t symfac_trouble = 7;
constexpr int32_t numfac_trouble = 8;
constexpr int32_t spinv_trouble = 9;
constexpr int32_t logdet_trouble = 10;
constexpr int32_t bad_factor_type = 11;
constexpr int32_t kind_mismatch = 12;
constexpr int32_t solve_trouble = 13;
constexpr int32_t save_file_trouble = 14;
constexpr int32_t load_file_trouble = 15;
constexpr int32_t unknown_fact_algorithm = 16;
constexpr int32_t unknown_inv_algorithm = 17;
constexpr int32_t missing_argument = 20;
constexpr int32_t setc_getc_exclusive = 21;
constexpr int32_t bad_parameter_code = 22;
constexpr int32_t unknown_task = 23;
constexpr int32_t metis_error = 70;
constexpr int32_t metis_version = 71;
constexpr int32_t pardiso_error = 80;
constexpr int32_t pardiso_version = 81;
constexpr int32_t overflow = 90;           // too many elements / too huge matrix
constexpr int32_t bad_input = 91;          // illegal format of input matrix
constexpr int32_t ordering_overflow = 92;  // too many elements to order the matrix
}  // namespace kelpo_status

// The text of a status code, whole ("Unknown error --- ...; code=" and the code for others).
std::string kelpo_status_text(int32_t code);
// The name of a task code ("something" for codes without a task).
std::string kelpo_task_name(int64_t code);

constexpr std::string_view kelpopak_prefix = " KELPOPAK: ";

// " KELPOPAK: task=" + the code in 3 columns + "(" + name + ")".
std::string kelpopak_task_line(int64_t code);
// Writes the prefix and the message without leading and trailing blanks, whatever the level.
void kelpopak_note(std::string_view message);
// The same line, only when |level| >= 2.
void kelpopak_log_task(int32_t level, std::string_view message);
// The report after a step: at status 0 written when |level| >= 3; otherwise written when
// |level| >= 1 and, when level < 0, followed by the end of the run. tag may be empty (absent).
void kelpopak_report(int32_t status, int32_t level, std::string_view tag = {});

}  // namespace quarnel
