// The marker-file services of the QC tool's input steps. This build has no reader of marker
// genotype files yet: every service reports that and stops the run.
#include "qctool/driver/qc_marker_services.h"

#include "base/stop.h"
#include "qc/qc_messages.h"
#include "qctool/driver/qc_run_frame.h"

namespace quarnel {

namespace {

// Stands in for the marker-file readers: the services below pass the name of their task to one
// helper, which prints an error line and ends the program with status 1. Control does not come
// back to the caller, so the output arguments are left unset and no status is returned. Code that
// wants to avoid the stop has to ask qc_marker_readers_available first.
[[noreturn]] void unavailable(const qc_state& s, std::string_view what) {
    qc_print("   [Error]   " + std::string(what) + ": not available in this build.", s.screen,
             qc_log_target(s), 1);
    stop(1);
}

}  // namespace

// A constant answer that must change together with the services: once it is true, callers may rely
// on their outputs.
bool qc_marker_readers_available() { return false; }

// The output parameters have no names because nothing is written to them; the helper is marked
// noreturn, so leaving them unset cannot be noticed.
void qc_marker_file_format(const qc_state& s, std::string&, std::string&, int32_t&) {
    unavailable(s, "marker file format detection");
}
void qc_marker_first_line(const qc_state& s, qc_marker_layout&, int32_t&) {
    unavailable(s, "marker file first-line check");
}
void qc_marker_whole_file(const qc_state& s, qc_marker_layout&, int32_t&, int32_t&) {
    unavailable(s, "whole marker file check");
}
void qc_marker_read(qc_state& s, int32_t&) { unavailable(s, "marker file reading"); }
// The list services share one message per kind of list, so the printed line does not tell which of
// the readers was called.
void qc_marker_list_positions(const qc_state& s, std::string_view, Vec<int32_t>&, int32_t&,
                              int32_t&) {
    unavailable(s, "marker list reading");
}
void qc_marker_list_chrinfo(const qc_state& s, std::string_view, Vec<int32_t>&, int32_t&,
                            int32_t&) {
    unavailable(s, "marker list reading");
}
void qc_marker_list_mapinfo(const qc_state& s, std::string_view, Vec<int32_t>&, int32_t&,
                            int32_t&) {
    unavailable(s, "marker list reading");
}
void qc_markers_on_chromosomes(const qc_state& s, const Vec<int32_t>&, Vec<int32_t>&, int32_t&,
                               int32_t&) {
    unavailable(s, "markers on chromosomes");
}
void qc_animal_list_ids(const qc_state& s, std::string_view, Vec<int32_t>&, int32_t&, int32_t&) {
    unavailable(s, "animal list reading");
}
void qc_animal_list_xrefid(const qc_state& s, std::string_view, Vec<int32_t>&, int32_t&, int32_t&) {
    unavailable(s, "animal list reading");
}

}  // namespace quarnel
