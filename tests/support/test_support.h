// Helpers shared by the unit tests: scratch folders, file fixtures, running code that stops.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sparse/ija.h"

namespace quarnel::testing {

// A fresh empty folder under the build tree for the running test: scratch/<name>/<suite.test>,
// so that tests run side by side by ctest never share one.
std::string scratch_folder(const std::string& name);

// While alive, the working directory is `dir` (for code that writes fixed file names).
class scoped_directory {
  public:
    explicit scoped_directory(const std::string& dir);
    ~scoped_directory();
    scoped_directory(const scoped_directory&) = delete;
    scoped_directory& operator=(const scoped_directory&) = delete;

  private:
    std::string previous_;
};
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
// Names in the current folder that a run leaves only when it fails to clean up after itself
// (lock files and temporaries), each followed by a space.
std::string left_behind();

// Runs body() where file permissions bind, with `folder` as the working directory: as it is for
// an ordinary user; for the super-user, whom permissions do not bind, in a child process that
// takes the user and group ids of "nobody" and works in a fresh folder of its own under /tmp
// (the build tree may be out of that user's reach). The child's failures are printed by the
// child and fail the test. The result is empty when the body ran, else why it could not run
// (for GTEST_SKIP).
std::string run_where_permissions_bind(const std::string& folder,
                                       const std::function<void()>& body);

struct stop_result {
    bool stopped = false;
    int status = -1;
    std::string output;  // console output of the call
};
// Runs `f` with the console captured; tells whether it stopped and what it printed.
stop_result run_captured(const std::function<void()>& f);

// How failing_region_allocations refuses: std::bad_alloc, as when the process reaches its memory
// limit, or std::length_error, as a vector asked for more elements than it can hold throws.
enum class allocation_refusal { bad_alloc, length_error };

// While alive, every operator new made on a thread of an OpenMP parallel region (an active one
// or one that runs on a single thread) throws std::bad_alloc (or `as` says what), as when the
// process reaches its memory limit inside a region: on every thread of the region, or only on
// thread `thread` of it. Allocations outside regions go on as usual. One at a time.
class failing_region_allocations {
  public:
    explicit failing_region_allocations(int thread = -1,
                                        allocation_refusal as = allocation_refusal::bad_alloc);
    ~failing_region_allocations();
    failing_region_allocations(const failing_region_allocations&) = delete;
    failing_region_allocations& operator=(const failing_region_allocations&) = delete;
    // The allocations refused so far.
    int64_t refused() const;
};

// Waits for the child process `pid` to end, 10 seconds at most (its wait status in `status`); one
// still running then is killed (SIGKILL) and reaped. True when it ended of itself.
bool wait_child_bounded(int pid, int& status);

// Expects x and y to be the same compressed rows, byte for byte (order, elements, ia, ja, a).
void expect_same_rows(const sparse_ija& x, const sparse_ija& y, const std::string& what);

}  // namespace quarnel::testing
