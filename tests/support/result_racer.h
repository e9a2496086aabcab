// Another process at a result's names, for the tests of the commit: file systems without some of
// the renames or links the commit uses, a racer that renames a link onto every name a run made
// beside its results at a chosen step, or kills the run there, and a child process to run in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::testing {

// The file systems of the rows: what their renames and links can do.
enum class file_system {
    unnamed,       // unnamed temporaries, exchanges, renames that never replace, second names
    named,         // no unnamed temporaries: a file is written under its temporary name
    no_exchange,   // ... and no exchange
    no_noreplace,  // ... nor renames that never replace
    no_links,      // ... nor second names
};
constexpr int file_systems = 5;
const char* file_system_words(file_system f);

// The racer. At its `at`-th step (result_step_seam; 1 is the "begin" before a commit's first step
// by a name), every name of the working folder that a run makes beside a result (a temporary or
// a name on its way out), and that is not a link already, gets a link to "victim" renamed onto
// it; with `kills`, the process is killed there instead.
struct racer {
    int at = 0;
    bool kills = false;
    // After a run (in the process that ran it):
    int steps = 0;              // the steps the run took
    int planted = 0;            // the links planted
    std::string step;           // the step after which they were
    bool took_earlier = false;  // a link took the only name of a file whose bytes begin with
                                // `earlier_mark`
    std::string earlier_mark = "earlier";
};
racer& the_racer();

// Puts the file system `f` and the racer in place of the system's steps (QUARNEL_TEMP_NAMED set
// for every file system but `unnamed`), from the racer's start; and back.
void race_on(file_system f);
void race_off();

// Runs `body` in a child process with its standard output in the file `out`; the racer's
// figures of the child's run are written to `out` + ".racer" and read back into the_racer().
// The child's exit status (body's value), or minus the signal that ended it.
int run_in_child(const std::string& out, const std::function<int()>& body);

// The links to "victim" in the working folder, by the name where each stands.
std::vector<std::string> racer_links();

// A test whose runs work in a scratch folder of their own, "<prefix><test's name>/w", the
// working directory while the test runs; out_ (beside it) takes the runs' console.
class race_test : public ::testing::Test {
  protected:
    explicit race_test(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override;
    void TearDown() override;
    std::string out_;
    std::string full_;  // the working folder's full name, with its slash

  private:
    std::string prefix_;
    std::filesystem::path old_cwd_;
};

// Kills a run at its step 1, 2, ... `most` (the racer's `kills`), each time from the start of
// the row (`start`), until a run ends by itself, which must end with status 0; after each kill,
// `after` looks at what the run left. The number of runs killed.
int kill_at_each_step(int most, const std::function<void()>& start, const std::function<int()>& run,
                      const std::function<void()>& after);

// Expects every name of `names` (in the folder `dir`, ending in '/') quoted in `said`.
void expect_each_named(const std::string& said, const std::string& dir,
                       const std::vector<std::string>& names);

}  // namespace quarnel::testing
