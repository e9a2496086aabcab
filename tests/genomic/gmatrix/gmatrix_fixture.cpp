// The genotype-to-G road on a fixture, for the tests.
#include "gmatrix_fixture.h"

#include "base/text.h"
#include "base/units.h"
#include "sparse/dense.h"

namespace quarnel::testing {

// Takes a genotype file through to a finished G for the tests. road_state builds a state with file
// names, switched-off checks and a list of genotyped animals; a test may change its options before
// handing it to run_road, which opens the units, reads, prepares, builds G and closes. The state
// must be built first, since run_road takes its paths and the size of G from it.
std::string gmatrix_data(const std::string& name) {
    return std::string(QUARNEL_TEST_DATA) + "/gmatrix/" + name;
}

std::unique_ptr<genomic_module_state> road_state(const std::string& prefix, genotype_kind kind,
                                                 int32_t n) {
    auto g = std::make_unique<genomic_module_state>();
    genomic_options& o = g->opt;
    switch (kind) {
        case genotype_kind::text:
            o.snp_file = fit(prefix, 100);
            break;
        case genotype_kind::ped:
            o.plink_ped_input = true;
            o.plink_file = fit(prefix, 100);
            o.snp_file = fit(prefix + ".ped", 100);
            break;
        case genotype_kind::bed:
            o.plink_bed_input = true;
            o.plink_bfile = fit(prefix, 100);
            o.snp_file = fit(prefix + ".bed", 100);
            break;
    }
    // The suffix goes on the trimmed name with its extension, so prefix g_fixture of kind ped
    // gives g_fixture.ped_XrefID.
    o.xref_file = fit(std::string(trim(o.snp_file)) + "_XrefID", 100);
    o.callrate = false;
    o.callrateAnim = false;
    o.monomorphic = false;
    o.verify_parentage = 0;
    o.minfreq = 0.0;
    g->data.n_genotyped = n;
    g->data.genId.resize(n);
    for (int32_t i = 1; i <= n; ++i) g->data.genId(i) = i;
    g->data.animal_status.assign(n, 0);
    return g;
}

void close_road_units(const genotype_files& files) {
    close_unit(files.snp_unit);
    close_unit(files.xref_unit);
}

std::vector<double> run_road(genomic_module_state& g, int32_t method, int32_t whichfreq,
                             genotype_files& files) {
    open_options read;
    read.status = file_status::old;
    read.action = file_action::read;
    open_unit(files.snp_unit, trim(g.opt.snp_file), read);
    // The cross-reference file is optional: when it does not exist its unit stays unopened, yet
    // close_road_units is still called on it.
    if (inquire_file(trim(g.opt.xref_file)).exists)
        open_unit(files.xref_unit, trim(g.opt.xref_file), read);
    int32_t markers = 0;
    read_genotypes(files.snp_unit, markers, files.column, files.width, files.formats, g);
    // PRECREATEG works on copies, so calculate_g_matrix below gets the caller's own method and
    // whichfreq.
    int32_t which = method;
    int32_t freq = whichfreq;
    PRECREATEG(which, freq, files, g);
    densem G;
    G.n = g.data.n_genotyped;
    G.x = Mat<double>(G.n, G.n, 0.0);
    calculate_g_matrix(G, method, whichfreq, g);
    close_road_units(files);
    return std::vector<double>(G.x.data(), G.x.data() + G.x.size());
}

}  // namespace quarnel::testing
