// The final pass of the genomic option reader: settings derived from combinations of options,
// the APY and no-direct-A22-inverse summaries, and the combinations that cannot work.
#include <string>

#include "base/console.h"
#include "base/listout.h"
#include "base/text.h"
#include "genomic/options/option_groups.h"
#include "genomic/options/option_values.h"

namespace quarnel {

namespace {

// Resolves and cross-checks a genomic_options record once the separate options have been read into
// it. genomic_options_final_pass walks numbered steps over that one mutable record: some fill in
// make flags, some overrule values the user gave, and others stop the run on combinations that
// cannot work. The steps depend on their order, because later ones test flags that earlier ones
// have set or cleared. Its APY step calls apy_summary, and the step after it may call
// no_direct_inverse_summary, which then starts from the flags that apy_summary left behind.
void say(std::string_view text) { console_line(text); }

// The notice of the deprecated chrinfo map.
[[noreturn]] void stop_chrinfo() {
    // The same row of stars is printed above and below the notice, so it is held once.
    const char* rule = " *********************************************************";
    say(rule);
    say(" ** OPTION chrinfo <file> is deprecated  !!             **");
    say(" **                                                     **");
    say(" ** Use OPTION map_file <file> instead !!               **");
    say(" **                                                     **");
    say(" ** The <file> should has a header with the             **");
    say(" **  following column names (no specific order):        **");
    say(" **     SNP_ID identification of the SNP (alphanumeric) **");
    say(" **     CHR chromosome (numeric)                        **");
    say(" **     POS position (bp )                              **");
    say(" ** Extra columns are possible                          **");
    say(rule);
    // The function is declared noreturn, so this call must not come back; falling off the end
    // would be undefined behaviour.
    stop(1);
}

// Settles the flags of G, A22 and GimA22i in the mode without direct A22 inversion.
void no_direct_inverse_summary(genomic_options& o) {
    // Works from the make and read flags already in the record. Where a matrix is to be read its
    // make flag is cleared, so reading takes precedence over creating.
    say(" *** Summary for the noA22directinv option:");
    // Has to come before the A22 choices below, because they test G.make. For example, benchmark
    // with debug and A22i read clears G.make here and so lands in the branch "no A22 and read
    // A22i", even if G had been asked for.
    if (o.noa22_benchmark) {
        say("   -- benchmark ON: no SNP, G, Gi");
        o.read_snp_data = false;
        o.G.make = o.G.read = o.Gi.make = o.Gi.read = false;
    } else {
        say("   -- create/read G & Gi");
    }
    if (o.debug_noA22directinv) {
        // With A22i read from file, A22 is wanted only as input to G, so its treatment depends on
        // whether G is made. The two cases further down have no A22i file and must make A22i from
        // an A22 that is read or created.
        if (o.A22i.read) {
            if (o.G.make) {
                if (o.A22.read) {
                    say("   -- debug ON: read A22 (for G) and read A22i");
                    o.A22.make = false;
                } else {
                    say("   -- debug ON: create A22 (for G) and read A22i");
                    o.A22.make = true;
                }
            } else {
                say("   -- debug ON: no A22 and read A22i");
                o.A22.make = false;
            }
            o.A22i.make = false;
        } else if (o.A22.read) {
            say("   -- debug ON: read A22, create A22i");
            o.A22.make = false;
            o.A22i.make = true;
        } else {
            say("   -- debug ON: create A22 & A22i");
            // Neither matrix comes from a file, so both are made: A22i cannot be computed without
            // its A22.
            o.A22.make = o.A22i.make = true;
        }
    } else {
        say("   -- no A22 & A22i");
        // Without debug A22i is dropped whatever was asked, and A22 survives only when G is made.
        // If G is read or absent, both A22 flags go off.
        if (o.G.make) {
            if (o.A22.read) {
                say("   -- read A22 (for G), no A22i");
                o.A22.make = false;
            } else {
                say("   -- create A22 (for G), no A22i");
                o.A22.make = true;
            }
        } else {
            say("   -- no A22 & A22i");
            o.A22.make = o.A22.read = false;
        }
        o.A22i.make = o.A22i.read = false;
    }
    say("   -- no GimA22i");
    // Done in each case, debug included. Step 11 of the final pass therefore cannot stop this mode
    // for a GimA22i without Gi or A22i, and step 13 does not see it as read.
    o.GimA22i.make = o.GimA22i.read = false;
}

}  // namespace

// Type 1 sets the full form and only checks for conflicts; type 2 sets the block form and also
// rewrites the flags of the other matrices. It must run before the step for noA22directinv, which
// reads those flags.
void apy_summary(genomic_options& o) {
    say(" *** Summary for the Apy option:");
    // The type comes from the shared genomic() data and not from the record passed in, so that
    // data must be filled before this call.
    const int32_t type = genomic().data.apy.type;
    if (type == 1) {
        o.apy_full = true;
        o.apy_block = false;
        say("   -- create/read full Apy-Gi");
        if (o.ApyGi.read || o.ApyGi.save)
            stop_with(
                "ERROR: readApyGInverse/saveApyGInverse should be combined with \"apy 2\" option.");
        if (o.Gi.read)
            stop_with(
                "ERROR: Remove \"OPTION apy\" when you read G-inverse with \"OPTION "
                "readGInverse\".");
    } else if (type == 2) {
        // The two form flags are set as a pair in both branches, so exactly one of them is true
        // afterwards.
        o.apy_full = false;
        o.apy_block = true;
        o.H_method = 7;
        // Because this mode must be on for type 2, step 4 of the final pass also runs afterwards,
        // with its own checks on omega and the program name and its own summary.
        if (o.NoA22directinv <= 0)
            stop_with("ERROR: \"OPTION apy 2\" must be combined with \"OPTION noA22directinv\".");
        if (!o.no_quality_control) {
            list_write(
                "ERROR: \"OPTION apy 2\" must be combined with \"OPTION no_quality_control\",");
            stop_message("       i.e. snp data should be cleaned prior to this analysis.");
        }
        // Must stay ahead of the loop that clears the descriptors. After that loop both make flags
        // are false, and stop_after_apyg would be set in each type 2 run.
        if (!o.Gi.make && !o.A22i.make) {
            list_write("NOTE: This program will stop after creating Apy-G because of options");
            list_write("      \"createGInverse 0\" and \"createA22Inverse 0\".");
            o.stop_after_apyg = true;
        }
        // Clears requests to make, read and save alike. Step 4 then finds G.make off and leaves
        // A22 and A22i off too, unless debug is on: with nothing to read, debug turns making A22
        // and A22i on again.
        for (matrix_descriptor* d : {&o.G, &o.Gi, &o.A22, &o.A22i, &o.GimA22i})
            d->make = d->read = d->save = false;
        // A block inverse read from file needs no genotypes, so both the SNP reading and the
        // making of ApyGi are switched off.
        if (o.ApyGi.read) {
            o.read_snp_data = false;
            o.ApyGi.make = false;
            say("   -- read block Apy-Gi (skip reading a SNP file)");
        } else {
            say("   -- create block Apy-Gi from SNP data");
        }
        say("   -- no quality control for SNP genotypes");
    } else {
        // Any type other than 1 or 2 ends here, for example 0 or 3.
        stop_with("ERROR: invalid APY type");
    }
}

// Expects the separate options to be in the record already. Keep the order when adding a step:
// flags of G, A22 and their inverses are changed in steps 3, 4 and 6, tested in steps 11 and 12,
// and cleared once more in step 28.
void genomic_options_final_pass(genomic_options& o) {
    // 1. The diagonal of H by method 2 needs GmA22 and M.
    if (o.methodDiagH == 2) {
        // A matrix that is read is not also made; the make flag is raised only when no file
        // supplies it.
        if (!o.GmA22.read) o.GmA22.make = true;
        if (!o.M_mat.read) o.M_mat.make = true;
        if (o.GmA22_eigen) stop_with("Eigen GmA22 and CreateM diagH not available");
    }
    // 2. Methods of G that fix their frequencies and scale.
    const int32_t whichG = o.G.which;
    // Overwrites whatever whichfreq, whichfreqScale and whichScale the user gave. With whichG 2
    // and whichfreq 1, the run still ends with frequencies 2 and 2 and scale 1. For whichG 1 the
    // given values stand, so the frequency and scale check of step 14 still matters there.
    if (whichG == 2 || whichG == 3 || whichG == 4) {
        o.whichScale = 1;
        o.whichfreqScale = 2;
        o.whichfreq = 2;
    } else if (whichG == 5) {
        o.whichfreq = 1;
        o.whichfreqScale = 1;
        o.whichScale = 4;
        // Only the distance-based G reads the EDM type; any other type leaves squared
        // distances in place of relationships.
        if (o.whichEDM != 1 && o.whichEDM != 2)
            stop_with("OPTION whichEDM: the EDM type must be 1 or 2 with whichG 5, not",
                      o.whichEDM);
    }
    // 3.
    if (o.apy_requested) apy_summary(o);
    // 4. The mode without direct A22 inversion is accepted only by the programs that hold it.
    if (o.NoA22directinv > 0) {
        // Replaces any H_method the user chose. Step 6 acts only on 2, 4, 5 and 6, so it can no
        // longer switch matrices back on after the summary below.
        o.H_method = 7;
        if (o.omega < 0.0)
            stop_with("ERROR: Omega should be 0 or positive value in noA22directinv");
        // The whole stripped name must equal one of the listed names; a longer name that merely
        // starts with one is refused, and so is an empty name.
        const std::string_view name = strip(o.program_name);
        bool accepted = false;
        for (const char* p :
             {"tremvok2", "drumelk", "sylvarn", "ctremvok2", "pandurix2", "cpandurix2"})
            accepted = accepted || (!name.empty() && name == p);
        if (!accepted) {
            list_write("ERROR: The \"noA22directinv\" option is not supported in this program.");
            stop_message("       Please remove the option from the parameter file.");
        }
        no_direct_inverse_summary(o);
    }
    // 5.
    if (o.restart_after_quality_control && !o.saveCleanSNPs)
        stop_with("OPTION restart_after_quality_control must be with saveCleanSNPs. Stop.");
    // 6.
    if (o.H_method == 4 || o.H_method == 5 || o.H_method == 6) {
        // These methods work without the inverses, so a request to make them is dropped, while G
        // and A22 are made unless they are read.
        o.A22i.make = o.Gi.make = o.GimA22i.make = false;
        if (!o.G.read) o.G.make = true;
        if (!o.A22.read) o.A22.make = true;
    } else if (o.H_method == 2) {
        // Method 2 wants GmA22 and A22i. A22 is requested along with A22i because the inverse is
        // made from it; when A22i is read, the A22 flags stay as they were.
        if (!o.GmA22.read) o.GmA22.make = true;
        if (!o.A22i.read) o.A22.make = o.A22i.make = true;
    }
    // 7.
    if (o.QMSim && o.missingAIPL)
        stop_message(" QMSim and missingAIPL can not be used at the same time ");
    if (o.QMSim && o.fastread) stop_message(" Option QMSim not available with fastread  ");
    // Unlike QMSim with fastread just above, this pair only gives a note and the run continues.
    if (o.missingAIPL && o.fastread)
        list_write(
            "OPTION fastread -> NOTE: Genotypes 3 and 4 will be treated as 5 (missing) regardless "
            "of option missingAIPL");
    // 8.
    if ((o.LD_by_chr || o.LD_by_pos) && !o.map_given)
        stop_message(" LD calculation by CHR/Pos buy no Map information is provided");
    // 9.
    if (o.tunedG_snp_effects && !o.tunedG_first) {
        // The missing option is switched on instead of stopping the run, and this holds even when
        // the user gave no_tunedG_first.
        say(" OPTION tunedG_snp_effects needs OPTION tunedG_first");
        say("  this run will use OPTION tunedG_first !!");
        say(" * Scale G and then blend with A22");
        o.tunedG_first = true;
    }
    // 10. A map named by chrinfo alone: no header, sort or names that the new layout holds.
    if (o.map_given && !o.map_header) stop_chrinfo();
    // 11.
    if (o.GimA22i.make && !o.Gi.make && !o.Gi.read && !o.A22i.make && !o.A22i.read) {
        // All four flags must be off to get here, so GimA22i with only Gi or only A22i available
        // passes this check. Method 2 of step 6 may have supplied A22i, and methods 4 to 6 have
        // already cleared GimA22i.make.
        list_write("gicreate", o.Gi.make, "giread", o.Gi.read, "a22icreate", o.A22i.make,
                   "A22iread", o.A22i.read);
        stop_with("GimA22i create but not Gi or A22i are created");
    }
    // 12.
    o.a22_available = o.A22.make || o.A22.read;
    // The availability of A22 is taken only now, after the steps above have settled whether it is
    // made or read. Lacking it is no error: a note is written and the run goes on.
    if (o.G.make && !o.a22_available) {
        list_write("Creation of G but not A22 (read nor created)");
        list_write("Options for blending and tunedG will be ignored !!!");
    }
    // 13.
    if (o.GimA22i.read) o.sameWeights = true;
    // Any weight other than 1 for Gi or -1 for A22i outranks sameWeights, including the value just
    // set for a GimA22i that is read. For example, wGi 0.9 with wA22i -1 ends with sameWeights
    // false.
    if ((o.wGi != 1.0 || o.wA22i != -1.0) && o.sameWeights) {
        list_write("Different weights are used but sameWeight is TRUE. wGi:", o.wGi,
                   "wA22i:", o.wA22i);
        say(" sameWeights set to false");
        o.sameWeights = false;
    }
    // 14.
    if (o.whichfreqScale == 1 && o.whichScale == 3)
        stop_with(
            "Check of options: allele frequencies fixed at 0.5 (whichfreqScale 1) with the scale "
            "of whichScale 3 is not valid");
    // 15.
    if (o.snp_effect_dgv && o.snp_effect_gebv)
        stop_with("OPTIONs snp_effect_dgv and snp_effect_gebv not allowed");
    // 16.
    if (o.sex_chr > 0 && !o.map_given)
        stop_message(" Sex chromosome was set but not map information was provided !! ");
    // 17.
    if (o.windows_variance_mbp && o.windows_variance) {
        list_write("Error Windows Variance and Mb Windows variance");
        stop_with("can not be used at the same time");
    }
    // 18.
    if (o.saveGENSEL && !o.map_given) stop_with("saveGENSEL - No map file was provided");
    // 19.
    if (o.no_quality_control) {
        // Overrides thresholds given by their own options. It has to precede two later checks: the
        // note on the Mendelian error file, which names this option as the cause, and step 24,
        // where verify_parentage 2 would stop the run but is 0 by then.
        o.monomorphic = o.callrate = o.callrateAnim = false;
        o.verify_parentage = 0;
        o.minfreq = 0.0;
    }
    // Without the parentage check no Mendelian error rate is counted: the file asked for is not
    // written, and one of that name left by a run before would pass for this run's.
    if (o.out_snp_exclusion_error_rate && o.verify_parentage <= 0) {
        list_write(std::string("  NOTE: OPTION out_snp_exclusion_error_rate: no "
                               "\"SNP_Mendelian_error_rate\" is written: the parentage check is "
                               "off (") +
                   (o.no_quality_control
                        ? std::string("OPTION no_quality_control")
                        : "OPTION verify_parentage " + std::to_string(o.verify_parentage)) +
                   "); a file of that name is an earlier run's");
    }
    // 20. Only OPTION H_method 7 itself comes here (the other ways to 7 stop before), and the
    // stop names an option the user did not write: the line before it says what was asked.
    if (o.H_method == 7 && o.NoA22directinv <= 0) {
        list_write(
            "OPTION H_method 7 is the mode without direct inversion of A22 (OPTION "
            "noA22directinv), which this program does not run: use H_method 3 (the default)");
        stop_with("The option noA22directinv needs an argument (1 or grater).");
    }
    // 21.
    if (o.ReadA22InverseComponents && o.SaveA22InverseComponents)
        stop_with("remove simultaneous use: readA22InverseComponents & saveA22InverseComponents");
    // 22.
    if (o.NoA22directinv <= 0 && (o.debug_noA22directinv || o.noa22_benchmark))
        stop_with("no noA22directinv for debug/benchmark mode");
    // 23.
    if (o.saveDiagGOrig || o.saveDiagA22Orig || o.saveHinvOrig || o.saveDiagHOrig || o.saveGOrig ||
        o.saveRawGOrig || o.saveA22Orig || o.saveGInverseOrig || o.saveA22InverseOrig ||
        o.saveAinvOrig || o.lorigID || o.saveGimA22iOrig || o.ReadA22InverseOrig ||
        o.ReadGInverseOrig || o.ReadGimA22iOrig || o.saveDiagGimA22iRen || o.saveDiagA22iRen ||
        o.saveDiagApyGiRen)
        o.lorigID = true;
    // Narrower than lorigID: only reading a matrix with original IDs sets it. With saveGOrig
    // alone, lorigID is true and lorigid_db false.
    o.lorigid_db = o.ReadA22InverseOrig || o.ReadGInverseOrig || o.ReadGimA22iOrig;
    // 24.
    if (o.trio || o.verify_parentage == 2) {
        // Only value 2 of verify_parentage, or trio, stops here; values 1 and 3 pass.
        say(" Parent progeny options not available");
        say(" ");
        say(" Please use falmirot program to detect and clean conflicts");
        stop(1);
    }
    // 25.
    if (o.ldense_bin && !o.lbin) {
        say(" SaveAscii and full_binary options are incompatible");
        say(" to use OPTION saveAscii use also OPTION no_full_binary");
        stop(1);
    }
    // 26.
    if (o.simpleImputation && o.saveCleanSNPs)
        stop_message(" Options simpleImputation and saveCleanSNPs not supported");
    // 27.
    if ((o.plink_ped_input || o.plink_bed_input) && o.saveCleanSNPs)
        stop_with("Currently, clean files will not be saved with PLINK format.");
    // 28.
    if (o.snp_svd && o.svd_mode == 0) {
        // Being last, this clearing cannot be undone by the earlier steps that switch G and A22
        // on. Mode 0 also comes from a word after snp_svd that read_tuning_options did not
        // recognise.
        list_write("The program stops just after SVD of Z is calculated.");
        list_write("Any relationship matrix will NOT be computed.");
        o.A22.make = o.A22.read = o.G.make = o.G.read = false;
    }
}

}  // namespace quarnel
