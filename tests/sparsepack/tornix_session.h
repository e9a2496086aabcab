// A caller of the sparse core's entry for the tests: one matrix, its work vector (enlarged,
// content kept, when an option asks for more room) and a scratch file for the ordering.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/units.h"
#include "base/files.h"
#include "sparsepack/mme_fixture.h"
#include "sparsepack/tornix_main.h"

namespace quarnel::testing {

struct core_session {
    ija_matrix* M = nullptr;
    Vec<int32_t> work;
    int32_t rank = 0;
    int ordering_unit = 0;  // scratch file of the ordering, opened on first use

    explicit core_session(ija_matrix& m, int32_t maxis = 16) : M(&m), work(maxis, 0) {}
    ~core_session() {
        if (ordering_unit != 0) close_unit(ordering_unit, close_mode::remove);
    }
    core_session(const core_session&) = delete;
    core_session& operator=(const core_session&) = delete;

    tornix_main_args make(int32_t option, double* vec = nullptr) {
        if (ordering_unit == 0) {
            ordering_unit = find_free_unit();
            open_scratch(ordering_unit);
        }
        tornix_main_args c;
        c.option = option;
        c.n = M->n;
        c.ia = M->ia.data();
        c.ja = M->ja.data();
        c.a = M->a.data();
        c.vec = vec;
        c.ioor = ordering_unit;
        c.work_size = static_cast<int32_t>(work.size());
        c.work = work.data();
        c.rank = rank;
        return c;
    }
    tornix_main_args run(tornix_main_args c) {
        for (;;) {
            c.work_size = static_cast<int32_t>(work.size());
            c.work = work.data();
            c.rank = rank;
            TORNIX_MAIN(c);
            if (c.option == 40) rank = c.rank;
            if (c.error_flag != 100 * c.option + 1) return c;
            work.resize(c.memory_needed, 0);
        }
    }
    tornix_main_args run(int32_t option, double* vec = nullptr) { return run(make(option, vec)); }
    // Ordering, symbolic and numeric factorisation; returns the last call.
    tornix_main_args factorise() {
        tornix_main_args c = run(10);
        if (c.error_flag == 0) c = run(20);
        if (c.error_flag == 0) c = run(40);
        return c;
    }
};

}  // namespace quarnel::testing
