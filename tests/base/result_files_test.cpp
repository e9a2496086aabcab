// Result files written where their names point: links followed to their target (the link
// kept), devices and pipes written as they are, never replaced or removed; the check that a
// result's place takes it; and the holds that keep two runs off one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/result_lock.h"
#include "base/result_commit.h"
#include "base/result_place.h"
#include "base/result_words.h"
#include "base/stop_signals.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::read_file;
using testing::scratch_folder;
using testing::write_file;
namespace fs = std::filesystem;

class ResultFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_units();
        dir_ = scratch_folder(std::string("results_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        reset_units();
        release_results();
        fs::current_path(old_cwd_);
    }
    std::string dir_;
    fs::path old_cwd_;
};

// What the walk of a name finds: the full name of the place (the folder as the system names its
// descriptor, and the last name) and what stands there.
struct place {
    std::string full;
    result_kind kind = result_kind::none;
    bool ok = false;
};

place place_of(const std::string& name) {
    result_spot spot;
    char where[result_name_bytes];
    place p;
    p.ok = result_resolve(name.c_str(), spot, where, sizeof(where)) == 0;
    char full[result_name_bytes];
    if (p.ok && result_spot_name(spot, spot.last, full, sizeof(full))) p.full = full;
    p.kind = spot.kind;
    result_spot_close(spot);
    return p;
}

// The names in a folder, sorted ("." and ".." left out).
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Everything a reader gets from the pipe `name` until its writers close it.
std::string read_pipe(const std::string& name) {
    std::string got;
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) return "(not opened)";
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof(buf))) > 0;) got.append(buf, n);
    ::close(fd);
    return got;
}

//   dir/plain            a file
//   dir/other/t          a file in another folder
//   dir/rel    -> other/t        dir/chain -> rel        dir/abs -> <dir>/other/t
//   dir/sub/up -> ../other/t     (read from the link's own folder)
//   dir/dangling -> other/new    (a link to nothing: its target is made)
//   dir/otherlink -> other       (a folder's link in the middle of a name)
//   dir/l1 -> l2 -> l1           (a loop)
//   dir/p                a named pipe
TEST_F(ResultFiles, LinksAreFollowedToTheirTarget) {
    write_file("plain", "x\n");
    fs::create_directory("other");
    fs::create_directory("sub");
    write_file("other/t", "x\n");
    fs::create_symlink("other/t", "rel");
    fs::create_symlink("rel", "chain");
    fs::create_symlink(dir_ + "/other/t", "abs");
    fs::create_symlink("../other/t", "sub/up");
    fs::create_symlink("other/new", "dangling");
    fs::create_directory_symlink("other", "otherlink");
    fs::create_symlink("l2", "l1");
    fs::create_symlink("l1", "l2");
    ASSERT_EQ(::mkfifo("p", 0600), 0);
    const std::string real = fs::canonical(dir_).string();
    const struct {
        const char* name;
        const char* target;
        result_kind kind;
    } rows[] = {
        {"plain", "plain", result_kind::regular},
        {"rel", "other/t", result_kind::regular},
        {"chain", "other/t", result_kind::regular},
        {"abs", "other/t", result_kind::regular},
        {"sub/up", "other/t", result_kind::regular},
        {"otherlink/t", "other/t", result_kind::regular},
        {"dangling", "other/new", result_kind::none},
        {"missing", "missing", result_kind::none},
        {"p", "p", result_kind::direct},
    };
    for (const auto& r : rows) {
        const place p = place_of(r.name);
        ASSERT_TRUE(p.ok) << r.name;
        EXPECT_EQ(p.full, real + "/" + r.target) << r.name;
        EXPECT_EQ(p.kind, r.kind) << r.name;
    }
    EXPECT_EQ(place_of("other").kind, result_kind::folder);
    EXPECT_FALSE(place_of("nofolder/x").ok);
    result_spot spot;
    char where[result_name_bytes];
    EXPECT_EQ(result_resolve("l1", spot, where, sizeof(where)), ELOOP);
    result_spot_close(spot);
}

// A link of /proc ("/dev/stdout") names no file in its text: where the walk itself stands in /proc
// at such a link, the system follows it, relative to that folder, and the pipe it leads to is
// written. A link of /proc whose text names a file is walked as any other.
TEST_F(ResultFiles, AProcLinkToAPipeIsWrittenThroughTheSystem) {
    ASSERT_EQ(::mkfifo("p", 0600), 0);
    const int fd = ::open("p", O_RDWR);  // a reader and a writer, so nothing waits
    ASSERT_GE(fd, 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(fd), "out");
    fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), "unnamed");
    const place named = place_of("out");  // its text is the pipe's name "<dir>/p"
    EXPECT_TRUE(named.ok);
    EXPECT_EQ(named.full, fs::canonical(dir_).string() + "/p");
    result_spot spot;
    char where[result_name_bytes];
    ASSERT_EQ(result_resolve("unnamed", spot, where, sizeof(where)), 0);
    EXPECT_TRUE(spot.proc_link);
    EXPECT_EQ(spot.kind, result_kind::direct);
    EXPECT_EQ(result_write_fault("unnamed"), "");
    int err = 0;
    const int w = result_open_in_place(spot, "unnamed", O_WRONLY | O_NONBLOCK, false, false, err);
    ASSERT_GE(w, 0) << std::strerror(err);
    EXPECT_EQ(::write(w, "x", 1), 1);
    ::close(w);
    result_spot_close(spot);
    char c = 0;
    EXPECT_EQ(::read(ends[0], &c, 1), 1);
    EXPECT_EQ(c, 'x');
    for (const int e : {fd, ends[0], ends[1]}) ::close(e);
}

TEST_F(ResultFiles, WriteFaultsNameTheFolderAndTheReason) {
    write_file("afile", "x\n");
    fs::create_directory("ok");
    fs::create_symlink("nodir/x", "to_nothing");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "sock");
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    const struct {
        const char* name;
        const char* fault;
    } rows[] = {
        {"ok/x", ""},
        {"afile", ""},
        {"nodir/x", "its folder \"nodir\" does not take a new file (No such file or directory)"},
        {"to_nothing", "its folder \"nodir\" does not take a new file (No such file or directory)"},
        {"afile/x", "its folder \"afile\" does not take a new file (Not a directory)"},
        {"sock", "it is a socket, which cannot be opened as a file"},
    };
    for (const auto& r : rows) EXPECT_EQ(result_write_fault(r.name), r.fault) << r.name;
    ::close(s);
}

// A folder without write permission, as a user whom permissions bind (root writes anywhere).
TEST_F(ResultFiles, AReadOnlyFolderTakesNoResult) {
    const std::string cannot = testing::run_where_permissions_bind(dir_, [] {
        fs::create_directory("ro");
        ASSERT_EQ(::chmod("ro", 0555), 0);
        EXPECT_EQ(result_write_fault("ro/x"), "its folder \"" + fs::canonical("ro").string() +
                                                  "\" does not take a new file (Permission "
                                                  "denied)");
        ::chmod("ro", 0755);
    });
    if (!cannot.empty()) GTEST_SKIP() << cannot;
}

