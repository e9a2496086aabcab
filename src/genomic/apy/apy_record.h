// The APY record: the fields that the genomic options fill (type, XrefID column, core
// condition, block size, special-scaling factors) and the parser of the core condition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// `apy`: the APY set-up of the run. The option reader fills the fields below; the split into
// core and non-core animals and the blocks are added by the APY set-up.
struct apy_record {
    int32_t type = 0;                  // 0 not set, 1 full APY from a dense G, 2 block APY
    int32_t position = 3;              // XrefID field (1-based) that the core condition tests
    std::string subject = "y ";        // 2 characters: "p " names core, "y " non-core animals
    std::string op = "eq";             // 2 characters: ge, gt, eq, ne, lt, le
    int32_t number = 0;                // right-hand side of the condition
    int32_t blksize = 4096;            // non-core columns per block of the block kernels
    double negative_diag_value = 1.0;  // replacement of negative Gyy diagonals (method 1)
    double wtau_Gpp = 1.0;             // special scaling factors of the three blocks
    double wtau_Gpy = 1.0;
    double wtau_Gyy = 1.0;
    bool diag_only = false;  // keep only the diagonal of Gpp in the special scaling
};

// The three parts of a core condition such as "core.eq.1" or "young.ge.20".
struct apy_condition {
    std::string subject = "y ";
    std::string op = "eq";
    int32_t number = 0;
};

// Parses a condition (trailing blanks ignored): a subject word (proven, young, core, nocore,
// noncore, non-core, or a first letter p, y, c, n; lower case), an operator of four characters
// (.ge. .gt. .eq. .ne. .lt. .le.) and a free-format integer. A text beginning with "def" keeps
// the defaults "y ", "eq", 0. An invalid condition prints the usage lines and stops the run.
apy_condition parse_apy_condition(std::string_view text);

}  // namespace quarnel
