// The check that the BLAS library's per-thread work buffers fit in the address-space limit,
// made before the library starts (each program's .preinit_array entry calls it).
#pragma once

#include "base/standard_streams.h"

namespace quarnel {

// The BLAS library maps a work buffer for each OpenMP thread while it starts, before main(),
// and retries without end when an address-space limit refuses one: the program would hang.
// Called from a program's .preinit_array entry (argc, argv, envp), before any library starts,
// when nothing of the run's own machinery exists yet (not even getenv: the environment is
// `envp`): when the limit cannot hold those buffers it writes the memory message, as the
// memory checks of a run write it, and ends the process with status 1.
void blas_start_within_limit(int argc, char** argv, char** envp);

// The same for a program that knows its thread count from its command line before it starts:
// the library starts with `threads` threads (its count is OMP_NUM_THREADS, capped at the
// processors, so the entry of `envp` is set to it; a process whose environment lacks the
// variable, and whose processors' buffers do not fit, is started again with it). When the
// buffers of `threads` threads do not fit but one thread's do, the library starts with one and
// the shortfall waits for the run, which reports it where its log can hold it
// (blas_start_shortfall_line); when not even one fits, the process ends here as above.
// A `threads` below 1 stands for the environment's count: blas_start_within_limit. Called from
// a .preinit_array entry like blas_start_within_limit.
void blas_start_with_threads(long threads, char** argv, char** envp);

// The memory message of a shortfall left by blas_start_with_threads, or nullptr when there is
// none.
const char* blas_start_shortfall_line();

// A program's record of a start that ends the process (its log): `record` gets the memory
// message (without a line end) after the console has it, just before the process ends. It runs
// before the C++ runtime has started: plain system calls only. nullptr for none (the default).
void blas_start_on_stop(void (*record)(const char* line));

}  // namespace quarnel

// Each program's main file places the check in its .preinit_array with this line (an entry in
// the library would be dropped by the linker, nothing referring to it); `hook` takes (argc,
// argv, envp). The entry first opens the standard descriptors that the program's starter left
// closed (base/standard_streams.h): it runs before any other open of the process.
#define QUARNEL_BLAS_START_HOOK(hook)                                                           \
    [[gnu::section(".preinit_array"), gnu::used]] static void (*const quarnel_blas_start_hook)( \
        int, char**, char**) = [](int argc, char** argv, char** envp) {                         \
        quarnel::open_standard_descriptors();                                                   \
        hook(argc, argv, envp);                                                                 \
    }
#define QUARNEL_BLAS_START_GUARD QUARNEL_BLAS_START_HOOK(quarnel::blas_start_within_limit)
