#!/usr/bin/env python3
"""Writes the golden --help and --long-help screens of brondix from the option table as the tool's
documentation gives it, laid out by the help-line rule (name, argument, fill to the width, then
the description). Needs only python3. Usage: brondix_help_golden.py OUTDIR"""
import sys

TABLE = [
    ("--snpfile", "1 mfile:  marker file"),
    ("--snpfile-header", "1 n:  skip first n lines as header"),
    ("--mapfile", "1 cfile:  read map file"),
    ("--maffile", "1 ffile:  read MAF file"),
    ("--pedfile", "1 pfile:  pedigree file"),
    ("--xrefid", "1 xfile:  XrefID file; assumed renumbered pedigree"),
    ("--statfile", "1 qfile:  read QC status from a file instead of computing"),
    ("--qc", "2 {items}:* quality control; see --long-help for details"),
    ("--crm", "2 n:  call rate for markers; default=0.90"),
    ("--cra", "2 n:  call rate for animals; default=0.90"),
    ("--maf", "2 n:  minimum allele frequency; default=0.05"),
    ("--hwe", "2 n:  check for Hardy-Weinberg equilibrium"),
    ("--trio", ">2:  Mendelian check with sire-dam-progeny combination"),
    ("--skip-marker-list", "2 file:  marker positions to be skipped (temporarily excluded) in QC"),
    ("--skip-animal-list", "2 file:  animal ID (same as pedigree if supplied) to be skipped in QC"),
    ("--exclude-marker-list", "2 file:  marker positions to be removed immediately"),
    ("--exclude-animal-list", "2 file:  animal ID to be removed immediately"),
    ("--remove-markers", "2 :* remove unqualified markers in subsequent QC steps"),
    ("--remove-animals", "2 :* remove unqualified animals in subsequent QC steps"),
    ("--check-format", "2 :* check file format precisely"),
    ("--outcallrate", ">2:  save detailed call rate for markers and animals"),
    ("--number_parent_progeny_evaluations", ">2n:  minimum pair of parent-progeny conflicts"),
    ("--exclusion_threshold", ">2n:  error rate for parent-progeny in parentage"),
    ("--exclusion_threshold_snp", ">2n:  error rate for markers in parentage"),
    ("--outparent_progeny", ">2:  save all parent-progeny comparisons"),
    ("--out_snp_exclusion_error_rate", ">2:  save all Mendelian conflicts for markers"),
    ("--check-identity", "3 [file]:  check identical genotypes; compare within snpfile if no [file] specified"),
    ("--threshold-identity", "3 n:  criteria of identity = #matched/#compared excluding missing"),
    ("--random-markers-identity", "3 n:  use random n markers for identity checks"),
    ("--fixed-markers-identity", "3 file:  use a subset of markers in the file for identity checks"),
    ("--save-markers-identity", ">3:  save the randomly sampled markers used in identity checks"),
    ("--sex-chr", "4 n..:  sex chromosome ID(s)"),
    ("--skip-chr", "4 n..:  chromosome ID(s) to be skipped in QC"),
    ("--exclude-chr", "4 n..:  chromosome ID(s) to be removed immediately"),
    ("--ped-position", "5 a,s,d:  position of animal, sire, and dam ID; default=1,2,3"),
    ("--upg", '5 type:  definition of unknown parents groups (default="zero+negative")'),
    ("--script", "7 file:  read options from the file; overwritten with command-line options"),
    ("--halt-on-warning", "7 :  stop on warning (default: keep going with minor issues)"),
    ("--dry-run", "7 :  show tasks to be performed; no computations"),
    ("--fastread", "7 :  read marker files quickly"),
    ("--marker-storage", "7 {type}:  format on memory storage; type={pack,int,real} default=pack"),
    ("--gzip-level", ">7:  gzip compression level"),
    ("--num-threads", "7 n:  number of threads used for OpenMP; default=1"),
    ("--save-log", "8 [file]:* save log file; default=brondix.log"),
    ("--save-status", "8 [file]:* save QC status; default=brondix.status"),
    ("--save-clean", '8 [suffix]:  save qualified files with the suffix; default="_clean"'),
    ("--cleanup-marker-flags", "8 n..:  flags for markers being removed from clean files; default=all"),
    ("--cleanup-animal-flags", "8 n..:  flags for animals being removed from clean files; default=all"),
    ("--debug n", ">9:  set debug level to n (default=0)"),
    ("--version", "9 :  show version"),
    ("--help", "9 :  show help"),
    ("--long-help", "9 :  show help, all options, and details"),
]
HEADINGS = [("1", " Source file specification"), ("2", " Marker quality-control (QC) options"),
            ("3", " Genomic identity checks"), ("4", " Marker options"), ("5", " Pedigree options"),
            ("7", " Job control and performance options"), ("8", " File output options"),
            ("9", " Miscellaneous options")]


