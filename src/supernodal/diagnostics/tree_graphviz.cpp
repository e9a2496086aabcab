// DOT pictures of elimination trees.
#include "supernodal/diagnostics/tree_graphviz.h"

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "base/free_unit.h"
#include "supernodal/driver/kelpo_module.h"

namespace quarnel {

// Writes a parent array as a directed graph whose edges run from child to parent, so the BT rank
// direction draws roots at the top. A root has no line of its own and shows up only as the target
// of an edge. The supernodal variant checks the solver state, then hands the factor's tree to the
// general writer.
void write_tree_graphviz(std::string_view file_name, int32_t n, const Vec<int32_t>& parent) {
    const int32_t unit = kelpo_free_unit(10);
    if (unit < 0) return;
    open_options opt;
    opt.status = file_status::replace;
    int io = 0;
    open_unit(unit, trim(file_name), opt, &io);
    if (io != 0) return;
    write_line(unit, "digraph tree {");
    write_line(unit, "  graph [rankdir = BT]");
    for (int32_t i = 1; i <= n; ++i) {
        if (parent(i) > 0) write_line(unit, fmt_I(i, 10) + "->" + fmt_I(parent(i), 10) + ";");
    }
    write_line(unit, "}");
    close_unit(unit);
}

void write_snode_tree_graphviz(std::string_view file_name) {
    const kelpo_module_state& m = kelpo_module();
    if (m.kelpo_defaults_pending || low32(m.kelpo_int_params(IP_STATE)) < STAT_SYMFAC) return;
    const int32_t ns = low32(m.kelpo_int_params(IP_NS));
    const Vec<int32_t>& tree = m.factor.snode_etree;
    // The count is cut to the array's size, so a shorter tree is not read past its end.
    write_tree_graphviz(file_name, std::min<int64_t>(ns, tree.size()), tree);
}

}  // namespace quarnel
