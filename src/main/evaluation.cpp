// Set-up, rounds and end of an evaluation.
#include "main/evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/memory_step.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/options/genomic_options.h"
#include "genomic/state/genomic_state.h"
#include "main/dropped_equations.h"
#include "main/equations.h"
#include "main/genomic_part.h"
#include "main/genomic_upg.h"
#include "main/model_print.h"
#include "main/parameter_file.h"
#include "main/run_files.h"
#include "main/run_options.h"
#include "main/solutions.h"
#include "main/threshold.h"
#include "main/user_matrix.h"
#include "model/data_lines.h"
#include "model/model.h"
#include "model/options.h"
#include "model/structures.h"
#include "model/utilities.h"
#include "model/value_digits.h"
#include "sparse/sortmat.h"
#include "sparse/sparsem_options.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

void add_record_products(const Mat<double>& wmat, const record_values& r, main_equations& eq) {
    const int64_t neff = r.design_addr.rows();
    const int64_t nt = r.design_addr.cols();
    for (int64_t i = 1; i <= neff; ++i) {
        for (int64_t j = 1; j <= neff; ++j) {
            for (int64_t t1 = 1; t1 <= nt; ++t1) {
                // In 8 bytes: a product of two 4-byte values is exact there (that of a centred
                // covariable's value, the exact difference of two, is rounded in its last bit
                // only), so a covariable shifted by a constant keeps its answer, and
                // values near 1e-20 do not vanish. Products exact in 4 bytes (unit weights,
                // cross-classified effects) are the same either way.
                const double wx = static_cast<double>(r.weight) * r.design_x(i, t1);
                for (int64_t t2 = 1; t2 <= nt; ++t2) {
                    const double p = wx * r.design_x(j, t2);
                    ADD_ELEMENT_HASHM(p * wmat(t1, t2), r.design_addr(i, t1), r.design_addr(j, t2),
                                      eq.lhs);
                }
            }
        }
        for (int64_t t1 = 1; t1 <= nt; ++t1) {
            double s = 0.0;
            for (int64_t t2 = 1; t2 <= nt; ++t2) s += wmat(t1, t2) * static_cast<double>(r.obs(t2));
            eq.rhs(r.design_addr(i, t1)) += static_cast<double>(r.weight) * r.design_x(i, t1) * s;
        }
    }
}

namespace {

// Ten values a line, 8 wide with 2 decimals; an empty line after the hundredth of more.
void print_vector(std::string_view title, const Vec<double>& v) {
    console_line(title);
    const int64_t head = std::min<int64_t>(v.size(), 100);
    fmt_list first, rest;
    for (int64_t i = 1; i <= v.size(); ++i) (i <= head ? first : rest) << v(i);
    write_format(console_unit, "(10F8.2)", first);
    if (v.size() > 100) {
        console_line("");
        write_format(console_unit, "(10F8.2)", rest);
    }
}

}  // namespace

void set_up_evaluation(std::string_view title, main_equations& eq) {
    model_description& m = model_desc;
    read_parameter_file();
    print_model(m, trim(title));
    check_single_weight(m);
    read_run_options(m);
    read_genomic_options();
    // A misspelt option would otherwise be skipped without a word, and so would a genomic option
    // in a run without genotypes, which the genomic reader does not look at.
    std::vector<std::string_view> keys(std::begin(run_option_keys), std::end(run_option_keys));
    keys.insert(keys.end(), genomic_option_keys().begin(), genomic_option_keys().end());
    std::vector<std::string_view> single_step_keys;
    if (!genomic().opt.genomic_input) {
        const std::vector<std::string_view>& read = genomic_option_keys_without_genotypes();
        for (std::string_view k : genomic_option_keys())
            if (std::find(read.begin(), read.end(), k) == read.end()) single_step_keys.push_back(k);
    }
    warn_unknown_option_keys(keys, single_step_keys);
    // Nothing is written before this: no result file may be one of the inputs.
    check_run_files(m);

    int64_t levels = 0;
    for (int32_t e = 1; e <= m.neff; ++e) levels += m.nlev(e);
    const int64_t neq = levels * m.ntrait;
    if (neq > INT32_MAX) stop_with("too many equations for 4-byte indices:", neq);
    eq.neq = static_cast<int32_t>(neq);
    eq.reclen = data_record_length(m);
    list_write("Data record length = ", eq.reclen);
    // What every round needs at least per equation: the right-hand side and the solution, the
    // row starts of the compressed left-hand side, the factor's diagonal and the ordering's
    // permutation and its inverse (8 + 8 + 4 + 8 + 8 bytes); and the data record.
    check_memory_need("the equations", 36.0 * static_cast<double>(neq) + 4.0 * eq.reclen);

    eq.rhs.assign(eq.neq, 0.0);
    eq.solution.assign(eq.neq, 0.0);
    eq.rec.allocate(m, eq.reclen);
    plan_covariable_centring(m, eq.centring);
    print_invert_g(m);
    for (int32_t e = 1; e <= m.neff; ++e) {
        check_user_matrix_lines(m, e, data_unit + e);
        check_group_member_levels(m, e, data_unit + e);
    }
    check_user_matrices(m, data_unit);
    open_unit(data_unit, trim(m.datafile), input_file_options());
    SET_SPARSEM_OPTIONS(1e-12f, std::nullopt, 1.5f);
}

