// Stand-ins for the solver's symbolic and numerical steps in the dispatcher tests, until those
// steps are in: the factor is laid out from a dense LDL' of the matrix.
#pragma once

#include <vector>

#include "solve_fixtures.h"
#include "supernodal/driver/kelpo_results.h"
#include "supernodal/driver/kelpopak.h"

namespace quarnel::testing {

// Stand-in steps behind the solver's own ordering: the symbolic step only records the sizes
// and the flags' array, the numerical step lays the factor out from a dense LDL'.
template <class IA>
void install_stand_in_steps(kelpopak_step_table<IA>& s) {
    s.symfac = [](int32_t n, const Vec<IA>&, const Vec<int32_t>&, int32_t& st, int32_t) {
        kelpo_module_state& m = kelpo_module();
        m.factor.iszero.allocate(n, flag_false);
        m.kelpo_int_params(IP_STATE) = STAT_SYMFAC;
        m.kelpo_int_params(IP_NLNZ) = 1;
        st = 0;
    };
    s.numfac = [](int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                  int32_t& rank, int32_t& st, int32_t) {
        kelpo_module_state& m = kelpo_module();
        Mat<double> A(n, n, 0.0);
        for (int i = 1; i <= n; ++i) {
            // the stored triangle or both: the matrix is symmetric
            for (int64_t k = ia(i); k < ia(i + 1); ++k) A(i, ja(k)) = A(ja(k), i) = a(k);
        }
        std::vector<int> perm(m.factor.perm.data(), m.factor.perm.data() + n), flagged;
        for (int j = 1; j <= n; ++j) {
            if (flag_set(m.factor.iszero(j))) flagged.push_back(perm[j - 1]);
        }
        const Vec<int64_t> ip = m.kelpo_int_params;
        const Vec<double> rp = m.kelpo_real_params;
        const Vec<int32_t> flags = m.factor.iszero;  // kept as the caller gave them
        testing::install_dense_factor(
            A, {n >= 10 ? std::vector<int>{1, 3, 4, 7, 9} : std::vector<int>{1},
                static_cast<int>(ip(IP_PANEL_SIZE)), false, perm, flagged});
        const Vec<int64_t> laid = m.kelpo_int_params;
        for (int j = 1; j <= n; ++j) m.factor.iszero(j) = flags(j);
        m.kelpo_int_params = ip;
        m.kelpo_real_params = rp;
        for (int slot : {IP_NS, IP_NLNZ, IP_NBSUB}) m.kelpo_int_params(slot) = laid(slot);
        m.kelpo_int_params(IP_NL) =
            sx2_factor_entries(n, m.factor.XBSUB, m.factor.sol2snode, m.factor.snode);
        m.kelpo_int_params(IP_STATE) = STAT_NUMFAC;
        rank = n - static_cast<int32_t>(flagged.size());
        m.kelpo_int_params(IP_RANK) = rank;
        st = 0;
    };
}

template <class IA>
void remove_stand_in_steps(kelpopak_step_table<IA>& s) {
    s.symfac = nullptr;
    s.numfac = nullptr;
}

}  // namespace quarnel::testing
