// The help text of the genomic OPTION keywords and the "--help" switch that prints it.
#pragma once

namespace quarnel {

// Writes the reference card of the genomic options (headings, option lines, descriptions,
// values) and ends the run normally.
[[noreturn]] void print_genomic_options_help();

// Prints the help and ends the run when a command-line argument is "--help" (trailing blanks
// ignored); returns otherwise.
void genomic_help_switch();

}  // namespace quarnel
