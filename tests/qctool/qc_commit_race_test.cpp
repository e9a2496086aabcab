// The outputs a QC run holds to its end take their names together, each by steps that act by a
// name. Another process that renames a link onto every name the run makes beside its results,
// before and after each step and after each undo, never makes the link one of the results and is
// never written through; the set stays all new or all as the earlier run left it; the words name
// where every link stands. A run killed at any step leaves only names that the next run names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "qctool/brondix_run.h"
#include "support/result_racer.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using testing::file_system;
using testing::read_file;
using testing::the_racer;
using testing::write_file;

const std::vector<std::string> set_names = {
    "g.txt_clean", "g.txt_SNPs_removed",         "g.txt_Animals_removed", "m.txt_clean",
    "x.txt_clean", "freqdata.count.after.clean", "brondix.status"};

class QcCommitRace : public testing::race_test {
  protected:
    QcCommitRace() : race_test("qc_commit_") {}
    void SetUp() override {
        race_test::SetUp();
        geno_ = read_file(std::string(QUARNEL_TEST_DATA) + "/e2e/geno.txt");
        for (int j = 1; j <= 40; ++j)
            map_ += std::to_string(j) + " 1 " + std::to_string(1000 * j) + "\n";
        for (int i = 1; i <= 60; ++i) {
            char id[8];
            std::snprintf(id, sizeof(id), "A%03d", i);
            xref_ += std::to_string(100 + i) + " " + id + "\n";
        }
    }
    // The inputs (60 animals x 40 markers, a map, the XrefID file), the victim and, with
    // `earlier`, the earlier run's set.
    void start_row(bool earlier) {
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        write_file("g.txt", geno_);
        write_file("m.txt", map_);
        write_file("x.txt", xref_);
        write_file("victim", "important\n");
        if (earlier)
            for (const std::string& n : set_names) write_file(n, "the earlier run's " + n + "\n");
    }
    int run(file_system f) {
        return testing::run_in_child(out_, [f] {
            testing::race_on(f);
            const testing::brondix_result r = testing::run_brondix(
                {"--snpfile", "g.txt", "--mapfile", "m.txt", "--xrefid", "x.txt", "--save-clean"});
            testing::race_off();
            std::fputs(r.output.c_str(), stdout);
            std::fflush(stdout);
            return r.status == 0 ? 0 : 1;
        });
    }
    std::string geno_, map_, xref_;
};

// The names the runs make beside the results that stand in the folder.
std::vector<std::string> made_names() {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(".")) {
        const std::string n = e.path().filename();
        if (n.find(".quarnel-") != std::string::npos) found.push_back(n);
    }
    return found;
}

// Rows: the file system, the earlier run's set or none, and the step at which the racer acts
// (every step of the run in turn: the log's, the outputs' and the set's).
TEST_F(QcCommitRace, ALinkRacedOntoTheRunsNamesNeverBecomesAResultAndIsNamed) {
    for (const file_system f : {file_system::unnamed, file_system::named, file_system::no_exchange,
                                file_system::no_links}) {
        for (const bool earlier : {false, true}) {
            std::set<std::string> met_after;
            for (int at = 1; at <= 120; ++at) {
                SCOPED_TRACE(std::string(testing::file_system_words(f)) +
                             (earlier ? ", over the earlier set" : "") + ", race at step " +
                             std::to_string(at));
                start_row(earlier);
                the_racer() = testing::racer{};
                the_racer().at = at;
                the_racer().earlier_mark = "the earlier run's";
                const int status = run(f);
                ASSERT_TRUE(status == 0 || status == 1) << status;
                const testing::racer& r = the_racer();
                if (r.steps < at) break;
                const std::string said = read_file(out_);
                EXPECT_EQ(read_file("victim"), "important\n");
                for (const std::string& n : set_names) {
                    struct stat st {};
                    const bool there = ::lstat(n.c_str(), &st) == 0;
                    if (there) {
                        EXPECT_TRUE(S_ISREG(st.st_mode)) << n << "\n" << said;
                    }
                    const std::string earlier_bytes = "the earlier run's " + n + "\n";
                    if (status == 0) {
                        ASSERT_TRUE(there) << n << "\n" << said;
                        EXPECT_NE(read_file(n), earlier_bytes) << n;
                    } else if (earlier && !r.took_earlier) {
                        EXPECT_EQ(read_file(n), earlier_bytes) << n << "\n" << said;
                    } else if (!earlier) {
                        EXPECT_FALSE(there) << n << "\n" << said;
                    }
                }
                const std::vector<std::string> links = testing::racer_links();
                EXPECT_EQ(static_cast<int>(links.size()), r.planted);
                if (r.planted > 0) met_after.insert(r.step);
                testing::expect_each_named(said, full_, links);
                for (const std::string& n : made_names())
                    EXPECT_TRUE(fs::is_symlink(n)) << n << " left\n" << said;
            }
            if (earlier) {
                EXPECT_EQ(met_after.count(f <= file_system::named ? "exchange" : "aside"), 1u)
                    << testing::file_system_words(f);
            }
        }
    }
}

