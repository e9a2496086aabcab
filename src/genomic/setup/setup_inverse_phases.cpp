// The set-up's phases after the final G: G - A22, the A22-inverse with omega, the G-inverse with
// tau, GimA22i = Gi - A22i, and the diagonal files of the inverses.
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/matrix_print.h"
#include "genomic/gmatrix/g_eigen.h"
#include "genomic/gmatrix/g_regression.h"
#include "genomic/gmatrix/g_statistics.h"
#include "genomic/matrixfiles/matrix_file_readers.h"
#include "genomic/matrixfiles/matrix_files.h"
#include "genomic/quality/relationship_checks.h"
#include "genomic/relationships/inverse_driver.h"
#include "genomic/setup/setup_apy_phases.h"
#include "genomic/setup/setup_driver.h"
#include "genomic/setup/setup_saves.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {

// m := s m, then the removed samples cleared again (their unit diagonal whatever s is).
void scale_inverse(densem& m, double s) {
    // The whole square is scaled, both triangles and the diagonal, so a symmetric m stays
    // symmetric. Indices run from 1 to m.n.
    for (int32_t j = 1; j <= m.n; ++j) {
        for (int32_t i = 1; i <= m.n; ++i) m.x(i, j) *= s;
    }
    // Must come after the loops: they multiply the unit diagonal of a removed sample too, so with
    // s = 0.7 it would stand at 0.7 until this call.
    RemoveFromGenotyped(m, genomic());
}

}  // namespace

// Makes d.GmA22 or reads it, then runs the two optional reports. G comes in as an argument while
// A22 is taken from the shared state, so A22 has to be in place before a make. g_made says whether
// this run built G; it helps decide whether the statistic is computed and whether the notice about
// the eigenvalue file is printed.
void setup_gma22(const densem& G, bool g_made) {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    auto& d = g.data;
    // Make wins when both flags are set, and the save belongs to that branch: a matrix that was
    // read is not written out again here. With neither flag d.GmA22 stays as it was.
    if (o.GmA22.make) {
        console_line(" Creating GmA22");
        create_gma22_densem(G, d.A22, d.GmA22);
        if (o.GmA22.save) save_by_descriptor(d.GmA22, o.GmA22, "GmA22");
    } else if (o.GmA22.read) {
        console_line(matrix_reading_line(" Reading GmA22", o.GmA22));
        read_matrix_file(d.GmA22, o.GmA22, d.n_genotyped);
    }
    if (o.SaveGmA22stat) {
        // The average needs G as well as A22. G counts as present when it was made in this run or
        // is read from file; otherwise a line is printed and the run goes on.
        if ((g_made || o.G.read) && o.a22_available) {
            console_line("");
            console_line(" * Calculating AvgOffdiag(G-A22)");
            avg_offdiag_gma22("GmA22stat", G, d.A22);
        } else {
            console_line("* No support to calculate AvgOffdiag(G-A22), just skip.");
        }
    }
    if (o.GmA22_eigen) {
        // G_eigen wrote the raw G's eigenvalues into the same file before the tuning.
        if (o.G_eigen && g_made) {
            console_line(" \"" + std::string(trim(o.G.fname)) +
                         "_eigenvalues\" of OPTION G_eigen (the raw G) is replaced by that of "
                         "OPTION GmA22_eigen (the final G)");
        }
        calculate_eigenvalues(G, o.G);
        calculate_eigenvalues(d.A22, o.A22);
        calculate_eigenvalues(d.GmA22, o.GmA22);
    }
}

