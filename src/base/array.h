// 1-based vectors and column-major matrices: the arrays that pass between routines. Storage is
// contiguous, so a matrix goes to BLAS/LAPACK as data() with leading dimension ld().
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarnel {

// Allocator whose value-less construction leaves trivial elements unset, so that a resize to a
// larger size writes nothing; construction with a value (assign, resize with a value, the sized
// constructors) still writes it.
template <class T>
struct default_init_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = default_init_allocator<U>;
    };
    default_init_allocator() = default;
    template <class U>
    default_init_allocator(const default_init_allocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// Owning 1-based vector: v(1) .. v(size()).
template <class T>
class Vec {
  public:
    Vec() = default;
    explicit Vec(int64_t n, const T& value = T()) : d_(static_cast<size_t>(n), value) {}
    Vec(std::initializer_list<T> init) : d_(init) {}

    T& operator()(int64_t i) {
        assert(i >= 1 && i <= size());
        return d_[static_cast<size_t>(i - 1)];
    }
    const T& operator()(int64_t i) const {
        assert(i >= 1 && i <= size());
        return d_[static_cast<size_t>(i - 1)];
    }
    int64_t size() const { return static_cast<int64_t>(d_.size()); }
    bool empty() const { return d_.empty(); }
    T* data() { return d_.data(); }
    const T* data() const { return d_.data(); }
    void resize(int64_t n, const T& value = T()) { d_.resize(static_cast<size_t>(n), value); }
    void assign(int64_t n, const T& value) { d_.assign(static_cast<size_t>(n), value); }
    void fill(const T& value) { std::fill(d_.begin(), d_.end(), value); }
    void clear() {
        d_.clear();
        d_.shrink_to_fit();
    }
    auto begin() { return d_.begin(); }
    auto end() { return d_.end(); }
    auto begin() const { return d_.begin(); }
    auto end() const { return d_.end(); }
    std::vector<T>& raw() { return d_; }
    const std::vector<T>& raw() const { return d_; }
    bool operator==(const Vec& o) const { return d_ == o.d_; }

  private:
    std::vector<T> d_;
};

// Non-owning column-major view of an nrow x ncol matrix with leading dimension ld >= nrow,
// 1-based: m(i, j) is p[(j-1)*ld + (i-1)]. Lets a routine take the leading n x n part of a
// larger array.
template <class T>
struct MatRef {
    T* p = nullptr;
    int64_t nrow = 0;  // rows used
    int64_t ncol = 0;  // columns used
    int64_t ld = 0;    // distance between columns, >= nrow

    T& operator()(int64_t i, int64_t j) const {
        assert(i >= 1 && i <= nrow && j >= 1 && j <= ncol);
        return p[(j - 1) * ld + (i - 1)];
    }
    T* data() const { return p; }
    T* col(int64_t j) const { return p + (j - 1) * ld; }
    operator MatRef<const T>() const { return {p, nrow, ncol, ld}; }
};

// Non-owning 1-based view of every stride-th element: v(i) is p[(i-1)*stride]. Lets a routine
// work on a row of a column-major matrix or a sub-vector without copying.
// `n` is the number of elements when the view knows it (taken from a Vec, or given), else -1.
// There is no (data, one number) constructor: whether that number is a step or an extent is
// easy to get wrong, so a step alone goes through `strided(p, step)` and an extent always comes
// with its step.
template <class T>
struct strided_ref {
    T* p = nullptr;
    int64_t stride = 1;
    int64_t n = -1;
    strided_ref() = default;
    strided_ref(T* data) : p(data) {}  // contiguous, extent unknown
    strided_ref(T* data, int64_t step, int64_t size) : p(data), stride(step), n(size) {}
    strided_ref(T* data, int64_t step) = delete;
    strided_ref(Vec<std::remove_const_t<T>>& v) : p(v.data()), stride(1), n(v.size()) {}
    template <class U = T>
    requires std::is_const_v<U> strided_ref(const Vec<std::remove_const_t<T>>& v)
        : p(v.data()), stride(1), n(v.size()) {}
    template <class U = T>
    requires(!std::is_const_v<U>) operator strided_ref<const U>() const { return {p, stride, n}; }
    T& operator()(int64_t i) const { return p[(i - 1) * stride]; }
};
template <class T>
strided_ref<T> strided(T* p, int64_t stride = 1) {
    return {p, stride, -1};
}

// Owning column-major 1-based matrix with ld() == rows().
template <class T>
class Mat {
  public:
    Mat() = default;
    Mat(int64_t nrow, int64_t ncol, const T& value = T())
        : nrow_(nrow), ncol_(ncol), d_(static_cast<size_t>(nrow * ncol), value) {}

    T& operator()(int64_t i, int64_t j) {
        assert(i >= 1 && i <= nrow_ && j >= 1 && j <= ncol_);
        return d_[static_cast<size_t>((j - 1) * nrow_ + (i - 1))];
    }
    const T& operator()(int64_t i, int64_t j) const {
        assert(i >= 1 && i <= nrow_ && j >= 1 && j <= ncol_);
        return d_[static_cast<size_t>((j - 1) * nrow_ + (i - 1))];
    }
    int64_t rows() const { return nrow_; }
    int64_t cols() const { return ncol_; }
    int64_t ld() const { return nrow_; }
    int64_t size() const { return nrow_ * ncol_; }
    T* data() { return d_.data(); }
    const T* data() const { return d_.data(); }
    T* col(int64_t j) { return d_.data() + (j - 1) * nrow_; }
    const T* col(int64_t j) const { return d_.data() + (j - 1) * nrow_; }
    void resize(int64_t nrow, int64_t ncol, const T& value = T()) {
        nrow_ = nrow;
        ncol_ = ncol;
        d_.assign(static_cast<size_t>(nrow * ncol), value);
    }
    // nrow x ncol elements whose values are left unset, for a caller that writes every element
    // before it reads one (the values are whatever the memory held): new memory is not touched
    // here, so its fresh pages are first touched by whichever threads fill them.
    void resize_for_overwrite(int64_t nrow, int64_t ncol) {
        nrow_ = nrow;
        ncol_ = ncol;
        std::vector<T, default_init_allocator<T>>().swap(d_);
        d_.resize(static_cast<size_t>(nrow * ncol));
    }
    void fill(const T& value) { std::fill(d_.begin(), d_.end(), value); }
    void clear() {
        nrow_ = ncol_ = 0;
        d_.clear();
        d_.shrink_to_fit();
    }
    MatRef<T> ref() { return {d_.data(), nrow_, ncol_, nrow_}; }
    MatRef<const T> ref() const { return {d_.data(), nrow_, ncol_, nrow_}; }
    // The leading m x n part, for routines that work on a corner of a larger array.
    MatRef<T> leading(int64_t m, int64_t n) {
        assert(m <= nrow_ && n <= ncol_);
        return {d_.data(), m, n, nrow_};
    }
    bool operator==(const Mat& o) const {
        return nrow_ == o.nrow_ && ncol_ == o.ncol_ && d_ == o.d_;
    }

  private:
    int64_t nrow_ = 0;
    int64_t ncol_ = 0;
    std::vector<T, default_init_allocator<T>> d_;
};

}  // namespace quarnel
