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
// The step that puts a run's new file at the result's name on the file system `f`: the exchange
// over an earlier result where there is one to exchange with, else the link of an unnamed
// temporary or the rename of a named one.
const char* placing_step(file_system f, bool earlier);
// The steps after which a run still looks at the result's name (all but the removals), with the
// two inside a move by a second name on the road without renames that never replace.
extern const std::vector<std::string> steps_at_result_name;

// What the racer does at its step.
enum class race {
    made_names,     // every name of the working folder that a run makes beside a result (a
                    // temporary or a name on its way out), and that is not a link already, gets
                    // a link to "victim" renamed onto it
    remove_result,  // the result's name of the commit under way (that of its last "begin") is
                    // removed
    onto_result,    // a link to "victim" is renamed onto the result's name of the commit under
                    // way
    move_result,    // the result's name of the commit under way is renamed to "moved-away"
};

// The racer. At its `at`-th step (result_step_seam; 1 is the "begin" before a commit's first step
// by a name; with `steps_of`, only the steps of those names count) it does `does`; with `kills`,
// the process is killed there instead.
struct racer {
    int at = 0;
    bool kills = false;
    race does = race::made_names;
    std::vector<std::string> steps_of;
    // After a run (in the process that ran it):
    int steps = 0;              // the steps the run took
    int planted = 0;            // the links planted
    int removed = 0;            // the names removed or moved away
    std::string step;           // the step after which the racer acted
    bool took_earlier = false;  // a link or a removal took the only name of a file whose bytes
                                // begin with `earlier_mark`
    bool took_new = false;      // ... of a file whose bytes begin with `new_mark`
    std::string earlier_mark = "earlier";
    std::string new_mark = "this run's";
    std::string result;    // the result's name of the commit under way
    std::string acted_on;  // the result's name that remove_result or onto_result acted on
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
