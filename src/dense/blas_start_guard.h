// The check that the BLAS library's per-thread work buffers fit in the address-space limit,
// made before the library starts (each program's .preinit_array entry calls it).
#pragma once

namespace quarnel {

// The BLAS library maps a work buffer for each OpenMP thread while it starts, before main(),
// and retries without end when an address-space limit refuses one: the program would hang.
// Called from a program's .preinit_array entry (argc, argv, envp), before any library starts,
// when nothing of the run's own machinery exists yet (not even getenv: the environment is
// `envp`): when the limit cannot hold those buffers it writes the memory message, as the
// memory checks of a run write it, and ends the process with status 1.
void blas_start_within_limit(int argc, char** argv, char** envp);

}  // namespace quarnel

// Each program's main file places the check in its .preinit_array with this line (an entry in
// the library would be dropped by the linker, nothing referring to it).
#define QUARNEL_BLAS_START_GUARD                                                                \
    [[gnu::section(".preinit_array"), gnu::used]] static void (*const quarnel_blas_start_hook)( \
        int, char**, char**) = quarnel::blas_start_within_limit
