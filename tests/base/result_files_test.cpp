// Result files written where their names point: links followed to their target (the link
// kept), devices and pipes written as they are, never replaced or removed; the check that a
// result's place takes it; and the holds that keep two runs off one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/result_lock.h"
#include "base/result_place.h"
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

struct place {
    std::string target;
    result_kind kind = result_kind::none;
    bool ok = false;
};

place target_of(const std::string& name) {
    char target[result_name_bytes];
    place p;
    p.ok = result_target(name.c_str(), target, sizeof(target), p.kind);
    if (p.ok) p.target = target;
    return p;
}

std::string full_name_of(const std::string& target) {
    char full[result_name_bytes];
    return result_full_name(target.c_str(), full, sizeof(full)) ? std::string(full) : "";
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
    fs::create_symlink("l2", "l1");
    fs::create_symlink("l1", "l2");
    ASSERT_EQ(::mkfifo("p", 0600), 0);
    const struct {
        const char* name;
        const char* target;
        result_kind kind;
    } rows[] = {
        {"plain", "plain", result_kind::regular},
        {"rel", "other/t", result_kind::regular},
        {"chain", "other/t", result_kind::regular},
        {"sub/up", "sub/../other/t", result_kind::regular},
        {"dangling", "other/new", result_kind::none},
        {"missing", "missing", result_kind::none},
        {"other", "other", result_kind::folder},
        {"p", "p", result_kind::direct},
    };
    for (const auto& r : rows) {
        const place p = target_of(r.name);
        ASSERT_TRUE(p.ok) << r.name;
        EXPECT_EQ(p.target, r.target) << r.name;
        EXPECT_EQ(p.kind, r.kind) << r.name;
    }
    const place a = target_of("abs");
    EXPECT_EQ(a.target, dir_ + "/other/t");
    // Every name of other/t has one full name; the folder's own name, links resolved.
    const std::string real = fs::canonical(dir_).string();
    for (const char* name : {"rel", "chain", "abs", "sub/up"})
        EXPECT_EQ(full_name_of(target_of(name).target), real + "/other/t") << name;
    EXPECT_EQ(full_name_of("other/new"), real + "/other/new");
    EXPECT_EQ(full_name_of("nofolder/x"), "");
    fs::create_directory_symlink("other", "otherlink");
    EXPECT_EQ(full_name_of("otherlink/t"), real + "/other/t");

    errno = 0;
    EXPECT_FALSE(target_of("l1").ok);
    EXPECT_EQ(errno, ELOOP);
}

// A link of /proc ("/dev/stdout") names no file in its text: the name itself is opened when the
// system's own following ends at a pipe.
TEST_F(ResultFiles, AProcLinkToAPipeIsWrittenByItsName) {
    ASSERT_EQ(::mkfifo("p", 0600), 0);
    const int fd = ::open("p", O_RDWR);  // a reader and a writer, so nothing waits
    ASSERT_GE(fd, 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(fd), "out");
    const place p = target_of("out");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.target, "out");
    EXPECT_EQ(p.kind, result_kind::direct);
    ::close(fd);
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
TEST_F(ResultFiles, APipeHandedOutForATemporaryIsNeitherRenamedNorRemoved) {
    ASSERT_EQ(::mkfifo("p", 0600), 0);
    fs::create_symlink("p", "lnk");
    for (const bool commit : {true, false}) {
        int err = 0;
        const std::string temp = create_temp_beside("lnk", err);
        EXPECT_EQ(temp, "lnk");
        if (commit) {
            EXPECT_EQ(rename_temp_into_place(temp), 0);
        } else {
            remove_temp(temp);
        }
        struct stat st {};
        ASSERT_EQ(::lstat("p", &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_TRUE(fs::is_symlink("lnk"));
    }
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
                static_cast<char>(hold_result_file(name.c_str(), environ, full, sizeof(full), err));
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
    // Nothing was made in the user's folders.
    EXPECT_EQ(names_in("logs"), std::vector<std::string>{});
    for (int fd : {go[0], go[1], back[0], back[1]}) ::close(fd);
}

}  // namespace
}  // namespace quarnel
