// Create, read and save options of the matrix descriptors and the further matrix-file options.
#include <functional>

#include "base/listout.h"
#include "base/text.h"
#include "genomic/options/option_groups.h"
#include "genomic/options/option_values.h"

namespace quarnel {

namespace {

// A create option: alone or "1" sets make, "0" clears it; any other value does nothing but a
// warning. `check` runs after make was set, told whether the option stood alone. `made` names a
// matrix that is made by default, which the echoes' "(default=.false.)" denies: a line after the
// echo says what holds.
void create_option(std::string_view a, std::string_view b, matrix_descriptor& d,
                   std::string_view echo_alone, std::string_view echo_one,
                   const std::function<void(bool)>& check, std::string_view made = {}) {
    // Absent under both spellings, the option leaves the descriptor alone, so a make flag set
    // before this call survives.
    const option_value v = read_option_pair(a, b);
    if (!v.present()) return;
    // Three outcomes follow from sw: 1 for the bare option or the value 1, 0 for the value 0, and
    // a negative number for any other word. The negative case gets its warning on the next line
    // and then matches neither branch, so make keeps its state.
    const int sw = v.given() ? v.switch_value(1) : 1;
    if (sw < 0) v.warn_switch_word(1, "the line is ignored");
    const std::string by_default =
        "  NOTE: " + std::string(made) + " is made by default (not as \"default=.false.\" says): ";
    if (sw == 1) {
        // The flag and the echo come before the check. When the check stops the run, the listing
        // already shows which option led there, and the note on defaults is not written.
        d.make = true;
        list_write(v.alone() ? echo_alone : echo_one);
        check(v.alone());
        if (!made.empty())
            list_write(by_default + "OPTION " + v.key + (v.given() ? " 1" : "") +
                       " changes nothing");
    } else if (sw == 0) {
        d.make = false;
        // Dropping the first two characters removes the leading "* " of the echo, so "* CreateG
        // (default=.false.)" is written as "* NOT " followed by "CreateG (default=.false.)". Every
        // echo_one passed in must therefore start with those two characters.
        list_write("* NOT ", std::string(echo_one.substr(2)));
        if (!made.empty()) list_write(by_default + "OPTION " + v.key + " 0 turns that off");
    }
}

// The two forms of the "was also selected" message: without value and with value "1".
void check_read(bool read, bool alone, std::string_view base, std::string_view other) {
    if (!read) return;
    stop_with("Wrong option ", base, alone ? " " : " - ", other, " was also selected");
}

// A read option: present sets its flags; a first value replaces the file name.
option_value read_file_option(std::string_view a, std::string_view b, std::string& name,
                              std::string_view echo, std::string_view echo_name) {
    const option_value v = read_option_pair(a, b);
    if (!v.present()) return v;
    // Without a value the name already in the descriptor stays, and the second echo is left out.
    // The reference must be to the field that the caller's flags refer to: fname for the plain
    // form, origfile for the form with original IDs.
    if (v.given()) name = fit(v.txt(1), 100);
    list_write(echo);
    if (v.given()) echo_formatted(echo_name, std::string_view(name));
    return v;
}

// A save or check option that acts only when it stands alone; given a value, the run says that
// it ignores the line.
bool alone_pair(std::string_view a, std::string_view b, std::string_view echo) {
    const option_value v = read_option_pair(a, b);
    if (!v.alone_or_warn()) return false;
    list_write(echo);
    return true;
}
bool alone_one(std::string_view key, std::string_view echo) {
    const option_value v = read_option(key);
    if (!v.alone_or_warn()) return false;
    list_write(echo);
    return true;
}

}  // namespace

// Settles for each matrix whether it is made, read or saved. The options are looked up in the
// order of this code, not of the parameter file, and later steps overwrite earlier ones: create
// options set make, read options clear it again along with the matrices no longer needed, and save
// options come last. The checks of CreateGmA22 and CreateGimA22i rely on their place after the
// read options of G, A22 and their inverses, because they look at the make and read flags those
// leave behind. Moving a block can change the result.
void read_matrix_options(genomic_options& o) {
    create_option(
        "CreateG", "createG", o.G, "* CreateG (default=.false.)", "* CreateG (default=.false.)",
        [&](bool) {
            if (o.G.read) stop_with("Wrong option CreateG - ReadG was also selected");
        },
        "G");
    create_option(
        "CreateGInverse", "createGInverse", o.Gi, "* CreateGInverse (default=.false.)",
        "* CreateGInverse (default=.false.)",
        [&](bool alone) { check_read(o.Gi.read, alone, "CreateGInverse", "ReadGInverse"); },
        "G-inverse");
    // A relationship matrix taken from a file replaces making it, even if CreateG has just set
    // make, and the genotypes need not be read for it. The ReadA22 block below leaves
    // read_snp_data alone, since A22 from a file says nothing about G.
    if (read_file_option("ReadG", "readG", o.G.fname, "* ReadG (default=.false.)",
                         " * G file (default \"G\"): ")
            .present()) {
        o.G.read = true;
        o.G.make = false;
        o.read_snp_data = false;
    }
    create_option(
        "CreateA22", "createA22", o.A22, "* CreateA22 (default=.false.)",
        "* CreateA22 (default=.false.)",
        [&](bool alone) { check_read(o.A22.read, alone, "CreateA22", "ReadA22"); }, "A22");
    create_option(
        "CreateA22Inverse", "createA22Inverse", o.A22i, "* CreateA22Inverse (default=.false.)",
        "* CreateA22Inverse (default=.false.)",
        [&](bool alone) { check_read(o.A22i.read, alone, "CreateA22Inverse", "ReadA22Inverse"); },
        "A22-inverse");
    if (read_file_option("ReadA22", "readA22", o.A22.fname, "* Read A22 (default=.false.)",
                         " * A22 file (default \"A22\"): ")
            .present()) {
        o.A22.read = true;
        o.A22.make = false;
        if (o.A22.make) stop_with("Wrong option ReadA22 - CreateA22 was also selected");
    }
    // Shared by the two file forms of the inverse; orig only adds the flag for original IDs. With
    // the inverse at hand A22 itself is no longer made either. An example: ReadA22Inverse together
    // with CreateGmA22 clears A22.make, and unless ReadA22 is given too, the check of CreateGmA22
    // further down stops the run.
    const auto read_a22i = [&](bool orig) {
        o.A22i.read = true;
        o.A22i.make = false;
        o.A22.make = false;
        // Reading an inverse turns the saving of GimA22i off, but not for good: SaveGmA22Inverse
        // is read later and turns it on again.
        o.GimA22i.save = false;
        if (orig) o.ReadA22InverseOrig = true;
        if (o.A22i.make)
            stop_with("Wrong option Read A22 inverse- Create A22 inverse was also selected");
    };
    if (read_file_option("ReadA22Inverse", "readA22Inverse", o.A22i.fname,
                         "* Read A22 Inverse (default=.false.)",
                         " * A22 Inverse file (default \"A22i\"): ")
            .present())
        read_a22i(false);
    // The name goes to origfile, not fname, so the two forms keep separate file names and giving
    // one does not change the other.
    if (read_file_option("ReadA22InverseOrig", "readA22InverseOrig", o.A22i.origfile,
                         "* Read A22 Inverse OrigID(default=.false.)",
                         " * A22 Inverse file (default \"A22i_Orig.txt\"): ")
            .present())
        read_a22i(true);
    // The counterpart of read_a22i for G, with one difference: it also clears read_snp_data,
    // because G was the matrix that called for the genotypes. G.make goes off as well, so
    // CreateGmA22 afterwards needs ReadG.
    const auto read_gi = [&](bool orig) {
        o.Gi.read = true;
        o.Gi.make = false;
        o.G.make = false;
        o.GimA22i.save = false;
        o.read_snp_data = false;
        if (orig) o.ReadGInverseOrig = true;
        if (o.Gi.make) stop_with("Wrong option ReadGi - CreateGi  was also selected");
    };
    if (read_file_option("ReadGInverse", "readGInverse", o.Gi.fname,
                         "* ReadGInverse (default=.false.)", " * G Inverse file (default \"Gi\"): ")
            .present())
        read_gi(false);
    if (read_file_option("ReadGInverseOrig", "readGInverseOrig", o.Gi.origfile,
                         "* ReadGInverseOrig (default=.false.)",
                         " * G Inverse file (default \"Gi_Orig.txt\"): ")
            .present())
        read_gi(true);
    // No name is passed for made, so no note about a default is written. The difference needs both
    // of its parts, each either made or read, and the flags tested here are those left after the
    // read options above.
    create_option("CreateGmA22", "createGmA22", o.GmA22, "* Create GmA22 (default=.false.)",
                  "* CreateGmA22 (default=.false.)", [&](bool) {
                      if (!o.G.make && !o.G.read)
                          stop_with("Wrong option Create GmA22 either createG or readG");
                      if (!o.A22.make && !o.A22.read)
                          stop_with("Wrong option Create GmA22 either createA22 or readA22");
                  });
    // The same test one step on, with the inverses: Gi and A22i must each be made or read. A
    // matrix read from a file counts as much as one computed, so ReadGInverse with the default
    // A22-inverse passes.
    create_option(
        "CreateGimA22i", "createGimA22i", o.GimA22i, "* Create GimA22i (default=.false.)",
        "* CreateGimA22i (default=.false.)",
        [&](bool) {
            if (!o.Gi.make && !o.Gi.read)
                stop_with("Wrong option Create GimA22i either createGi or readGi");
            if (!o.A22i.make && !o.A22i.read)
                stop_with("Wrong option Create GimA22i either createA22i or readA22i");
        },
        "GimA22i");
    if (read_file_option("ReadGmA22", "readGmA22", o.GmA22.fname, "* Read GmA22 (default=.false.)",
                         " * GmA22 file (default \"GmA22\"): ")
            .present()) {
        o.GmA22.read = true;
        // With the difference G - A22 read from a file, none of the six matrices is made, its own
        // parts included. This runs after the create options, so a make flag set by CreateG or
        // CreateGimA22i is cleared here without a message.
        for (matrix_descriptor* d : {&o.GmA22, &o.GimA22i, &o.Gi, &o.A22i, &o.G, &o.A22})
            d->make = false;
        o.GmA22.save = false;
        o.read_snp_data = false;
    }
    // The finished difference of the inverses replaces the whole chain, so its parts are not made
    // and the genotypes are not read. Besides the usual flags this path sets sameWeights, which no
    // other option in this function does. Saving is switched off here, yet SaveGmA22Inverse below
    // can switch it on again.
    const auto read_gima22i = [&](bool orig) {
        o.GimA22i.read = true;
        o.sameWeights = true;
        if (orig) o.ReadGimA22iOrig = true;
        for (matrix_descriptor* d : {&o.GimA22i, &o.Gi, &o.A22i, &o.G, &o.A22}) d->make = false;
        o.GimA22i.save = false;
        o.read_snp_data = false;
    };
    if (read_file_option("ReadGimA22i", "readGimA22i", o.GimA22i.fname,
                         "* Read GimA22i (default=.false.)",
                         " * GimA22i file (default \"GimA22i\"): ")
            .present())
        read_gima22i(false);
    if (read_file_option("ReadGimA22iOrig", "readGimA22iOrig", o.GimA22i.origfile,
                         "* Read GimA22i OrigID(default=.false.)",
                         " * GimA22i file (default \"GimA22i_Orig.txt\"): ")
            .present())
        read_gima22i(true);
    // SaveM_mat is looked up further down and sets save again, so giving both options reads the
    // matrix and saves it too.
    if (read_file_option("ReadM_mat", "readM_mat", o.M_mat.fname, "* Read M_mat (default=.false.)",
                         " * A22i (G -A22 ) A22i  file (default \"M_mat\"): ")
            .present()) {
        o.M_mat.read = true;
        o.M_mat.make = false;
        o.M_mat.save = false;
    }

    // From here on most options act only when they stand alone. A value does not switch them off:
    // SaveA22 0 is ignored with a warning and leaves A22.save as it was.
    if (alone_pair("SaveFinalZ", "savefinalZ", "* Save the final Z-matrix (default=.false.)"))
        o.SaveFinalZ = true;
    if (alone_pair("SaveA22", "saveA22", "* Save A22 matrix (default=.false.)")) o.A22.save = true;
    if (alone_pair("SaveA22Inverse", "saveA22Inverse",
                   "* Save A22 Inverse  matrix (default=.false.)"))
        o.A22i.save = true;
    {
        // Unlike its neighbours, this option accepts a value. Any value turns saving on, but only
        // the exact word all selects every G matrix; SaveG 1 saves just as the bare option does.
        const option_value v = read_option_pair("SaveG", "saveG");
        if (v.present()) {
            o.G.save = true;
            o.save_all_G = v.given() && v.word(1) == "all";
            list_write(o.save_all_G ? "* Save all G Matrices (default=.false.)"
                                    : "* Save G Matrix (default=.false.)");
        }
    }
    if (alone_pair("SaveGInverse", "saveGInverse", "* Save G Inverse matrix (default=.false.)"))
        o.Gi.save = true;
    // The key says GmA22 inverse, but the flag belongs to GimA22i, the difference of the two
    // inverses. It is the same flag that the read options above clear and skipGimA22i below
    // clears.
    if (alone_pair("SaveGmA22Inverse", "saveGmA22Inverse",
                   "* Save GmA22 Inverse matrix (default=.false.)"))
        o.GimA22i.save = true;
    // Must stay after SaveGmA22Inverse: with both options present, the one read last decides, and
    // GimA22i is not saved.
    if (alone_one("skipGimA22i", "* Skip Save GmA22 Inverse matrix (default=.true.)"))
        o.GimA22i.save = false;
    // Saving also asks for the matrix to be made, as nothing here makes GmA22 by default. For the
    // other descriptors the save option leaves make alone.
    if (alone_pair("SaveGmA22", "saveGmA22", "* Save GmA22 matrix (default=.false.)")) {
        o.GmA22.save = true;
        o.GmA22.make = true;
    }
    // Ties an option key to a member of genomic_options through a pointer to member, so an option
    // that only raises a bool needs one table row instead of its own block. The echo is written as
    // it stands.
    struct flag_option {
        const char* key;
        bool genomic_options::*flag;
        const char* echo;
    };
    // The row order is the order of the echoes in the listing. The rows are split into two tables
    // because methodDiagH and a few options with their own handling are echoed in between.
    static const flag_option first_flags[] = {
        {"saveDiagG", &genomic_options::saveDiagG,
         "* Save Diagonal elements (binary) of G matrix (default=.false.)"},
        {"saveDiagGRen", &genomic_options::saveDiagGRen,
         "* Save Diagonal elements of G matrix with renumID (default=.false.)"},
        {"saveHinv", &genomic_options::saveHinv, "* Save H Inverse matrix (default=.false.)"},
        {"saveHinvOrig", &genomic_options::saveHinvOrig,
         "* Save H Inverse matrix with original ID (default=.false.)"},
        {"saveDiagH", &genomic_options::saveDiagH, "* Save diag(H)  (default=.false.)"},
        {"saveDiagHOrig", &genomic_options::saveDiagHOrig,
         "* Save diag(H) with original id  (default=.false.)"},
    };
    // The loop can only raise flags. A row whose option is absent, or comes with a value, leaves
    // its member as it was.
    for (const flag_option& f : first_flags)
        if (alone_one(f.key, f.echo)) o.*f.flag = true;
    {
        const option_value v = read_option("methodDiagH");
        // Without a value the option changes nothing and is not echoed.
        if (v.given()) {
            o.methodDiagH = v.i4(1);
            list_write("* method diag(H)  (default=1)", o.methodDiagH);
        }
    }
    if (alone_pair("SaveM_mat", "saveM_mat", "* Save M_matrix matrix (default=.false.)"))
        o.M_mat.save = true;
    if (alone_one("saveGimA22iOrig", "* Save GimA22i matrix with original ID (default=.false.)"))
        o.saveGimA22iOrig = true;
    if (alone_one("saveGimA22iRen", "* Save GimA22i matrix with renum ID (default=.false.)"))
        o.saveGimA22iRen = true;
    {
        const option_value v = read_option("saveDiagGimA22iRen");
        if (v.present()) {
            // Presence alone turns the saving on, whatever value follows; the value only chooses
            // the precision.
            o.saveDiagGimA22iRen = true;
            list_write("* Save Diag GimA22i matrix with renum ID (default=.false.)");
            // Only the start of the word counts, so detail, detailed and precise all ask for the
            // finer output, while any other word is passed over without a message. The match is
            // case-sensitive.
            if (v.given() && (v.word(1).starts_with("detail") || v.word(1).starts_with("prec"))) {
                o.precise_diag_output = 1;
                list_write("  More precise output: ", o.precise_diag_output);
            }
        }
    }
    // Works as first_flags does. Key and member names agree except in the last row, where
    // readOrigId sets lorigID; it governs reading, while the other rows govern saving.
    static const flag_option later_flags[] = {
        {"saveDiagApyG", &genomic_options::saveDiagApyG,
         "* Save Diag ApyG matrix (default=.false.)"},
        {"saveDiagApyGRen", &genomic_options::saveDiagApyGRen,
         "* Save Diag ApyG matrix with renum ID (default=.false.)"},
        {"saveDiagApyGiRen", &genomic_options::saveDiagApyGiRen,
         "* Save Diag ApyGi matrix with renum ID (default=.false.)"},
        {"saveDiagA22iRen", &genomic_options::saveDiagA22iRen,
         "* Save Diag A22i matrix with renum ID (default=.false.)"},
        {"saveAinv", &genomic_options::saveAinv, "* Save A Inverse matrix (default=.false.)"},
        {"saveAinvOrig", &genomic_options::saveAinvOrig,
         "* Save A Inverser matrix with origianl ID (default=.false.)"},
        {"saveGOrig", &genomic_options::saveGOrig,
         "* Save G matrix with original ID (default=.false.)"},
        {"saveRawGOrig", &genomic_options::saveRawGOrig,
         "* Save raw G matrix with original ID (default=.false.)"},
        {"saveA22Orig", &genomic_options::saveA22Orig,
         "* Save A22 matrix with Original ID (default=.false.)"},
        {"saveGInverseOrig", &genomic_options::saveGInverseOrig,
         "* Save G-Inverse matrix with original ID (default=.false.)"},
        {"saveA22InverseOrig", &genomic_options::saveA22InverseOrig,
         "* Save A22-Inverse matrix with Original ID (default=.false.)"},
        {"saveDiagGOrig", &genomic_options::saveDiagGOrig,
         "* Save Diagonal of G matrix with original ID (default=.false.)"},
        {"saveDiagA22Orig", &genomic_options::saveDiagA22Orig,
         "* Save Diagonal of A22 matrix with original ID (default=.false.)"},
        {"readOrigId", &genomic_options::lorigID,
         "* read original ID from col #10 in renaddxx.ped (default=.false.)"},
    };
    for (const flag_option& f : later_flags)
        if (alone_one(f.key, f.echo)) o.*f.flag = true;
    if (alone_pair("SaveGmA22stat", "saveGmA22stat",
                   "* Save AvgOffdiag(G - A22) (default=.false.)"))
        o.SaveGmA22stat = true;
}

}  // namespace quarnel