def help_line(name, h, width):
    p = h.index(":") + 1  # 1-based position of the first colon
    arg = h[2:p - 1].strip() if p >= 4 else ""
    left = name + " " + arg
    fill = width - len(left.rstrip()) - (1 if arg == "" else 0)
    assert fill >= 1
    return "   " + left + " " * fill + h[p:].rstrip()


def usage(long):
    width = 40 if long else 30
    out = [" usage: brondix [options]", "", " Options:"]
    for k, (digit, heading) in enumerate(HEADINGS):
        if k:
            out.append("")
        out.append(heading)
        for name, h in TABLE:
            if h[0] == digit or (long and h[1] == digit):
                out.append(help_line(name, h, width))
    if long:
        out += ["", " Quality control options: --qc {crm,maf,mono,hwe,cra,par,h2gc}",
                "    * crm     call rate for markers", "    * maf     minor allele frequency",
                "    * mono    monomorphic markers", "    * hwe     Hardy-Weinberg equilibrium",
                "    * cra     call rate for animals",
                "    * par     parentage (Mendelian inconsistency) for markers and animals",
                "    * h2gc    heritability of gene content, with --pedfile (not in \"all\"): a marker fails",
                "              when the lower h2 of --bound-h2gc (default 0.98 0.99) fits its gene content",
                "              better than the higher (likelihood ratio test, p < 0.01)",
                "", " Marker lists: --exclude-marker-list, --skip-marker-list",
                "    * without --mapfile  one marker position per line (its column in the marker file)",
                "    * with --mapfile     the markers as the map names them, not positions:",
                "                         a map with a header line: SNP names, one per line or in the",
                "                         map's layout with its header line;",
                "                         a map without one: the first two integers of the marker's",
                "                         map line (marker number and chromosome)",
                "    With --mapfile, a list line that names no marker of the map changes nothing; a",
                "    warning counts such lines. Without it, a line whose first value is not a position from",
                "    1 to the number of markers stops the run, naming the line (a blank line is passed over).",
                "    A skipped marker is left out of the checks and counted among the unqualified",
                "    markers of the summary, but keeps its genotypes and stays in the clean files.",
                "", " Identity checks: --check-identity compares the genotypes the QC kept: a marker that a",
                "    check flagged is missing in every animal (--remove-markers, the default) and so is",
                "    compared in no pair. A pair is reported when its share of equal genotypes is above",
                "    --threshold-identity (0 to 1: at 1 no pair is, at 0 every pair with a matching",
                "    marker). --save-markers-identity saves the subset of --random-markers-identity or",
                "    --fixed-markers-identity (positions, one a line); without a subset nothing is saved.",
                "", ' Option values lose their leading and trailing blanks: --save-status " st " saves',
                '    the file "st". No file name given by an option begins or ends with a blank.']
    out += ["", "  * Set by default. Turn off the option by putting --no- as a prefix instead of --.",
            "    For example, use --no-check-format to avoid checks for the file format."]
    if long:
        out += ["", " Default criteria/threshold for quality control:",
                "    crm        call rate for markers:       " + "%10.3f" % 0.9,
                "    maf        minor allele frequency:      " + "%10.3f" % 0.05,
                "    mono       monomorphic markers:         " + "%10s" % "0 or 1",
                "    hwe        Hardy-Weinberg deviations    ",
                "               abs(observed -  expected heterozygotes): " + "%10.3f" % 0.15,
                "    cra        call rate for animals:       " + "%10.3f" % 0.9,
                "    par        parentage for markers and animals",
                "               # of markers needed:         " + "%10d" % 100,
                "               error rate for animals:      " + "%10.3f" % 0.01,
                "               error rate for markers:      " + "%10.3f" % 0.1,
                "    identity of genotypes:                  " + "%10.3f" % 0.99]
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    outdir = sys.argv[1]
    open(outdir + "/brondix_help.txt", "w").write(usage(False))
    open(outdir + "/brondix_long_help.txt", "w").write(usage(True))
