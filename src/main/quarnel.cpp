/*
 * Passes the process arguments to quarnel_main and returns its exit status.
 */
#include "dense/blas_start_guard.h"
#include "main/program.h"

QUARNEL_BLAS_START_GUARD;

int main(int argc, char** argv) { return quarnel::quarnel_main(argc, argv); }
