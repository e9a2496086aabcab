// What the QC tool takes from its options before the program starts: the thread count, so that
// the BLAS library starts with the run's own count (dense/blas_start_guard.h); and which file
// the log of a run that stops before its options are checked may take.
#pragma once

namespace quarnel {

// The count of `--num-threads` as the option reading will take it: the command line's first
// occurrence, else the first line of the `--script` file that carries the option, else the
// default 1; -1 for the words that ask the OpenMP runtime ("all", "max", "0"). A value the
// option reading will refuse counts as 1. Plain system calls only: it runs before the C++
// runtime has started.
long qc_start_threads(int argc, char** argv);

// The program's .preinit_array entry: the BLAS start for qc_start_threads threads, under an
// address-space limit (without one the environment is left as it is). A start that ends the
// process for memory writes the log of the run (where the log options put it: the opening
// lines, the memory message and "Stopped with exit status 1 on <date>"), or, where that log
// cannot be written, leaves the file there as it is and says that it is not this run's log.
void qc_blas_start(int argc, char** argv, char** envp);

// Whether the log of a run that stops before its inputs are known may be written to `name`: no
// file of that name, an empty file, or the log of an earlier run (its first line the version
// line "BRONDIX version ..."), or a character device or a named pipe that may be written (it is
// written as it is); never a file of another kind, which may be one of the run's inputs. The
// name is walked as every step on a result walks it (result_resolve). Plain system calls only.
bool qc_log_file_replaceable(const char* name);

}  // namespace quarnel
