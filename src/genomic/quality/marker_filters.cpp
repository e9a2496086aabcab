// Chromosome, sample and same-position filters.
#include "genomic/quality/marker_filters.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/listout.h"
#include "base/text.h"
#include "records/db_hash.h"

namespace quarnel {
namespace {

// `head` followed by the numbers, each followed by one blank, 50 to a line.
void print_number_list(const std::string& head, const Vec<int32_t>& list) {
    std::string line = head;
    for (int64_t k = 1; k <= list.size(); ++k) {
        line += std::to_string(list(k));
        line += ' ';
        // The break comes after the 50th number only when more follow, so 120 numbers give lines
        // of 50, 50 and 20, and a list of exactly 50 leaves no blank line behind. An empty list
        // prints the head alone.
        if (k % 50 == 0 && k < list.size()) {
            console_line(line);
            line.clear();
        }
    }
    console_line(line);
}

int32_t largest_chromosome(const marker_map& map) {
    // Starting from 0 makes the result 0 for an empty map and keeps it from going negative, so
    // callers can size arrays with it.
    int32_t m = 0;
    for (int64_t i = 1; i <= map.rows(); ++i) m = std::max(m, map.snp_map(i, 2));
    return m;
}

bool listed(const Vec<int32_t>& list, int32_t c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

std::string position_key(const marker_map& map, int64_t j) {
    // The underscore keeps the two numbers apart: chromosome 1 at 12 gives "1_12", chromosome 11
    // at 2 gives "11_2". Both passes of the position check must build the key here, or the second
    // would not find what the first stored.
    return fit(std::to_string(map.snp_map(j, 2)) + "_" + std::to_string(map.snp_map(j, 3)), 20);
}

}  // namespace

void include_chromosomes(genomic_module_state& g) {
    genomic_options& o = g.opt;
    if (o.msg > 0) {
        console_line("");
        print_number_list(" Include Chromosomes from analysis: ", o.includeCHR_list);
    }
    if (!o.map_given) {
        console_line("Map file not given, no information to exclude SNPs");
        stop(1);
    }
    const int32_t m = largest_chromosome(g.data.map);
    std::vector<int32_t> complement;
    // With a largest chromosome of 5 and the list 1 3, the complement is 2 4 5. Numbers above the
    // largest chromosome in the map are not considered.
    for (int32_t c = 1; c <= m; ++c) {
        if (!listed(o.includeCHR_list, c)) complement.push_back(c);
    }
    Vec<int32_t>& ex = o.excludeCHR_list;
    const int64_t need = static_cast<int64_t>(complement.size());
    if (!o.excludeCHR) {
        ex = Vec<int32_t>(need, 0);
    } else if (ex.size() < need) {
        ex.resize(need, 0);
    }
    // The complement overwrites the exclude list from its first entry, so exclude_chromosomes can
    // run on that list without knowing which option filled it. It must therefore run after this
    // function.
    for (int64_t k = 1; k <= need; ++k) ex(k) = complement[static_cast<size_t>(k - 1)];
}

void exclude_chromosomes(marker_flag_vector& marker_flags, genomic_module_state& g) {
    const genomic_options& o = g.opt;
    if (o.msg > 0) {
        console_line("");
        print_number_list(" Exclude Chromosomes from analysis: ", o.excludeCHR_list);
    }
    if (!o.map_given) {
        console_line("Map file not given, no information to exclude SNPs");
        stop(1);
    }
    const marker_map& map = g.data.map;
    const int32_t m = largest_chromosome(map);
    // One mark per chromosome number, indexed directly, so a chromosome is announced once even
    // when its markers are scattered over the map.
    std::vector<uint8_t> reported(static_cast<size_t>(std::max(m, 0)) + 1, 0);
    int64_t count = 0;
    bool excluded = false;
    for (int64_t i = 1; i <= map.rows(); ++i) {
        const int32_t c = map.snp_map(i, 2);
        // The list is searched again only where the chromosome differs from the row before, so a
        // map sorted by chromosome costs one search per chromosome.
        if (i == 1 || c != map.snp_map(i - 1, 2)) excluded = listed(o.excludeCHR_list, c);
        if (!excluded) continue;
        // The test c >= 1 guards the index into the marks. A listed chromosome numbered below 1
        // still has its markers coded and counted, without the announcement.
        if (c >= 1 && !reported[static_cast<size_t>(c)]) {
            if (o.msg > 0) console_line("   Exclude chr: " + std::to_string(c));
            reported[static_cast<size_t>(c)] = 1;
        }
        blank_marker(g, i);
        marker_flags(i) = marker_excluded_by_user;
        ++count;
    }
    console_line("");
    print_number_list(" Excluded " + std::to_string(count) + " SNPs from " +
                          std::to_string(o.excludeCHR_list.size()) + " chromosomes: ",
                      o.excludeCHR_list);
    // A listed chromosome the map lacks (a typing slip, another map's numbering) leaves its
    // markers in; said here, as the count above does not tell which number found nothing. With
    // includeCHR the list is the complement of that one, not the user's.
    if (o.includeCHR) return;
    for (int32_t c : o.excludeCHR_list) {
        bool held = false;
        for (int64_t i = 1; i <= map.rows() && !held; ++i) held = map.snp_map(i, 2) == c;
        if (!held) {
            console_line(" Warning: OPTION excludeCHR names chromosome " + std::to_string(c) +
                         ", which the map file " + std::string(trim(o.map_file)) +
                         " does not hold: no marker left out for it");
        }
    }
}

void exclude_samples(genomic_module_state& g) {
    const Vec<int32_t>& list = g.opt.excludeSample_list;
    console_line("");
    console_line(" Excluded samples from analysis: " + std::to_string(list.size()));
    const int32_t n = g.data.n_genotyped;
    // The whole list is checked before the loop that writes, so a bad number stops the run with
    // animal_status untouched.
    for (int32_t k : list) {
        if (k < 1 || k > n) {
            stop_with("excludeSample: sample number", k, "is not between 1 and", n,
                      "(number of genotyped animals)");
        }
    }
    for (int32_t k : list) g.data.animal_status(k) = animal_excluded_by_user;
}

void check_same_position_snps(marker_flag_vector& marker_flags, genomic_module_state& g) {
    if (!g.opt.map_given) {
        console_line("Map file not given, no information to check same position of SNPS");
        stop(1);
    }
    const marker_map& map = g.data.map;
    db_table t;
    init_db(t);
    add_fields(t, "key", "char", 20);
    add_fields(t, "count", "int");
    set_index(t, "key");
    dbase(t, 100);
    // The first pass counts the markers at each position, whatever their flags. An accepted marker
    // that shares its position with an already rejected one is therefore coded too.
    for (int64_t j = 1; j <= map.rows(); ++j) {
        insert_el_char(t, "key", position_key(map, j));
        int32_t c = 0;
        get_el_int(t, "count", c);
        insert_el_int(t, "count", c + 1);
    }
    int64_t coded = 0;
    for (int64_t j = 1; j <= map.rows(); ++j) {
        const std::string key = position_key(map, j);
        if (!find_rec_char(t, key)) stop_with("chr_pos", key, "not found");
        int32_t c = 0;
        get_el_int(t, "count", c);
        // Three accepted markers on one position have count 3 and all three get the code; none is
        // kept as a representative. A marker that already holds another code keeps it.
        if (c > 1 && marker_flags(j) == marker_ok) {
            marker_flags(j) = marker_same_position;
            ++coded;
            if (g.opt.msg > 5) {
                list_write("SNP at same position", c, map.snp_map(j, 1), map.snp_map(j, 2),
                           map.snp_map(j, 3));
            }
        }
    }
    free_db(t);
    if (coded > 0) console_line(" Removed SNP at same position: " + std::to_string(coded));
}

}  // namespace quarnel
