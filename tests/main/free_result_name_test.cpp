// A whole run whose "solutions" held nothing at its check, or the earlier result: a file, a link
// to a victim or a named pipe (with or without its reader) of the run's own user put at that
// name while the run goes (here when the ordering file "tornixe.ord" is made, through the seam
// the tests reach there) is kept as it is, the victim keeps its bytes, nothing waits for the
// pipe, and the run ends with a status other than 0 naming "solutions" and why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/console.h"
#include "base/result_commit.h"
#include "base/result_place.h"
#include "base/units.h"
#include "main/program.h"
#include "sparsepack/tornixe_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// A scratch folder holding the small example's files.
std::string example_folder(const char* name) {
    namespace fs = std::filesystem;
    const std::string dir = testing::scratch_folder(name);
    const fs::path data = fs::path(QUARNEL_TEST_DATA).parent_path().parent_path() / "e2e" / "mrode";
    for (const char* f : {"mrode31.dat", "mrode31.ped", "mrode31.par"})
        fs::copy_file(data / f, fs::path(dir) / f, fs::copy_options::overwrite_existing);
    return dir;
}

// quarnel on the example in the working folder, from a fresh start: its status, and its console
// in `out`.
int run_example(std::string& out) {
    reset_units();
    reset_tornixe_state();
    const char* argv[] = {"quarnel", "mrode31.par"};
    console_capture cap;
    const int status = quarnel_main(2, argv);
    out = cap.text();
    return status;
}

const char* plant_kind = "";
bool plant_done = false;
int plant_reader = -1;

void plant_at_solutions(const char* name) {
    const char* slash = std::strrchr(name, '/');
    // Once the results are checked and held (the ordering file's lock file made), not in the
    // walks of the check.
    if (plant_done || std::strcmp(slash ? slash + 1 : name, "tornixe.ord") != 0 ||
        ::access(".tornixe.ord.quarnel-lock", F_OK) != 0)
        return;
    plant_done = true;
    ::unlink("solutions");  // the earlier result, where there is one
    bool ok = true;
    if (std::strcmp(plant_kind, "file") == 0) {
        testing::write_file("solutions", "mine\n");
    } else if (std::strcmp(plant_kind, "link") == 0) {
        ok = ::symlink("victim", "solutions") == 0;
    } else {
        ok = ::mkfifo("solutions", 0600) == 0 &&
             (std::strcmp(plant_kind, "pipe") != 0 ||
              (plant_reader = ::open("solutions", O_RDONLY | O_NONBLOCK)) >= 0);
    }
    if (!ok) std::abort();
}

TEST(FreeResultName, WhatCameToTheAbsentSolutionsIsKeptAndTheRunStopsNamingIt) {
    namespace fs = std::filesystem;
    testing::scoped_directory cwd(example_folder("free_result_name"));
    for (const bool earlier : {false, true})
        for (const char* kind : {"file", "link", "pipe", "pipe without reader"}) {
            SCOPED_TRACE(std::string(kind) + (earlier ? ", over the earlier result" : ""));
            fs::remove("solutions");
            fs::remove("tornixe.ord");
            if (earlier) testing::write_file("solutions", "earlier\n");
            testing::write_file("victim", "important\n");
            plant_kind = kind;
            plant_done = false;
            result_open_seam = plant_at_solutions;
            std::string out;
            const int status = run_example(out);
            result_open_seam = nullptr;
            reset_tornixe_state();
            ASSERT_TRUE(plant_done) << out;
            EXPECT_NE(status, 0) << out;
            EXPECT_NE(out.find("file \"solutions\""), std::string::npos) << out;
            EXPECT_NE(out.find("came to stand at its name"), std::string::npos) << out;
            struct stat st {};
            ASSERT_EQ(::lstat("solutions", &st), 0);
            if (std::strcmp(kind, "file") == 0) {
                EXPECT_EQ(testing::read_file("solutions"), "mine\n");
            } else if (std::strcmp(kind, "link") == 0) {
                EXPECT_TRUE(S_ISLNK(st.st_mode));
            } else {
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
                if (plant_reader >= 0) {
                    char c = 0;
                    EXPECT_LE(::read(plant_reader, &c, 1), 0);
                    ::close(plant_reader);
                    plant_reader = -1;
                }
            }
            EXPECT_EQ(testing::read_file("victim"), "important\n");
        }
}

// The racer of the test below: right before the rename that gives `race_target` its name, a link
// to "victim" is renamed onto the run's finished file's name (the temporary), as a process that
// watches the folder could.
const char* race_target = "";
bool race_done = false;

int race_onto_temp(int olddir, const char* old, int newdir, const char* name, unsigned flags) {
    if (!race_done && std::strcmp(name, race_target) == 0 &&
        std::strstr(old, ".quarnel-tmp-") != nullptr) {
        race_done = true;
        if (::symlink("victim", "racer") != 0 || ::renameat(AT_FDCWD, "racer", olddir, old) != 0)
            std::abort();
    }
    return ::renameat2(olddir, old, newdir, name, flags);
}

// A whole run whose "solutions" or "tornixe.ord" is renamed into place while a link to a victim
// is renamed onto its temporary: the link never takes the result's name and stays where it was
// put, the victim keeps its bytes, the earlier result stays, and the run ends with a status other
// than 0 without saying that the solutions are stored. Rows: both results, over an earlier
// result or none, on both temporaries' roads (where the finished file takes a free name at once
// from no name, nothing can come between).
TEST(FreeResultName, ALinkRenamedOntoTheTemporaryNeverBecomesTheResult) {
    namespace fs = std::filesystem;
    testing::scoped_directory cwd(example_folder("temporary_race"));
    for (const char* target : {"solutions", "tornixe.ord"})
        for (const bool named : {false, true})
            for (const bool earlier : {false, true}) {
                if (!named && !earlier) continue;
                SCOPED_TRACE(std::string(target) + (named ? ", named temporaries" : "") +
                             (earlier ? ", over the earlier result" : ""));
                for (const auto& e : fs::directory_iterator("."))
                    if (e.path().filename().string().find("quarnel-tmp") != std::string::npos)
                        fs::remove(e.path());
                fs::remove("solutions");
                fs::remove("tornixe.ord");
                if (earlier) testing::write_file(target, "earlier\n");
                testing::write_file("victim", "important\n");
                if (named) ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
                race_target = target;
                race_done = false;
                result_rename_seam = race_onto_temp;
                std::string out;
                const int status = run_example(out);
                result_rename_seam = ::renameat2;
                ::unsetenv("QUARNEL_TEMP_NAMED");
                reset_tornixe_state();
                ASSERT_TRUE(race_done) << out;
                EXPECT_NE(status, 0) << out;
                EXPECT_EQ(out.find("stored in file"), std::string::npos) << out;
                EXPECT_NE(out.find("file \"" + std::string(target) + "\""), std::string::npos)
                    << out;
                EXPECT_NE(out.find("the name that the run gave its finished file"),
                          std::string::npos)
                    << out;
                struct stat st {};
                if (earlier) {
                    ASSERT_EQ(::lstat(target, &st), 0);
                    EXPECT_TRUE(S_ISREG(st.st_mode));
                    EXPECT_EQ(testing::read_file(target), "earlier\n");
                } else {
                    EXPECT_NE(::lstat(target, &st), 0);
                }
                EXPECT_EQ(testing::read_file("victim"), "important\n");
                int links = 0;
                for (const auto& e : fs::directory_iterator("."))
                    links += e.is_symlink() && fs::read_symlink(e.path()) == "victim";
                EXPECT_EQ(links, 1);
            }
}

}  // namespace
}  // namespace quarnel
