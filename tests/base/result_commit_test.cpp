// A complete result takes its name by steps that each act by a name, and after each the run
// decides from where every object stands. Another process that renames a link onto the names
// the run makes beside the result, before and after each step and after each undo, never makes
// the link the result and is never written through; the words name where it stands. A run
// killed at any step leaves only names that the next run names.
#include "base/result_commit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/result_lock.h"
#include "base/result_place.h"
#include "base/result_words.h"
#include "base/stop.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The file systems of the rows: what their renames and links can do.
enum class file_system {
    unnamed,       // unnamed temporaries, exchanges, renames that never replace, second names
    named,         // no unnamed temporaries: the file is written under its temporary name
    no_exchange,   // ... and no exchange
    no_noreplace,  // ... nor renames that never replace
    no_links,      // ... nor second names
};
const char* const file_system_words[] = {"unnamed temporaries", "named temporaries", "no exchange",
                                         "no exchange, no no-replace",
                                         "no exchange, no no-replace, no second names"};

file_system fs_now = file_system::unnamed;

int fs_rename(int olddir, const char* old, int newdir, const char* name, unsigned flags) {
    if (((flags & RENAME_EXCHANGE) != 0 && fs_now >= file_system::no_exchange) ||
        ((flags & RENAME_NOREPLACE) != 0 && fs_now >= file_system::no_noreplace)) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(olddir, old, newdir, name, flags);
}

int fs_link(int olddir, const char* old, int newdir, const char* name, int flags) {
    if (fs_now >= file_system::no_links) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(olddir, old, newdir, name, flags);
}

bool made_name(const std::string& n) {
    return n.find(".quarnel-tmp-") != std::string::npos ||
           n.find(".quarnel-aside-") != std::string::npos;
}

// The racer: at the `race_at`-th step of the run (1: before its first step by a name), a link to
// "victim" is renamed onto every name the run made beside the result that stands then, as
// another process woken by the system could; or the run is killed there.
int race_at = 0;
int race_steps = 0;
int race_planted = 0;
bool race_took_earlier = false;  // the racer's link took the earlier file's only name
bool race_kills = false;

void plant_links() {
    std::vector<std::string> targets;
    for (const auto& e : fs::directory_iterator("."))
        if (made_name(e.path().filename()) && !e.is_symlink())
            targets.push_back(e.path().filename());
    for (const std::string& n : targets) {
        // The racer's rename takes the only name of what stood there.
        if (read_file(n) == "earlier\n") race_took_earlier = true;
        const std::string link = "racer" + std::to_string(race_planted);
        if (::symlink("victim", link.c_str()) != 0 || ::rename(link.c_str(), n.c_str()) != 0)
            std::abort();
        ++race_planted;
    }
}

const char* race_note = "";  // a file outside the folder: the step the racer acted after

void race_step(const char* step, const char*, const char*) {
    if (++race_steps != race_at) return;
    if (race_kills) ::raise(SIGKILL);
    plant_links();
    if (race_planted > 0) write_file(race_note, std::string(step) + (race_took_earlier ? "!" : ""));
}

// Runs `body` in a child with its standard output in `out`; its exit status, or minus the
// signal that ended it.
template <class F>
int in_child(const std::string& out, F body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(99);
        const int status = body();
        console_flush();
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Writes "this run's" as the result "res" through a unit: written whole and then given its name
// (atomic), or given its name when opened (a file rewritten from the start, as a log). Returns
// 0 when it took its name, 1 when not, plus 2 when the racer planted a link, plus 4 when the run
// reached the racer's step.
int write_result(bool atomic) {
    if (fs_now != file_system::unnamed) ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
    if (!result_write_fault("res").empty()) return 20;
    race_steps = 0;
    race_planted = 0;
    race_took_earlier = false;
    result_rename_seam = fs_rename;
    result_link_seam = fs_link;
    result_step_seam = race_step;
    // Without an iostat a unit that fails says why and stops the run, as in a program.
    bool failed = false;
    try {
        open_unit(30, "res", atomic ? result_file_options() : open_options{file_status::replace});
        write_line(30, "this run's");
        close_unit(30, close_mode::keep);
    } catch (const stop_error&) {
        failed = true;
    }
    close_all_units();
    return (failed ? 1 : 0) + (race_planted > 0 ? 2 : 0) + (race_steps >= race_at ? 4 : 0);
}

// The racer's links in the working folder, by the name where each stands.
std::vector<std::string> racer_links() {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator("."))
        if (e.is_symlink() && fs::read_symlink(e.path()) == "victim")
            found.push_back(e.path().filename());
    return found;
}

// The names of the folder other than the result, the victim and `also`.
std::vector<std::string> other_names(const std::vector<std::string>& also) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(".")) {
        const std::string n = e.path().filename();
        if (n != "res" && n != "victim" && std::find(also.begin(), also.end(), n) == also.end())
            found.push_back(n);
    }
    return found;
}

class ResultCommit : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string base = testing::scratch_folder(
            std::string("commit_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(base + "/w");
        out_ = base + "/out.txt";
        note_ = base + "/step.txt";
        race_note = note_.c_str();
        old_cwd_ = fs::current_path();
        fs::current_path(base + "/w");
        full_ = fs::current_path().string() + "/";
    }
    void TearDown() override { fs::current_path(old_cwd_); }
    void clear_folder() {
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    }
    std::string out_;
    std::string note_;
    std::string full_;  // the working folder's full name, with its slash
    fs::path old_cwd_;
};