namespace {

// The structure of every random group, by its random type. With `warn` (round 1), a group whose
// structure leaves levels with records without a prior says so once.
void add_random_structures(const model_description& m, main_equations& eq, bool& genomic_first,
                           bool warn) {
    const Vec<int32_t>& offsets = eq.rec.level_offset;
    const int32_t h_method = genomic().opt.H_method;
    Vec<uint8_t> covered;
    Vec<uint8_t>* reached = warn ? &covered : nullptr;
    for (int32_t e = 1; e <= m.neff; ++e) {
        const int32_t code = m.random_type(e);
        const int32_t unit = data_unit + e;
        if (code == rt_none) continue;
        if (code == rt_diagonal) {
            add_diagonal_effect(m, e, offsets, eq.lhs);
            if (warn) warn_levels_without_structure(m, e, eq.named, nullptr);
        } else if (is_additive_type(code)) {
            rewind_unit(unit);
            add_additive_pedigree(m, code, e, unit, offsets, eq.lhs, reached);
            if (warn) warn_levels_without_structure(m, e, eq.named, &covered);
            if (h_method == 3 || h_method == 5) {
                add_genomic_part(e, unit, genomic_first, m, offsets, eq.neq, eq.lhs);
                genomic_first = false;
                // With groups in the pedigree the genomic block needs its group terms, or the
                // relationship inverse is not positive semi-definite.
                if (h_method == 3) add_exact_upg(code, e, m, offsets, eq.lhs);
            }
        } else if (code == rt_par_domin) {
            rewind_unit(unit);
            add_dominance_pedigree(m, e, unit, offsets, eq.lhs);
        } else if (code == rt_user_file || code == rt_user_file_i) {
            rewind_unit(unit);
            g_usr_inv(m, e, code == rt_user_file_i ? "inv" : "", unit, offsets, eq.lhs, reached);
            if (warn) warn_levels_without_structure(m, e, eq.named, &covered);
        } else {
            list_write("unimplemented random type", code);
        }
    }
}

}  // namespace

void build_round_equations(model_description& m, main_equations& eq, bool& genomic_first) {
    rewind_unit(data_unit);
    if (genomic().opt.H_method == 5) {
        INIT_SPARSE_HASHM(eq.lhs, eq.neq, 100000, "f");
    } else {
        INIT_SPARSE_HASHM(eq.lhs, eq.neq, 100000);
    }
    eq.built = true;
    eq.rhs.fill(0.0);

    record_values& r = eq.rec;
    reset_covariable_spreads(m, r.level_offset, eq.spreads);
    int32_t records = 0;
    // The data are the same in every round: the first one notes the levels that records name.
    const bool first_round = eq.round == 1;
    // The first round also notes covariables and weights that lose digits in 4 bytes.
    value_digits digits;
    if (first_round) {
        prepare_record_levels(m, eq.named);
        watch_value_digits(m, r, digits);
        // The covariables' centring constants, from the whole data before the first product.
        if (eq.centring.any) {
            take_covariable_origins(m, data_unit, trim(m.datafile), r, eq.centring);
            rewind_unit(data_unit);
        }
    }
    while (read_data_record(data_unit, trim(m.datafile), r)) {
        r.number = ++records;
        copy_observations(m, r);
        effect_design(m, r);
        centre_record_covariables(m, r, eq.centring);
        threshold_terms(m, r, eq.solution, eq.round);
        if (first_round) {
            note_record_levels(m, r, eq.named);
            note_value_digits(r, digits);
        }
        add_record_products(m.wmat, r, eq);
        note_covariable_values(m, m.wmat, r, eq.spreads, &eq.centring.read);
    }
    list_write(records, " records");
    if (first_round) {
        warn_value_digits(m, r, digits);
        warn_covariable_printed_digits(m, eq.centring);
    }
    // Without records the right-hand side stays 0, and so does every solution; the data file
    // is the same in every round, so once is enough.
    if (records == 0 && eq.round == 1) {
        list_write("Warning: no records were read from data file " + std::string(trim(m.datafile)) +
                   "; every solution is 0");
    }

    add_random_structures(m, eq, genomic_first, first_round);
    list_write("finished peds in ", cpu_seconds2(), " s,  ", eq.lhs.filled, " nonzeroes");
    if (eq.neq <= 14) {
        list_write("left hand side");
        PRINT_HASHM(eq.lhs);
        print_vector(" right hand side:", eq.rhs);
    }
}

