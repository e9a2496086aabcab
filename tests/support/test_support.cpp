// Test helpers.
#include "support/test_support.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "base/console.h"
#include "base/stop.h"

namespace quarnel::testing {

namespace {
// -2: allocations go on; -1: every thread of a region fails; t >= 0: thread t of a region fails.
std::atomic<int> failing_thread{-2};
std::atomic<int64_t> refused_count{0};
std::atomic<bool> refused_as_length_error{false};

// Whether this allocation is one that failing_region_allocations refuses.
// Set while a refusal builds its exception, whose message is allocated as usual.
thread_local bool building_refusal = false;

// Runs inside every operator new of the program, so it must not allocate itself. omp_get_level
// also counts a region that runs on a single thread, so such a region is refused too; at level 0
// the allocation goes on.
bool refuse_allocation() noexcept {
    if (building_refusal) return false;
    const int t = failing_thread.load(std::memory_order_relaxed);
    if (t == -2 || omp_get_level() == 0) return false;
    // With t = 2, threads 0, 1 and 3 of the team go on and thread 2 is refused; with t = -1 this
    // test is passed over and the whole team is refused.
    if (t >= 0 && omp_get_thread_num() != t) return false;
    refused_count.fetch_add(1);
    return true;
}

// What a refused operator new throws.
[[noreturn]] void throw_refusal() {
    if (refused_as_length_error.load()) {
        // The exception copies its message to the heap, which calls operator new on this same
        // thread. Without the flag that call would be refused in turn and recurse. The flag is per
        // thread, so other threads are still refused meanwhile.
        building_refusal = true;
        std::length_error e("vector::_M_default_append");
        building_refusal = false;
        throw e;
    }
    throw std::bad_alloc();
}
}  // namespace

failing_region_allocations::failing_region_allocations(int thread, allocation_refusal as) {
    // The count and the kind are set before failing_thread, which switches the refusals on. A
    // negative thread is stored as -1, so that a caller's -2 cannot mean "allocations go on".
    refused_count.store(0);
    refused_as_length_error.store(as == allocation_refusal::length_error);
    failing_thread.store(thread < 0 ? -1 : thread);
}

failing_region_allocations::~failing_region_allocations() { failing_thread.store(-2); }

// The state is global and not in the object, so a second live object would reset this count and
// its destructor would end the refusals of both.
int64_t failing_region_allocations::refused() const { return refused_count.load(); }

std::string scratch_folder(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path p = fs::current_path() / "scratch" / name;
    // In test A.b, scratch_folder("io") gives scratch/io/A.b below the current directory. Outside
    // a running test the info is null and scratch/io itself is emptied. A second call with the
    // same name in one test deletes what the first one's folder held.
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        p /= std::string(info->test_suite_name()) + "." + info->name();
    }
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string left_behind() {
    std::string left;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().find(".quarnel-") != std::string::npos)
            left += e.path().filename().string() + " ";
    return left;
}

scoped_directory::scoped_directory(const std::string& dir)
    : previous_(std::filesystem::current_path().string()) {
    // previous_ is already stored here. If the change throws, the directory is as before and no
    // destructor is needed. The working directory belongs to the whole process, threads included.
    std::filesystem::current_path(dir);
}

scoped_directory::~scoped_directory() { std::filesystem::current_path(previous_); }

std::string run_where_permissions_bind(const std::string& folder,
                                       const std::function<void()>& body) {
    if (::geteuid() != 0) {
        scoped_directory here(folder);
        body();
        return "";
    }
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr) return "no user \"nobody\" to run as, and permissions do not bind root";
    // The ids are copied out because later calls of the passwd functions may overwrite the entry
    // that pw points to.
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    // mkdtemp writes the final name into this array, so it cannot be a string constant. The folder
    // is made for its owner alone, hence the chown to the user who is to work in it.
    char dir[] = "/tmp/quarnel-test-XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chown(dir, uid, gid) != 0)
        return std::string("no folder under /tmp for the user nobody: ") + std::strerror(errno);
    // Output still buffered at the fork would be held by both processes and printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups first: a process without root's ids can change neither.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 &&
                             ::setuid(uid) == 0 && ::geteuid() == uid && ::chdir(dir) == 0;
        if (!dropped) {
            std::printf("could not become the user nobody in %s: %s\n", dir, std::strerror(errno));
        } else {
            body();
        }
        // _exit flushes no stdio buffers, so this is done by hand. It also keeps the child from
        // returning into the test runner. The child's failures are recorded in its own memory, so
        // its exit status is what tells the parent.
        std::fflush(nullptr);
        ::_exit(dropped && !::testing::Test::HasFailure() ? 0 : 1);
    }
    int status = 0;
    // The test of pid comes first, since waitpid with -1 would wait for any child.
    const bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (pid < 0) return std::string("no child process: ") + std::strerror(errno);
    // A child ended by a signal fails here too. The result is still empty, because a text would
    // make the caller skip the test.
    EXPECT_TRUE(waited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run as the user nobody in " << dir << " failed (its failures above), status "
        << status;
    return "";
}

stop_result run_captured(const std::function<void()>& f) {
    stop_result r;
    console_capture cap;
    // Exceptions other than stop_error pass on to the caller. When `f` returns normally, status
    // keeps its -1.
    try {
        f();
    } catch (const stop_error& e) {
        r.stopped = true;
        r.status = e.status;
    }
    r.output = cap.text();
    return r;
}

void expect_same_rows(const sparse_ija& x, const sparse_ija& y, const std::string& what) {
    ASSERT_EQ(x.n, y.n) << what;
    ASSERT_EQ(x.nel, y.nel) << what;
    // Bytes are compared, not values: 0.0 and -0.0 differ, and NaNs of equal bits agree. The
    // ASSERTs above return from this helper alone, so the caller goes on after them.
    EXPECT_EQ(std::memcmp(x.ia.data(), y.ia.data(), sizeof(int32_t) * x.ia.size()), 0) << what;
    EXPECT_EQ(std::memcmp(x.ja.data(), y.ja.data(), sizeof(int32_t) * x.ja.size()), 0) << what;
    EXPECT_EQ(std::memcmp(x.a.data(), y.a.data(), sizeof(double) * x.a.size()), 0) << what;
}

bool wait_child_bounded(int pid, int& status) {
    // 1000 polls with 10 ms between them make the 10 seconds. WNOHANG gives 0 while the child is
    // running.
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

}  // namespace quarnel::testing

// The test programs' own operator new and delete (all the forms that pair with each other, so
// that a sanitizer build sees matching pairs): malloc and free, and the refusals above.
namespace {
void* allocate(std::size_t n) {
    if (quarnel::testing::refuse_allocation()) quarnel::testing::throw_refusal();
    // malloc(0) may return null, which would look like exhausted memory, while operator new must
    // give a non-null pointer even for size 0. Hence at least one byte is asked for.
    if (void* p = std::malloc(n > 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void* allocate_nothrow(std::size_t n) noexcept {
    // This form is noexcept, so a throw would end the process; a refusal of either kind is
    // reported as null.
    if (quarnel::testing::refuse_allocation()) return nullptr;
    return std::malloc(n > 0 ? n : 1);
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
