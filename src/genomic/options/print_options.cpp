// The option print-out of the genomic set-up.
#include "genomic/options/print_options.h"

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"

namespace quarnel {

namespace {

// Echoes the option values held in genomic() to the listing and verifies storage along the way.
// Each matrix goes through the same descriptor printer, and the storage check follows the print,
// so a rejected matrix already has its block on the console when the run stops. The remaining
// settings are reached once every checked matrix has passed.
void check_dense_storage(const matrix_descriptor& d) {
    if (text_eq(d.storage, "densem")) return;
    stop_with("Wrong Type: ", trim(d.description), " ", trim(d.fname), " ", trim(d.storage));
}

std::string tf(bool v) { return v ? "T" : "F"; }

}  // namespace

void print_matrix_descriptor(const matrix_descriptor& d) {
    console_line("");
    console_line(" " + std::string(trim(d.description)));
    console_line("   Make/Read   Which  Save Test File       StorageType");
    // Read wins when both flags are set, so a matrix marked read and make is listed as Read.
    const char* action = d.read ? "Read" : d.make ? "Make" : "None";
    // With neither flag set, a single blank stands in for the one-character code, which keeps the
    // later columns in place.
    const std::string which = (d.read || d.make) ? fmt_I(d.which, 1) : " ";
    console_line(" " + std::string(5, ' ') + action + std::string(8, ' ') + which +
                 std::string(4, ' ') + " " + tf(d.save) + std::string(3, ' ') + " " + tf(d.test) +
                 "  " + std::string(trim(d.fname)) + "  " + std::string(trim(d.storage)));
}

void print_genomic_options() {
    const genomic_options& o = genomic().opt;
    console_line("");
    list_write("Current OPTIONS ");
    // G is printed without a storage check, so a storage other than "densem" is accepted for it.
    print_matrix_descriptor(o.G);
    print_matrix_descriptor(o.A22);
    check_dense_storage(o.A22);
    for (const matrix_descriptor* d : {&o.Gi, &o.A22i, &o.GmA22, &o.GimA22i}) {
        print_matrix_descriptor(*d);
        check_dense_storage(*d);
    }
    console_line("");
    console_line(" Other options");
    console_line("    Allele Frequency file:    " + fit(o.FreqFile, 100));
    console_line("    Center Allele Frequency:  " + fmt_I(o.whichfreq, 0));
    console_line("    Scale  Allele Frequency:  " + fmt_I(o.whichfreqScale, 0));
    console_line("    Scale  Method:            " + fmt_I(o.whichScale, 0));
    console_line("    Regression G on A:        " + std::string(6, ' ') + tf(o.RegGonA));
    console_line("    Tuned G Method:          " + fmt_I(o.tunedG, 0));
    console_line(" ");
    console_line("    Creation of GimA22i ");
    console_line("       tau inv(alpha G + beta A22 + gamma I + delta) - omega inv(A22)");
    // Each pair shares one line in fields of 8 characters with 3 decimals, so 0.95 shows as 0.950.
    console_line("             alpha,beta     " + fmt_F(o.alpha, 8, 3) + fmt_F(o.beta, 8, 3));
    console_line("             gamma,delta    " + fmt_F(o.gamma, 8, 3) + fmt_F(o.delta, 8, 3));
    console_line("             tau,omega      " + fmt_F(o.tau, 8, 3) + fmt_F(o.omega, 8, 3));
    console_line("");
}

}  // namespace quarnel
