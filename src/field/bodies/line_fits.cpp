/*
 * Fits a run of response rows on one regressor side by side. A first pass over the columns gathers
 * each row's sums, which give its line; a second forms the residuals and their squares, which the
 * t statistic needs. Rows that end with a NaN in any result are then fitted singly, replacing what
 * the shared passes wrote.
 */
#include "field/bodies/line_fits.h"

#include <algorithm>

namespace zelk {

void fit_block(const Regressor& reg, const Regressor& exact, const MatrixView& r, R_xlen_t j0,
               R_xlen_t nj, SummaryCell cell, double* work) {
    const R_xlen_t m = r.cols;
    const int y_length = static_cast<int>(m);
    double* sy = work;
    double* syy = sy + nj;
    double* sxy = syy + nj;
    double* rss = sxy + nj;
    double* a = rss + nj;
    double* b = a + nj;
    double* nan_residual = b + nj;
    // Only the four accumulators and the NaN flags need a zero start; a and b are assigned before
    // they are read.
    std::fill_n(work, 4 * nj, 0.0);
    std::fill_n(nan_residual, nj, 0.0);
    for (R_xlen_t k = 0; k < m; ++k) {
        const double xk = reg.x[k];
        const double* y = r.data + j0 + k * r.rows;
        const double* ahead = r.ahead(y, k);
        for (R_xlen_t q = 0; q < nj; ++q) {
            if (q % 8 == 0) fetch(ahead + q);
            const double yq = y[q];
            sy[q] = sy[q] + yq;
            syy[q] = syy[q] + yq * yq;
            sxy[q] = sxy[q] + xk * yq;
        }
    }
    for (R_xlen_t q = 0; q < nj; ++q) {
        const Line line = line_from_sums<Plain>(reg, sy[q], syy[q], sxy[q]);
        cell.scalars[4 * q] = line.r;
        a[q] = line.a;
        b[q] = line.b;
    }
    // Residuals: b*x[k] rounded before a is added, the fitted value before it is subtracted.
    for (R_xlen_t k = 0; k < m; ++k) {
        const double xk = reg.x[k];
        const double* y = r.data + j0 + k * r.rows;
        const double* ahead = r.ahead(y, k);
        for (R_xlen_t q = 0; q < nj; ++q) {
            if (q % 8 == 0) fetch(ahead + q);
            const double e = y[q] - (b[q] * xk + a[q]);
            // Residuals are stored row after row although the loop runs by column: with m = 5, row
            // 2 at column 3 goes to index 13.
            cell.residuals[q * m + k] = e;
            rss[q] = rss[q] + e * e;
            if (e != e) nan_residual[q] = 1.0;
        }
    }
    for (R_xlen_t q = 0; q < nj; ++q) {
        double* out = cell.scalars + 4 * q;
        const double t = t_statistic(reg, b[q], rss[q], y_length);
        out[1] = a[q];
        out[2] = b[q];
        out[3] = t;
        const double rq = out[0];
        if (nan_residual[q] != 0.0 || rq != rq || a[q] != a[q] || b[q] != b[q] || t != t) {
            // R tells NA from NaN by the payload, and which payload survives an operation on two
            // NaNs depends on operand order, so the refit fixes that order. It overwrites all four
            // scalars and is given the row's residual slot.
            const Fit fit = fit_line<LeftNaN>(exact, r.row(j0 + q), y_length,
                                              cell.residuals + q * m);
            out[0] = fit.r;
            out[1] = fit.a;
            out[2] = fit.b;
            out[3] = fit.t;
        }
    }
}


}  // namespace zelk