// Rows: the file system, the earlier run's set or none, and the step after which another
// process removes the result's name of the commit under way, or moves it away (every step of the
// run in turn). Where it took the run's new file off its name right after the step that put it
// there: a file moved away takes the name again by a link (status 0) where the file system has
// second names; a removed one cannot, the run fails and says so, and the set stays as the
// earlier run left it (each earlier file back by a move that never replaces, or no file where
// none stood); the words never say that something came to a name. A removal after the run's
// last step at a name is not seen.
TEST_F(QcCommitRace, AResultTakenOffItsNameRightAfterAStepLeavesTheNewOrTheEarlierSetAndIsSaid) {
    for (const file_system f : {file_system::unnamed, file_system::named, file_system::no_exchange,
                                file_system::no_noreplace, file_system::no_links}) {
        for (const bool earlier : {false, true}) {
            for (const bool moves : {false, true}) {
                std::set<std::string> took_new_after;
                for (int at = 1; at <= 120; ++at) {
                    SCOPED_TRACE(std::string(testing::file_system_words(f)) +
                                 (earlier ? ", over the earlier set" : "") +
                                 (moves ? ", moved away" : ", removed") + " at step " +
                                 std::to_string(at));
                    start_row(earlier);
                    the_racer() = testing::racer{};
                    the_racer().at = at;
                    the_racer().does =
                        moves ? testing::race::move_result : testing::race::remove_result;
                    the_racer().earlier_mark = "the earlier run's";
                    the_racer().new_mark = "";  // any file: the earlier run's have their mark
                    const int status = run(f);
                    ASSERT_TRUE(status == 0 || status == 1) << status;
                    const testing::racer& r = the_racer();
                    if (r.steps < at) break;
                    const std::string said = read_file(out_);
                    const bool in_set = std::find(set_names.begin(), set_names.end(), r.acted_on) !=
                                        set_names.end();
                    // The only name of a file that is not the earlier run's: the new one.
                    const bool took_new = r.took_new && !r.took_earlier;
                    if (took_new && in_set) took_new_after.insert(r.step);
                    EXPECT_EQ(read_file("victim"), "important\n");
                    for (const std::string& n : set_names) {
                        struct stat st {};
                        const bool there = ::lstat(n.c_str(), &st) == 0;
                        if (there) {
                            EXPECT_TRUE(S_ISREG(st.st_mode)) << n << "\n" << said;
                        }
                        const std::string earlier_bytes = "the earlier run's " + n + "\n";
                        const bool raced = n == r.acted_on && r.removed > 0;
                        if (status == 0) {
                            if (!(raced && r.step == "remove")) {
                                ASSERT_TRUE(there) << n << "\n" << said;
                                EXPECT_NE(read_file(n), earlier_bytes) << n;
                            }
                        } else if (earlier && !(raced && r.took_earlier)) {
                            EXPECT_EQ(read_file(n), earlier_bytes) << n << "\n" << said;
                        } else if (!earlier) {
                            EXPECT_FALSE(there) << n << "\n" << said;
                        }
                    }
                    if (status != 0) {
                        EXPECT_TRUE(!moves || f == file_system::no_links) << said;
                        EXPECT_NE(said.find("another process removed or moved it from there "
                                            "right after"),
                                  std::string::npos)
                            << said;
                        EXPECT_EQ(said.find("came to stand"), std::string::npos) << said;
                    } else if (took_new && in_set && r.step != "remove") {
                        EXPECT_NE(said.find("took the result's name again by a new link"),
                                  std::string::npos)
                            << said;
                    }
                    EXPECT_EQ(made_names(), std::vector<std::string>{}) << said;
                }
                const std::string road = testing::file_system_words(f);
                const char* step = testing::placing_step(f, earlier);
                EXPECT_EQ(took_new_after.count(step), 1u) << road << (earlier ? ", earlier" : "");
            }
        }
    }
}

