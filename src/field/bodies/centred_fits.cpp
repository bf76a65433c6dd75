/*
 * Fits one response row on one predictor row in three passes over the columns: raw sums for the
 * means, then deviations and their products, then residuals. The passes skip columns by the same
 * NaN test, so they work on one set of columns. The outputs start as NA, so an early return leaves
 * the fit undefined and still hands back the degrees of freedom.
 */
#include "field/bodies/centred_fits.h"

#include <algorithm>
#include <cmath>

#include "common/na.h"

namespace zelk {

namespace {

// Whether v's values at the columns where both v and w are present all equal the first of them.
bool constant_at(const double* v, R_xlen_t vs, const double* w, R_xlen_t ws, R_xlen_t m) {
    bool seen = false;
    double first = 0.0;
    for (R_xlen_t k = 0; k < m; ++k) {
        const double a = v[k * vs], b = w[k * ws];
        if (a != a || b != b) continue;
        if (!seen) {
            seen = true;
            first = a;
        } else if (a != first) {
            return false;
        }
    }
    // With no shared column this is true as well, but the caller's n < 2 test has decided by then.
    return true;
}

}  // namespace

int centred_fit(const double* x, const RowView& y, bool shared, double* scalars,
                double* residuals, double* own) {
    const R_xlen_t m = y.size;
    const double na = na_real();
    std::fill_n(scalars, 4, na);
    std::fill_n(residuals, m, na);
    double sx = 0.0, sy = 0.0;
    R_xlen_t n = 0;
    bool gap = false;
    for (R_xlen_t k = 0; k < m; ++k) {
        const double xk = x[k], yk = y[k];
        if (xk != xk || yk != yk) {
            gap = true;
            continue;
        }
        sx = sx + xk;
        sy = sy + yk;
        ++n;
    }
    // The count here comes from m, not n: 10 columns with one gap return 8, not 7.
    if (!shared && gap) return static_cast<int>(m) - 2;
    const int df = static_cast<int>(n) - 2;
    // The values themselves are compared because a constant row's mean can round away from them:
    // three values of 0.1 average 0.10000000000000002, which would leave a tiny nonzero sum of
    // squares to divide by.
    if (n < 2 || constant_at(x, 1, y.first, y.stride, m) ||
        constant_at(y.first, y.stride, x, 1, m)) {
        return df;
    }
    const double count = static_cast<double>(n);
    const double mx = sx / count, my = sy / count;
    double* dx = own;
    double* dy = own + m;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (R_xlen_t k = 0; k < m; ++k) {
        const double xk = x[k], yk = y[k];
        if (xk != xk || yk != yk) continue;
        // Skipped columns of dx and dy are never written, so the residual pass must skip the same
        // ones.
        dx[k] = xk - mx;
        dy[k] = yk - my;
        sxx = sxx + dx[k] * dx[k];
        syy = syy + dy[k] * dy[k];
        sxy = sxy + dx[k] * dy[k];
    }
    const double b = sxy / sxx;
    double r = sxy / std::sqrt(sxx * syy);
    if (r > 1.0) r = 1.0;
    if (r < -1.0) r = -1.0;
    double rss = 0.0;
    for (R_xlen_t k = 0; k < m; ++k) {
        const double xk = x[k], yk = y[k];
        if (xk != xk || yk != yk) continue;
        const double e = dy[k] - b * dx[k];
        residuals[k] = e;
        rss = rss + e * e;
    }
    scalars[0] = r;
    scalars[1] = my - b * mx;
    scalars[2] = b;
    // With n = 2, df is 0 and t keeps its NA, while r, a, b and the residuals are set.
    if (df >= 1) {
        const double sigma = std::sqrt(rss / static_cast<double>(df));
        scalars[3] = b / (sigma / std::sqrt(sxx));
    }
    return df;
}

}  // namespace zelk
