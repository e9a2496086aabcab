// Another process at a result's names: file systems without some renames or links, a racer, a
// child process.
#include "support/result_racer.h"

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
#include <sstream>

#include "base/console.h"
#include "base/result_commit.h"
#include "support/test_support.h"

namespace quarnel::testing {

namespace fs = std::filesystem;

namespace {

// Plays a second process that interferes while a result file is being put in place, and imitates
// file systems that lack some operations. Switching it on puts replacements into the rename, link
// and step hooks of the commit code; the step hook counts steps and, at the chosen one, kills the
// process or changes names in the current directory. Settings and tallies sit in one racer object
// per process, so a forked child hands its tallies back through a small file. The file system
// kinds are ordered: a later kind also lacks what an earlier one lacks.
file_system fs_now = file_system::unnamed;

// Only the flagged forms can be refused, with EINVAL as a real file system does for a flag it
// lacks. A plain rename reaches the system for every kind.
int fs_rename(int olddir, const char* old, int newdir, const char* name, unsigned flags) {
    if (((flags & RENAME_EXCHANGE) != 0 && fs_now >= file_system::no_exchange) ||
        ((flags & RENAME_NOREPLACE) != 0 && fs_now >= file_system::no_noreplace)) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(olddir, old, newdir, name, flags);
}

// EPERM is the error Linux gives where hard links are not supported.
int fs_link(int olddir, const char* old, int newdir, const char* name, int flags) {
    if (fs_now >= file_system::no_links) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(olddir, old, newdir, name, flags);
}

// The marker may stand anywhere in the name, so whatever precedes or follows it does not matter.
bool made_name(const std::string& n) {
    return n.find(".quarnel-tmp-") != std::string::npos ||
           n.find(".quarnel-aside-") != std::string::npos;
}

// Whether the name `n` is the only name of a file whose bytes begin with `mark`.
bool only_name_of(const std::string& n, const std::string& mark) {
    // lstat does not follow links, so a planted symbolic link is not a regular file here. With a
    // second name the bytes would survive the loss of this one, hence the link count of 1.
    struct stat st {};
    return ::lstat(n.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
           read_file(n).rfind(mark, 0) == 0;
}

// Notes what the racer's step at `n` takes: the only name of the earlier or the new file.
void note_taken(const std::string& n) {
    // Must run before the name is taken, while the file can still be examined. A flag once set
    // stays set.
    racer& r = the_racer();
    r.took_earlier = r.took_earlier || only_name_of(n, r.earlier_mark);
    r.took_new = r.took_new || only_name_of(n, r.new_mark);
}

// The link is made under a name of its own and then renamed onto n, because symlink fails on an
// existing name while rename replaces it in one step.
void plant_link(const std::string& n) {
    racer& r = the_racer();
    note_taken(n);
    const std::string link = "racer" + std::to_string(r.planted);
    if (::symlink("victim", link.c_str()) != 0 || ::rename(link.c_str(), n.c_str()) != 0)
        std::abort();
    // The count also numbers the next link, which keeps the temporary names distinct.
    ++r.planted;
}

void plant_links() {
    // Names are gathered first, since planting changes the directory being read. Existing links
    // are passed over.
    std::vector<std::string> targets;
    for (const auto& e : fs::directory_iterator("."))
        if (made_name(e.path().filename()) && !e.is_symlink())
            targets.push_back(e.path().filename());
    for (const std::string& n : targets) plant_link(n);
}

// Order matters here: the result's name is learned first, then uncounted steps are dropped, and
// only then does the counter advance.
void race_step(const char* step, const char* from, const char* to) {
    racer& r = the_racer();
    // Done ahead of the filter, so the name is known even when "begin" is not among the counted
    // steps.
    if (std::strcmp(step, "begin") == 0 && to != nullptr) r.result = to;
    // A compare-and-remove counts only where it removes the result's own name.
    if (std::strcmp(step, "compared") == 0 && (from == nullptr || r.result != from)) return;
    // An empty list counts every step.
    if (!r.steps_of.empty() &&
        std::find(r.steps_of.begin(), r.steps_of.end(), step) == r.steps_of.end())
        return;
    // Equality makes the racer act once: with at = 3, steps 1, 2, 4 and later pass untouched.
    if (++r.steps != r.at) return;
    if (r.kills) ::raise(SIGKILL);
    switch (r.does) {
        case race::made_names:
            plant_links();
            break;
        case race::remove_result:
            // With no name learned from "begin" there is nothing to act on.
            if (r.result.empty()) break;
            note_taken(r.result);
            // Counted only on success, so a result that was not there leaves the tally alone.
            if (::unlink(r.result.c_str()) == 0) ++r.removed;
            break;
        case race::move_result:
            if (r.result.empty()) break;
            note_taken(r.result);
            if (::rename(r.result.c_str(), "moved-away") == 0) ++r.removed;
            break;
        case race::onto_result:
            if (!r.result.empty()) plant_link(r.result);
            break;
    }
    // The step is noted only if something was really planted or removed.
    if (r.planted > 0 || r.removed > 0) r.step = step;
    if (r.does != race::made_names) r.acted_on = r.result;
}

}  // namespace

// With an earlier file the first two kinds exchange names. Otherwise an unnamed temporary gets its
// name by a link and the rest by a rename: no_exchange with an earlier file gives "rename".
const char* placing_step(file_system f, bool earlier) {
    if (earlier && f <= file_system::named) return "exchange";
    return f == file_system::unnamed ? "link" : "rename";
}

const std::vector<std::string> steps_at_result_name = {"begin",       "name",    "link", "rename",
                                                       "exchange",    "aside",   "undo", "back",
                                                       "second name", "compared"};

const char* file_system_words(file_system f) {
    static const char* const words[] = {"unnamed temporaries", "named temporaries", "no exchange",
                                        "no exchange, no no-replace",
                                        "no exchange, no no-replace, no second names"};
    // The enumerator's value is the index, so the words must keep the order of the enumerators.
    return words[static_cast<int>(f)];
}

racer& the_racer() {
    static racer r;
    return r;
}

void race_on(file_system f) {
    fs_now = f;
    if (f != file_system::unnamed) ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
    // Tallies are cleared, but the settings, such as at, does, kills and steps_of, stay and may be
    // chosen beforehand.
    racer& r = the_racer();
    r.steps = 0;
    r.planted = 0;
    r.removed = 0;
    r.step.clear();
    r.took_earlier = false;
    r.took_new = false;
    r.result.clear();
    result_rename_seam = fs_rename;
    result_link_seam = fs_link;
    result_step_seam = race_step;
}

// Puts the system calls back and removes the variable, so that later commits in this process run
// undisturbed.
void race_off() {
    result_rename_seam = ::renameat2;
    result_link_seam = ::linkat;
    result_step_seam = nullptr;
    ::unsetenv("QUARNEL_TEMP_NAMED");
}

// Runs body in a fork with its standard output sent to out, so a kill ends only the child. A child
// that hangs is ended by its alarm after 20 seconds.
int run_in_child(const std::string& out, const std::function<int()>& body) {
    const std::string figures = out + ".racer";
    ::unlink(figures.c_str());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(99);
        const int status = body();
        // _exit does not flush buffered output, so it has to be written out here.
        console_flush();
        const racer& r = the_racer();
        // Five numbers, then the name acted on, then the step, in the order the parent reads them.
        write_file(figures, std::to_string(r.steps) + " " + std::to_string(r.planted) + " " +
                                std::to_string(r.removed) + " " + (r.took_earlier ? "1 " : "0 ") +
                                (r.took_new ? "1" : "0") + "\n" + r.acted_on + "\n" + r.step);
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    racer& r = the_racer();
    // Clears the parent's own copy: a killed child writes no figures and then counts as zeros.
    r.steps = r.planted = r.removed = 0;
    r.took_earlier = r.took_new = false;
    r.step.clear();
    r.acted_on.clear();
    if (fs::exists(figures)) {
        std::istringstream lines(read_file(figures));
        int took = 0;
        int took_new = 0;
        if (lines >> r.steps >> r.planted >> r.removed >> took >> took_new) {
            r.took_earlier = took != 0;
            r.took_new = took_new != 0;
            // Skips the newline after the last number; without this the first getline would return
            // an empty name.
            lines.ignore(1);
            std::getline(lines, r.acted_on);
            std::getline(lines, r.step);
        }
    }
    // An exit code comes back as it is and a signal as its negative: exit 3 gives 3, SIGKILL gives
    // -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::vector<std::string> racer_links() {
    std::vector<std::string> found;
    // Only links that point to "victim" count, which tells the racer's links from others.
    for (const auto& e : fs::directory_iterator("."))
        if (e.is_symlink() && fs::read_symlink(e.path()) == "victim")
            found.push_back(e.path().filename());
    return found;
}

void race_test::SetUp() {
    const std::string base =
        scratch_folder(prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(base + "/w");
    // The output lies beside the working folder, not in it, so scans of the current directory do
    // not meet it.
    out_ = base + "/out.txt";
    // Saved before the change, because TearDown returns to it.
    old_cwd_ = fs::current_path();
    fs::current_path(base + "/w");
    full_ = fs::current_path().string() + "/";
}

void race_test::TearDown() { fs::current_path(old_cwd_); }

// If a run has three steps, it is killed at 1, 2 and 3, survives at 4 and the result is 3. run
// must use a child process, since the kill would otherwise end the tests themselves.
int kill_at_each_step(int most, const std::function<void()>& start, const std::function<int()>& run,
                      const std::function<void()>& after) {
    int killed = 0;
    for (int at = 1; at <= most; ++at) {
        SCOPED_TRACE("killed at step " + std::to_string(at));
        start();
        the_racer() = racer{};
        the_racer().at = at;
        the_racer().kills = true;
        const int status = run();
        // Surviving means that at lies beyond the last step; such a run must succeed, and it ends
        // the loop.
        if (status != -SIGKILL) {
            EXPECT_EQ(status, 0);
            break;
        }
        ++killed;
        after();
    }
    return killed;
}

// Looks for each full path within double quotes, so a longer name that merely contains it does not
// match.
void expect_each_named(const std::string& said, const std::string& dir,
                       const std::vector<std::string>& names) {
    for (const std::string& n : names)
        EXPECT_NE(said.find("\"" + dir + n + "\""), std::string::npos) << n << "\n" << said;
}

}  // namespace quarnel::testing
