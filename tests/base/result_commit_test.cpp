// A complete result takes its name by steps that each act by a name, and after each the run
// decides from where every object stands. Another process that renames a link onto the names
// the run makes beside the result, before and after each step and after each undo, never makes
// the link the result and is never written through; the words name where it stands. A run
// killed at any step leaves only names that the next run names.
#include "base/result_commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/result_lock.h"
#include "base/result_words.h"
#include "base/stop.h"
#include "base/units.h"
#include "support/result_racer.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using testing::file_system;
using testing::read_file;
using testing::the_racer;
using testing::write_file;

// Writes "this run's" as the result "res" through a unit: written whole and then given its name
// (atomic), or given its name when opened (a file rewritten from the start, as a log). 0 when it
// took its name, 1 when the run stopped.
// Runs the unit steps of `steps` under the racer: 0 when the run went on, 1 when it stopped
// (without an iostat a unit that fails says why and stops the run, as in a program).
template <class Steps>
int raced_unit_steps(const Steps& steps) {
    int status = 0;
    try {
        steps();
    } catch (const stop_error&) {
        status = 1;
    }
    close_all_units();
    testing::race_off();
    return status;
}

int write_result(file_system f, bool atomic) {
    if (!result_write_fault("res").empty()) return 20;
    testing::race_on(f);
    return raced_unit_steps([&] {
        open_unit(30, "res", atomic ? result_file_options() : open_options{file_status::replace});
        write_line(30, "this run's");
        close_unit(30, close_mode::keep);
    });
}

// Writes "this run's" as the result "res" from the start and removes it when the unit closes, as
// a run that leaves no such result does. The racer acts at its step of the removal (the open's
// steps are not counted). 0 when the run went on, 1 when it stopped.
int remove_result(file_system f) {
    testing::race_on(f);
    const int at = the_racer().at;
    the_racer().at = 0;
    return raced_unit_steps([&] {
        open_unit(30, "res", open_options{file_status::replace});
        write_line(30, "this run's");
        the_racer().steps = 0;
        the_racer().at = at;
        close_unit(30, close_mode::remove);
    });
}

// Places "this run's" at the result "res" (over the earlier file where one stands) and takes the
// commit back, as a set does whose later result cannot take its name. The racer acts at its
// step of the undo (the place's steps are not counted). 0 when the undo leaves the name as the
// run found it, else 1; the commit's words on the console.
int place_and_undo(file_system f) {
    testing::race_on(f);
    const int at = the_racer().at;
    the_racer().at = 0;
    result_spot spot;
    char where[result_name_bytes];
    char temp[256] = "";
    int err = 0;
    const int fd = result_resolve("res", spot, where, sizeof(where)) == 0
                       ? result_open_temp(spot, temp, err)
                       : -1;
    if (fd < 0 || ::write(fd, "this run's\n", 11) != 11) return 20;
    result_commit c;
    c.spot = &spot;
    c.fd = fd;
    std::memcpy(c.temp, temp, sizeof(temp));
    if (result_commit_place(c) != 0) return 21;
    the_racer().steps = 0;
    the_racer().at = at;
    const int undone = result_commit_undo(c);
    console_line(result_commit_words(c));
    ::close(fd);
    result_spot_close(spot);
    testing::race_off();
    return undone == 0 ? 0 : 1;
}

