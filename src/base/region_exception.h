// Exceptions of OpenMP parallel regions carried out of the region to its caller: the first one
// that any thread throws, thrown again on the calling thread once the region has ended.
#pragma once

#include <atomic>
#include <exception>
#include <utility>

namespace quarnel {

// No exception may leave a parallel region: the OpenMP runtime ends the whole process
// (std::terminate), so a failed allocation or a stop inside a region would never reach the
// run's own message and exit status. Every piece of work in a region that can throw goes
// through run(); the first exception is kept, the work that other threads start afterwards is
// skipped, and the caller throws the kept exception after the region:
//
//   region_exception failure;
//   #pragma omp parallel for
//   for (int64_t k = 0; k < n; ++k) failure.run([&] { work(k); });
//   failure.rethrow_if_any();
//
// Every thread still meets every worksharing construct and barrier of the region (run() never
// leaves the region early), so a region with several constructs stays well formed; a region
// whose threads wait for each other by hand must let them see failed() and end their waits.
// cost: a try block (free unless it throws) and one relaxed atomic load per run().
class region_exception {
  public:
    region_exception() = default;
    region_exception(const region_exception&) = delete;
    region_exception& operator=(const region_exception&) = delete;

    // f() unless some run() of the region has already thrown; true when f() returned.
    template <class F>
    bool run(F&& f) noexcept {
        if (failed()) return false;
        try {
            std::forward<F>(f)();
            return true;
        } catch (...) {
            keep(std::current_exception());
            return false;
        }
    }
    // Some run() has thrown (a hint inside the region; exact after it).
    bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }
    // On the calling thread, after the region: throws the kept exception, if there is one.
    void rethrow_if_any() const {
        if (first_) std::rethrow_exception(first_);
    }

  private:
    // The first thread to fail keeps its exception; taking the reference allocates nothing.
    void keep(std::exception_ptr e) noexcept {
        if (!failed_.exchange(true, std::memory_order_acq_rel)) first_ = std::move(e);
    }

    std::atomic<bool> failed_{false};
    std::exception_ptr first_;  // read only after the region (its end synchronises)
};

}  // namespace quarnel
