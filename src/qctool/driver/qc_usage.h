// The QC tool's option table in the command-line registry, its short and long usage screens and
// the banner of the build's zlib and OpenMP support.
#pragma once

#include <string>

namespace quarnel {

// Registers the 54 help entries, in order, in the command-line registry.
void qc_register_options();

// The usage screen (width 30), or the long one (width 40) with the QC items and the default
// thresholds of a fresh record. The option table must be registered.
void qc_print_usage(bool long_usage = false);

// " Supporting zlib version <v>" or " No zlib functions available.", then the OpenMP line.
void qc_show_banner();

// zlib's version text (10 characters) and whether it names a version (not "0" or blank first).
void qc_zlib_supported(bool& supported, std::string& version);
bool qc_zlib_present();
bool qc_openmp_supported();

}  // namespace quarnel
