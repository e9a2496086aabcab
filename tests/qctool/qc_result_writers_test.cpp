// A result of a QC run that cannot be written when its step comes ends the run with a status
// other than 0, naming the file and why, whichever writer it has: another user's pipe or link
// put at its name after the check of the outputs (here when an earlier file of the run is
// opened, through the seam the tests reach there) is neither written nor skipped in silence.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/result_commit.h"
#include "base/result_place.h"
#include "genotypes/gzip/zlib_interface.h"
#include "qctool/brondix_run.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

constexpr uid_t nobody = 65534;

// What the seam puts where, once the file `trigger` of the run is opened.
const char* seam_trigger = "";
const char* seam_target = "";
bool seam_link = false;
bool seam_planted = false;

const char* last_part(const char* name) {
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

void plant(const char* name) {
    if (seam_planted || std::strcmp(last_part(name), seam_trigger) != 0) return;
    seam_planted = true;
    ::unlink(seam_target);  // an earlier row's result
    const bool made =
        seam_link ? ::symlink("victim", seam_target) == 0 : ::mkfifo(seam_target, 0666) == 0;
    if (!made || ::lchown(seam_target, nobody, nobody) != 0) std::abort();
}

// Rows: the result, the file whose opening puts another user's object there, a link (to a
// file of the run's folder) or a named pipe, the marker file and the other options.
//   folder (1777, the run's user): g.txt g.gz (the same, gzip) p.txt victim, and the planted
//   object
TEST(QcResultWriters, AResultThatCannotBeOpenedEndsTheRunNamingItAndWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's pipe or link needs root: not run";
    const std::string dir = testing::scratch_folder("qc_result_writers");
    testing::scoped_directory here(dir);
    ASSERT_EQ(::chmod(".", 01777), 0);
    const std::string data = std::string(QUARNEL_TEST_DATA) + "/e2e/";
    testing::write_file("g.txt", testing::read_file(data + "geno.txt"));
    testing::write_file("p.txt", testing::read_file(data + "ped.txt"));
    const std::string genotypes = testing::read_file("g.txt");
    gz_handle gz = zlib_gzopen("g.gz", "w");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(zlib_gzwrite(gz, genotypes.data(), static_cast<int32_t>(genotypes.size())),
              static_cast<int32_t>(genotypes.size()));
    ASSERT_EQ(zlib_gzclose(gz), 0);
    const struct {
        const char* target;
        const char* trigger;
        bool link;
        const char* markers;
        std::vector<std::string> options;
    } rows[] = {
        {"freqdata.count", "brondix.log", false, "g.txt", {}},
        {"hwe.count", "freqdata.count", true, "g.txt", {}},
        {"Gen_call_rate", "brondix.log", false, "g.txt", {}},
        {"Gen_conflicts", "brondix.log", false, "g.txt", {"--pedfile", "p.txt"}},
        {"freqdata.count.after.clean", "hwe.count", false, "g.txt", {}},
        {"brondix.status", "brondix.log", false, "g.txt", {}},
        {"g.txt_clean", "brondix.log", false, "g.txt", {"--save-clean"}},
        {"g.txt_Animals_removed", "brondix.log", false, "g.txt", {"--save-clean"}},
        {"g.txt_SNPs_removed", "brondix.log", true, "g.txt", {"--save-clean"}},
        {"g_clean.gz", "brondix.log", false, "g.gz", {"--save-clean"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.target);
        testing::write_file("victim", "important\n");
        seam_trigger = r.trigger;
        seam_target = r.target;
        seam_link = r.link;
        seam_planted = false;
        result_open_seam = plant;
        std::vector<std::string> args = {"--snpfile", r.markers};
        args.insert(args.end(), r.options.begin(), r.options.end());
        const testing::brondix_result run = testing::run_brondix(args);
        result_open_seam = nullptr;
        ASSERT_TRUE(seam_planted) << run.output;
        EXPECT_NE(run.status, 0) << run.output;
        // The file and why: another user's pipe names its owner, a link says it is one.
        const std::string why = r.link ? "symbolic link" : "named pipe of nobody";
        EXPECT_TRUE(testing::has(run.output, "\"" + std::string(r.target) + "\"")) << run.output;
        EXPECT_TRUE(testing::has(run.output, why)) << run.output;
        const std::string log = testing::read_file("brondix.log");
        EXPECT_TRUE(testing::has(log, why)) << log;
        EXPECT_TRUE(testing::has(log, "Stopped with exit status 1")) << log;
        // Nothing written through it: the object stays another user's, the victim as it was.
        struct stat st {};
        ASSERT_EQ(::lstat(r.target, &st), 0);
        EXPECT_TRUE(r.link ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_uid, nobody);
        EXPECT_EQ(testing::read_file("victim"), "important\n");
        ::unlink(r.target);
    }
}

// The same with a file, a link or a named pipe (with or without its reader) of the run's own
// user put at a result's name that held nothing, or the earlier result, when the outputs were
// checked: it is kept as it is (never replaced, never written through, never waited for), and
// the run ends with a status other than 0 naming the result and why. (Put there once the log is
// made, which is after the check.)
const char* own_plant = "";
int own_reader = -1;
void plant_own(const char* name) {
    // Once the log is there: the outputs were checked (and held) before it.
    if (seam_planted || std::strcmp(last_part(name), seam_trigger) != 0 ||
        ::access("brondix.log", F_OK) != 0)
        return;
    seam_planted = true;
    ::unlink(seam_target);  // the earlier result, where there is one
    bool ok = true;
    if (std::strcmp(own_plant, "file") == 0) {
        testing::write_file(seam_target, "mine\n");
    } else if (std::strcmp(own_plant, "link") == 0) {
        ok = ::symlink("victim", seam_target) == 0;
    } else {
        ok = ::mkfifo(seam_target, 0600) == 0 &&
             (std::strcmp(own_plant, "pipe") != 0 ||
              (own_reader = ::open(seam_target, O_RDONLY | O_NONBLOCK)) >= 0);
    }
    if (!ok) std::abort();
}

TEST(QcResultWriters, WhatCameToAFreeResultNameIsKeptAndTheRunStopsNamingIt) {
    const std::string dir = testing::scratch_folder("qc_free_result_names");
    testing::scoped_directory here(dir);
    const std::string data = std::string(QUARNEL_TEST_DATA) + "/e2e/";
    testing::write_file("g.txt", testing::read_file(data + "geno.txt"));
    const struct {
        const char* target;
        const char* trigger;
    } rows[] = {{"brondix.status", "freqdata.count"}, {"hwe.count", "freqdata.count"}};
    for (const auto& r : rows)
        for (const bool earlier : {false, true})
            for (const char* kind : {"file", "link", "pipe", "pipe without reader"}) {
                SCOPED_TRACE(std::string(r.target) + ", " + kind +
                             (earlier ? ", over the earlier result" : ""));
                for (const char* f :
                     {"brondix.status", "hwe.count", "freqdata.count", "brondix.log"})
                    ::unlink(f);
                if (earlier) testing::write_file(r.target, "earlier\n");
                testing::write_file("victim", "important\n");
                seam_trigger = r.trigger;
                seam_target = r.target;
                own_plant = kind;
                seam_planted = false;
                result_open_seam = plant_own;
                const testing::brondix_result run = testing::run_brondix({"--snpfile", "g.txt"});
                result_open_seam = nullptr;
                ASSERT_TRUE(seam_planted) << run.output;
                EXPECT_NE(run.status, 0) << run.output;
                EXPECT_TRUE(testing::has(run.output, "\"" + std::string(r.target) + "\""))
                    << run.output;
                EXPECT_TRUE(testing::has(run.output, "came to stand at its name")) << run.output;
                EXPECT_TRUE(
                    testing::has(testing::read_file("brondix.log"), "Stopped with exit status 1"));
                struct stat st {};
                ASSERT_EQ(::lstat(r.target, &st), 0);
                if (std::strcmp(kind, "file") == 0) {
                    EXPECT_EQ(testing::read_file(r.target), "mine\n");
                } else if (std::strcmp(kind, "link") == 0) {
                    EXPECT_TRUE(S_ISLNK(st.st_mode));
                } else {
                    EXPECT_TRUE(S_ISFIFO(st.st_mode));
                    if (own_reader >= 0) {
                        char c = 0;
                        EXPECT_LE(::read(own_reader, &c, 1), 0);
                        ::close(own_reader);
                        own_reader = -1;
                    }
                }
                EXPECT_EQ(testing::read_file("victim"), "important\n");
                ::unlink(r.target);
            }
}

// The outputs held to the end of the run take their names together. The rename seam fails the
// k-th rename onto one of their names (EPERM, as a link of another user put there would make it
// fail), or refuses exchanges as a file system without them does.
std::vector<std::string> set_names;
int fail_at = 0;
int set_renames = 0;
bool exchanges_refused = false;
std::string failed_name;

int set_rename(int olddir, const char* old, int newdir, const char* name, unsigned flags) {
    if (exchanges_refused && (flags & RENAME_EXCHANGE) != 0) {
        errno = EINVAL;
        return -1;
    }
    if (std::find(set_names.begin(), set_names.end(), name) != set_names.end() &&
        ++set_renames == fail_at) {
        failed_name = name;
        errno = EPERM;
        return -1;
    }
    return ::renameat2(olddir, old, newdir, name, flags);
}

// A new file that takes a free name from no name is linked there: the k-th such link onto a
// member's name fails as the renames do (its second way, through /proc, too).
int set_link(int olddir, const char* old, int newdir, const char* name, int flags) {
    if (failed_name == name ||
        (std::find(set_names.begin(), set_names.end(), name) != set_names.end() &&
         ++set_renames == fail_at)) {
        failed_name = name;
        errno = EPERM;
        return -1;
    }
    return ::linkat(olddir, old, newdir, name, flags);
}

// The names in the working folder that look like temporary files of results.
std::vector<std::string> temporaries_left() {
    std::vector<std::string> left;
    DIR* d = ::opendir(".");
    if (d == nullptr) return left;
    while (const dirent* e = ::readdir(d))
        if (std::strstr(e->d_name, ".quarnel-tmp-") != nullptr) left.emplace_back(e->d_name);
    ::closedir(d);
    return left;
}

// Rows: whether the earlier run's set stands at the names, the rename that fails (0 for none;
// the status file takes its name last), and whether exchanges are refused.
//   folder: g.txt (60 animals x 40 markers), m.txt, x.txt (XrefID), and the earlier set
TEST(QcResultWriters, ARenameThatFailsInTheHeldSetLeavesTheEarlierSetWhole) {
    const std::string dir = testing::scratch_folder("qc_held_set");
    testing::scoped_directory here(dir);
    const std::string data = std::string(QUARNEL_TEST_DATA) + "/e2e/";
    testing::write_file("g.txt", testing::read_file(data + "geno.txt"));
    std::string map;
    std::string xref;
    for (int j = 1; j <= 40; ++j)
        map += std::to_string(j) + " 1 " + std::to_string(1000 * j) + "\n";
    for (int i = 1; i <= 60; ++i) {
        char id[8];
        std::snprintf(id, sizeof(id), "A%03d", i);
        xref += std::to_string(100 + i) + " " + id + "\n";
    }
    testing::write_file("m.txt", map);
    testing::write_file("x.txt", xref);
    set_names = {"g.txt_clean",   "g.txt_SNPs_removed", "g.txt_Animals_removed",
                 "m.txt_clean",   "x.txt_clean",        "freqdata.count.after.clean",
                 "brondix.status"};
    const int last = static_cast<int>(set_names.size());
    const struct {
        bool earlier;
        int fail_at;
        bool refused;
    } rows[] = {
        {true, 0, false},  {true, 1, false}, {true, 2, false},    {true, last, false},
        {false, 2, false}, {true, 2, true},  {false, last, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("earlier set " + std::to_string(r.earlier) + ", rename " +
                     std::to_string(r.fail_at) + " fails" +
                     (r.refused ? ", exchanges refused" : ""));
        for (const std::string& name : set_names) {
            ::unlink(name.c_str());
            if (r.earlier) testing::write_file(name, "the earlier run's " + name + "\n");
        }
        fail_at = r.fail_at;
        set_renames = 0;
        exchanges_refused = r.refused;
        failed_name.clear();
        result_rename_seam = set_rename;
        result_link_seam = set_link;
        const testing::brondix_result run = testing::run_brondix(
            {"--snpfile", "g.txt", "--mapfile", "m.txt", "--xrefid", "x.txt", "--save-clean"});
        result_rename_seam = ::renameat2;
        result_link_seam = ::linkat;
        EXPECT_TRUE(temporaries_left().empty()) << temporaries_left().front();
        if (r.fail_at == 0) {
            // Every member of the set renamed once, and new.
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(set_renames, last);
            for (const std::string& name : set_names)
                EXPECT_NE(testing::read_file(name), "the earlier run's " + name + "\n") << name;
            continue;
        }
        ASSERT_FALSE(failed_name.empty()) << run.output;
        if (r.fail_at == last) {
            EXPECT_EQ(failed_name, "brondix.status");
        }
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_TRUE(testing::has(run.output, "\"" + failed_name + "\"")) << run.output;
        EXPECT_TRUE(testing::has(run.output, std::strerror(EPERM))) << run.output;
        // The earlier set, whole: every member byte for byte, or absent where it was.
        for (const std::string& name : set_names) {
            struct stat st {};
            if (r.earlier)
                EXPECT_EQ(testing::read_file(name), "the earlier run's " + name + "\n") << name;
            else
                EXPECT_NE(::lstat(name.c_str(), &st), 0) << name << " made";
        }
    }
}

// The racer of the test below: right before the rename or exchange that gives `race_member` its
// name, a link to "victim" is renamed onto the temporary name that holds its new file.
std::string race_member;
bool race_done = false;

int race_onto_temp(int olddir, const char* old, int newdir, const char* name, unsigned flags) {
    if (!race_done && name == race_member && std::strstr(old, ".quarnel-tmp-") != nullptr) {
        race_done = true;
        if (::symlink("victim", "racer") != 0 || ::renameat(AT_FDCWD, "racer", olddir, old) != 0)
            std::abort();
    }
    return ::renameat2(olddir, old, newdir, name, flags);
}

// The log and each member of the held set, while a link to a victim is renamed onto the
// temporary name of its new file right before that file takes its name: the link never takes
// the file's name and stays where it was put, the victim keeps its bytes, every earlier file
// stays whole (or absent where none was), and the run fails naming the file. Rows: the log, the
// first member, the status file (the last), over the earlier set or none, on both temporaries'
// roads (an unnamed file takes a free name at once, from no name: no temporary name to race).
TEST(QcResultWriters, ALinkRenamedOntoATemporaryNeverTakesAName) {
    const std::string dir = testing::scratch_folder("qc_temporary_race");
    testing::scoped_directory here(dir);
    const std::string data = std::string(QUARNEL_TEST_DATA) + "/e2e/";
    testing::write_file("g.txt", testing::read_file(data + "geno.txt"));
    const std::vector<std::string> names = {"brondix.log",
                                            "g.txt_clean",
                                            "g.txt_SNPs_removed",
                                            "g.txt_Animals_removed",
                                            "freqdata.count.after.clean",
                                            "brondix.status"};
    for (const char* member : {"brondix.log", "g.txt_clean", "brondix.status"})
        for (const bool named : {false, true})
            for (const bool earlier : {false, true}) {
                if (!named && !earlier) continue;  // an unnamed file takes a free name by a link
                SCOPED_TRACE(std::string(member) + (named ? ", named temporaries" : "") +
                             (earlier ? ", over the earlier set" : ""));
                for (const std::string& n : temporaries_left()) ::unlink(n.c_str());
                ::unlink("victim");
                for (const std::string& name : names) {
                    ::unlink(name.c_str());
                    if (earlier) testing::write_file(name, "the earlier run's " + name + "\n");
                }
                testing::write_file("victim", "important\n");
                if (named) ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
                race_member = member;
                race_done = false;
                result_rename_seam = race_onto_temp;
                const testing::brondix_result run =
                    testing::run_brondix({"--snpfile", "g.txt", "--save-clean"});
                result_rename_seam = ::renameat2;
                ::unsetenv("QUARNEL_TEMP_NAMED");
                ASSERT_TRUE(race_done) << run.output;
                EXPECT_NE(run.status, 0) << run.output;
                EXPECT_TRUE(testing::has(run.output, "\"" + std::string(member) + "\""))
                    << run.output;
                EXPECT_TRUE(
                    testing::has(run.output, "the name that the run gave its finished file"))
                    << run.output;
                EXPECT_EQ(testing::read_file("victim"), "important\n");
                for (const std::string& name : names) {
                    struct stat st {};
                    if (earlier) {
                        ASSERT_EQ(::lstat(name.c_str(), &st), 0) << name;
                        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
                        if (name != "brondix.log") {
                            EXPECT_EQ(testing::read_file(name), "the earlier run's " + name + "\n")
                                << name;
                        }
                    } else if (name != "brondix.log") {
                        EXPECT_NE(::lstat(name.c_str(), &st), 0) << name << " made";
                    }
                }
                std::vector<std::string> links;
                for (const std::string& n : temporaries_left()) {
                    struct stat st {};
                    if (::lstat(n.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) links.push_back(n);
                }
                EXPECT_EQ(links.size(), 1u) << run.output;
            }
}

// Sends this process SIGTERM right before the log takes its name.
int stop_at_log(int olddir, const char* old, int newdir, const char* name, unsigned flags) {
    if (std::strcmp(name, "brondix.log") == 0) ::kill(::getpid(), SIGTERM);
    return ::renameat2(olddir, old, newdir, name, flags);
}

// A stop signal while the log takes its name waits until the new log takes the stop line: the
// earlier log is never gone with no stop line in the new one. Rows: over an earlier log on both
// temporaries' roads, and where no log stood (a named temporary renamed onto a free name).
TEST(QcResultWriters, AStopWhileTheLogTakesItsNameEndsTheNewLogWithTheStopLine) {
    const std::string dir = testing::scratch_folder("qc_log_stop_race");
    testing::scoped_directory here(dir);
    testing::write_file("g.txt",
                        testing::read_file(std::string(QUARNEL_TEST_DATA) + "/e2e/geno.txt"));
    for (const bool named : {false, true})
        for (const bool earlier : {true, false}) {
            if (!named && !earlier) continue;  // an unnamed log takes a free name by a link
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") +
                         (earlier ? ", over the earlier log" : ""));
            ::unlink("brondix.log");
            if (earlier) testing::write_file("brondix.log", "the earlier log\n");
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::alarm(20);
                if (named) ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
                result_rename_seam = stop_at_log;
                testing::run_brondix({"--snpfile", "g.txt"});
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
            const std::string log = testing::read_file("brondix.log");
            EXPECT_TRUE(log == "the earlier log\n" ||
                        (log.size() > 1 &&
                         log.rfind("Program halted by signal SIGTERM.\n") ==
                             log.size() - std::strlen("Program halted by signal SIGTERM.\n")))
                << log;
            EXPECT_TRUE(temporaries_left().empty()) << temporaries_left().front();
        }
}

}  // namespace
}  // namespace quarnel
