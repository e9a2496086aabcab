// Depth-first numbering of ancestors with an explicit stack and in-progress marks.
#include "pedigree/ancestor_numbering.h"

namespace quarnel {

// Numbers ancestors before descendants by a depth-first walk on an explicit stack. A frame looks
// at the sire, then the dam, and an unnumbered parent gets its own frame on top; a finished frame
// takes the next number, or a blocked mark that also fails the frame below. Numbers and negative
// marks share one vector and outlast the call, so clear_numbering_marks belongs after the last
// walk.
bool number_ancestors(int32_t a, const pedigree_view& ped, int32_t nanim, Vec<int32_t>& numbering,
                      int32_t& counter, ancestor_walk& walk) {
    if (a < 1 || a > nanim) return true;
    if (numbering(a) > 0) return true;
    if (numbering(a) < 0) {  // blocked, or called again from inside its own walk
        if (numbering(a) == numbering_in_progress && walk.loop_animal == 0) walk.loop_animal = a;
        return false;
    }
    auto& st = walk.stack;
    st.clear();
    numbering(a) = numbering_in_progress;
    st.push_back({a, 0, true});
    bool result = true;
    while (!st.empty()) {
        const size_t top = st.size() - 1;
        if (st[top].stage < 2) {
            const int32_t b = st[top].animal;
            const int32_t p = st[top].stage == 0 ? ped.sire(b) : ped.dam(b);
            // The stage moves on before the push, so that the frame resumes with the next parent.
            ++st[top].stage;
            if (p < 1 || p > nanim) continue;
            const int32_t v = numbering(p);
            if (v > 0) continue;
            if (v < 0) {
                // If 5 has sire 6 and 6 has sire 5, the walk from 5 records 5 here, and both end
                // up blocked.
                if (v == numbering_in_progress && walk.loop_animal == 0) walk.loop_animal = p;
                st[top].ok = false;
                continue;
            }
            numbering(p) = numbering_in_progress;
            st.push_back({p, 0, true});
            continue;
        }
        const auto f = st[top];
        st.pop_back();
        if (f.ok) {
            numbering(f.animal) = ++counter;
        } else {
            numbering(f.animal) = numbering_blocked;
            if (!st.empty()) st.back().ok = false;
        }
        // The last frame popped is that of a, so its outcome is the one returned.
        result = f.ok;
    }
    return result;
}

bool number_ancestors_first(int32_t a, MatRef<const int32_t> ped, int32_t nanim,
                            Vec<int32_t>& iperm, int32_t& counter) {
    ancestor_walk walk;
    return number_ancestors(a, view_of(ped, ped.ncol), nanim, iperm, counter, walk);
}

bool number_ancestors_unchecked(int32_t a, MatRef<const int32_t> ped, Vec<int32_t>& newid,
                                int32_t& count) {
    ancestor_walk walk;
    return number_ancestors(a, view_of(ped, ped.ncol), static_cast<int32_t>(newid.size()), newid,
                            count, walk);
}

void clear_numbering_marks(Vec<int32_t>& numbering) {
    for (int32_t& v : numbering) {
        if (v < 0) v = 0;
    }
}

}  // namespace quarnel