// Leaves the final A22-inverse in d.A22i, either computed from d.A22 or read from file, and scaled
// by omega in both cases. With neither flag set nothing is done. setup_gima22i and
// setup_diagonal_files later take d.A22i as this phase leaves it.
void setup_a22_inverse() {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    auto& d = g.data;
    const matrix_descriptor& D = o.A22i;
    // An omega of exactly 1.0 skips the scaling, its line and the clearing of removed samples, so
    // the matrix keeps its values bit for bit. The stats flag asks for statistics right after the
    // scaling; the read branch passes false because report prints them next.
    const auto omega = [&](bool stats) {
        if (o.omega == 1.0) return;
        print_adjust_line(" Adjusting A22-inverse : Omega * A22-inverse ", o.omega);
        scale_inverse(d.A22i, o.omega);
        if (stats && o.msg >= 1) matrix_statistics(d.A22i, D);
    };
    const auto report = [&] {
        print_banner(" ----------------------", "  Final A22 Inv Matrix ");
        matrix_statistics(d.A22i, D);
    };
    if (D.make) {
        console_line("");
        console_line(" Creating A22-inverse ");
        create_inverse(d.A22i, d.A22, D.which);
        if (o.msg >= 1) matrix_statistics(d.A22i, D);
        // Scaling comes before the saves, so both kinds of file hold omega times the inverse.
        // Moving a save above this line would change what the files contain.
        omega(true);
        report();
        if (D.save) save_by_descriptor(d.A22i, D, "A22-inverse");
        if (o.saveA22InverseOrig) {
            console_line(" Saving A22-inverse with OriginalID in file: " + quoted(D.origfile));
            save_with_orig_ids(d.A22i, trim(D.origfile));
        }
        if (o.msg >= 101) write_matrix_r8(d.A22i.x, "A22 Inverse", "(100(f7.2,x))");
        if (D.test) check_inverse(d.A22, d.A22i, trim(D.description));
    } else if (D.read) {
        // The option changes only the message here; the reader gets the same descriptor either
        // way.
        if (o.lorigid_db) {
            console_line(" Reading A22-inverse with OrigID from file: " + quoted(D.origfile));
        } else {
            console_line(" Reading A22-inverse from file: " + quoted(D.fname));
        }
        read_matrix_file(d.A22i, D, d.n_genotyped);
        if (o.msg >= 1) matrix_statistics(d.A22i, D);
        // Omega applies to whatever the file holds: with omega 0.5 an entry read as 2.0 becomes
        // 1.0.
        omega(false);
        report();
    }
}

// The counterpart of setup_a22_inverse for G, with tau in the place of omega and d.Gi as the
// result. It differs in taking G as an argument, in the APY way of building the inverse and in its
// own choice of writer.
void setup_g_inverse(const densem& G) {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    auto& d = g.data;
    const matrix_descriptor& D = o.Gi;
    const auto tau = [&](bool stats) {
        if (o.tau == 1.0) return;
        print_adjust_line(" Adjusting G-inverse : Tau * G-inverse ", o.tau);
        scale_inverse(d.Gi, o.tau);
        if (stats && o.msg >= 1) matrix_statistics(d.Gi, D);
    };
    const auto report = [&] {
        print_banner(" --------------------------", "  Final Genomic Inv Matrix ");
        matrix_statistics(d.Gi, D);
    };
    if (D.make) {
        console_line("");
        // Full APY replaces only the building step. The statistics, tau and the saves below work
        // on d.Gi in both cases, so either way has to leave its result there.
        if (o.apy_full) {
            setup_apy_full_ginverse(G);
        } else {
            console_line(" Creating G-inverse ");
            create_inverse(d.Gi, G, D.which);
        }
        if (o.msg >= 1) matrix_statistics(d.Gi, D);
        tau(true);
        report();
        if (D.save) {
            console_line("");
            console_line(" Saving G-inverse in file: " + quoted(D.fname));
            const std::string fname(trim(D.fname));
            // The old format is tested first, so it takes the plain dense writer even under full
            // APY; the APY file is written only in the new format.
            if (!o.lnewfmt) {
                printGmA22_densem_internal(d.Gi, fname, write_options("internal", o.lbin));
            } else if (o.apy_full) {
                save_apy_full_ginverse(d.Gi, fname);
            } else {
                if (o.msg >= 1) list_write("saving Gi with extra_r", o.tunedG_mean, o.tunedG_scale);
                matrix_write_options w = write_options(o.matrix_storage, o.lbin, "GINVERSE  ");
                // The mean and scale of the tuned G travel with the inverse in the new-format
                // file. save_by_descriptor has no place for these two values, so Gi cannot go
                // through it without losing them.
                w.extra_r = {o.tunedG_mean, o.tunedG_scale};
                printGmA22_densem(d.Gi, fname, w);
            }
        }
        if (o.saveGInverseOrig) {
            console_line(" Saving G-inverse with OriginalID in file: " + quoted(D.origfile));
            save_with_orig_ids(d.Gi, trim(D.origfile));
        }
        if (o.msg >= 101) write_matrix_r8(d.Gi.x, "G Inverse", "(100(f7.2,x))");
        if (D.test) check_inverse(G, d.Gi, trim(D.description));
    } else if (D.read) {
        if (o.lorigid_db) {
            console_line(" Reading G-inverse with OrigID from file: " + quoted(D.origfile));
        } else {
            console_line(" Reading G-inverse from file: " + quoted(D.fname));
        }
        read_matrix_file(d.Gi, D, d.n_genotyped);
        if (o.msg >= 1) matrix_statistics(d.Gi, D);
        tau(false);
        report();
    }
}

