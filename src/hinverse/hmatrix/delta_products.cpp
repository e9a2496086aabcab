// Products of the conditional genomic difference D = H - A with a vector in equation numbering:
// by indirect pedigree products and dense genotyped blocks, or through D formed over all animals.
#include "hinverse/hmatrix/delta_products.h"

#include <string>
#include <vector>

#include "base/listout.h"
#include "genomic/relationships/relationship_products.h"
#include "genomic/state/genomic_state.h"
#include "hinverse/hmatrix/h_equations.h"
#include "model/model.h"

namespace quarnel {

namespace {

// Turns animal, effect offset and trait into 1-based equation numbers and applies relationship
// matrices to vectors laid out that way: animal 3 with offset 10, nt = 2 and trait 1 is equation
// 25. The ADelta products add into y, so a caller wanting a plain product must clear y first.
// DeltaConditional_times_x_colleau chains them with pedigree products, steered by a class
// character per equation that is cached in the genomic state. DeltaConditional_times_x instead
// builds the full matrix and overwrites y. The matrices, genotyped ids and message level all come
// from that shared state.
int64_t eq(int32_t a, int32_t o, int32_t nt, int32_t t) {
    return (static_cast<int64_t>(a) + o - 1) * nt + t;
}

// Sets msg from the optional argument, writes the verbose line, stops on n = 0; false for n < 0.
bool enter(std::string_view name, int32_t n, std::optional<int32_t> verbosity) {
    // The level is stored in the shared state, so it stays in force for later calls that pass no
    // verbosity.
    if (verbosity) genomic().opt.msg = *verbosity;
    if (genomic().opt.msg >= 1) list_write(std::string(name), n);
    if (n == 0) stop_with(std::string(name) + ": n=0");
    return n > 0;
}

// The classes of the module state for this call, rebuilt when their key differs.
const std::string& equation_classes(int64_t N, int32_t e, const Vec<int32_t>& offsets, int32_t ne,
                                    int32_t nt, const Vec<int32_t>& ungenId) {
    genomic_setup_data& d = genomic().data;
    const int32_t ntrait = model_desc.ntrait;
    // The key holds the sizes, the offsets of the ne effects used and the genotyped ids in order.
    // A change in one of them forces a rebuild; otherwise repeated products reuse the classes.
    std::vector<int32_t> key = {static_cast<int32_t>(N), e, ne, nt, ntrait};
    for (int32_t c = 0; c < ne; ++c) key.push_back(offsets(e + c));
    for (int64_t k = 1; k <= d.genId.size(); ++k) key.push_back(d.genId(k));
    if (!d.eqClass.empty() && static_cast<int64_t>(d.eqClass.size()) == N &&
        d.eq_class_key == key) {
        return d.eqClass;
    }
    const int32_t msg = genomic().opt.msg;
    list_write(" Computing H matrix operations -  Conditional Genomic Realtionships");
    // Equations reached by neither list, such as those of other effects, stay '0' and take no part
    // in the selections by class.
    d.eqClass.assign(static_cast<size_t>(N), '0');
    auto mark = [&](const Vec<int32_t>& ids, char cls) {
        for (int64_t p = 1; p <= ids.size(); ++p) {
            const int32_t a = ids(p);
            for (int32_t c = 0; c < ne; ++c) {
                for (int32_t t = 1; t <= ntrait; ++t) {
                    const int64_t q = eq(a, offsets(e + c), nt, t);
                    if (msg >= 16) list_write(static_cast<int32_t>(p), q, a);
                    // Tested before the write below, which would otherwise fall outside the string
                    // when an id or offset does not suit the length of x.
                    if (q < 1 || q > N) {
                        stop_with("ERROR: equation", q, "of animal", a, "outside x of", N,
                                  "elements");
                    }
                    d.eqClass[static_cast<size_t>(q - 1)] = cls;
                }
            }
        }
    };
    if (msg >= 11) list_write("Equations for UnGenotyped");
    mark(ungenId, '1');
    if (msg >= 11) list_write("Equations for Genotyped");
    // Marked last, so an id present in both lists would end as genotyped.
    mark(d.genId, '2');
    // The key is stored once the classes are complete. The returned reference points into the
    // shared state and shows the new classes after a later rebuild.
    d.eq_class_key = std::move(key);
    return d.eqClass;
}

void dump(std::string_view label, const Vec<double>& u, const Vec<double>& v) {
    if (genomic().opt.msg < 15) return;
    list_write(label);
    for (int64_t i = 1; i <= u.size(); ++i) list_write(i, u(i), v(i));
}

}  // namespace

// Row and column i of M belong to the animal genId(i), so genId must hold at least M.n ids in the
// order of M. The same value is applied to each trait and effect, with no terms across traits. x
// and y must be different vectors, because y is updated while x is still being read.
void ADelta_times_y_densem(const densem& M, Vec<double>& y, const Vec<double>& x, int32_t e,
                           const Vec<int32_t>& offsets, int32_t ne, int32_t nt,
                           std::optional<int32_t> verbosity) {
    if (!enter("ADelta_times_y_densem", M.n, verbosity)) return;
    const Vec<int32_t>& genId = genomic().data.genId;
    const int32_t ntrait = model_desc.ntrait;
    for (int32_t i = 1; i <= M.n; ++i) {
        for (int32_t j = 1; j <= M.n; ++j) {
            const double v = M.x(i, j);
            for (int32_t c = 0; c < ne; ++c) {
                const int32_t o = offsets(e + c);
                for (int32_t t = 1; t <= ntrait; ++t) {
                    y(eq(genId(i), o, nt, t)) += v * x(eq(genId(j), o, nt, t));
                }
            }
        }
    }
}

void ADelta_times_y_dense_symm(const dense_symm& M, Vec<double>& y, const Vec<double>& x, int32_t e,
                               const Vec<int32_t>& offsets, int32_t ne, int32_t nt,
                               std::optional<int32_t> verbosity) {
    if (!enter("ADelta_times_y_dense_symm", M.n, verbosity)) return;
    const Vec<int32_t>& genId = genomic().data.genId;
    const int32_t ntrait = model_desc.ntrait;
    for (int32_t i = 1; i <= M.n; ++i) {
        // Only the half with j >= i is visited, and each value off the diagonal serves both of its
        // places.
        for (int32_t j = i; j <= M.n; ++j) {
            const double v = GET_ELEMENT_DENSE_SYMM(i, j, M);
            for (int32_t c = 0; c < ne; ++c) {
                const int32_t o = offsets(e + c);
                for (int32_t t = 1; t <= ntrait; ++t) {
                    const int64_t p = eq(genId(i), o, nt, t), q = eq(genId(j), o, nt, t);
                    y(p) += v * x(q);
                    // The test keeps a diagonal element from being added twice. For order 2 the
                    // pair (1,2) adds M12 x2 to the first animal and M12 x1 to the second.
                    if (i != j) y(q) += v * x(p);
                }
            }
        }
    }
}

// Here the stored row and column are animal numbers themselves, not positions in genId. The loop
// runs over the whole table, so its cost follows the capacity and not the number of filled slots.
void ADelta_times_y_sparse_hashm(const sparse_hashm& M, Vec<double>& y, const Vec<double>& x,
                                 int32_t e, const Vec<int32_t>& offsets, int32_t ne, int32_t nt,
                                 std::optional<int32_t> verbosity) {
    if (verbosity) genomic().opt.msg = *verbosity;
    if (genomic().opt.msg >= 1) {
        list_write("ADelta_times_y_sparse_hashm", M.n, M.capacity, e, offsets(e));
    }
    if (M.n == 0) stop_with("ADelta_times_y_sparse_hashm: n=0");
    if (M.n < 0) return;
    for (int64_t s = 1; s <= M.capacity; ++s) {
        const auto r = static_cast<int32_t>(M.entries(1, s));
        const auto q = static_cast<int32_t>(M.entries(2, s));
        // An index of 0 marks an empty slot of the table.
        if (r == 0 || q == 0) continue;
        const double v = M.entries(3, s);
        for (int32_t c = 0; c < ne; ++c) {
            const int32_t o = offsets(e + c);
            for (int32_t t = 1; t <= nt; ++t) {
                const int64_t p = eq(r, o, nt, t), pq = eq(q, o, nt, t);
                if (p == pq) {
                    y(p) += v * x(p);
                } else if (p < pq) {
                    y(p) += v * x(pq);
                    y(pq) += v * x(p);
                }
            }
        }
    }
}

// With 1 for ungenotyped and 2 for genotyped, it forms s = A22i A21 x1 + x2, then y2 = GmA22 s and
// y1 = A12 A22i y2, each added to y. With one animal of each kind, A12 = 0.5, A22i = 1, GmA22 =
// 0.1, x1 = 2 and x2 = 1, s is 2, y2 gains 0.2 and y1 gains 0.1.
void DeltaConditional_times_x_colleau(Vec<double>& y, const Vec<double>& x, int32_t e,
                                      const Vec<int32_t>& offsets, int32_t ne, int32_t nt,
                                      std::optional<int32_t> verbosity) {
    genomic_setup_data& d = genomic().data;
    const int64_t N = x.size();
    const Vec<int32_t> ungenId =
        ungenotyped_ids(static_cast<int32_t>(d.pedigree_array.rows()), d.genId);
    const std::string& cls = equation_classes(N, e, offsets, ne, nt, ungenId);
    const int32_t msg_arg = verbosity ? *verbosity : -1;
    Vec<double> w1(N, 0.0), w2(N, 0.0);
    auto keep = [&](Vec<double>& to, const Vec<double>& from, char c) {
        // Copies only the chosen class and leaves the other elements of the target as they were,
        // which is why the target is cleared before each use.
        for (int64_t i = 1; i <= N; ++i) {
            if (cls[static_cast<size_t>(i - 1)] == c) to(i) = from(i);
        }
    };
    auto add_into_y = [&](const Vec<double>& from, char c) {
        // y may be shorter than x; the sum then stops at the end of y.
        const int64_t ny = std::min<int64_t>(y.size(), N);
        for (int64_t i = 1; i <= ny; ++i) {
            if (cls[static_cast<size_t>(i - 1)] == c) y(i) += from(i);
        }
    };
    // Starting from the ungenotyped part alone makes the genotyped part of the pedigree product
    // equal to A21 x1.
    keep(w2, x, '1');
    NRM_times_w8(w1, w2, e, offsets, ne, nt, msg_arg);
    w2.fill(0.0);
    keep(w2, w1, '2');
    dump("after colleau", w2, w1);
    // w1 still holds the pedigree product, and the next call adds to its target, so without this
    // the two would be mixed.
    w1.fill(0.0);
    ADelta_times_y_densem(d.A22i, w1, w2, e, offsets, ne, nt, verbosity);
    dump("after A22invers*v", w1, w2);
    // The genotyped animals' own values join here, which completes s before the single
    // multiplication by GmA22.
    for (int64_t i = 1; i <= N; ++i) {
        if (cls[static_cast<size_t>(i - 1)] == '2') w1(i) += x(i);
    }
    dump("after [ I  I ] * V", w1, x);
    w2.fill(0.0);
    ADelta_times_y_densem(d.GmA22, w2, w1, e, offsets, ne, nt, verbosity);
    dump("@ R step GmA22 * s ", w2, w1);
    add_into_y(w2, '2');
    dump("@ Q step putting result for genotyped in final vector y ", y, w2);
    w1.fill(0.0);
    // Takes w2 and not y as input, since y may already hold terms from the caller that must not be
    // multiplied again.
    ADelta_times_y_densem(d.A22i, w1, w2, e, offsets, ne, nt, verbosity);
    dump("@ N.1 step  Ainverse times Q ", y, w1);
    w2.fill(0.0);
    NRM_times_w8(w2, w1, e, offsets, ne, nt, msg_arg);
    // Only ungenotyped equations are added; the genotyped ones received their share above, and the
    // pedigree product has values for them as well.
    add_into_y(w2, '1');
    dump("@ final step ", y, w2);
}

// Builds a dense matrix over all animals on each call, so memory grows with the square of their
// number. The offsets are taken from the model, not from the unnamed argument.
void DeltaConditional_times_x(Vec<double>& y, const Vec<double>& x, int32_t e,
                              const Vec<int32_t>& /*offsets*/, int32_t ne, int32_t nt) {
    const genomic_setup_data& d = genomic().data;
    const int32_t n = static_cast<int32_t>(d.pedigree_array.rows());
    const Vec<int32_t> ungenId = ungenotyped_ids(n, d.genId);
    list_write("Setting up matrix using H conditioning on G-A22");
    list_write(n, "animals");
    list_write(d.A_dense.n, d.A_dense.n >= 1 ? d.A_dense.x(1, 1) : 0.0, d.A22i.n);
    // A_dense has to cover the whole pedigree, since its rows are matched with animals 1 to n.
    if (d.A_dense.n != n) stop_with("ERROR: A_dense has order", d.A_dense.n, "for", n, "animals");
    densem zero, D;
    INIT_DENSEM(zero, n);
    assemble_conditional_h(D, zero, d.A_dense, d.GmA22, d.A22i, d.genId, ungenId, false, false,
                           1 << 30);
    list_write(ne);
    const Vec<int32_t> off = level_offsets(model_desc);
    for (int32_t c = 0; c < ne; ++c) {
        const int32_t f = e + c;
        // The effect's equations run from nt * off + 1 to nt * (off + nlev): nt = 1, offset 10 and
        // 5 levels give 11 to 15.
        const int64_t first = static_cast<int64_t>(nt) * off(f) + 1;
        const int64_t last = static_cast<int64_t>(nt) * (off(f) + model_desc.nlev(f));
        list_write("block of equations", first, last);
        list_write("Calculating H*LHS ...");
        // The block must have exactly one equation per row of D and lie inside both vectors, or
        // the loops below would index outside them.
        if (last - first + 1 != n || first + n - 1 > x.size() || last > y.size()) {
            stop_with("ERROR: the block of effect", f, "holds", last - first + 1,
                      "equations; D has order", n);
        }
        Vec<double> w(n, 0.0);
        // Goes through D column by column, adding each column times one element of x. The product
        // is finished in w before y is touched.
        for (int32_t s = 1; s <= n; ++s) {
            const double v = x(first + s - 1);
            for (int32_t r = 1; r <= n; ++r) w(r) += D.x(r, s) * v;
        }
        // Replaces the block in y, where the indirect version adds to it.
        for (int32_t r = 1; r <= n; ++r) y(first + r - 1) = w(r);
        list_write("End matrix multiplications DeltaConditional_times_x ...");
    }
}

}  // namespace quarnel
