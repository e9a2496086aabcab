// The A22-inverse components phase: the report of unqualified animals, the components read or
// built, the omega scaling and the save.
#include "genomic/setup/setup_a22i_components.h"

#include <string>

#include "base/console.h"
#include "base/text.h"
#include "genomic/a22inverse/a22i_module.h"
#include "genomic/a22inverse/a22ic_file.h"
#include "genomic/state/genomic_state.h"
#include "genomic/relationships/metafounder_defaults.h"
#include "genomic/setup/setup_saves.h"

namespace quarnel {

// Prepares the sparse parts that stand for the A22-inverse when no dense one is kept. The main
// routine first reports animals that failed quality control, then fills the A22-inverse module's
// shared state from a file or from the pedigree, and scales it by omega. Components that were
// built can then be saved. The report returns a count which the main routine ignores, so its error
// box does not end the run.
int32_t report_unqualified_animals() {
    const auto& d = genomic().data;
    int32_t bad = 0;
    for (int64_t i = 1; i <= d.animal_status.size(); ++i) bad += d.animal_status(i) != 0;
    if (bad == 0) return 0;
    const char* rule =
        " **************************************************************************";
    console_line(rule);
    console_line(" ERROR: Animals with unqualified genotypes were found.");
    console_line("   On noA22directinv mode, all genotyped animals must be qualified.");
    console_line("   To generate \"clean\" data, add OPTION saveCleanSNPs to a parameter file.");
    console_line("   Please run the program again after preparing the new data file,");
    console_line("   or just turn off quality-control with \"no_quality_control\" option.");
    console_line(rule);
    return bad;
}

void scale_a22i_components(double omega) {
    if (omega == 1.0) return;
    a22i_module_state& m = a22i_module();
    print_adjust_line(" Adjusting A22-inverse : Omega * A22-inverse ", omega);
    // Only stored values change; the index arrays and the factor Ai11f stay as they are. With
    // omega 0.9 a value of 2.0 becomes 1.8. A second call would scale again.
    for (Vec<double>* v : {&m.A22iD, &m.Ai22.a, &m.Ai21.a})
        for (double *p = v->data(), *e = p + v->size(); p != e; ++p) *p *= omega;
}

void setup_a22i_components(int32_t e) {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    a22i_module_state& m = a22i_module();
    report_unqualified_animals();
    // Sized to one value per genotyped animal before the paths part, since both the reader and the
    // builders are given this vector.
    m.A22iD = Vec<double>(g.data.n_genotyped);
    if (o.ReadA22InverseComponents) {
        console_line(" Reading components of A22-inverse from file: " +
                     quoted(o.a22i_components_file));
        read_a22i_components(m.Ai11f, m.Ai21, m.Ai22, m.A22iD, trim(o.a22i_components_file), o.lbin,
                             o.omega);
        // The return after this keeps the read path away from the save below, so components just
        // read are not written back even when saving is requested.
        scale_a22i_components(o.omega);
        return;
    }
    // Local to the build: Ai11 goes when the routine ends, while the factor Ai11f stays in the
    // module.
    sparse_ija Ai11;
    const metafounder_module_state& mf = metafounder_module();
    if (mf.metafounders_in_use || o.A22star) {
        if (mf.metafounders_in_use) {
            console_line(
                " Creating Submatrices Ai22, Ai21, and the factor of Ai11 with metafounders");
        } else {
            console_line(" Creating Submatrices Ai22, Ai21, and the factor of Ai11 for A22star");
        }
        require_metafounder_records(e);
        // Effects are numbered from 1 and the record vectors from 0, so effect 1 uses entry 0. The
        // records are required first, and at() throws if the entry is absent.
        const size_t k = static_cast<size_t>(e - 1);
        compute_a22i_diag_preconditioner(mf.subp.at(k), mf.setup.at(k).gammainv, Ai11, &m.A22iD,
                                         mf.metafounders_in_use);
    } else {
        console_line(" Creating Submatrices Ai22, Ai21, and the factor of Ai11 ");
        create_a22i_components(o.A22.which, Ai11, m.Ai22, m.Ai21, &m.A22iD);
    }
    // Scaled before the save, so the file receives values that already carry omega; omega is
    // handed to the writer as well.
    scale_a22i_components(o.omega);
    if (o.SaveA22InverseComponents) {
        console_line(" Saving components of A22-inverse in file: " +
                     quoted(o.a22i_components_file));
        save_a22i_components(m.Ai11f, m.Ai21, m.Ai22, trim(o.a22i_components_file), o.lbin,
                             o.omega);
    }
}

}  // namespace quarnel
