// The shared quality-control fixture.
#include "qc_fixture.h"

#include "support/test_support.h"

namespace quarnel::testing {

// Fills a genomic state in memory with genotypes, pedigree, padded IDs and a marker map; a second
// builder takes the marker columns from its caller, and a small reader returns expected text. Just
// one of the two genotype matrices is allocated, and opt.transpose_markers is set to match it. Vec
// and Mat count from 1 while the C arrays and std::vectors count from 0, hence the shifts by one.
qc_fixture make_qc_fixture(bool transpose) {
    qc_fixture f;
    const double z[4][6] = {
        {0, 1, 2, 5, 1, 0}, {1, 1, 0, 2, 2, 1}, {2, 0, 1, 1, 5, 2}, {1, 2, 1, 0, 1, 1}};
    genomic_setup_data& d = f.g->data;
    d.n_genotyped = 4;
    d.n_markers = 6;
    d.genId = {3, 4, 5, 6};
    d.animal_status = Vec<int32_t>(4, 0);
    f.g->opt.transpose_markers = transpose;
    if (transpose) {
        d.z_by_marker = Mat<double>(6, 4);
    } else {
        d.z_by_animal = Mat<double>(4, 6);
    }
    for (int i = 1; i <= 4; ++i) {
        for (int j = 1; j <= 6; ++j) {
            (transpose ? d.z_by_marker(j, i) : d.z_by_animal(i, j)) = z[i - 1][j - 1];
        }
    }
    const int32_t ped[7][3] = {{0, 0, 0}, {0, 0, 0}, {1, 2, 1}, {1, 0, 2},
                               {3, 2, 3}, {7, 0, 4}, {0, 0, 0}};
    f.pedigree_array = Mat<int32_t>(7, 4);
    for (int r = 1; r <= 7; ++r) {
        f.pedigree_array(r, 1) = r;
        // Column 1 holds the animal number, so the three values go to columns 2 to 4: row 3
        // becomes 3, 1, 2, 1, and its last entry is the genotype number that genId(1) = 3 points
        // back from.
        for (int c = 0; c < 3; ++c) f.pedigree_array(r, c + 2) = ped[r - 1][c];
    }
    // Entry 0 is the unknown parent, so a pedigree number indexes the vector directly: orig_ids[3]
    // is ANI3.
    for (const char* id : {"0", "SIRE_A", "DAM_B", "ANI3", "ANI4", "ANI5", "ANI6", "SIRE_C"}) {
        std::string s(id);
        s.resize(25, ' ');
        f.orig_ids.push_back(s);
    }
    // Ranked header-layout map: names snpA..snpF, chromosomes and positions as in the goldens.
    marker_map& m = d.map;
    m.snp_map = Mat<int32_t>(6, 3);
    const int32_t rows[6][3] = {{2, 1, 100}, {1, 1, 50}, {5, 2, 10},
                                {3, 1, 300}, {4, 2, 5},  {6, 3, 7}};
    m.snp_names = Vec<std::string>(6);
    for (int i = 1; i <= 6; ++i) {
        for (int c = 1; c <= 3; ++c) m.snp_map(i, c) = rows[i - 1][c - 1];
        m.snp_names(i) = std::string("snp") + static_cast<char>('A' + i - 1);
        m.snp_names(i).resize(52, ' ');
    }
    m.names_stored = true;
    m.ranked = true;
    f.g->opt.map_given = true;
    f.g->opt.map_header = true;
    f.flags = marker_flag_vector(6, 0);
    return f;
}

std::unique_ptr<genomic_module_state> state_with_genotypes(
    const std::vector<std::vector<double>>& markers) {
    auto g = std::make_unique<genomic_module_state>();
    const int64_t nm = static_cast<int64_t>(markers.size());
    // The first column sets the number of animals; the copy below assumes that no later column is
    // shorter.
    const int64_t ng = nm > 0 ? static_cast<int64_t>(markers[0].size()) : 0;
    g->data.n_markers = static_cast<int32_t>(nm);
    g->data.n_genotyped = static_cast<int32_t>(ng);
    g->data.animal_status = Vec<int32_t>(ng, 0);
    g->data.z_by_animal = Mat<double>(ng, nm);
    for (int64_t j = 1; j <= nm; ++j) {
        for (int64_t i = 1; i <= ng; ++i) {
            g->data.z_by_animal(i, j) =
                markers[static_cast<size_t>(j - 1)][static_cast<size_t>(i - 1)];
        }
    }
    return g;
}

std::string qc_golden(const std::string& name) {
    return read_file(std::string(QUARNEL_TEST_DATA) + "/qc/" + name);
}

}  // namespace quarnel::testing
