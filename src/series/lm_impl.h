// The regression summary's body, a template so that a field kernel can read response rows in
// place. Included by lm.h only.
#ifndef ZELK_SERIES_LM_IMPL_H
#define ZELK_SERIES_LM_IMPL_H

#include <cmath>

namespace zelk {

template <typename A>
Regressor make_regressor(const double* x, Index n) {
    const SeriesSums sums = series_sums<A>(x, n);
    const double mean = sums.sum / static_cast<double>(n);
    double sdev = 0.0;
    for (Index i = 0; i < n; ++i) {
        const double d = x[i] - mean;
        sdev = A::add(sdev, A::mul(d, d));
    }
    return Regressor{x, n, sums, std::sqrt(sdev)};
}

// The correlation, intercept and slope from the regressor's sums and y's three sums.
struct Line {
    double r, a, b;
};

template <typename A>
Line line_from_sums(const Regressor& reg, double sy, double syy, double sxy) {
    const double nd = static_cast<double>(reg.n);
    const PairSums sums{reg.sums, {sy, syy}, sxy};
    const double r = cor_from_sums<A>(sums, nd);
    const double q = spread_bracket<A>(sums.x, nd);
    const double a = (A::mul(sums.x.squares, sy) - A::mul(sums.x.sum, sxy)) / q;
    const double b = cross_bracket<A>(sums, nd) / q;
    return Line{r, a, b};
}

// The slope's t statistic from the residual sum of squares: s = sqrt(RSS / df) first, then
// b / (s / sqrt(Sdev)).
inline double t_statistic(const Regressor& reg, double b, double rss, int y_length) {
    const double s = std::sqrt(rss / static_cast<double>(y_length - 2));
    return b / (s / reg.root_sdev);
}

template <typename A, typename Y>
Fit fit_line(const Regressor& reg, const Y& y, int y_length, double* res) {
    const Index n = reg.n;
    const double* x = reg.x;

    // Sy, Syy and Sxy in one pass; each accumulator keeps its own order.
    double sy = 0.0, syy = 0.0, sxy = 0.0;
    for (Index i = 0; i < n; ++i) {
        const double yi = y[i];
        sy = A::add(sy, yi);
        syy = A::add(syy, A::mul(yi, yi));
        sxy = A::add(sxy, A::mul(x[i], yi));
    }
    const Line line = line_from_sums<A>(reg, sy, syy, sxy);
    const double a = line.a, b = line.b;

    // Residuals and their sum of squares in one pass; the product b*x[i] is rounded before a is
    // added, and the fitted value before it is subtracted.
    double rss = 0.0;
    bool nan_residual = false;
    for (Index i = 0; i < n; ++i) {
        const double e = y[i] - A::add(A::mul(b, x[i]), a);
        res[i] = e;
        nan_residual = nan_residual || e != e;
        rss = A::add(rss, A::mul(e, e));
    }

    const double t = t_statistic(reg, b, rss, y_length);
    const double r = line.r;
    return Fit{r, a, b, t, nan_residual || r != r || a != a || b != b || t != t};
}

template <typename Y>
Fit regression_fit(const Regressor& reg, const Y& y, int y_length, double* res) {
    Fit fit = fit_line<Plain>(reg, y, y_length, res);
    if (fit.any_nan) {
        // Some value is NaN: recompute so that each carries the NaN the documented order gives.
        const Regressor exact = make_regressor<LeftNaN>(reg.x, reg.n);
        fit = fit_line<LeftNaN>(exact, y, y_length, res);
    }
    return fit;
}

}  // namespace zelk

#endif
