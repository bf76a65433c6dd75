// Direction-of-change codes and directional agreement.
//
// Step i of a series goes from x[i] to x[i+1]; its difference d = x[i+1] - x[i] is a plain IEEE
// subtraction, so a NaN operand passes into it (the later value's NaN when both are NaN). Its
// code is NA when d is NA, +1 when d > 0, and -1 otherwise: a fall, a zero difference of either
// sign, or a NaN other than NA. A series of n >= 1 values has n - 1 codes; an empty one has none.
// Which NaN d carries is decided by is_na_step (common/na.h), not read off the subtraction: the
// CPUs disagree when NA meets another NaN (arm64 prefers NA, a signalling NaN, wherever it is).
//
// The agreement of two series over the n - 1 steps of x: 1 where the codes are equal, 0 where
// they differ, NA where either is NA; its sum from 0 in step order divided by n - 1. So any NA
// code gives NA, and no step at all gives 0 / 0 = NaN.
#ifndef ZELK_SERIES_DIRECTION_H
#define ZELK_SERIES_DIRECTION_H

#include "common/index.h"
#include "common/na.h"
#include "common/series_view.h"

namespace zelk {

inline double direction_code(double earlier, double later) {
    if (is_na_step(earlier, later)) return na_real();
    // No NA: any NaN compares false, which is its code whatever its sign or payload.
    return later - earlier > 0.0 ? 1.0 : -1.0;
}

// The agreement of x and y over n values (y holds at least n), read in place, step by step as
// documented: the codes of y first, then of x, each sum term 1, 0 or NA added in step order.
template <typename X, typename Y>
double agreement_by_steps(const X& x, const Y& y, Index n) {
    const Index steps = n > 0 ? n - 1 : 0;
    double s = 0.0;
    for (Index i = 0; i < steps; ++i) {
        const double cy = direction_code(y[i], y[i + 1]);
        const double cx = direction_code(x[i], x[i + 1]);
        s = s + select(equal(cx, cy), 1.0, 0.0);
    }
    return s / static_cast<double>(steps);
}

// The same value, faster: without a NaN difference every term is 1 or 0, so the running sum is
// the agreement count, exact as a double. A NaN difference sends the pair to the step-by-step
// path, which alone decides between NA and a code of -1.
template <typename X, typename Y>
double agreement(const X& x, const Y& y, Index n) {
    const Index steps = n > 0 ? n - 1 : 0;
    Index agree = 0;
    bool nan_step = false;
    for (Index i = 0; i < steps; ++i) {
        const double dy = y[i + 1] - y[i];
        const double dx = x[i + 1] - x[i];
        nan_step = nan_step || dx != dx || dy != dy;
        agree += (dx > 0.0) == (dy > 0.0);
    }
    if (nan_step) return agreement_by_steps(x, y, n);
    return static_cast<double>(agree) / static_cast<double>(steps);
}

// The number of steps, and so of codes, of a series of n values: n - 1, none for an empty one.
inline Index step_count(Index n) { return n > 0 ? n - 1 : 0; }

// findudC's codes: the step_count(x.size) codes of x's steps, written to codes[0 ..), memory the
// caller owns. Nothing is read of an empty x.
void direction_codes(const SeriesView& x, double* codes);

// iodaC's value: the agreement of x and y over the steps of x. A y shorter than x fails with
// "Input vectors must have equal length!" (common/lengths.h) before anything is read; a longer
// one takes part with its first x.size values.
double series_agreement(const SeriesView& x, const SeriesView& y);

}  // namespace zelk

#endif