// `said` with the letters of the names that a run makes beside a result masked.
std::string masked(const std::string& said) {
    static const std::regex letters("(\\.quarnel-(tmp|aside)-)[A-Za-z0-9]{6}");
    return std::regex_replace(said, letters, "$1XXXXXX");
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

class ResultCommit : public testing::race_test {
  protected:
    ResultCommit() : race_test("commit_") {}
    void start_row(bool earlier) {
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        write_file("victim", "important\n");
        if (earlier) write_file("res", "earlier\n");
    }
};

// Rows: the file system, an earlier result or none, written whole then named or named when
// opened, and the step at which the racer acts (every step of the run in turn). Whatever the
// racer did: the result's name holds this run's file or the earlier one (no file where there was
// none, or where the racer took the earlier file's only name), never a link; the victim keeps its
// bytes; every link planted stays, and the run's words name the name where it stands; the run
// leaves no other name. The racer meets the run's temporary before the commit on the named
// roads, and the earlier file's name after the exchange or the move aside.
TEST_F(ResultCommit, ALinkRacedOntoTheRunsNamesNeverBecomesTheResultAndIsNamed) {
    for (int fi = 0; fi < testing::file_systems; ++fi) {
        const auto f = static_cast<file_system>(fi);
        for (const bool earlier : {false, true}) {
            for (const bool atomic : {true, false}) {
                std::set<std::string> met_after;  // the steps after which the racer met a name
                for (int at = 1; at <= 40; ++at) {
                    SCOPED_TRACE(std::string(testing::file_system_words(f)) +
                                 (earlier ? ", over the earlier result" : "") +
                                 (atomic ? ", atomic" : ", from the start") + ", race at step " +
                                 std::to_string(at));
                    start_row(earlier);
                    the_racer() = testing::racer{};
                    the_racer().at = at;
                    const int status =
                        testing::run_in_child(out_, [&] { return write_result(f, atomic); });
                    ASSERT_TRUE(status == 0 || status == 1) << status;
                    const testing::racer& r = the_racer();
                    if (r.steps < at) break;  // the run took fewer steps
                    const std::string said = read_file(out_);
                    EXPECT_EQ(read_file("victim"), "important\n") << said;
                    struct stat st {};
                    const bool there = ::lstat("res", &st) == 0;
                    if (there) {
                        EXPECT_TRUE(S_ISREG(st.st_mode)) << said;
                    }
                    if (status == 0) {
                        EXPECT_EQ(read_file("res"), "this run's\n") << said;
                    } else if (earlier && !r.took_earlier) {
                        EXPECT_EQ(read_file("res"), "earlier\n") << said;
                    } else {
                        EXPECT_FALSE(there) << said;
                    }
                    if (r.took_earlier && status != 0) {
                        EXPECT_NE(said.find("the earlier file is no longer at"), std::string::npos)
                            << said;
                    }
                    const std::vector<std::string> links = testing::racer_links();
                    EXPECT_EQ(static_cast<int>(links.size()), r.planted) << said;
                    if (r.planted > 0) met_after.insert(r.step);
                    testing::expect_each_named(said, full_, links);
                    EXPECT_EQ(other_names(links), std::vector<std::string>{}) << said;
                }
                const std::string road = testing::file_system_words(f);
                if (f != file_system::unnamed) {
                    EXPECT_EQ(met_after.count("begin"), 1u) << road;
                }
                if (earlier && f <= file_system::named) {
                    EXPECT_EQ(met_after.count("exchange"), 1u) << road;
                }
                if (earlier && f >= file_system::no_exchange) {
                    EXPECT_EQ(met_after.count("aside"), 1u) << road;
                }
            }
        }
    }
}

// Rows: the file system, an earlier result or none, and the step after which another process
// removes the result's name, or moves it away (every step of the run in turn). Where it took the
// run's new file off the name right after the rename, the link or the exchange that put it there:
// a file moved away still has a name, and takes the result's name again by a link (status 0),
// where the file system has second names; a removed one cannot, and the run fails and says so,
// the earlier file back at the name (a move that never replaces), or no file there. The words
// say which, never that something came to the name, and no name is left beside the result but
// the one the file was moved to. A removal after the run's last step at the name is not seen.
TEST_F(ResultCommit, AResultTakenOffItsNameRightAfterAStepEndsWithTheNewOrTheEarlierFileAndIsSaid) {
    for (int fi = 0; fi < testing::file_systems; ++fi) {
        const auto f = static_cast<file_system>(fi);
        for (const bool earlier : {false, true}) {
            for (const bool moves : {false, true}) {
                std::set<std::string> took_new_after;  // the steps after which the new file went
                for (int at = 1; at <= 40; ++at) {
                    SCOPED_TRACE(std::string(testing::file_system_words(f)) +
                                 (earlier ? ", over the earlier result" : "") +
                                 (moves ? ", moved away" : ", removed") + " at step " +
                                 std::to_string(at));
                    start_row(earlier);
                    the_racer() = testing::racer{};
                    the_racer().at = at;
                    the_racer().does =
                        moves ? testing::race::move_result : testing::race::remove_result;
                    const int status =
                        testing::run_in_child(out_, [&] { return write_result(f, true); });
                    ASSERT_TRUE(status == 0 || status == 1) << status;
                    const testing::racer& r = the_racer();
                    if (r.steps < at) break;
                    const std::string said = read_file(out_);
                    if (r.took_new) took_new_after.insert(r.step);
                    EXPECT_EQ(read_file("victim"), "important\n") << said;
                    struct stat st {};
                    const bool there = ::lstat("res", &st) == 0;
                    if (there) {
                        EXPECT_TRUE(S_ISREG(st.st_mode)) << said;
                    }
                    const std::string bytes = there ? read_file("res") : "";
                    const bool unseen = r.took_new && r.step == "remove";
                    if (status == 0) {
                        if (!unseen) {
                            EXPECT_EQ(bytes, "this run's\n") << said;
                        }
                        if (r.took_new && !unseen) {
                            EXPECT_TRUE(moves) << said;
                            EXPECT_NE(said.find("took the result's name again by a new link"),
                                      std::string::npos)
                                << said;
                        }
                    } else {
                        EXPECT_TRUE(r.took_new) << said;
                        EXPECT_TRUE(!moves || f == file_system::no_links) << said;
                        EXPECT_NE(said.find("another process removed or moved it from there "
                                            "right after"),
                                  std::string::npos)
                            << said;
                        EXPECT_EQ(said.find("came to stand"), std::string::npos) << said;
                        if (earlier) {
                            EXPECT_EQ(bytes, "earlier\n") << said;
                            EXPECT_NE(said.find("the earlier file is back at its name"),
                                      std::string::npos)
                                << said;
                        } else {
                            EXPECT_FALSE(there) << said;
                        }
                    }
                    EXPECT_EQ(other_names({"moved-away"}), std::vector<std::string>{}) << said;
                }
                const std::string road = testing::file_system_words(f);
                const char* step = testing::placing_step(f, earlier);
                EXPECT_EQ(took_new_after.count(step), 1u) << road << (earlier ? ", earlier" : "");
            }
        }
    }
}

// Rows: the file system, an earlier result or none, and the step after which another process
// renames a link onto the result's name (every step of the run in turn but the removals, after
// which the run no longer looks at the name): on the road without renames that never replace,
// also between the second name that moves an object off the result's name and the removal of the
// first. The link is never removed and never written through; where the run moved it off the
// result's name, it stands at a name of the run's, which the words give; they say only where it
// stands, never that it came to a name of the run's; every name left beside the result is named.
TEST_F(ResultCommit, ALinkRenamedOntoTheResultsNameIsNeverRemovedAndIsNamedWhereItStands) {
    for (int fi = 0; fi < testing::file_systems; ++fi) {
        const auto f = static_cast<file_system>(fi);
        for (const bool earlier : {false, true}) {
            std::set<std::string> met_after;
            for (int at = 1; at <= 40; ++at) {
                SCOPED_TRACE(std::string(testing::file_system_words(f)) +
                             (earlier ? ", over the earlier result" : "") + ", race at step " +
                             std::to_string(at));
                start_row(earlier);
                the_racer() = testing::racer{};
                the_racer().at = at;
                the_racer().does = testing::race::onto_result;
                the_racer().steps_of = testing::steps_at_result_name;
                const int status =
                    testing::run_in_child(out_, [&] { return write_result(f, true); });
                ASSERT_TRUE(status == 0 || status == 1) << status;
                const testing::racer& r = the_racer();
                if (r.steps < at) break;
                const std::string said = read_file(out_);
                if (r.planted > 0) met_after.insert(r.step);
                EXPECT_EQ(read_file("victim"), "important\n") << said;
                struct stat st {};
                const bool there = ::lstat("res", &st) == 0;
                if (status == 0) {
                    EXPECT_EQ(read_file("res"), "this run's\n") << said;
                    EXPECT_TRUE(there && S_ISREG(st.st_mode)) << said;
                } else if (there && S_ISREG(st.st_mode)) {
                    EXPECT_TRUE(earlier) << said;
                    EXPECT_EQ(read_file("res"), "earlier\n") << said;
                }
                const std::vector<std::string> links = testing::racer_links();
                EXPECT_EQ(static_cast<int>(links.size()), r.planted) << said;
                testing::expect_each_named(said, full_, links);
                testing::expect_each_named(said, full_, other_names(links));
                EXPECT_EQ(said.find("came to stand at \"" + full_ + "res.quarnel-"),
                          std::string::npos)
                    << said;
            }
            const std::string road = testing::file_system_words(f);
            EXPECT_EQ(met_after.count(f == file_system::unnamed && !earlier ? "link" : "begin"), 1u)
                << road;
            if (f == file_system::no_noreplace) {
                EXPECT_EQ(met_after.count("second name"), 1u) << road;
            }
        }
    }
}

// Rows: the file system, and the step after which another process renames a link onto a name
// the run made beside the result ("made"; every step of the removal in turn) or onto the result's
// name (every step but the removal's last, after which the run no longer looks at the name),
// while a run that leaves no such result removes it. The run's file goes: by the run, which then
// goes on, or by the racer, which took its only name. The link is never removed and never
// written through; the words name it where it stands beside the result, never the file as kept,
// and never a link planted at a name of the run's as come to the result's name; no other name is
// left.
TEST_F(ResultCommit, ARemovedResultGoesAndWhatCameToItsNamesIsNamedWhereItStands) {
    for (int fi = 0; fi < testing::file_systems; ++fi) {
        const auto f = static_cast<file_system>(fi);
        for (const bool made : {true, false}) {
            for (int at = 1; at <= 40; ++at) {
                SCOPED_TRACE(std::string(testing::file_system_words(f)) +
                             (made ? ", onto the run's names" : ", onto the result's name") +
                             ", race at step " + std::to_string(at));
                start_row(false);
                the_racer() = testing::racer{};
                the_racer().at = at;
                the_racer().does = made ? testing::race::made_names : testing::race::onto_result;
                if (!made) the_racer().steps_of = testing::steps_at_result_name;
                const int status = testing::run_in_child(out_, [&] { return remove_result(f); });
                ASSERT_TRUE(status == 0 || status == 1) << status;
                const testing::racer& r = the_racer();
                if (r.steps < at) break;
                const std::string said = read_file(out_);
                EXPECT_EQ(read_file("victim"), "important\n") << said;
                struct stat st {};
                if (::lstat("res", &st) == 0) {
                    EXPECT_TRUE(S_ISLNK(st.st_mode)) << said;
                }
                const std::vector<std::string> links = testing::racer_links();
                EXPECT_EQ(static_cast<int>(links.size()), r.planted) << said;
                for (const std::string& n : links)
                    if (n != "res") testing::expect_each_named(said, full_, {n});
                EXPECT_EQ(other_names(links), std::vector<std::string>{}) << said;
                if (!r.took_new) {
                    EXPECT_EQ(status, 0) << said;
                    EXPECT_EQ(said.find("cannot delete"), std::string::npos) << said;
                }
                if (made) {
                    EXPECT_EQ(said.find("came to stand at its name,"), std::string::npos) << said;
                }
            }
        }
    }
}

// Rows: the file system, an earlier result or none (over an earlier result, the roads without
// exchange: the others exchange it back), and the step of the undo of a placed result after
// which another process renames a link onto a name the run made beside the result ("made") or
// onto the result's name. The new file never stays at the result's name; the earlier file is
// back there, or at a name of the run's that the words give; the link is never removed and never
// written through, and a link planted at a name of the run's is never said to have come to the
// result's name alone; where the earlier file stays beside a result's name that something else
// took, the words say so.
TEST_F(ResultCommit, AnUndoTakesBackOnlyTheRunsStepsAndNamesWhereEachObjectStands) {
    for (int fi = 0; fi < testing::file_systems; ++fi) {
        const auto f = static_cast<file_system>(fi);
        for (const bool earlier : {false, true}) {
            if (earlier && f < file_system::no_exchange) continue;
            for (const bool made : {true, false}) {
                for (int at = 1; at <= 40; ++at) {
                    SCOPED_TRACE(std::string(testing::file_system_words(f)) +
                                 (earlier ? ", over the earlier result" : "") +
                                 (made ? ", onto the run's names" : ", onto the result's name") +
                                 ", race at step " + std::to_string(at) + " of the undo");
                    start_row(earlier);
                    the_racer() = testing::racer{};
                    the_racer().at = at;
                    the_racer().does =
                        made ? testing::race::made_names : testing::race::onto_result;
                    const int status =
                        testing::run_in_child(out_, [&] { return place_and_undo(f); });
                    ASSERT_TRUE(status == 0 || status == 1) << status;
                    const testing::racer& r = the_racer();
                    if (r.steps < at) break;
                    const std::string said = read_file(out_);
                    EXPECT_EQ(read_file("victim"), "important\n") << said;
                    struct stat st {};
                    const bool there = ::lstat("res", &st) == 0;
                    const bool link_there = there && S_ISLNK(st.st_mode);
                    if (there && !link_there) {
                        EXPECT_TRUE(earlier) << said;
                        EXPECT_EQ(read_file("res"), "earlier\n") << said;
                    }
                    if (status == 0) {
                        EXPECT_EQ(there, earlier) << said;
                    }
                    const std::vector<std::string> links = testing::racer_links();
                    EXPECT_EQ(static_cast<int>(links.size()), r.planted) << said;
                    for (const std::string& n : other_names(links)) {
                        EXPECT_EQ(read_file(n), "earlier\n") << n << "\n" << said;
                        testing::expect_each_named(said, full_, {n});
                    }
                    if (made) {
                        EXPECT_EQ(said.find("came to stand at its name \"" + full_ + "res\" while"),
                                  std::string::npos)
                            << said;
                    }
                    if (link_there && said.find("the earlier file stays as") != std::string::npos) {
                        EXPECT_NE(said.find("(something else had come to the result's name)"),
                                  std::string::npos)
                            << said;
                    }
                }
            }
        }
    }
}

// Rows: the file system without exchange, with renames that never replace or without them (but
// with second names), and another process that renames a link onto the result's name right
// after the earlier file began to move off it (after the rename; after the second name). The two
// roads end alike: the link stays at the result's name, the earlier file at a name of the run's,
// the run stops, and the words are the same but for the letters of the run's names.
TEST_F(ResultCommit, ALinkRenamedOntoTheNameAsTheEarlierFileMovesOffEndsAlikeOnBothRoads) {
    struct outcome {
        int status = 0;
        bool link_at_name = false;
        std::vector<std::string> earlier_at;
        std::string said;
    };
    std::vector<outcome> ends;
    for (const file_system f : {file_system::no_exchange, file_system::no_noreplace}) {
        SCOPED_TRACE(testing::file_system_words(f));
        start_row(true);
        the_racer() = testing::racer{};
        the_racer().at = 1;
        the_racer().does = testing::race::onto_result;
        the_racer().steps_of = {f == file_system::no_exchange ? "aside" : "second name"};
        outcome o;
        o.status = testing::run_in_child(out_, [&] { return write_result(f, true); });
        ASSERT_EQ(the_racer().planted, 1);
        o.link_at_name = fs::is_symlink("res");
        for (const std::string& n : other_names(testing::racer_links()))
            if (read_file(n) == "earlier\n") o.earlier_at.push_back(masked(n));
        o.said = masked(read_file(out_));
        ends.push_back(o);
    }
    EXPECT_EQ(ends[0].status, 1) << ends[0].said;
    EXPECT_TRUE(ends[0].link_at_name) << ends[0].said;
    EXPECT_EQ(ends[0].earlier_at, std::vector<std::string>{"res.quarnel-aside-XXXXXX"})
        << ends[0].said;
    EXPECT_EQ(ends[1].status, ends[0].status) << ends[1].said;
    EXPECT_EQ(ends[1].link_at_name, ends[0].link_at_name) << ends[1].said;
    EXPECT_EQ(ends[1].earlier_at, ends[0].earlier_at) << ends[1].said;
    EXPECT_EQ(ends[1].said, ends[0].said);
}

// Rows as above, with the run killed at each of its steps: the result's name holds the earlier
// file or the new one (or nothing where there was none), and the next run that holds the result
// names every other name left beside it.
TEST_F(ResultCommit, AKillAtAnyStepLeavesOnlyNamesTheNextRunNames) {
    for (int fi = 0; fi < testing::file_systems; ++fi) {
        const auto f = static_cast<file_system>(fi);
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(testing::file_system_words(f)) +
                         (earlier ? ", over the earlier result" : ""));
            const int killed = testing::kill_at_each_step(
                40, [&] { start_row(earlier); },
                [&] { return testing::run_in_child(out_, [&] { return write_result(f, true); }); },
                [&] {
                    struct stat st {};
                    if (::lstat("res", &st) == 0) {
                        EXPECT_TRUE(S_ISREG(st.st_mode));
                        const std::string bytes = read_file("res");
                        EXPECT_TRUE(bytes == "this run's\n" || (earlier && bytes == "earlier\n"))
                            << bytes;
                    }
                    const std::vector<std::string> left = other_names({});
                    const int next = testing::run_in_child(out_, [] {
                        const std::string busy = hold_results({"res"});
                        release_results();
                        return busy.empty() ? 0 : 1;
                    });
                    ASSERT_EQ(next, 0);
                    testing::expect_each_named(read_file(out_), full_, left);
                });
            EXPECT_GE(killed, 2);
        }
    }
}

}  // namespace
}  // namespace quarnel
