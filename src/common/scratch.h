// Memory a kernel writes in full before it reads it, and the count of what a call will allocate.
//
// Unlike a std::vector, its elements are not set when it is made. For the large buffers of a
// field call (cells handed over, packed codes, summaries waiting for R's thread) that matters:
// zeroing them would have R's thread touch every page of them before any work starts, while
// left alone each page is first touched by the worker that writes it, in parallel.
#ifndef ZELK_COMMON_SCRATCH_H
#define ZELK_COMMON_SCRATCH_H

#include <cstddef>
#include <memory>
#include <type_traits>

namespace zelk {

template <typename T>
class Scratch {
    static_assert(std::is_trivially_default_constructible<T>::value,
                  "scratch memory holds plain values");

public:
    Scratch() = default;
    explicit Scratch(std::size_t n) : data_(n > 0 ? new T[n] : nullptr), size_(n) {}

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

// What a call will allocate besides its arguments, counted before it allocates any of it: the
// bytes of its result and its large buffers at their peak, and the elements of its largest
// single vector (an R vector holds at most R_XLEN_T_MAX).
struct MemoryNeed {
    double bytes = 0;
    double values = 0;
};

// The check a kernel hands its need to before it allocates. The field analysis entry points
// supply one (entry/analysis_points.cpp), which refuses a need the system cannot meet; the exact
// entry points none, so their kernels allocate unchecked, as they always have.
class MemoryGate {
public:
    virtual void check(const MemoryNeed& need) const = 0;

protected:
    ~MemoryGate() = default;
};

}  // namespace zelk

#endif