// Rows: the file system, an earlier result or none, written whole then named or named when
// opened, and the step at which the racer acts (every step of the run in turn). Whatever the
// racer did: the result's name holds this run's file or the earlier one (no file where there was
// none), never a link; the victim keeps its bytes; every link the racer planted stays, and the
// run's words name the name where it stands; the run leaves no other name. The racer meets the
// run's temporary before the commit on the named roads, and the earlier file's name after the
// exchange or the move aside.
TEST_F(ResultCommit, ALinkRacedOntoTheRunsNamesNeverBecomesTheResultAndIsNamed) {
    for (int f = 0; f <= static_cast<int>(file_system::no_links); ++f) {
        for (const bool earlier : {false, true}) {
            for (const bool atomic : {true, false}) {
                std::set<std::string> met_at;  // the steps after which the racer met a name
                bool reached = true;
                for (race_at = 1; reached && race_at <= 40; ++race_at) {
                    const std::string row = std::string(file_system_words[f]) +
                                            (earlier ? ", over the earlier result" : "") +
                                            (atomic ? ", atomic" : ", from the start") +
                                            ", race at step " + std::to_string(race_at);
                    SCOPED_TRACE(row);
                    clear_folder();
                    write_file("victim", "important\n");
                    if (earlier) write_file("res", "earlier\n");
                    fs_now = static_cast<file_system>(f);
                    race_kills = false;
                    fs::remove(note_);
                    const int status = in_child(out_, [&] { return write_result(atomic); });
                    ASSERT_GE(status, 0);
                    ASSERT_LT(status, 8);
                    reached = (status & 4) != 0;
                    const std::string said = read_file(out_);
                    EXPECT_EQ(read_file("victim"), "important\n") << said;
                    struct stat st {};
                    const bool there = ::lstat("res", &st) == 0;
                    if (there) {
                        EXPECT_TRUE(S_ISREG(st.st_mode)) << said;
                    }
                    std::string step = (status & 2) != 0 ? read_file(note_) : "";
                    const bool took_earlier = !step.empty() && step.back() == '!';
                    if (took_earlier) step.pop_back();
                    if ((status & 1) == 0) {
                        EXPECT_EQ(read_file("res"), "this run's\n") << said;
                    } else if (earlier && !took_earlier) {
                        EXPECT_EQ(read_file("res"), "earlier\n") << said;
                    } else {
                        // No earlier file, or the racer took its only name: no file is made up.
                        EXPECT_FALSE(there) << said;
                    }
                    if (took_earlier && (status & 1) != 0) {
                        EXPECT_NE(said.find("the earlier file is no longer at"), std::string::npos)
                            << said;
                    }
                    const std::vector<std::string> links = racer_links();
                    if ((status & 2) != 0) {
                        EXPECT_FALSE(links.empty()) << said;
                        met_at.insert(step);
                    }
                    for (const std::string& l : links)
                        EXPECT_NE(said.find("\"" + full_ + l + "\""), std::string::npos)
                            << l << "\n"
                            << said;
                    EXPECT_EQ(other_names(links), std::vector<std::string>{}) << said;
                }
                const std::string road = file_system_words[f];
                if (static_cast<file_system>(f) != file_system::unnamed) {
                    EXPECT_EQ(met_at.count("begin"), 1u) << road;
                }
                if (earlier && static_cast<file_system>(f) <= file_system::named) {
                    EXPECT_EQ(met_at.count("exchange"), 1u) << road;
                }
                if (earlier && static_cast<file_system>(f) >= file_system::no_exchange) {
                    EXPECT_EQ(met_at.count("aside"), 1u) << road;
                }
            }
        }
    }
}

// Rows as above, with the run killed at each of its steps: the result's name holds the earlier
// file or the new one (or nothing where there was none), and the next run that holds the result
// names every other name left beside it.
TEST_F(ResultCommit, AKillAtAnyStepLeavesOnlyNamesTheNextRunNames) {
    for (int f = 0; f <= static_cast<int>(file_system::no_links); ++f) {
        for (const bool earlier : {false, true}) {
            bool reached = true;
            for (race_at = 1; reached && race_at <= 40; ++race_at) {
                SCOPED_TRACE(std::string(file_system_words[f]) +
                             (earlier ? ", over the earlier result" : "") + ", killed at step " +
                             std::to_string(race_at));
                clear_folder();
                write_file("victim", "important\n");
                if (earlier) write_file("res", "earlier\n");
                fs_now = static_cast<file_system>(f);
                race_kills = true;
                const int status = in_child(out_, [&] { return write_result(true); });
                race_kills = false;
                reached = status == -SIGKILL;
                if (!reached) {
                    ASSERT_EQ(status & 1, 0);
                    continue;
                }
                struct stat st {};
                if (::lstat("res", &st) == 0) {
                    EXPECT_TRUE(S_ISREG(st.st_mode));
                    const std::string bytes = read_file("res");
                    EXPECT_TRUE(bytes == "this run's\n" || (earlier && bytes == "earlier\n"))
                        << bytes;
                }
                const std::vector<std::string> left = other_names({});
                const int next = in_child(out_, [] {
                    const std::string busy = hold_results({"res"});
                    release_results();
                    return busy.empty() ? 0 : 1;
                });
                ASSERT_EQ(next, 0);
                const std::string said = read_file(out_);
                for (const std::string& n : left) {
                    if (n == ".res.quarnel-lock") continue;  // the next run's own
                    EXPECT_NE(said.find(full_ + n), std::string::npos) << n << "\n" << said;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
