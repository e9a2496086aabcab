// The memory report of the QC tool's run record.
#include "qctool/driver/qc_memory_report.h"

#include <string>

#include "base/text.h"
#include "qctool/checks/qc_messages.h"

namespace quarnel {

namespace {

// Binary megabyte: 262144 elements of 4 bytes print as 1 MB.
constexpr double megabyte = 1024.0 * 1024.0;

std::string mb_text(double bytes) {
    return std::string(trim(qc_real8_to_text(bytes / megabyte))) + " MB";
}

}  // namespace

// Each figure is an element count times a fixed width, so spare capacity and the allocator's own
// overhead are not in it. An array that was never filled has size 0 and adds nothing, so no test
// for the storage kind is needed.
void qc_memory_report(const qc_state& s) {
    if (s.dry_run) return;
    const auto line = [&](const std::string& text, std::optional<int32_t> before = {}) {
        qc_print(text, s.screen, s.log_unit, before);
    };
    line("   Memory usage:", 1);
    double hash = 0.0;
    // Without a table the line is left out and hash stays 0, which keeps the total below valid.
    if (s.id_hash.table.size() > 0) {
        hash = 4.0 * static_cast<double>(s.id_hash.table.size());
        line("      hash table               = " + mb_text(hash));
    }
    // The cast keeps the unsigned size of entry_index from turning the whole sum unsigned.
    const double ints =
        4.0 * static_cast<double>(s.parent_table.size() + s.genotyped_parents.size() +
                                  static_cast<int64_t>(s.entry_index.size()) + s.marker_chr.size() +
                                  s.sex_chr.size() + s.marker_flags.size() + s.animal_flags.size() +
                                  s.keep_mask.size());
    line("      integer variables        = " + mb_text(ints));
    const double reals = 8.0 * static_cast<double>(s.allele_freq.size());
    line("      real variables           = " + mb_text(reals));
    // Element widths are 4 bytes for pack32 and xrefid, 1 for int8 and 8 for real64.
    const double genotypes =
        4.0 * static_cast<double>(s.pack32.size()) + static_cast<double>(s.int8.size()) +
        8.0 * static_cast<double>(s.real64.size()) + 4.0 * static_cast<double>(s.xrefid.size());
    line("      genotypes                = " + mb_text(genotypes));
    line("      Total memory usage       = " + mb_text(hash + ints + reals + genotypes));
}

}  // namespace quarnel
