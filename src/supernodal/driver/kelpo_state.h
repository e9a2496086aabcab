// Keeping the supernodal solver's whole state aside and bringing it back: in a record that the
// caller owns (`kelpo_state`) or in a file of binary records on a numbered unit.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// A caller-owned copy of the solver state. EXIDIAG is not kept: loading recomputes it.
struct kelpo_state {
    sx2_array<int32_t> perm;
    sx2_array<int32_t> iperm;
    sx2_array<int32_t> snode;
    sx2_array<int32_t> sol2snode;
    sx2_array<int32_t> snode_etree;
    sx2_array<int64_t> EXTLNZ;
    sx2_array<int64_t> XBSUB;
    sx2_array<int32_t> BSUB;
    sx2_array<double> ELNZ;
    sx2_array<int32_t> iszero;
    Vec<int64_t> int_params = Vec<int64_t>(128, 0);   // (128) copy of kelpo_int_params
    Vec<double> real_params = Vec<double>(128, 0.0);  // (128) copy of kelpo_real_params
    bool defaults_pending = true;                     // copy of kelpo_defaults_pending
};

// Makes the record fresh: no arrays, the default tables, defaults pending.
void kelpo_init_state(kelpo_state& state);
// Copies the solver's arrays, tables and flag into the record (status always 0). The saved
// panel-size slot holds the panel size of the factor's layout when a layout exists.
void kelpo_save_state(kelpo_state& state, int32_t& status);
// Replaces the solver's arrays, tables and flag by the record's and recomputes EXIDIAG when
// the structure is there (status always 0).
void kelpo_load_state(const kelpo_state& state, int32_t& status);
// The same, taking the record's arrays over instead of copying them.
void kelpo_load_state(kelpo_state&& state, int32_t& status);

// After a load: when EXTLNZ, XBSUB, snode and sol2snode are all present, takes the layout's
// panel size from the panel-size slot and recomputes EXIDIAG (length of sol2snode); otherwise
// EXIDIAG is absent and no layout is recorded.
void kelpo_rebuild_exidiag();

// Writes the state as binary records to `unit` ("fort.<unit>" when not connected, created and
// closed again). Status 14 for a unit below 1, a text unit, a file that cannot be opened, an
// array longer than 2147483647 elements, or a failed write; nothing is written before the
// checks pass.
void kelpo_save_state_file(int32_t unit, int32_t& status);
// Reads a state written by kelpo_save_state_file. Status 15 for a unit below 1, a text unit, a
// missing file, another version, a short or damaged file, or lengths that disagree with the
// tables read; the solver changes only when everything has been read and checked. An array
// saved with count 0 is absent after the load.
void kelpo_load_state_file(int32_t unit, int32_t& status);

}  // namespace quarnel