// Rows: the file system, the earlier run's set or none, and the step after which another process
// renames a link onto the result's name of the commit under way (every step but the removals; on
// the road without renames that never replace, also between the second name that moves an object
// off a result's name and the removal of the first). The link is never removed and never written
// through, and the words say where it stands, never that it came to a name of the run's; the set
// is all new or as the earlier run left it but for the name the link took.
TEST_F(QcCommitRace, ALinkRenamedOntoAResultsNameIsNeverRemovedAndIsNamedWhereItStands) {
    for (const file_system f : {file_system::unnamed, file_system::named, file_system::no_exchange,
                                file_system::no_noreplace, file_system::no_links}) {
        for (const bool earlier : {false, true}) {
            std::set<std::string> met_after;
            for (int at = 1; at <= 120; ++at) {
                SCOPED_TRACE(std::string(testing::file_system_words(f)) +
                             (earlier ? ", over the earlier set" : "") + ", race at step " +
                             std::to_string(at));
                start_row(earlier);
                the_racer() = testing::racer{};
                the_racer().at = at;
                the_racer().does = testing::race::onto_result;
                the_racer().steps_of = testing::steps_at_result_name;
                the_racer().earlier_mark = "the earlier run's";
                const int status = run(f);
                ASSERT_TRUE(status == 0 || status == 1) << status;
                const testing::racer& r = the_racer();
                if (r.steps < at) break;
                const std::string said = read_file(out_);
                if (r.planted > 0) met_after.insert(r.step);
                EXPECT_EQ(read_file("victim"), "important\n");
                for (const std::string& n : set_names) {
                    struct stat st {};
                    const bool there = ::lstat(n.c_str(), &st) == 0;
                    if (there && S_ISLNK(st.st_mode)) continue;  // the racer's: counted below
                    const std::string earlier_bytes = "the earlier run's " + n + "\n";
                    if (status == 0) {
                        ASSERT_TRUE(there) << n << "\n" << said;
                        EXPECT_NE(read_file(n), earlier_bytes) << n;
                    } else if (earlier && !(n == r.acted_on && r.took_earlier)) {
                        EXPECT_EQ(read_file(n), earlier_bytes) << n << "\n" << said;
                    } else if (!earlier) {
                        EXPECT_FALSE(there) << n << "\n" << said;
                    }
                }
                const std::vector<std::string> links = testing::racer_links();
                EXPECT_EQ(static_cast<int>(links.size()), r.planted) << said;
                testing::expect_each_named(said, full_, links);
                std::vector<std::string> left;
                for (const std::string& n : made_names())
                    if (!fs::is_symlink(n)) left.push_back(n);
                testing::expect_each_named(said, full_, left);
                EXPECT_EQ(said.find("came to stand at \"" + full_), std::string::npos) << said;
            }
            const std::string road = testing::file_system_words(f);
            EXPECT_EQ(met_after.count("begin"), 1u) << road;
            if (f == file_system::no_noreplace) {
                EXPECT_EQ(met_after.count("second name"), 1u) << road;
            }
        }
    }
}

// Rows as above, with the run killed at each of its steps: every result holds the earlier run's
// bytes or this run's, and the next run that holds them names every other name left.
TEST_F(QcCommitRace, AKillAtAnyStepLeavesOnlyNamesTheNextRunNames) {
    for (const file_system f : {file_system::unnamed, file_system::no_exchange}) {
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(testing::file_system_words(f)) +
                         (earlier ? ", over the earlier set" : ""));
            const int killed = testing::kill_at_each_step(
                120, [&] { start_row(earlier); }, [&] { return run(f); },
                [&] {
                    std::vector<std::string> left;
                    for (const std::string& n : made_names())
                        if (n.rfind(".", 0) != 0)
                            left.push_back(n);  // lock files serve the next run
                    the_racer() = testing::racer{};
                    const int next = run(file_system::unnamed);
                    ASSERT_EQ(next, 0) << read_file(out_);
                    testing::expect_each_named(read_file(out_), full_, left);
                });
            EXPECT_GE(killed, 10);
        }
    }
}

}  // namespace
}  // namespace quarnel
