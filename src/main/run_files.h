// The files of an evaluation: what it reads and what it may write, known from the model and the
// options before the first round, so that no result file is written over an input.
#pragma once

#include <string>
#include <vector>

#include "base/run_inputs.h"
#include "genomic/state/genomic_state.h"
#include "model/model.h"

namespace quarnel {

struct run_output {
    std::string name;
    std::string option;      // the option that asks for it ("" for the files of every run)
    bool frequency = false;  // a file of allele frequencies, which OPTION FreqFile may read back
};

// Whether the rounds run the genomic set-up: genotypes, H_method 3 or 5 and an additive group.
bool genomic_setup_runs(const model_description& m, const genomic_options& o);
// Every file the run reads: the parameter file, the data file, the files of the random groups
// and, when the genomic set-up runs, the genotype files and the files its options read. The
// frequency file that OPTION FreqFile names is marked read_back.
std::vector<run_input> evaluation_inputs(const model_description& m, const genomic_options& o);
// Every file the run may write with these options: "solutions", the ordering file of the sparse
// package and the result files of the genomic set-up.
std::vector<run_output> evaluation_outputs(const model_description& m, const genomic_options& o,
                                           bool use_kelpo, int32_t maxrounds, bool with_se);

// Before the first round: the inputs become the run's (the unit table then refuses to create any
// file over one of them) and every output is checked against every input and against folders.
// A frequency file written over the file that OPTION FreqFile reads is not written: the run
// reads the file back and keeps it (the writer says so). Any other output that is an input (the
// same name, or the same file under another name) stops the run naming both, as does an output
// that is a folder or that cannot be written where its name (and its links) put it (its folder
// takes no new file; a device or pipe that cannot be opened for writing); then the outputs are
// held for the run (result_lock.h): a run that writes one of them already stops this one.
void check_run_files(const model_description& m);

}  // namespace quarnel
