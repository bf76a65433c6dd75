// The regression summary's body, a template so that a field kernel can read response rows in
// place. Included by lm.h only.
#ifndef ZELK_SERIES_LM_IMPL_H
#define ZELK_SERIES_LM_IMPL_H

#include <cmath>

#include "common/vectors.h"

namespace zelk {

template <typename Y>
Rcpp::List regression_summary(const Regressor& reg, const Y& y, int y_length) {
    const R_xlen_t n = reg.n;
    const double* x = reg.x;
    const double nd = static_cast<double>(n);

    // Sy, Syy and Sxy in one pass; each accumulator keeps its own order.
    double sy = 0.0, syy = 0.0, sxy = 0.0;
    for (R_xlen_t i = 0; i < n; ++i) {
        const double yi = y[i];
        sy = sy + yi;
        syy = syy + yi * yi;
        sxy = sxy + x[i] * yi;
    }
    const PairSums sums{reg.sums, {sy, syy}, sxy};

    const double r = cor_from_sums(sums, nd);
    const double q = spread_bracket(sums.x, nd);
    const double a = (sums.x.squares * sy - sums.x.sum * sxy) / q;
    const double b = cross_bracket(sums, nd) / q;

    // Residuals and their sum of squares in one pass; each fitted value is rounded before it
    // is subtracted, and the product b*x[i] before a is added.
    Rcpp::NumericVector residuals = new_numeric(n);
    double* res = REAL(residuals);
    double rss = 0.0;
    for (R_xlen_t i = 0; i < n; ++i) {
        const double fitted = b * x[i] + a;
        const double e = y[i] - fitted;
        res[i] = e;
        rss = rss + e * e;
    }

    const int df = y_length - 2;
    const double s = std::sqrt(rss / static_cast<double>(df));
    const double t = b / (s / reg.root_sdev);

    Rcpp::List summary = new_list(6);
    set_scalar(summary, 0, r);
    set_scalar(summary, 1, a);
    set_scalar(summary, 2, b);
    SET_VECTOR_ELT(summary, 3, residuals);
    set_scalar(summary, 4, t);
    set_scalar(summary, 5, df);
    return summary;
}

}  // namespace zelk

#endif
