// The run's threads and the address space: what the program says when the OpenMP runtime ends
// the process because a new thread does not fit.
#pragma once

namespace quarnel {

// While on, an exit of the process that does not come from the run's own end (the OpenMP
// runtime ends the process with "Thread creation failed" when a new thread's stack cannot be
// mapped) writes, when the address-space limit leaves less than a new thread's stack, the
// memory message " not enough memory for a new thread: it needs <n> MB, the address-space limit
// leaves <m> MB" after the runtime's own line, and hands it (without a line end) to `record`
// when one is given, for a program that keeps a log. The exit status stays the runtime's, 1.
void watch_thread_starts(bool on, void (*record)(const char* message) = nullptr);

// The stack of a new OpenMP thread in bytes: OMP_STACKSIZE (a count with an optional unit B, K,
// M or G, K when none) when given and readable, else the process's default thread stack.
double thread_stack_bytes(const char* omp_stacksize);

}  // namespace quarnel