void keep_round_rows(main_equations& eq) {
    if (genomic().opt.H_method == 5 || eq.neq <= 14) return;
    eq.kept.keep = true;
    eq.lhs.kept = &eq.kept;
}

void hold_round_blocks(main_equations& eq) {
    if (genomic().opt.H_method != 3 || eq.neq <= 14) return;
    eq.kept.keep = false;
    eq.lhs.kept = &eq.kept;
}

void convert_round_equations(main_equations& eq) {
    convert_hash_ija_keeping_rows(eq.lhs_ija, eq.lhs);
}

namespace {

// A genomic matrix of the single-step set-up comes from a file.
bool reads_genomic_matrix(const genomic_options& o) {
    for (const matrix_descriptor* d : {&o.G, &o.Gi, &o.A22, &o.A22i, &o.GmA22, &o.GimA22i, &o.ApyG,
                                       &o.ApyGi, &o.spA22i, &o.M_mat, &o.T}) {
        if (d->read) return true;
    }
    return o.ReadA22InverseOrig || o.ReadGInverseOrig || o.ReadGimA22iOrig;
}

// The usual causes of equations that are not positive semi-definite that this model has. User
// matrices are not among them: each was found positive semi-definite before it went in, and the
// record products, formed in 8 bytes, neither vanish nor lose their digits.
std::string indefinite_cause_line(const model_description& m) {
    std::vector<std::string> causes;
    const genomic_options& o = genomic().opt;
    if (o.H_method == 3) {
        causes.emplace_back(
            "single-step weights (OPTION wGi, wA22i, wGimA22i) that leave the genomic block "
            "indefinite");
        if (reads_genomic_matrix(o)) {
            causes.emplace_back("a genomic matrix read from a file that is not positive definite");
        }
        bool groups = false;
        for (int32_t e = 1; e <= m.neff; ++e) {
            const int32_t code = m.random_type(e);
            groups = groups || code == rt_add_an_upg || code == rt_add_an_upgi;
        }
        if (groups) causes.emplace_back("unknown parent groups in single-step");
    }
    if (causes.empty()) {
        return "likely cause: none of the usual ones (single-step weights, a genomic matrix read "
               "from a file, unknown parent groups in single-step), which this model does not "
               "have";
    }
    std::string line = "likely cause: " + causes.front();
    for (size_t k = 1; k < causes.size(); ++k) {
        line +=
            (k + 1 == causes.size() ? (causes.size() > 2 ? ", or " : " or ") : ", ") + causes[k];
    }
    return line;
}

// Stops when the factorisation met pivots clearly below 0, or when an equation has a diagonal
// of 0 beside other values (indefinite whatever its pivot): the equations are not positive
// semi-definite, which no sound input of this program gives, and the solution the solvers
// would go on with drops those equations (the rest then drift, on the two roads differently).
void check_negative_pivots(const model_description& m, const main_equations& eq) {
    const tornixe_negative_pivots neg = tornixe_find_negative_pivots(eq.lhs_ija);
    if (neg.count == 0 && neg.zero_diagonals == 0) return;
    const std::string head = "factorize_round: the equations of round " + std::to_string(eq.round) +
                             " are not positive semi-definite: ";
    if (neg.count > 0) {
        list_write(head + std::to_string(neg.count) +
                   " pivots of the factorisation are negative (below -" +
                   shortest_general_text(neg.tolerance) + " times their diagonal); the first is " +
                   place_text(m, neg.first) + ", diagonal " + shortest_real_text(neg.diagonal) +
                   ", pivot " + shortest_real_text(neg.pivot));
    } else {
        list_write(head + std::to_string(neg.zero_diagonals) +
                   " equations have a diagonal of 0 but other values in their row or column; "
                   "the first is " +
                   place_text(m, neg.zero_first) + ", diagonal 0, beside " +
                   shortest_real_text(neg.beside_value) + " at " + place_text(m, neg.beside));
    }
    list_write(indefinite_cause_line(m));
    stop(1);
}

// Stops before the factorisation when a covariable's values, as they enter the equations, vary
// but lie so far from 0 against their spread (below 1e-10 of the sum of their weighted squares)
// that the 8-byte products keep fewer than about six digits of what sets its coefficient: a
// dependency could then no longer be told from rounding, and the coefficient would be noise or
// dropped. A covariable that no class effect holds gets here when its values do (a centred one
// lies about its means within its holder's levels; where the holder's level is missing its
// values enter as read, and they are then the ones named).
void check_covariable_origins(const model_description& m, const main_equations& eq) {
    const covariable_far_from_zero far = find_covariables_far_from_zero(m, eq.spreads);
    if (far.count == 0) return;
    list_write("factorize_round: " + std::to_string(far.count) +
               " covariable equations hold values too far from 0 against their spread (the sum "
               "of their weighted squares about their mean below " +
               shortest_general_text(covariable_spread_floor) +
               " of that about 0) for their coefficient to be told from rounding; the first is " +
               place_text(m, far.first) + ", diagonal " + shortest_real_text(far.diagonal) +
               ", spread " + shortest_real_text(far.spread));
    list_write("centre the covariable of effect " + std::to_string(far.effect) +
               ": subtract a constant such as its mean " + shortest_real_text(far.mean) +
               " from its values");
    stop(1);
}

// Stops when the supernodal solver dropped an equation that the default road's dependency test
// keeps (its pivot not below 1e-8 of its scale): every equation a road drops is one that the
// run reports, and the two roads give one outcome. Both roads now test each pivot against
// 1e-8 of the same scale (the supernodal kernels take it as a floor per column), so this guards
// that rule; the other way (an equation the default road would drop kept by the supernodal
// road) cannot be seen without factorising twice, and the one rule leaves no room for it.
void check_independent_drops(const model_description& m, const main_equations& eq,
                             const Vec<double>& scale) {
    const tornixe_independent_drops drops = tornixe_find_independent_drops(eq.lhs_ija, &scale);
    if (drops.count == 0) return;
    std::string values = "diagonal " + shortest_real_text(drops.diagonal) + ", pivot " +
                         shortest_real_text(drops.pivot);
    if (drops.scale != drops.diagonal) values += ", scale " + shortest_real_text(drops.scale);
    list_write("factorize_round: the supernodal solver dropped " + std::to_string(drops.count) +
               " equations that the default road keeps (a pivot not below " +
               shortest_general_text(tornixe_dependency_ratio) +
               " times their scale); the first is " + place_text(m, drops.first) + ", " + values);
    list_write(
        "likely cause: an equation whose pivot is small against its diagonal but not against "
        "its scale, such as a covariable far from 0: centre the covariable, or leave out OPTION "
        "use_kelpo to solve on the default road");
    stop(1);
}

}  // namespace