// An atomic unit writes the target of a link (the temporary file beside the target, the link
// kept) and a named pipe as it is: the reader gets every line, and the pipe stays a pipe,
// also when the unit is closed with removal.
TEST_F(ResultFiles, AtomicUnitsWriteThroughLinksAndIntoPipes) {
    fs::create_directory("other");
    write_file("other/t", "earlier\n");
    fs::create_symlink("other/t", "lnk");
    open_unit(30, "lnk", result_file_options());
    write_line(30, "complete");
    close_unit(30);
    EXPECT_TRUE(fs::is_symlink("lnk"));
    EXPECT_EQ(read_file("other/t"), "complete\n");
    EXPECT_EQ(names_in("other"), std::vector<std::string>{"t"});  // no temporary left

    ASSERT_EQ(::mkfifo("p", 0600), 0);
    for (const close_mode mode : {close_mode::keep, close_mode::remove}) {
        std::string got;
        std::thread reader([&] { got = read_pipe("p"); });
        open_unit(31, "p", result_file_options());
        write_line(31, "line 1");
        write_line(31, "line 2");
        sync_unit(31);
        close_unit(31, mode);
        reader.join();
        EXPECT_EQ(got, "line 1\nline 2\n");
        struct stat st {};
        ASSERT_EQ(::lstat("p", &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    EXPECT_EQ(names_in("."), (std::vector<std::string>{"lnk", "other", "p"}));
}

// A writer outside the unit table gets the pipe (by the name given) for a temporary file;
// neither the rename nor the removal touches the pipe or the link.
// The pipe is held open for writing from then until the file is done, so its reader sees its
// end only once, after everything the writer wrote.
TEST_F(ResultFiles, APipeHandedOutForATemporaryIsNeitherRenamedNorRemoved) {
    ASSERT_EQ(::mkfifo("p", 0600), 0);
    fs::create_symlink("p", "lnk");
    for (const bool commit : {true, false}) {
        std::string got;
        std::thread reader([&] { got = read_pipe("p"); });
        int err = 0;
        const std::string temp = create_temp_beside("lnk", err);
        // Handed out by a name that leads to the pipe that was checked.
        struct stat handed {};
        struct stat pipe {};
        ASSERT_EQ(::stat(temp.c_str(), &handed), 0) << temp;
        ASSERT_EQ(::stat("p", &pipe), 0);
        EXPECT_EQ(handed.st_ino, pipe.st_ino) << temp;
        // The writer's own opening, twice; a reader that saw the end at the first close (given
        // the time to) would miss the second (the thread is joined whatever happens).
        for (const char* text : {"a", "b"}) {
            const int fd = ::open(temp.c_str(), O_WRONLY | O_NONBLOCK);
            EXPECT_GE(fd, 0) << "writing " << text;
            if (fd >= 0) {
                EXPECT_EQ(::write(fd, text, 1), 1);
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (commit) {
            EXPECT_EQ(rename_temp_into_place(temp), 0);
        } else {
            remove_temp(temp);
        }
        reader.join();
        EXPECT_EQ(got, "ab");
        struct stat st {};
        ASSERT_EQ(::lstat("p", &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_TRUE(fs::is_symlink("lnk"));
    }
}

// A result named by a pipe that nobody reads yet: the run says so, naming the pipe, and waits
// for its reader. A child process opens the result with its console in a file; the reader comes
// only once the line is there, so the line is never missed by a reader that came first.
TEST_F(ResultFiles, APipeWithoutAReaderIsNamedWhileTheRunWaits) {
    ASSERT_EQ(::mkfifo("p", 0600), 0);
    const bool atomic_result[] = {true, false};  // a result file, a log written in place
    for (const bool atomic : atomic_result) {
        std::fflush(stdout);  // nothing of this process's own in the child's console
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int out = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || ::dup2(out, 1) < 0) ::_exit(2);
            open_options opt = result_file_options();
            if (!atomic) opt = open_options{file_status::replace};
            int iostat = 0;
            open_unit(30, "p", opt, &iostat);
            if (iostat != 0) ::_exit(3);
            write_line(30, "written");
            close_unit(30);
            ::_exit(0);
        }
        const std::string said =
            " The result file \"p\" is a named pipe that no program reads yet: the run waits "
            "for its reader.\n";
        std::string text;
        for (int i = 0; i < 2000 && text != said; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            text = read_file("console.txt");
        }
        EXPECT_EQ(text, said) << "atomic " << atomic;
        EXPECT_EQ(read_pipe("p"), "written\n") << "atomic " << atomic;
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "atomic " << atomic;
    }
}

// A folder, and a device that opens nowhere (a private one: major 0 has no driver), are refused
// before anything is written, with the system's reason for the device.
TEST_F(ResultFiles, FoldersAndDevicesThatDoNotOpenAreWriteFaults) {
    fs::create_directory("folder");
    fs::create_directory("other");
    fs::create_symlink("other", "to_folder");
    EXPECT_EQ(result_write_fault("folder"), "it is a folder");
    EXPECT_EQ(result_write_fault("to_folder"), "it is a folder");
    if (::mknod("nodev", S_IFCHR | 0666, ::makedev(0, 0)) != 0) {
        std::printf("SKIPPED: a device that opens nowhere (no private device can be made here)\n");
        return;
    }
    EXPECT_EQ(result_write_fault("nodev"),
              "it cannot be opened for writing (No such device or address)");
    ASSERT_EQ(::mknod("null", S_IFCHR | 0666, ::makedev(1, 3)), 0);
    EXPECT_EQ(result_write_fault("null"), "");
}

// A run leaves no result: the regular file that the name's links lead to goes (the links stay);
// a device, a pipe or a folder stays as it is.
TEST_F(ResultFiles, ARemovedResultTakesOnlyARegularFile) {
    write_file("plain", "x\n");
    fs::create_directory("other");
    write_file("other/t", "x\n");
    fs::create_symlink("other/t", "lnk");
    fs::create_symlink("other/none", "dangling");
    fs::create_directory("folder");
    ASSERT_EQ(::mkfifo("p", 0600), 0);
    const bool device = ::mknod("dev", S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    int err = 0;
    EXPECT_TRUE(result_remove("plain", err));
    EXPECT_FALSE(fs::exists(fs::symlink_status("plain")));
    EXPECT_TRUE(result_remove("lnk", err));
    EXPECT_TRUE(fs::is_symlink("lnk"));
    EXPECT_FALSE(fs::exists("other/t"));
    for (const char* stays : {"dangling", "folder", "p", "missing", "dev"}) {
        if (!device && std::string(stays) == "dev") continue;
        EXPECT_FALSE(result_remove(stays, err)) << stays;
        EXPECT_EQ(err, 0) << stays;
    }
    EXPECT_TRUE(fs::is_symlink("dangling"));
    EXPECT_TRUE(fs::is_directory("folder"));
    EXPECT_TRUE(fs::is_fifo("p"));
    if (device) {
        EXPECT_TRUE(fs::is_character_file("dev"));
    }
    // A file that a run uses up (a unit closed with removal) goes by the same rule.
    write_file("other/used", "x\n");
    fs::create_symlink("other/used", "used");
    open_unit(32, "used", open_options{file_status::old});
    close_unit(32, close_mode::remove);
    EXPECT_TRUE(fs::is_symlink("used"));
    EXPECT_FALSE(fs::exists("other/used"));
}

// Links in a folder that every user may write and that keeps files to their owners (1777, as
// /tmp) are followed only where the system would: links of the run's user or of the folder's
// owner. Another user's link there is neither followed nor written through, wherever it stands
// in a chain; the run's own links there are followed. The other user is "nobody": the rows that
// need a link of another user run as the superuser (as CI does).
//   shared/ (1777, the run's user)      mine -> ../victim     theirs -> ../victim (nobody's)
//                                        chain -> ../open/via, open/via -> ../shared/theirs
//                                        folder -> ../victims (nobody's)
//   open/ (0777)                        nobodys -> ../victim (nobody's: not sticky, followed)
//   owned/ (1777, nobody's)             nobodys -> ../victim (the folder's owner: followed)
TEST_F(ResultFiles, AnotherUsersLinkInASharedStickyFolderIsNotFollowed) {
    write_file("victim", "important\n");
    for (const char* f : {"shared", "open", "owned", "group"}) fs::create_directory(f);
    ASSERT_EQ(::chmod("shared", 01777), 0);
    ASSERT_EQ(::chmod("group", 01770), 0);  // sticky, written by its group: shared as well
    ASSERT_EQ(::chmod("open", 0777), 0);
    ASSERT_EQ(::chmod("owned", 01777), 0);
    fs::create_symlink("../victim", "shared/mine");
    const place mine = place_of("shared/mine");
    EXPECT_TRUE(mine.ok);
    EXPECT_EQ(mine.full, fs::canonical(dir_).string() + "/victim");
    if (::geteuid() != 0) {
        std::printf("SKIPPED: links of another user (only the superuser can give one away)\n");
        return;
    }
    constexpr uid_t nobody = 65534;
    const auto link_of_nobody = [](const char* to, const char* at) {
        fs::create_symlink(to, at);
        return ::lchown(at, nobody, nobody) == 0;
    };
    ASSERT_TRUE(link_of_nobody("../victim", "shared/theirs"));
    ASSERT_TRUE(link_of_nobody("../victim", "open/nobodys"));
    ASSERT_TRUE(link_of_nobody("../victim", "owned/nobodys"));
    ASSERT_TRUE(link_of_nobody("../victim", "group/theirs"));
    ASSERT_EQ(::chown("owned", nobody, nobody), 0);
    fs::create_symlink("../shared/theirs", "open/via");
    fs::create_symlink("../open/via", "shared/chain");
    fs::create_directory("victims");
    write_file("victims/solutions", "important\n");
    ASSERT_TRUE(link_of_nobody("../victims", "shared/folder"));
    for (const char* followed : {"open/nobodys", "owned/nobodys"}) {
        const place p = place_of(followed);
        EXPECT_TRUE(p.ok) << followed;
        EXPECT_EQ(p.kind, result_kind::regular) << followed;
    }
    const std::string every = "a folder that every user may write (sticky, as /tmp)";
    const struct {
        const char* name;
        const char* link;
        std::string folder;
    } refused[] = {{"shared/theirs", "shared/theirs", every},
                   {"group/theirs", "group/theirs", "a folder that its group may write (sticky)"},
                   {"shared/chain", "shared/../open/../shared/theirs", every},
                   {"shared/folder/solutions", "shared/folder", every},
                   {"shared/./folder/new", "shared/./folder", every}};
    for (const auto& r : refused) {
        result_spot spot;
        char where[result_name_bytes];
        EXPECT_EQ(result_resolve(r.name, spot, where, sizeof(where)), EACCES) << r.name;
        EXPECT_TRUE(spot.refused_link) << r.name;
        EXPECT_STREQ(where, r.link) << r.name;
        result_spot_close(spot);
        EXPECT_EQ(result_write_fault(r.name),
                  "its symbolic link \"" + std::string(r.link) + "\", of nobody, is in " +
                      r.folder +
                      ", and that user is neither this run's user nor the folder's owner: it is "
                      "not followed")
            << r.name;
        int iostat = 0;
        open_unit(30, r.name, result_file_options(), &iostat);
        EXPECT_NE(iostat, 0) << r.name;
        close_unit(30);
        int err = 0;
        EXPECT_FALSE(result_remove(r.name, err)) << r.name;
        EXPECT_EQ(err, EACCES) << r.name;
    }
    EXPECT_EQ(read_file("victim"), "important\n");
    EXPECT_EQ(read_file("victims/solutions"), "important\n");
    EXPECT_EQ(names_in("victims"), std::vector<std::string>{"solutions"});
    EXPECT_TRUE(fs::is_symlink("shared/theirs"));
}

// Two processes: the child tries the names after the parent holds its own (a pipe between
// them says when); each status comes back as one byte.
void start_child(const std::vector<std::string>& names, int go_fd, int back_fd) {
    if (::fork() == 0) {
        char c = 0;
        if (::read(go_fd, &c, 1) != 1) ::_exit(2);
        for (const std::string& name : names) {
            char full[result_name_bytes];
            int err = 0;
            const auto h =
                static_cast<char>(hold_result_file(name.c_str(), full, sizeof(full), err));
            if (::write(back_fd, &h, 1) != 1) ::_exit(2);
        }
        ::_exit(0);  // like kill -9: no release, the system lets the locks go
    }
}

TEST_F(ResultFiles, ARunStopsAnotherOnlyOnTheSameFile) {
    fs::create_directory("logs");
    fs::create_symlink("logs/run1.log", "lnk");
    ASSERT_EQ(::mkfifo("p", 0600), 0);
    int go[2], back[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(back), 0);
    const std::vector<std::string> tries = {
        "logs/run1.log", "./logs/run1.log", "lnk", "logs/run2.log", "p", "logs/run2.log"};
    start_child(tries, go[0], back[1]);
    EXPECT_EQ(hold_results({"logs/run1.log", "p"}), "");  // held by this process
    EXPECT_EQ(hold_results({"lnk"}), "");                 // one file: held already
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ::wait(&status);
    std::vector<hold_status> got;
    char h = 0;
    for (std::size_t i = 0; i < tries.size() && ::read(back[0], &h, 1) == 1; ++i)
        got.push_back(static_cast<hold_status>(h));
    const std::vector<hold_status> want = {hold_status::busy,   hold_status::busy,
                                           hold_status::busy,   hold_status::held,
                                           hold_status::unheld, hold_status::held};
    EXPECT_EQ(got, want);
    // The child ended without letting go: the system did, and its lock file serves again.
    EXPECT_EQ(hold_results({"logs/run2.log"}), "");
    // The lock files stand beside the results while they are held, and go at the end.
    EXPECT_EQ(names_in("logs"),
              (std::vector<std::string>{".run1.log.quarnel-lock", ".run2.log.quarnel-lock"}));
    release_results();
    EXPECT_EQ(names_in("logs"), std::vector<std::string>{});
    for (int fd : {go[0], go[1], back[0], back[1]}) ::close(fd);
}

// The names holding "quarnel-lock" (or "quarnel-hold", those of an earlier version) in the run's
// folder and in TMPDIR when it is set (a folder of the environment was once the place of lock
// files): none may be left behind.
std::vector<std::string> lock_files_left() {
    std::vector<std::string> left;
    std::vector<std::string> folders = {"."};
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) folders.emplace_back(tmp);
    for (const std::string& folder : folders)
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().find("quarnel-lock") != std::string::npos ||
                e.path().filename().string().find("quarnel-hold") != std::string::npos)
                left.push_back(e.path().string());
    std::sort(left.begin(), left.end());
    return left;
}

// Runs `body` in a child process limited to 10 s (a hang is a SIGALRM); its exit status, or
// -signal.
template <class F>
int in_child(F body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Forks a process that runs take() (making and locking files) and then waits to be killed;
// returns once take() is done, with the process's id.
template <class F>
pid_t child_holding(F take) {
    int go[2];
    if (::pipe(go) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[0]);
        take();
        ::close(go[1]);  // done
        ::pause();
        ::_exit(0);
    }
    ::close(go[1]);
    char c = 0;
    EXPECT_EQ(::read(go[0], &c, 1), 0);
    ::close(go[0]);
    return pid;
}

// Whatever stands at a lock file's name that is not a regular file (a named pipe, which an
// open would wait on for a writer; a folder; a link, which the run would write through) is
// neither waited for nor written nor removed: the result is not held and the run goes on.
TEST_F(ResultFiles, SomethingElseAtALockFileNameIsLeftAsItIs) {
    write_file("victim", "kept\n");
    ASSERT_EQ(::mkfifo(".r1.quarnel-lock", 0600), 0);
    fs::create_directory(".r2.quarnel-lock");
    fs::create_symlink("victim", ".r3.quarnel-lock");
    const int got = in_child([] {
        for (const char* name : {"r1", "r2", "r3"}) {
            char full[result_name_bytes];
            int err = 0;
            if (hold_result_file(name, full, sizeof(full), err) != hold_status::not_held ||
                err != hold_not_a_file)
                return 1;
        }
        return 0;
    });
    EXPECT_EQ(got, 0) << "1: held, or another reason; -14: hung";
    struct stat st {};
    ASSERT_EQ(::lstat(".r1.quarnel-lock", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_directory(".r2.quarnel-lock"));
    EXPECT_TRUE(fs::is_symlink(".r3.quarnel-lock"));
    EXPECT_EQ(read_file("victim"), "kept\n");
    // One warning names every such file with the reason.
    ::unlink(".r1.quarnel-lock");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(hold_results({"r2", "r3"}), "");
    console_flush();  // the console's own buffer, which the capture does not flush
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Warning: result files that cannot be held (each by a lock file beside "
                        "it): \"r2\", \"r3\" (something other than a file stands at the name "
                        "of its lock file); the run goes on"),
              std::string::npos)
        << said;
}

// flock as the system gives it, or failing with `flock_fails` (a file system without locks).
int flock_fails = 0;

}  // namespace
}  // namespace quarnel

extern "C" int flock(int fd, int operation) {
    if (quarnel::flock_fails != 0) {
        errno = quarnel::flock_fails;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

namespace quarnel {
namespace {

// A run leaves no lock file: at its end, stopped by a signal, or where locks fail (ENOLCK),
// when nothing is held and the lock files it made go at once.
TEST_F(ResultFiles, NoLockFileIsLeftBehind) {
    const std::vector<std::string> before = lock_files_left();
    EXPECT_EQ(in_child([] {
                  if (!hold_results({"a", "b"}).empty()) return 1;
                  run_stop_cleanup(SIGTERM);  // what the stop handler does before the end
                  return 0;
              }),
              0);
    EXPECT_EQ(lock_files_left(), before) << "stopped by a signal";
    flock_fails = ENOLCK;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(hold_results({"c", "d"}), "");
    console_flush();  // the console's own buffer, which the capture does not flush
    const std::string said = ::testing::internal::GetCapturedStdout();
    flock_fails = 0;
    EXPECT_EQ(lock_files_left(), before) << "locks failing";
    EXPECT_NE(said.find("\"c\", \"d\" (No locks available)"), std::string::npos) << said;
    EXPECT_EQ(hold_results({"e"}), "");
    release_results();
    EXPECT_EQ(lock_files_left(), before) << "at the end";
}

// A run that holds a result names the named temporaries an earlier run, killed before it could
// remove them, left of it ("<name>.quarnel-tmp-" and six letters or digits), and leaves them: no
// file is removed because of its name. A user's files of other names are not named; nor is this
// run's own temporary, nor anything while another run holds the result.
TEST_F(ResultFiles, TemporariesLeftByAKilledRunAreNamedAndKept) {
    const std::vector<std::string> users = {"r.quarnel-backup",      "r.quarnel-run001",
                                            "r.quarnel-Ab12Cd",      "r.quarnel-tmp-Ab12C",
                                            "rr.quarnel-tmp-Ab12Cd", "s.quarnel-tmp-Ab12Cd"};
    for (const std::string& n : users) write_file(n, "x\n");
    write_file("r.quarnel-tmp-Ab12Cd", "left\n");
    ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
    int err = 0;
    const std::string own = create_temp_beside("r", err);  // this run's, being written
    ::unsetenv("QUARNEL_TEMP_NAMED");
    ASSERT_FALSE(own.empty());
    const pid_t pid = child_holding([] {
        char full[result_name_bytes];
        int e = 0;
        hold_result_file("r", full, sizeof(full), e);
    });
    ASSERT_GT(pid, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_NE(hold_results({"r"}), "");
    console_flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(hold_results({"r"}), "");
    console_flush();  // the console's own buffer, which the capture does not flush
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(said,
              " Files named like the temporary files of these results stand beside them and are "
              "kept as they are (a run ended by force leaves such files; remove them once you no "
              "longer need them): \"" +
                  fs::canonical(".").string() + "/r.quarnel-tmp-Ab12Cd\"\n");
    EXPECT_EQ(read_file("r.quarnel-tmp-Ab12Cd"), "left\n");
    for (const std::string& n : users) EXPECT_EQ(read_file(n), "x\n") << n;
    remove_temp(own);
}

// What another program puts at a result's name between the check of its place and its opening
// (through the seam the tests reach there): a link to a file elsewhere, or a named pipe with a
// reader. A result rewritten in place (a log) stops naming the file and writes nothing; an atomic
// result stops when it would take its name, and the link or the pipe stays: nothing but a regular
// file is replaced. The file elsewhere keeps its bytes; the pipe's reader gets nothing.
const char* seam_swap = "";
int seam_reader = -1;  // the pipe's reader, there before the run opens anything
void swap_at_name(const char* name) {
    if (std::strcmp(name, "res") != 0) return;
    ::unlink("res");
    if (std::strcmp(seam_swap, "link") == 0) {
        if (::symlink("victim", "res") != 0) std::abort();
    } else if (::mkfifo("res", 0600) != 0 ||
               (seam_reader = ::open("res", O_RDONLY | O_NONBLOCK)) < 0) {
        std::abort();
    }
}
// Opens "res" on unit 30 (atomic, or in place replacing what is there) with the seam set, writes
// a line and keeps the file; the status of the first step that failed, 0 when none did.
int write_res(bool atomic) {
    int iostat = 0;
    open_unit(30, "res", atomic ? result_file_options() : open_options{file_status::replace},
              &iostat);
    result_open_seam = nullptr;
    if (iostat == 0) {
        write_line(30, "this run's");
        close_unit(30, close_mode::keep, &iostat);
    }
    return iostat;
}
TEST_F(ResultFiles, ASwapBetweenTheCheckAndTheOpenIsNeverWrittenThrough) {
    for (const char* swap : {"link", "pipe"}) {
        for (const bool atomic : {false, true}) {
            const std::string row = std::string(swap) + (atomic ? ", atomic" : ", in place");
            write_file("victim", "important\n");
            ::unlink("res");
            write_file("res", "earlier\n");
            seam_swap = swap;
            result_open_seam = swap_at_name;
            const int iostat = write_res(atomic);
            if (seam_reader >= 0) {
                char c = 0;
                EXPECT_LE(::read(seam_reader, &c, 1), 0) << row;
                ::close(seam_reader);
                seam_reader = -1;
            }
            EXPECT_EQ(read_file("victim"), "important\n") << row;
            EXPECT_NE(iostat, 0) << row;
            struct stat st {};
            ASSERT_EQ(::lstat("res", &st), 0) << row;
            EXPECT_TRUE(std::strcmp(swap, "link") == 0 ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode))
                << row;
            close_all_units();
        }
    }
}

// The same at a name that held nothing when the walk passed it: a named pipe with its reader, a
// link to another program's pipe with its reader, or a link to a file elsewhere, put there at
// once (the seam is reached in the walk too). The name stays absent to every later step: a new
// file is made only where nothing stands (O_EXCL, a link that fails on a taken name), so the run
// stops naming the file, and no reader gets a byte.
const char* absent_plant = "";
bool planted = false;
int absent_reader = -1;
void plant_at_absent(const char* name) {
    if (planted || std::strcmp(name, "res") != 0) return;
    planted = true;
    bool ok = true;
    if (std::strcmp(absent_plant, "pipe") == 0) {
        ok = ::mkfifo("res", 0600) == 0 &&
             (absent_reader = ::open("res", O_RDONLY | O_NONBLOCK)) >= 0;
    } else {
        ok = ::symlink(std::strcmp(absent_plant, "link to a pipe") == 0 ? "elsewhere/p" : "victim",
                       "res") == 0;
    }
    if (!ok) std::abort();
}
TEST_F(ResultFiles, ANameFoundAbsentStaysAbsentToEveryLaterStep) {
    fs::create_directory("elsewhere");
    ASSERT_EQ(::mkfifo("elsewhere/p", 0600), 0);
    const int far_reader = ::open("elsewhere/p", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(far_reader, 0);
    for (const char* plant : {"pipe", "link to a pipe", "link to a file"}) {
        for (const bool atomic : {false, true}) {
            const std::string row = std::string(plant) + (atomic ? ", atomic" : ", in place");
            write_file("victim", "important\n");
            ::unlink("res");
            absent_plant = plant;
            planted = false;
            result_open_seam = plant_at_absent;
            const int iostat = write_res(atomic);
            EXPECT_NE(iostat, 0) << row;
            char c = 0;
            for (const int reader : {absent_reader, far_reader}) {
                if (reader >= 0) {
                    EXPECT_LE(::read(reader, &c, 1), 0) << row;
                }
            }
            if (absent_reader >= 0) ::close(absent_reader);
            absent_reader = -1;
            EXPECT_EQ(read_file("victim"), "important\n") << row;
            struct stat st {};
            ASSERT_EQ(::lstat("res", &st), 0) << row;
            EXPECT_TRUE(std::strcmp(plant, "pipe") == 0 ? S_ISFIFO(st.st_mode)
                                                        : S_ISLNK(st.st_mode))
                << row;
            close_all_units();
        }
    }
    ::close(far_reader);
}

// A file system that refuses the rename that does not replace (RENAME_NOREPLACE, EINVAL): a
// file that comes to a name that held nothing at the check, just before the result would take
// it, stays with its bytes and the run stops naming the file; where nothing comes, the result
// takes its name all the same and no temporary stays.
bool file_comes = false;
int refuse_noreplace(int olddir, const char* old, int newdir, const char* name, unsigned flags) {
    if ((flags & RENAME_NOREPLACE) == 0) return ::renameat2(olddir, old, newdir, name, flags);
    if (file_comes) write_file("res", "theirs\n");
    errno = EINVAL;
    return -1;
}
TEST_F(ResultFiles, ANameThatMustBeFreeIsNeverTakenByAPlainRename) {
    ::setenv("QUARNEL_TEMP_NAMED", "1", 1);  // an unnamed file takes a free name by linkat
    result_rename_seam = refuse_noreplace;
    for (const bool comes : {true, false}) {
        ::unlink("res");
        file_comes = comes;
        int iostat = 0;
        open_unit(30, "res", result_file_options(), &iostat);
        ASSERT_EQ(iostat, 0);
        write_line(30, "this run's");
        close_unit(30, close_mode::keep, &iostat);
        EXPECT_EQ(iostat != 0, comes) << comes;
        EXPECT_EQ(read_file("res"), comes ? "theirs\n" : "this run's\n") << comes;
        EXPECT_EQ(names_in("."), std::vector<std::string>{"res"}) << comes;
        close_all_units();
    }
    result_rename_seam = ::renameat2;
    ::unsetenv("QUARNEL_TEMP_NAMED");
}

// The regular file at a name itself goes, also in a folder reached through a link; a link there
// stays with its target, and so does a link put at the name between the check and the removal.
//   dir/file  dir/in -> sub  dir/sub/file  dir/lnk -> other/t  dir/p (a pipe)
TEST_F(ResultFiles, ARemovedFileIsTheOneAtTheNameItself) {
    fs::create_directory("sub");
    fs::create_directory("other");
    fs::create_symlink("sub", "in");
    ASSERT_EQ(::mkfifo("p", 0600), 0);
    const struct {
        const char* name;
        const char* before;  // "file", "link" (to other/t), or "" when made above
        bool removed;
        int err;
        bool there_after;  // something at the name afterwards
    } rows[] = {
        {"file", "file", true, 0, false},     {"in/file", "file", true, 0, false},
        {"lnk", "link", false, 0, true},      {"p", "", false, 0, true},
        {"missing", "", false, 0, false},     {"nodir/file", "", false, 0, false},
        {"res", "swap", false, ESTALE, true},
    };
    for (const auto& r : rows) {
        write_file("other/t", "kept\n");
        if (std::strcmp(r.before, "file") == 0 || std::strcmp(r.before, "swap") == 0)
            write_file(r.name, "earlier\n");
        if (std::strcmp(r.before, "link") == 0) fs::create_symlink("other/t", r.name);
        // The seam puts a link to "victim" at "res" once the file there has been checked.
        write_file("victim", "important\n");
        seam_swap = "link";
        result_open_seam = std::strcmp(r.before, "swap") == 0 ? swap_at_name : nullptr;
        int err = -1;
        EXPECT_EQ(result_remove_file(r.name, err), r.removed) << r.name;
        result_open_seam = nullptr;
        EXPECT_EQ(err, r.err) << r.name;
        EXPECT_EQ(fs::exists(fs::symlink_status(r.name)), r.there_after) << r.name;
        EXPECT_EQ(read_file("other/t"), "kept\n") << r.name;
        EXPECT_EQ(read_file("victim"), "important\n") << r.name;
    }
    EXPECT_TRUE(fs::is_symlink("lnk"));
    EXPECT_TRUE(fs::is_symlink("res"));
    EXPECT_TRUE(fs::is_fifo("p"));
}

// The kernel's three rules for a folder that every user may write and that keeps files to their
// owners (1777), whatever its settings: another user's link, named pipe or regular file at a
// result's name is neither followed, opened nor replaced; the check names it and its owner. The
// run's user's own files there, and another user's file in a folder without the sticky bit, are
// results like any other; a new result there never takes that user's mode.
TEST_F(ResultFiles, AnotherUsersFileOrPipeInAStickyFolderIsNoResult) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root: not run";
    constexpr uid_t nobody = 65534;
    fs::create_directory("sticky");
    fs::create_directory("open");
    ASSERT_EQ(::chmod("sticky", 01777), 0);
    ASSERT_EQ(::chmod("open", 0777), 0);
    ASSERT_EQ(::mkfifo("sticky/pipe", 0666), 0);
    write_file("sticky/file", "theirs\n");
    write_file("sticky/mine", "mine\n");
    ASSERT_EQ(::chmod("sticky/mine", 0600), 0);  // the run's own mode, which its result keeps
    write_file("open/file", "theirs\n");
    for (const char* f : {"sticky/pipe", "sticky/file", "open/file"}) {
        ASSERT_EQ(::chown(f, nobody, nobody), 0);
        ASSERT_EQ(::chmod(f, 0666), 0);
    }
    const struct {
        const char* name;
        const char* fault;
        mode_t mode;  // of the new result: another user's file gives none of its own
    } rows[] = {
        {"sticky/pipe",
         "it is a named pipe of nobody in a folder that every user may write (sticky, as /tmp), "
         "and that user is neither this run's user nor the folder's owner: it is not written",
         0},
        {"sticky/file",
         "it is a file of nobody in a folder that every user may write (sticky, as /tmp), and "
         "that user is neither this run's user nor the folder's owner: it is not written",
         0},
        {"sticky/mine", "", 0600},
        {"open/file", "", 0644},
    };
    const mode_t mask = ::umask(022);
    for (const auto& r : rows) {
        EXPECT_EQ(result_write_fault(r.name), r.fault) << r.name;
        int iostat = 0;
        open_unit(30, r.name, result_file_options(), &iostat);
        EXPECT_EQ(iostat == 0, r.fault[0] == '\0') << r.name;
        if (iostat == 0) {
            write_line(30, "new");
            close_unit(30);
            struct stat st {};
            ASSERT_EQ(::lstat(r.name, &st), 0) << r.name;
            EXPECT_EQ(st.st_uid, 0u) << r.name;
            EXPECT_EQ(st.st_mode & 0777, r.mode) << r.name;
        }
        close_all_units();
    }
    ::umask(mask);
    EXPECT_EQ(read_file("sticky/file"), "theirs\n");
    struct stat st {};
    ASSERT_EQ(::lstat("sticky/pipe", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The same in a folder without the sticky bit (0777) for a file rewritten from the start, as
// the QC tool's log is: another user's file there (0666 or 0644) is never opened in place; a new
// file of the run's user with the run's umask takes the name in one step. A file opened to be
// added to is the run's user's own or none.
TEST_F(ResultFiles, AnotherUsersFileIsReplacedByANewFileNeverWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root: not run";
    constexpr uid_t nobody = 65534;
    fs::create_directory("open");
    ASSERT_EQ(::chmod("open", 0777), 0);
    const mode_t mask = ::umask(077);
    for (const mode_t theirs : {0666, 0644}) {
        SCOPED_TRACE(theirs);
        result_forget_free_names();  // each row stands for a run of its own
        write_file("open/log", "BRONDIX version of theirs\n");
        ASSERT_EQ(::chown("open/log", nobody, nobody), 0);
        ASSERT_EQ(::chmod("open/log", theirs), 0);
        EXPECT_EQ(result_write_fault("open/log"), "");
        int iostat = 0;
        open_unit(30, "open/log", open_options{file_status::replace}, &iostat);
        ASSERT_EQ(iostat, 0);
        write_line(30, "this run's");
        close_unit(30);
        struct stat st {};
        ASSERT_EQ(::lstat("open/log", &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(read_file("open/log"), "this run's\n");
        // Added to: only the run's own file.
        ASSERT_EQ(::chown("open/log", nobody, nobody), 0);
        open_options append{file_status::old};
        append.action = file_action::write;
        append.append = true;
        open_unit(30, "open/log", append, &iostat);
        EXPECT_NE(iostat, 0);
        EXPECT_EQ(read_file("open/log"), "this run's\n");
        close_all_units();
    }
    ::umask(mask);
}

// A name that held nothing at the check before the first step takes only this run's new file: a
// file, a link or a named pipe of the run's own user put there after the check (before the
// result is opened, or while its new file is written) is kept as it is, and the result's step
// fails naming it. No reader gets a byte, the file a link leads to stays, no temporary is left,
// and nothing waits for the pipe. The run's own file made there is taken by its later steps.
const char* free_plant = "";
int free_calls = 0;
int free_at = 0;  // the seam's call that plants (the walk's, then the new file's opening)
int free_reader = -1;
void plant_at_free_name(const char* name) {
    if (std::strcmp(name, "res") != 0 || ++free_calls != free_at) return;
    bool ok = true;
    if (std::strcmp(free_plant, "file") == 0) {
        write_file("res", "theirs\n");
    } else if (std::strcmp(free_plant, "link") == 0) {
        ok = ::symlink("victim", "res") == 0;
    } else {
        ok =
            ::mkfifo("res", 0600) == 0 && (free_reader = ::open("res", O_RDONLY | O_NONBLOCK)) >= 0;
    }
    if (!ok) std::abort();
}
TEST_F(ResultFiles, ANameFreeAtTheCheckTakesOnlyThisRunsFile) {
    for (const bool named : {false, true}) {
        if (named) ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
        for (const char* plant : {"file", "link", "pipe"}) {
            for (const bool atomic : {true, false}) {
                for (const int at : {0, 2}) {  // 0: between the check and the opening
                    const std::string row = std::string(plant) +
                                            (atomic ? " atomic" : " in place") +
                                            (at == 0 ? ", after the check" : ", while written") +
                                            (named ? ", named temporary" : "");
                    write_file("victim", "important\n");
                    ::unlink("res");
                    ASSERT_EQ(result_write_fault("res"), "") << row;
                    free_plant = plant;
                    free_calls = 0;
                    free_at = at == 0 ? 1 : at;
                    if (at == 0) plant_at_free_name("res");
                    result_open_seam = plant_at_free_name;
                    const int iostat = write_res(atomic);
                    result_open_seam = nullptr;
                    close_all_units();
                    EXPECT_NE(iostat, 0) << row;
                    EXPECT_NE(result_write_fault("res").find(
                                  "came to stand at its name after the run found the name free "
                                  "at its start"),
                              std::string::npos)
                        << row;
                    struct stat st {};
                    ASSERT_EQ(::lstat("res", &st), 0) << row;
                    if (std::strcmp(plant, "pipe") == 0) {
                        char c = 0;
                        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << row;
                        EXPECT_LE(::read(free_reader, &c, 1), 0) << row;
                        ::close(free_reader);
                        free_reader = -1;
                    } else if (std::strcmp(plant, "link") == 0) {
                        EXPECT_TRUE(S_ISLNK(st.st_mode)) << row;
                    } else {
                        EXPECT_EQ(read_file("res"), "theirs\n") << row;
                    }
                    EXPECT_EQ(read_file("victim"), "important\n") << row;
                    EXPECT_EQ(names_in("."), (std::vector<std::string>{"res", "victim"})) << row;
                    result_forget_free_names();
                }
            }
        }
        // The run's own file: written, then taken again by a later step, atomic and in place.
        ::unlink("res");
        ASSERT_EQ(result_write_fault("res"), "");
        EXPECT_EQ(write_res(true), 0);
        EXPECT_EQ(write_res(false), 0);
        EXPECT_EQ(write_res(true), 0);
        EXPECT_EQ(result_write_fault("res"), "");
        EXPECT_EQ(read_file("res"), "this run's\n");
        result_forget_free_names();
        ::unsetenv("QUARNEL_TEMP_NAMED");
    }
}

// A name that held the earlier result at the check before the first step takes the new result
// only in place of that file. Whatever comes to stand there after the check (before the result
// is opened, or while its new file is written): another file, a link to a victim, a named pipe
// with or without its reader, a folder, or a link in place of the result's folder; put there by
// the run's user or by another user in folders that every user may write (0777, not sticky) -
// is kept as it is, and the result's step fails naming it. The victims keep their bytes, no
// reader gets a byte, nothing waits for a pipe, no temporary stays.
//   open/ (0777)   sub/ (0777) res (the earlier result)   victim   victims/res
const char* held_plant = "";
uid_t held_by = 0;
bool held_planted = false;
int held_reader = -1;
void plant_at_held_name(const char*) {
    if (held_planted) return;
    held_planted = true;
    const std::string plant = held_plant;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (held_by != 0 && ::setuid(held_by) != 0) ::_exit(3);
        bool ok = true;
        if (plant == "link in place of its folder") {
            ok = ::rename("sub", "sub.old") == 0 && ::symlink("victims", "sub") == 0;
        } else {
            ok = ::unlink("sub/res") == 0;
            if (plant == "file") {
                write_file("sub/res", "theirs\n");
            } else if (plant == "link") {
                ok = ok && ::symlink("../victim", "sub/res") == 0;
            } else if (plant == "folder") {
                ok = ok && ::mkdir("sub/res", 0777) == 0;
            } else {
                ok = ok && ::mkfifo("sub/res", 0666) == 0;
            }
        }
        ::_exit(ok ? 0 : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    if (plant == "pipe") held_reader = ::open("sub/res", O_RDONLY | O_NONBLOCK);
}
TEST_F(ResultFiles, ANameThatHeldTheEarlierResultTakesTheNewOneOnlyInPlaceOfIt) {
    constexpr uid_t nobody = 65534;
    fs::create_directory("open");
    ASSERT_EQ(::chmod("open", 0777), 0);
    for (const uid_t by : {uid_t{0}, nobody}) {
        if (by != 0 && ::geteuid() != 0) continue;  // a second user needs root
        for (const char* plant : {"file", "link", "pipe", "pipe without reader", "folder",
                                  "link in place of its folder"}) {
            for (const bool atomic : {true, false}) {
                for (const bool written : {false, true}) {
                    const std::string row = std::string(plant) + (by != 0 ? " of nobody" : "") +
                                            (atomic ? ", atomic" : ", from the start") +
                                            (written ? ", while written" : ", after the check");
                    for (const char* f : {"open/sub", "open/sub.old", "open/victims"})
                        fs::remove_all(f);
                    fs::create_directory("open/sub");
                    fs::create_directory("open/victims");
                    ASSERT_EQ(::chmod("open/sub", 0777), 0);
                    write_file("open/sub/res", "earlier\n");
                    write_file("open/victim", "important\n");
                    write_file("open/victims/res", "important\n");
                    held_plant = plant;
                    held_by = by;
                    const int status = in_child([&] {
                        if (::chdir("open") != 0) return 20;
                        if (!result_write_fault("sub/res").empty()) return 21;
                        held_planted = false;
                        if (!written) plant_at_held_name("");
                        result_open_seam = plant_at_held_name;
                        int iostat = 0;
                        open_unit(
                            30, "sub/res",
                            atomic ? result_file_options() : open_options{file_status::replace},
                            &iostat);
                        result_open_seam = nullptr;
                        if (iostat == 0) {
                            write_line(30, "this run's");
                            close_unit(30, close_mode::keep, &iostat);
                        }
                        close_all_units();
                        if (!held_planted) return 22;
                        if (iostat == 0) return 23;
                        char c = 0;
                        if (held_reader >= 0 && ::read(held_reader, &c, 1) > 0) return 24;
                        const std::string said = result_write_fault("sub/res");
                        const std::string thing =
                            std::string(std::strcmp(plant, "file") == 0       ? "a file"
                                        : std::strcmp(plant, "folder") == 0   ? "a folder"
                                        : std::strncmp(plant, "pipe", 4) == 0 ? "a named pipe"
                                                                              : "a symbolic link") +
                            (by != 0 ? " of nobody" : "");
                        const std::string expected =
                            std::strcmp(plant, "link in place of its folder") == 0
                                ? thing +
                                      " came to stand at \"sub\" in place of the folder "
                                      "that the run walked there at its start"
                                : thing +
                                      " came to stand at its name in place of the file that "
                                      "the run found there at its start";
                        if (said.find(expected) == std::string::npos) {
                            std::fprintf(stderr, "%s\n", said.c_str());
                            return 25;
                        }
                        return 0;
                    });
                    EXPECT_EQ(status, 0) << row;
                    EXPECT_EQ(read_file("open/victim"), "important\n") << row;
                    EXPECT_EQ(read_file("open/victims/res"), "important\n") << row;
                    EXPECT_EQ(names_in("open/victims"), std::vector<std::string>{"res"}) << row;
                    struct stat st {};
                    if (std::strcmp(plant, "link in place of its folder") == 0) {
                        ASSERT_EQ(::lstat("open/sub", &st), 0) << row;
                        EXPECT_TRUE(S_ISLNK(st.st_mode)) << row;
                        EXPECT_EQ(read_file("open/sub.old/res"), "earlier\n") << row;
                        EXPECT_EQ(names_in("open/sub.old"), std::vector<std::string>{"res"}) << row;
                        continue;
                    }
                    ASSERT_EQ(::lstat("open/sub/res", &st), 0) << row;
                    EXPECT_EQ(st.st_uid, by) << row;
                    if (std::strcmp(plant, "file") == 0) {
                        EXPECT_EQ(read_file("open/sub/res"), "theirs\n") << row;
                    } else if (std::strcmp(plant, "link") == 0) {
                        EXPECT_TRUE(S_ISLNK(st.st_mode)) << row;
                    } else if (std::strcmp(plant, "folder") == 0) {
                        EXPECT_TRUE(S_ISDIR(st.st_mode)) << row;
                    } else {
                        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << row;
                    }
                    EXPECT_EQ(names_in("open/sub"), std::vector<std::string>{"res"}) << row;
                }
            }
        }
    }
}

// However many results a run checks, each keeps its guard: 300 names, free or holding an earlier
// result, and a link to a victim put at the first and at the last of them after the check is
// kept and never written through.
TEST_F(ResultFiles, EveryNameCheckedKeepsItsGuardHoweverManyThereAre) {
    for (const bool earlier : {false, true}) {
        result_forget_free_names();
        fs::remove_all("many");
        fs::create_directory("many");
        write_file("victim", "important\n");
        const int count = 300;
        for (int i = 0; i < count; ++i) {
            const std::string name = "many/r" + std::to_string(i);
            if (earlier) write_file(name, "earlier\n");
            ASSERT_EQ(result_write_fault(name), "") << name;
        }
        for (const int i : {0, count - 1}) {
            const std::string name = "many/r" + std::to_string(i);
            const std::string row = name + (earlier ? ", over the earlier result" : ", free");
            ::unlink(name.c_str());
            ASSERT_EQ(::symlink("../victim", name.c_str()), 0) << row;
            int iostat = 0;
            open_unit(30, name, result_file_options(), &iostat);
            if (iostat == 0) {
                write_line(30, "this run's");
                close_unit(30, close_mode::keep, &iostat);
            }
            close_all_units();
            EXPECT_NE(iostat, 0) << row;
            EXPECT_EQ(read_file("victim"), "important\n") << row;
            struct stat st {};
            ASSERT_EQ(::lstat(name.c_str(), &st), 0) << row;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << row;
        }
    }
}

// A result that leads to the run's own standard output ("/dev/stdout", "/proc/self/fd/1", a link
// to it, or a link to the file that output goes to) is written through that descriptor, after the
// console's text so far: the file is neither replaced, emptied nor padded, and a pipe gets both.
// So are an atomic unit, a file rewritten from the start (the QC log) and a file handed to a
// writer outside the units (which opens it by its name, emptying it). Standard input open for
// reading only takes nothing: the check says so before the first step, and its file stays.
TEST_F(ResultFiles, AResultAtTheRunsOwnOutputIsWrittenThroughIt) {
    fs::create_symlink("/dev/stdout", "to_stdout");
    fs::create_symlink("out.txt", "to_file");
    for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "to_stdout", "to_file"}) {
        for (const char* how : {"atomic", "from the start", "handed"}) {
            for (const bool pipe : {false, true}) {
                if (pipe && std::strcmp(name, "to_file") == 0) continue;
                const std::string row =
                    std::string(name) + ", " + how + (pipe ? ", on a pipe" : ", on a file");
                write_file("out.txt", "");
                int ends[2] = {-1, -1};
                ASSERT_EQ(::pipe(ends), 0);
                std::fflush(stdout);
                const int status = in_child([&] {
                    const int out = pipe ? ends[1] : ::open("out.txt", O_WRONLY | O_TRUNC);
                    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) return 3;
                    console_line("console before");
                    if (!result_write_fault(name).empty()) return 2;
                    int iostat = 0;
                    if (std::strcmp(how, "handed") == 0) {
                        const std::string handed = create_temp_beside(name, iostat);
                        const int fd = ::open(handed.c_str(), O_WRONLY | O_TRUNC);
                        if (handed.empty() || fd < 0 || ::write(fd, "result line\n", 12) != 12)
                            return 4;
                        ::close(fd);
                        console_line("console between");
                        iostat = rename_temp_into_place(handed);
                    } else {
                        open_unit(30, name,
                                  std::strcmp(how, "atomic") == 0
                                      ? result_file_options()
                                      : open_options{file_status::replace},
                                  &iostat);
                        if (iostat != 0) return 5;
                        write_line(30, "result line");
                        console_line("console between");
                        close_unit(30, close_mode::keep, &iostat);
                    }
                    console_line("console after");
                    console_flush();
                    return iostat == 0 ? 0 : 6;
                });
                ::close(ends[1]);
                std::string got;
                char buf[4096];
                for (ssize_t n; (n = ::read(ends[0], buf, sizeof(buf))) > 0;) got.append(buf, n);
                ::close(ends[0]);
                if (!pipe) got = read_file("out.txt");
                EXPECT_EQ(status, 0) << row;
                EXPECT_EQ(got, "console before\nconsole between\nresult line\nconsole after\n")
                    << row;
                struct stat st {};
                EXPECT_TRUE(::lstat("out.txt", &st) == 0 && S_ISREG(st.st_mode)) << row;
            }
        }
    }
    // Standard input, open for reading only.
    write_file("in.txt", "input\n");
    const int status = in_child([] {
        const int in = ::open("in.txt", O_RDONLY);
        if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) return 3;
        if (result_write_fault("/dev/stdin") !=
            "it leads to this run's standard input (descriptor 0), which is open for reading "
            "only: nothing can be written through it")
            return 2;
        int iostat = 0;
        open_unit(30, "/dev/stdin", result_file_options(), &iostat);
        return iostat != 0 ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("in.txt"), "input\n");
}

// What a run would fail on at its end is found before its first step: a result named like a
// lock file or a named temporary of the holds, a read-only result. A name of 250 bytes is a
// result like any other (its temporary does not carry it).
TEST_F(ResultFiles, NamesAndModesThatNoResultTakesAreFoundAtTheCheck) {
    write_file("ro", "earlier\n");
    ASSERT_EQ(::chmod("ro", 0444), 0);
    const std::string long_name(250, 'x');
    const struct {
        std::string name;
        std::string fault;
    } rows[] = {
        {".brondix.log.quarnel-hold",
         "its name \".brondix.log.quarnel-hold\" is the name of a lock file or a temporary file "
         "of the results' holds"},
        {".quarnel-hold-0123456789abcdef0123456789abcdef",
         "its name \".quarnel-hold-0123456789abcdef0123456789abcdef\" is the name of a lock file "
         "or a temporary file of the results' holds"},
        {".brondix.log.quarnel-lock",
         "its name \".brondix.log.quarnel-lock\" is the name of a lock file or a temporary file "
         "of the results' holds"},
        {".quarnel-lock-0123456789abcdef0123456789abcdef",
         "its name \".quarnel-lock-0123456789abcdef0123456789abcdef\" is the name of a lock file "
         "or a temporary file of the results' holds"},
        {"solutions.quarnel-tmp-Ab12Cd",
         "its name \"solutions.quarnel-tmp-Ab12Cd\" is the name of a lock file or a temporary "
         "file of the results' holds"},
        {"ro", "it is read-only (mode 0444)"},
        {"solutions.quarnel-backup", ""},
        {long_name, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(result_write_fault(r.name), r.fault) << r.name;
    EXPECT_EQ(hold_results({long_name}), "");
    open_unit(30, long_name, result_file_options());
    write_line(30, "long");
    close_unit(30);
    EXPECT_EQ(read_file(long_name), "long\n");
    EXPECT_EQ(read_file("ro"), "earlier\n");
}

// A lock file that another run put at the name of this run's (after this run's was removed from
// under it) stays, whether this run ends by its end or by a stop signal.
TEST_F(ResultFiles, OnlyTheLockFileThisRunHoldsIsRemoved) {
    for (const bool by_signal : {false, true}) {
        EXPECT_EQ(in_child([by_signal] {
                      if (!hold_results({"a"}).empty()) return 1;
                      if (::rename(".a.quarnel-lock", "moved") != 0) return 2;
                      const int fd = ::open(".a.quarnel-lock", O_CREAT | O_WRONLY, 0444);
                      if (fd < 0) return 3;
                      ::close(fd);
                      if (by_signal) {
                          run_stop_cleanup(SIGTERM);
                      } else {
                          release_results();
                      }
                      return 0;
                  }),
                  0)
            << by_signal;
        EXPECT_TRUE(fs::exists(".a.quarnel-lock")) << by_signal;
        EXPECT_TRUE(fs::exists("moved")) << by_signal;
        fs::remove(".a.quarnel-lock");
        fs::remove("moved");
    }
}

// A folder whose absolute name is longer than the system's paths (4,096 bytes): its results are
// held relative to its descriptor, so that a second run there is stopped.
TEST_F(ResultFiles, AResultInAFolderDeeperThanThePathLimitIsHeld) {
    const int top = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(top, 0);
    const std::string part(200, 'd');
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(::mkdir(part.c_str(), 0755), 0);
        ASSERT_EQ(::chdir(part.c_str()), 0);
    }
    char probe[8192];
    EXPECT_EQ(::getcwd(probe, 4096), nullptr);  // deeper than the limit
    int go[2], back[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(back), 0);
    start_child({"solutions"}, go[0], back[1]);
    EXPECT_EQ(hold_results({"solutions"}), "");
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ::wait(&status);
    char h = 0;
    ASSERT_EQ(::read(back[0], &h, 1), 1);
    EXPECT_EQ(static_cast<hold_status>(h), hold_status::busy);
    release_results();
    for (int fd : {go[0], go[1], back[0], back[1]}) ::close(fd);
    ASSERT_EQ(::fchdir(top), 0);
    ::close(top);
}

// Any descriptor open on a lock file can hold its lock, so a run uses only a lock file that no
// user but its owner can open. A fresh lock file is its owner's alone (0600); one that others may
// open (0444, made by no run of the programs), also when the user nobody, who may not write
// root's folder, holds it open and locked, is left as it is, and the run is not held and says
// why. The lock of a real run of a user who may write the folder (that user's 0600 file) stops
// the run, and the same file left by that user's killed run serves it; another user's file in a
// shared sticky folder (/tmp) is left alone and the run is not held.
TEST_F(ResultFiles, OnlyALockFileThatNoOtherUserCanOpenIsUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root: not run";
    constexpr uid_t nobody = 65534;
    const struct {
        const char* folder;
        mode_t folder_mode;
        uid_t owner;  // of the lock file found there
        mode_t mode;  // 0: none there
        bool locked;  // by the user nobody, who opened it
        hold_status want;
        int err;
    } rows[] = {
        {"fresh", 0755, 0, 0, false, hold_status::held, 0},
        {"own_open", 0755, 0, 0444, true, hold_status::not_held, hold_open_to_others},
        {"open_theirs", 0777, nobody, 0444, false, hold_status::not_held, hold_open_to_others},
        {"open_real_run", 0777, nobody, 0600, true, hold_status::busy, EWOULDBLOCK},
        {"open_killed_run", 0777, nobody, 0600, false, hold_status::held, 0},
        {"sticky", 01777, nobody, 0444, false, hold_status::not_held, hold_not_own},
    };
    for (const auto& r : rows) {
        fs::create_directory(r.folder);
        ASSERT_EQ(::chmod(r.folder, r.folder_mode), 0);
        const std::string lock = std::string(r.folder) + "/.res.quarnel-lock";
        if (r.mode != 0) {
            write_file(lock, "");
            ASSERT_EQ(::chown(lock.c_str(), r.owner, r.owner), 0);
            ASSERT_EQ(::chmod(lock.c_str(), r.mode), 0);
        }
        const pid_t pid = child_holding([&] {  // the user nobody opens and locks what is there
            if (!r.locked) return;
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
            const int fd = ::open(lock.c_str(), O_RDONLY);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(3);
        });
        ASSERT_GT(pid, 0);
        const std::string name = std::string(r.folder) + "/res";
        const int got = in_child([&] {
            char full[result_name_bytes];
            int err = 0;
            const hold_status h = hold_result_file(name.c_str(), full, sizeof(full), err);
            struct stat st {};
            if (h == hold_status::held &&
                (::lstat(lock.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600 ||
                 st.st_uid != (r.mode != 0 ? r.owner : 0)))
                return 100;
            return h == r.want && err == r.err ? 0 : 1 + static_cast<int>(h);
        });
        EXPECT_EQ(got, 0) << r.folder;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (r.mode != 0) {  // the file found is the one there, as it was
            struct stat st {};
            ASSERT_EQ(::lstat(lock.c_str(), &st), 0) << r.folder;
            EXPECT_EQ(st.st_uid, r.owner) << r.folder;
            EXPECT_EQ(st.st_mode & 07777, r.mode) << r.folder;
        }
        EXPECT_EQ(names_in(r.folder), std::vector<std::string>{".res.quarnel-lock"}) << r.folder;
    }
}

// One of three runs over "trio/res": it holds the result, makes the marker "trio/holder", which
// must not be there yet (two runs holding at once would both make it), keeps it 20 ms, removes it
// and lets the result go. It pauses once, after the step `pause` of the hold or of its end
// (through the seam) or after making the marker ("holding"), saying so by a byte on its pipe
// `reached` and going on at a byte on `resume`. Its exit status: 0 held, 1 busy, 2 not held, 3
// held while another run held too, 4 a pause that was never let go.
struct trio_run {
    pid_t pid = -1;
    int reached = -1;  // the test's ends of the two pipes
    int resume = -1;
    bool paused = false;
};
int trio_reached = -1;
int trio_resume = -1;
// A run over a result in a process of its own that pauses after each step of `pauses`, in turn
// (through the seam), the trio runs among them; its exit status is that of `body`.
std::vector<std::string> pauses_left;
void pausing_seam(const char* step) {
    if (pauses_left.empty() || pauses_left.front() != step) return;
    pauses_left.erase(pauses_left.begin());
    char c = 'p';
    if (::write(trio_reached, &c, 1) != 1 || ::read(trio_resume, &c, 1) != 1) ::_exit(4);
}
template <class F>
trio_run start_paused(const std::vector<std::string>& pauses, F body) {
    trio_run run;
    int reached[2], resume[2];
    if (::pipe(reached) != 0 || ::pipe(resume) != 0) return run;
    std::fflush(stdout);
    run.pid = ::fork();
    if (run.pid == 0) {
        ::alarm(10);
        ::close(reached[0]);
        ::close(resume[1]);
        pauses_left = pauses;
        trio_reached = reached[1];
        trio_resume = resume[0];
        result_lock_seam = pausing_seam;
        ::_exit(body());
    }
    ::close(reached[1]);
    ::close(resume[0]);
    run.reached = reached[0];
    run.resume = resume[1];
    return run;
}
trio_run start_trio_run(const char* pause) {
    std::vector<std::string> pauses;
    if (*pause != '\0') pauses.emplace_back(pause);
    return start_paused(pauses, [] {
        char full[result_name_bytes];
        int err = 0;
        const hold_status h = hold_result_file("trio/res", full, sizeof(full), err);
        if (h != hold_status::held) return h == hold_status::busy ? 1 : 2;
        const int mark = ::open("trio/holder", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (mark < 0) return 3;
        pausing_seam("holding");
        ::usleep(20000);
        ::close(mark);
        ::unlink("trio/holder");
        release_results();
        return 0;
    });
}
// Waits until the run pauses (true) or ends without pausing (false).
bool trio_paused(trio_run& run) {
    char c = 0;
    run.paused = ::read(run.reached, &c, 1) == 1;
    return run.paused;
}
// Lets the run go on if it is paused and returns its exit status (100 + a signal).
int trio_end(trio_run& run) {
    if (run.paused && ::write(run.resume, "g", 1) != 1) return 99;
    ::close(run.reached);
    ::close(run.resume);
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Three runs over one result. The first is paused after each step of its hold (open, lock,
// check) and of its end (unlist, unlink) in turn, while the second goes through and the third
// either goes through too or is paused while it holds; then the first is let go, then the third.
// Last, three runs start together. Two runs never hold at once, and each ends as the order of
// the steps says: a run paused after its lock stops the two others; one paused after its open
// finds, once let go, that the lock file it opened was removed at the second run's end, and
// holds the third one's anew, or is stopped while the third holds. Beside the result stands the
// lock file of an earlier version, 0444 as a run of it killed by SIGKILL leaves it: it is
// neither opened nor changed. While runs are paused nothing else stands there but the lock file
// (and the marker of a run that holds), and once the three have ended nothing at all.
TEST_F(ResultFiles, ThreeRunsPausedAtAnyStepOfTheHoldNeverHoldAtOnce) {
    fs::create_directory("trio");
    const std::string old = "trio/.res.quarnel-hold";
    write_file(old, "");
    ASSERT_EQ(::chmod(old.c_str(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(old.c_str(), &before), 0);
    const struct {
        const char* first;  // where the first run pauses; "": the three start together
        const char* third;  // where the third run pauses
        int ends[3];        // 0 held, 1 busy; -1 either
    } rows[] = {
        {"open", "", {0, 0, 0}},   {"open", "holding", {1, 0, 0}},
        {"lock", "", {0, 1, 1}},   {"lock", "holding", {0, 1, 1}},
        {"check", "", {0, 1, 1}},  {"check", "holding", {0, 1, 1}},
        {"unlist", "", {0, 1, 1}}, {"unlist", "holding", {0, 1, 1}},
        {"unlink", "", {0, 0, 0}}, {"unlink", "holding", {0, 0, 0}},
        {"", "", {-1, -1, -1}},    {"", "", {-1, -1, -1}},
        {"", "", {-1, -1, -1}},
    };
    for (const auto& r : rows) {
        const std::string row = std::string(r.first[0] != '\0' ? r.first : "together") + "/" +
                                (r.third[0] != '\0' ? r.third : "through");
        trio_run runs[3];
        std::vector<std::string> beside;
        if (r.first[0] != '\0') {
            runs[0] = start_trio_run(r.first);
            ASSERT_TRUE(trio_paused(runs[0])) << row << ": the first run never paused";
            runs[1] = start_trio_run("");
            trio_paused(runs[1]);
            runs[2] = start_trio_run(r.third);
            trio_paused(runs[2]);
            beside = names_in("trio");
        } else {
            for (trio_run& run : runs) run = start_trio_run("");
        }
        int ends[3];
        for (int i = 0; i < 3; ++i) ends[i] = trio_end(runs[i]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(ends[i], 1) << row << ", run " << i + 1 << " (3: two held at once)";
            if (r.ends[i] >= 0) {
                EXPECT_EQ(ends[i], r.ends[i]) << row << ", run " << i + 1;
            }
        }
        EXPECT_TRUE(ends[0] == 0 || ends[1] == 0 || ends[2] == 0) << row;
        for (const char* kept : {".res.quarnel-hold", ".res.quarnel-lock", "holder"})
            std::erase(beside, kept);
        EXPECT_EQ(beside, std::vector<std::string>{}) << row << ", while paused";
        EXPECT_EQ(names_in("trio"), std::vector<std::string>{".res.quarnel-hold"}) << row;
        struct stat after {};
        ASSERT_EQ(::lstat(old.c_str(), &after), 0) << row;
        EXPECT_EQ(after.st_ino, before.st_ino) << row;
        EXPECT_EQ(after.st_mode, before.st_mode) << row;
    }
}

// Lets a paused run go on to its next pause or its end.
void go_on(trio_run& run) {
    if (run.paused && ::write(run.resume, "g", 1) == 1) run.paused = false;
}
// How a run's hold of "res" ends, as an exit status: 0 held, 1 busy, 2 not held; a run that
// holds lets go at its end.
int hold_res() {
    char full[result_name_bytes];
    int err = 0;
    const hold_status h = hold_result_file("res", full, sizeof(full), err);
    release_results();
    return h == hold_status::held ? 0 : h == hold_status::busy ? 1 : 2;
}

// A run opens the lock file while its holder lets go, and locks it after that: busy only while
// the name still leads to the file it opened and another process holds that file. Its holder
// pauses holding, and then (where it lets go) after removing the name, before it closes the
// file; the run pauses after its open and, when it holds, after its check, while a third run
// probes the result: it is always held by one run, so the probe is always stopped.
TEST_F(ResultFiles, ARunThatOpenedTheLockFileAsItsHolderLetGoIsNotStopped) {
    const struct {
        const char* row;
        std::vector<std::string> holder;  // the holder's pauses
        bool let_go;                      // the holder goes on while the run is paused
        bool made_anew;                   // another run then makes the lock file and holds
        int want;                         // how the run ends
    } rows[] = {
        {"removed, not yet closed", {"check", "unlink"}, true, false, 0},
        {"removed and closed", {"check"}, true, false, 0},
        {"removed, made anew and held", {"check", "unlink"}, true, true, 1},
        {"still held", {"check"}, false, false, 1},
    };
    for (const auto& r : rows) {
        trio_run holder = start_paused(r.holder, hold_res);
        ASSERT_TRUE(trio_paused(holder)) << r.row;
        trio_run run = start_paused({"open", "check"}, hold_res);
        ASSERT_TRUE(trio_paused(run)) << r.row;
        if (r.let_go) {
            go_on(holder);
            trio_paused(holder);  // after its unlink, or at its end
        }
        trio_run anew;
        if (r.made_anew) {
            anew = start_paused({"check"}, hold_res);
            ASSERT_TRUE(trio_paused(anew)) << r.row;
        }
        go_on(run);
        trio_paused(run);  // holding, or at its end
        EXPECT_EQ(in_child(hold_res), 1) << r.row << ": the probe (0: held too)";
        EXPECT_EQ(trio_end(run), r.want) << r.row;
        EXPECT_EQ(trio_end(holder), 0) << r.row;
        if (r.made_anew) {
            EXPECT_EQ(trio_end(anew), 0) << r.row;
        }
        EXPECT_EQ(names_in("."), std::vector<std::string>{}) << r.row;
    }
}

// A lock call that fails otherwise than on another's lock (a file system whose lock service is
// down: ENOLCK; or EIO, EBADF), in a run that made the lock file: unnamed, where the file system
// has unnamed files, or at its name. Meanwhile a second run opens what stands at the name, locks
// it and checks it, and holds it; the first run, not held, removes nothing, so that a third run
// is stopped while the second holds. A lock file that the first made at its name stays and is
// named in its warning; the next run that holds the result takes it and removes it at its end.
int injected_lock_error = 0;
int failing_lock(int, int) {
    errno = injected_lock_error;
    return -1;
}
TEST_F(ResultFiles, ALockCallThatFailsOtherwiseRemovesNoLockFile) {
    for (const bool named : {false, true}) {
        for (const int error : {ENOLCK, EIO, EBADF}) {
            const std::string row =
                std::string(named ? "named, " : "unnamed, ") + std::strerror(error);
            injected_lock_error = error;
            trio_run first = start_paused({"open"}, [named] {
                if (named) ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
                result_flock_seam = failing_lock;
                char full[result_name_bytes];
                int err = 0;
                const hold_status h = hold_result_file("res", full, sizeof(full), err);
                return h == hold_status::not_held && err == injected_lock_error
                           ? 0
                           : 10 + static_cast<int>(h);
            });
            ASSERT_TRUE(trio_paused(first)) << row;
            trio_run second = start_paused({"check"}, hold_res);
            ASSERT_TRUE(trio_paused(second)) << row;
            EXPECT_EQ(trio_end(first), 0) << row;
            EXPECT_EQ(in_child(hold_res), 1) << row << ": the probe (0: held too)";
            EXPECT_EQ(trio_end(second), 0) << row;
            EXPECT_EQ(names_in("."), std::vector<std::string>{}) << row;
        }
    }
    ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
    result_flock_seam = failing_lock;
    injected_lock_error = ENOLCK;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(hold_results({"g"}), "");
    console_flush();  // the console's own buffer, which the capture does not flush
    const std::string said = ::testing::internal::GetCapturedStdout();
    result_flock_seam = ::flock;
    ::unsetenv("QUARNEL_TEMP_NAMED");
    EXPECT_NE(
        said.find("\"g\" (No locks available; its lock file \"" + fs::canonical(".").string() +
                  "/.g.quarnel-lock\", made by this run, is not removed by it (another run "
                  "may have opened it since): the run that next holds the result removes it)"),
        std::string::npos)
        << said;
    EXPECT_EQ(names_in("."), std::vector<std::string>{".g.quarnel-lock"});
    EXPECT_EQ(in_child([] {
                  const bool held = hold_results({"g"}).empty();
                  release_results();
                  return held ? 0 : 1;
              }),
              0);
    EXPECT_EQ(names_in("."), std::vector<std::string>{});
}

// A run of the earlier version that is still going holds its lock file (".res.quarnel-hold",
// 0444): this version never opens, changes or removes it, and holds the result by a lock file of
// its own, so that runs of the two versions do not exclude each other; the earlier run keeps its
// file and its lock.
TEST_F(ResultFiles, AnEarlierVersionsLockFileIsNeverTouched) {
    write_file(".res.quarnel-hold", "");
    ASSERT_EQ(::chmod(".res.quarnel-hold", 0444), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(".res.quarnel-hold", &before), 0);
    const pid_t earlier = child_holding([] {
        const int fd = ::open(".res.quarnel-hold", O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(3);
    });
    ASSERT_GT(earlier, 0);
    EXPECT_EQ(in_child([] {
                  char full[result_name_bytes];
                  int err = 0;
                  if (hold_result_file("res", full, sizeof(full), err) != hold_status::held)
                      return 1;
                  const bool beside =
                      names_in(".") ==
                      std::vector<std::string>{".res.quarnel-hold", ".res.quarnel-lock"};
                  release_results();
                  return beside ? 0 : 2;
              }),
              0);
    struct stat after {};
    EXPECT_EQ(::lstat(".res.quarnel-hold", &after), 0);
    const int fd = ::open(".res.quarnel-hold", O_RDONLY);
    const bool still_locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    ::kill(earlier, SIGKILL);
    ::waitpid(earlier, nullptr, 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_TRUE(still_locked) << "the earlier run lost its lock";
    EXPECT_EQ(names_in("."), std::vector<std::string>{".res.quarnel-hold"});
}

// A stop signal that comes while a lock file is made finds it either not there yet or listed for
// removal: a thread of the run signals the process the moment the lock file appears.
TEST_F(ResultFiles, AStopWhileALockFileIsMadeLeavesNone) {
    int left = 0;
    for (int i = 0; i < 40; ++i) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(10);
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet < 0 || ::dup2(quiet, 1) < 0) ::_exit(2);
            install_stop_signals("stopped ", "");
            const pid_t main_thread = ::getpid();
            std::thread watcher([main_thread] {
                struct stat st {};
                while (::lstat(".r.quarnel-lock", &st) != 0) {
                }
                ::syscall(SYS_tgkill, main_thread, main_thread, SIGTERM);
            });
            hold_results({"r"});
            watcher.join();
            for (;;) ::pause();
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        if (fs::exists(fs::symlink_status(".r.quarnel-lock"))) {
            ++left;
            fs::remove(".r.quarnel-lock");
        }
    }
    EXPECT_EQ(left, 0);
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// The racer of the table below: at the `race_at`-th rename the run makes (0: while the file is
// written), a link to "victim" is renamed onto every name of the folder that holds a temporary
// file (".quarnel-tmp-") or a lock file (".quarnel-lock") right then, as another process could.
int race_at = 0;
int race_renames = 0;
int race_planted = 0;

void race_links() {
    std::vector<std::string> targets;
    for (const auto& e : fs::directory_iterator(".")) {
        const std::string n = e.path().filename();
        if ((n.find(".quarnel-tmp-") != std::string::npos ||
             n.find(".quarnel-lock") != std::string::npos) &&
            !e.is_symlink())
            targets.push_back(n);
    }
    for (const std::string& n : targets) {
        const std::string link = "racer" + std::to_string(race_planted);
        if (::symlink("victim", link.c_str()) != 0 || ::rename(link.c_str(), n.c_str()) != 0)
            std::abort();
        ++race_planted;
    }
}

int racing_rename(int olddir, const char* old, int newdir, const char* name, unsigned flags) {
    if (++race_renames == race_at) race_links();
    return ::renameat2(olddir, old, newdir, name, flags);
}

void racing_lock_step(const char* step) {
    if (std::strcmp(step, "unlist") == 0) race_links();
}

// The links to "victim" in the working folder.
int racer_links() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("."))
        if (e.is_symlink() && fs::read_symlink(e.path()) == "victim") ++n;
    return n;
}

// Every name a run makes beside a result, its temporary and its lock file, is acted on only
// while it leads to the run's own file: a link renamed onto it before any of the run's steps by
// a name (the temporary's rename or exchange onto the result, the earlier file's removal from
// the temporary name, each undone or put back) never takes the result's name, is never written
// through, and stays; a run whose file did not take its name fails, and the earlier result
// stays whole. Rows: the unnamed and the named temporaries' roads, an earlier result or none, an
// atomic unit (written whole, then renamed) or a file rewritten from the start (a log: it takes
// its name when opened), the race at each rename the run makes, and while it is written.
TEST_F(ResultFiles, ALinkRenamedOntoANameTheRunMadeNeverTakesTheResult) {
    for (const bool named : {false, true}) {
        for (const bool earlier : {false, true}) {
            for (const bool atomic : {true, false}) {
                for (int at = 0; at <= 6; ++at) {
                    const std::string row = std::string(named ? "named" : "unnamed") +
                                            (earlier ? ", over the earlier result" : "") +
                                            (atomic ? ", atomic" : ", from the start") +
                                            ", race at step " + std::to_string(at);
                    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
                    write_file("victim", "important\n");
                    if (earlier) write_file("res", "earlier\n");
                    race_at = at;
                    const int status = in_child([&] {
                        if (named) ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
                        if (!result_write_fault("res").empty()) return 20;
                        race_renames = 0;
                        race_planted = 0;
                        result_rename_seam = racing_rename;
                        int iostat = 0;
                        open_unit(
                            30, "res",
                            atomic ? result_file_options() : open_options{file_status::replace},
                            &iostat);
                        if (iostat == 0) {
                            if (race_at == 0) race_links();
                            write_line(30, "this run's");
                            close_unit(30, close_mode::keep, &iostat);
                        }
                        close_all_units();
                        result_rename_seam = ::renameat2;
                        return (iostat != 0 ? 1 : 0) + (race_planted > 0 ? 2 : 0);
                    });
                    ASSERT_GE(status, 0) << row;
                    ASSERT_LT(status, 4) << row;
                    EXPECT_EQ(read_file("victim"), "important\n") << row;
                    struct stat st {};
                    const bool there = ::lstat("res", &st) == 0;
                    if (there) {
                        EXPECT_TRUE(S_ISREG(st.st_mode)) << row;
                    }
                    const bool ok = (status & 1) == 0;
                    if (ok) {
                        EXPECT_EQ(read_file("res"), "this run's\n") << row;
                    } else if (earlier) {
                        EXPECT_EQ(read_file("res"), "earlier\n") << row;
                    } else {
                        EXPECT_FALSE(there) << row;
                    }
                    // Whatever was planted is kept, at the name it was put on.
                    if ((status & 2) != 0) {
                        EXPECT_EQ(racer_links(), 1) << row;
                    }
                }
            }
        }
    }
}

// A lock file's name that something else took before the run let go of it: the run removes only
// its own lock file, never what came, and says that the lock file was not removed.
TEST_F(ResultFiles, ALockFileTakenByAnotherObjectIsKeptAndSaid) {
    write_file("victim", "important\n");
    EXPECT_EQ(hold_results({"res"}), "");
    race_planted = 0;
    result_lock_seam = racing_lock_step;
    release_results();
    result_lock_seam = nullptr;
    EXPECT_EQ(race_planted, 1);
    EXPECT_TRUE(fs::is_symlink(".res.quarnel-lock"));
    EXPECT_EQ(read_file("victim"), "important\n");
    const std::string said = lock_files_left_line();
    EXPECT_NE(said.find("Warning: lock files that this run held could not be removed at its end: "
                        "\"" +
                        fs::canonical(".").string() +
                        "/.res.quarnel-lock\" (something other than this run's lock file came "
                        "to stand at its name, and is kept as it is)"),
              std::string::npos)
        << said;
    EXPECT_EQ(lock_files_left_line(), "");  // said once
}

}  // namespace
}  // namespace quarnel
