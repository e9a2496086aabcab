// Looking at the solver's factor: tables of values, storage positions or supernode numbers,
// the permutation, the supernode partition, and copies of the permutation and supernodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// From state 30: a title line (empty without a title), then the neq x neq table of the
// factor's values (descriptor "F11.5" by default), of positions (`positions`, "I5") or of
// supernode numbers (`supernodes`, "I5"); positions win when both are set.
// cost: neq^2 element look-ups.
void kelpo_print_factor(std::optional<std::string_view> title = std::nullopt,
                        std::optional<std::string_view> descriptor = std::nullopt,
                        std::optional<bool> positions = std::nullopt,
                        std::optional<bool> supernodes = std::nullopt);

// Tables of the factor given by its arrays, a row per line whatever neq is: the 1-based place
// in ELNZ of each (i, j) (0 where nothing is stored), or sol2snode(j) where (i, j) is stored
// (0 elsewhere). Fields "(100" + descriptor + ")", "(I4)" without one; the title first when
// given. ELNZ is not read.
void print_sx2_factor_positions(int64_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                                const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                std::optional<std::string_view> title = std::nullopt,
                                std::optional<std::string_view> descriptor = std::nullopt);
void print_sx2_factor_supernodes(int64_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                 const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                                 const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                 std::optional<std::string_view> title = std::nullopt,
                                 std::optional<std::string_view> descriptor = std::nullopt);

// From state 20: perm in one statement, then iperm, with `format` ("(30I3)" by default). The
// title is accepted and not printed.
void kelpo_print_permutation(std::optional<std::string_view> title = std::nullopt,
                             std::optional<std::string_view> format = std::nullopt);

// "SuperNodes:", the numbers 1 .. ns and the widths of the supernodes, in fields of 5, 100 to a
// line; nothing without a partition or with more than 20 supernodes.
void print_supernodes();

// From state 20: copies perm and iperm (as many entries as each array holds, at most neq).
void kelpo_get_permutation(Vec<int32_t>* perm, Vec<int32_t>* iperm);
// Copies sol2snode into out(1 .. neq) when it exists and out holds neq entries; otherwise
// zero-fills out.
void kelpo_get_sol2snode(Vec<int32_t>& out);

}  // namespace quarnel