void factorize_round(const model_description& m, main_equations& eq) {
    check_covariable_origins(m, eq);
    // Each equation's pivot is judged against its own scale on both roads: a covariable against
    // the spread of its values (whatever its origin), every other equation against its diagonal
    // (whatever its units).
    const Vec<double> scale = dependency_scales(m, eq.spreads, eq.lhs_ija);
    // The covariables that are not nested come last in the ordering, so that a covariable in the
    // span of class effects is the equation of its dependent set that is dropped.
    const std::vector<int32_t> last = covariables_ordered_last(m, eq.rec.level_offset);
    TORNIXER4("factorize", eq.lhs_ija, {.dependency_scale = scale, .order_last = last});
    check_negative_pivots(m, eq);
    check_independent_drops(m, eq, scale);
    say_dropped_equations(m, eq);
}

void solve_round(const model_description& m, main_equations& eq) {
    TORNIXER4("solve", eq.lhs_ija, {.RS8 = eq.rhs, .SOL8 = eq.solution});
    // What "solutions" will hold: the model's own parameters, not the centred ones.
    if (eq.neq <= 160) {
        Vec<double> written = eq.solution;
        restore_covariable_solutions(solution_shifts(m, eq, written), written);
        print_vector(" solution:", written);
    }
    // A solution that is not a number would feed the next round's threshold terms and end in
    // "solutions" as if it were a result.
    int64_t bad = 0;
    for (int32_t i = 1; i <= eq.neq; ++i) bad += !std::isfinite(eq.solution(i));
    if (bad > 0) {
        list_write("not a finite number in the solutions of round", eq.round, ":",
                   static_cast<int32_t>(bad), "of", eq.neq, "equations");
        list_write(solutions_cause_line);
        stop(1);
    }
}

void run_evaluation(std::string_view title) {
    main_equations eq;
    {
        memory_step step("the set-up");
        set_up_evaluation(title, eq);
    }
    if (run_options.maxrounds > 1) {
        keep_round_rows(eq);
    } else {
        hold_round_blocks(eq);
    }
    model_description& m = model_desc;
    bool genomic_first = true;
    for (eq.round = 1; eq.round <= run_options.maxrounds; ++eq.round) {
        {
            memory_step step("the equations", eq.round);
            build_round_equations(m, eq, genomic_first);
            convert_round_equations(eq);
        }
        {
            memory_step step("the factorisation", eq.round);
            factorize_round(m, eq);
        }
        memory_step step("the solve", eq.round);
        solve_round(m, eq);
    }
    write_solutions(m, eq, text_eq(run_options.sol, "se"));
}

}  // namespace quarnel
