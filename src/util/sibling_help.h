// The "--help" and "--help-genomic" switches of the two sibling programs built on the library:
// the combined solver veldra+ and the Gibbs sampler wenzolt+.
#pragma once

namespace quarnel {

// Scans the command line for the first "--help" or "--help-genomic": the first prints the
// program's usage text and ends the run normally, the second prints the genomic options' text
// (which ends the run); without either the call returns silently.
void print_veldra_plus_help();
void print_wenzolt_plus_help();

}  // namespace quarnel