// Needs d.Gi and d.A22i finished when it makes the difference, so it runs after both inverse
// phases. The inputs are already scaled: with tau 1, omega 0.7 and diagonals 1.5 and 1.2 before
// scaling, the result is 1.5 - 0.84 = 0.66.
void setup_gima22i() {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    auto& d = g.data;
    const matrix_descriptor& D = o.GimA22i;
    if (D.make) {
        // Compares the diagonals before the subtraction; where Gi has the smaller one, the
        // difference gets a negative diagonal.
        check_gi_a22i_diagonals(d.Gi, d.A22i, g);
        if (o.msg >= 1) console_line(" Creating GimA22i ");
        // The routine that makes GmA22 serves here as well, since it subtracts its second matrix
        // from its first and fills the third.
        create_gma22_densem(d.Gi, d.A22i, d.GimA22i);
        if (D.save) save_by_descriptor(d.GimA22i, D, "GimA22i");
        if (o.saveGimA22iOrig) {
            console_line(" Saving GimA22i with OriginalID in file: " + quoted(D.origfile));
            save_with_orig_ids(d.GimA22i, trim(D.origfile));
        }
        // The old-format writer has no form with renumbered identifiers.
        if (o.saveGimA22iRen && o.lnewfmt) {
            console_line(" Saving GimA22i with renum ID in file: \"GimA22i_ren.txt\"");
            printGmA22_densem(d.GimA22i, "GimA22i_ren.txt",
                              write_options("internal", false, std::nullopt, 'r'));
        }
    } else if (D.read) {
        if (o.lorigid_db) {
            console_line(" Reading GimA22i OrigID from file: " + quoted(D.origfile));
        } else {
            console_line(" Reading GimA22i from file: " + quoted(D.fname));
        }
        read_matrix_file(d.GimA22i, D, d.n_genotyped);
    } else {
        // Without a matrix made or read there is nothing to describe, so the closing banner and
        // statistics are left out.
        return;
    }
    print_banner(" ------------------------------", "  Final G Inv - A22 Inv Matrix ");
    matrix_statistics(d.GimA22i, D);
}

// Writes up to two text files, one line per genotyped animal. Both go through matrix_file_unit, so
// the first must be closed before the second is opened.
void setup_diagonal_files() {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    auto& d = g.data;
    if (o.saveDiagA22iRen) {
        console_line("Diagonals of A22i printed in file \"DiagA22i_ren.txt\"");
        if (d.A22i.n > 0) {
            open_unit(matrix_file_unit, "DiagA22i_ren.txt", result_file_options());
            for (int32_t i = 1; i <= d.A22i.n; ++i) {
                write_line(matrix_file_unit, std::string(trim(d.orig_ids[d.genId(i)])) + " " +
                                                 left_adjust(fmt_G(d.A22i.x(i, i), 0, 10)));
            }
            close_unit(matrix_file_unit);
        } else {
            console_line("... No A22-inverse in this situation.");
        }
    }
    if (o.saveDiagGimA22iRen) {
        // Opened before the cases are told apart, so a run that skips the values still leaves an
        // empty file.
        open_unit(matrix_file_unit, "DiagGimA22i_ren.txt", result_file_options());
        const auto line = [&](int32_t i, const std::string& value) {
            write_line(matrix_file_unit, fmt_I(d.genId(i), 0) + " " + value);
        };
        // A stored GimA22i is used first. Without it the diagonal is formed from Gi and A22i
        // element by element, which needs no full difference matrix, and the values are then
        // written in G format instead of F with 12 decimals.
        if (d.GimA22i.n > 0) {
            console_line("Diagonals of GimA22i printed in file \"DiagGimA22i_ren.txt\"");
            for (int32_t i = 1; i <= d.GimA22i.n; ++i) {
                line(i, fmt_F(d.GimA22i.x(i, i), 0, 12));
            }
        } else if (d.Gi.n == 0) {
            console_line(" ... saveDiagGimA22iRen: no Gi and A22i - skip.");
        } else if (d.A22i.n > 0) {
            for (int32_t i = 1; i <= d.n_genotyped; ++i) {
                line(i, left_adjust(fmt_G(d.Gi.x(i, i) - d.A22i.x(i, i), 0, 10)));
            }
        } else {
            console_line(" ... saveDiagGimA22iRen (with dense Gi): no A22 is allocated - skip.");
        }
        close_unit(matrix_file_unit);
    }
}

}  // namespace quarnel
