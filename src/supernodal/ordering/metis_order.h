// Nested-dissection ordering through METIS: the ordering entry, the adapter from the 1-based
// eight-option calling form to the installed library (or its stand-in), the 8-byte placeholder.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Orders the full graph (xadj(1 .. n+1), adjncy: 4-byte, 1-based, no self-loops, no repeats) by
// METIS: perm(k) = node at position k, iperm(i) = position of node i. options: eight values
// (absent: eight zeros). status (optional, out): 0, or 70 when METIS reports an error (perm and
// iperm then hold nothing). The graph is read only.
void order_metis4(int32_t n, const Vec<int32_t>& xadj, const Vec<int32_t>& adjncy,
                  Vec<int32_t>& perm, Vec<int32_t>& iperm, const Vec<int32_t>* options = nullptr,
                  int32_t* status = nullptr);

// The library routine in its older calling form: n, xadj, adjncy, numflag (1: 1-based),
// options(8), perm, iperm (pointers at element 1). With METIS built in, the call goes to the
// installed library with its default options and 1-based numbering (the eight option values are
// accepted and not passed on: their meanings differ between library generations); the graph is
// copied to the library's index width. Without METIS it is the stand-in below. Returns true
// when the library reported success.
bool METIS_NodeND(int32_t n, const int32_t* xadj, const int32_t* adjncy, int32_t numflag,
                  const int32_t* options, int32_t* perm, int32_t* iperm);

// The stand-in of a build without METIS: writes "Caution: You actually use a dummy subroutine
// for METIS_NodeND." and returns the identity in perm and iperm (nothing more for n < 1).
void metis_nodend_dummy(int32_t n, int32_t* perm, int32_t* iperm);

// The 8-byte entry, not implemented: writes "ERROR: METIS_NodeND8 is not implemented yet." and
// returns the identity (nothing filled for n < 1); the caller goes on.
void METIS_NodeND8(int64_t n, const Vec<int64_t>& xadj, const Vec<int64_t>& adjncy,
                   Vec<int64_t>& perm, Vec<int64_t>& iperm);

}  // namespace quarnel
