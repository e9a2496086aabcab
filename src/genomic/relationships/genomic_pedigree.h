// The genomic module's pedigree: GET_PED reads the renumbered pedigree file into pedigree_array,
// the inbreeding array, the largest code and, when asked, the original identifiers and their table.
#pragma once

#include <optional>
#include <string>

namespace quarnel {

// Reads the pedigree file on `unit` (opened on it first when `file_name` is given) into the
// genomic module: pedigree_array (nrows x 4, column 4 zero), f (0..nrows, zero), max_ped_code,
// and with original identifiers orig_ids, ped_yob and ped_parent_role. Group codes above nrows
// become unknown parents unless `keep_groups`. A pedigree not ordered parents first switches
// whichA22 to 4 (once per run). Stops on an empty or inconsistent file, on an animal number below
// 1 or a parent number below 0 (naming the record), and on a short line of original identifiers.
// cost: three passes over the file; workspace: none beyond the module arrays.
void GET_PED(std::optional<std::string> file_name = std::nullopt,
             std::optional<int> unit = std::nullopt, bool keep_groups = false);

// With original identifiers in use, stops when two animals that the files and lists with
// original identifiers name share one identifier as kept (one word, its first 25 bytes),
// naming the two lines of the pedigree file on `unit` (rewound and read again for the message).
// Named are the genotyped animals (column 4 of pedigree_array) and, with OPTION savePLINK, their
// parents; when matrix files with original identifiers are read (the table's lookup covers the
// whole pedigree), no other animal may share the identifier of a named one either.
// cost: one pass over the animals and a hash of the named ones' identifiers.
void check_original_ids_unique(int unit);

// The module's original-identifier table emptied and declared: "OrigID" (char 25, the index)
// and "ren" (int), no storage. cost: O(1).
void init_orig_id_table();

}  // namespace quarnel
