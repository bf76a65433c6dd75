// Least-squares regression of y on x: the numbers of lmC's unnamed six-element summary
//   list(r, intercept a, slope b, residuals, t of the slope, residual df as an integer),
// which entry/results.h makes.
//
// From the raw sums of cor.h, with Q = n*Sxx - Sx*Sx (the correlation's bracket A):
//   a = (Sxx*Sy - Sx*Sxy) / Q            b = (n*Sxy - Sx*Sy) / Q
//   residual[i] = y[i] - (b*x[i] + a)    RSS = sum residual[i]^2
//   df = length(y) - 2 (negative below two observations), s = sqrt(RSS / df)
//   Sdev = sum (x[i] - Sx/n)^2, a separate centred pass    t = b / (s / sqrt(Sdev))
//   r = (n*Sxy - Sx*Sy) / sqrt(A*B), the very expression corC evaluates
// The intercept has its own raw-sum numerator (not mean(y) - b*mean(x)); the t statistic uses
// the centred Sdev, not Q / n. Every sum starts at 0 in index order; nothing is tested but the
// lengths ("Input vectors must have equal length!" before anything is read); degenerate input
// gives whatever IEEE arithmetic makes of it.
#ifndef ZELK_SERIES_LM_H
#define ZELK_SERIES_LM_H

#include "common/index.h"
#include "series/cor.h"

namespace zelk {

// What the summary needs of the regressor alone, so a field kernel can form it once.
struct Regressor {
    const double* x;
    Index n;
    SeriesSums sums;
    double root_sdev;
};

template <typename A = Plain>
Regressor make_regressor(const double* x, Index n);

// The scalars of a summary; the residuals go straight into `res`.
struct Fit {
    double r, a, b, t;
    bool any_nan;
};

// The summary of `y` (anything indexable, n values) regressed on `reg`, its n residuals in
// `res`; df is y_length - 2.
template <typename Y>
Fit regression_fit(const Regressor& reg, const Y& y, int y_length, double* res);

}  // namespace zelk

#include "series/lm_impl.h"

#endif
