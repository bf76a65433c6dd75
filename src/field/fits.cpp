#include "field/fits.h"

#include <algorithm>
#include <vector>

#include "common/lengths.h"
#include "common/na.h"
#include "common/scratch.h"
#include "field/bodies/centred_fits.h"
#include "field/bodies/line_fits.h"
#include "series/lm.h"

namespace zelk {

namespace {

bool any_missing(const double* v, R_xlen_t n, R_xlen_t stride) {
    for (R_xlen_t k = 0; k < n; ++k) {
        if (v[k * stride] != v[k * stride]) return true;
    }
    return false;
}

// lmC of the two compacted series, as regression_fit forms it (series/lm.h), its residuals
// spread back to the places of their observations and NA elsewhere. `own` holds 3 * m doubles.
int fit_compacted(const double* x, const RowView& y, R_xlen_t m, double* scalars,
                  double* residuals, double* own) {
    double* xs = own;
    double* ys = xs + m;
    double* es = ys + m;
    R_xlen_t n = 0;
    for (R_xlen_t k = 0; k < m; ++k) {
        if (x[k] != x[k] || y[k] != y[k]) continue;
        xs[n] = x[k];
        ys[n] = y[k];
        ++n;
    }
    const int length = static_cast<int>(n);
    const Fit fit = regression_fit(make_regressor(xs, n), ys, length, es);
    scalars[0] = fit.r;
    scalars[1] = fit.a;
    scalars[2] = fit.b;
    scalars[3] = fit.t;
    for (R_xlen_t k = 0, e = 0; k < m; ++k) {
        residuals[k] = (x[k] != x[k] || y[k] != y[k]) ? na_real() : es[e++];
    }
    return length - 2;
}

// What fieldLm's call allocates beside its arguments, at most: four doubles and a df per
// response row, twice (the kernel's and R's columns), the residuals twice (spread, and R's
// matrix), and for fit_rows (field/bodies/line_fits.h) each thread's own memory (kFitWork
// doubles of a task's rows, at most 2^16 of them, and 3 x m for the compacted series) and the
// slots waiting for R's thread, all the summaries at most and never more than a phase's 32 MiB
// window.
MemoryNeed fit_need(R_xlen_t rows, R_xlen_t cols, bool residuals, const RunSettings& settings) {
    const double nr = static_cast<double>(rows), m = static_cast<double>(cols);
    constexpr double kTaskRows = 65536, kWindowBytes = 32.0 * 1024 * 1024;
    MemoryNeed need{nr * 2 * (4 * 8.0 + 4.0), residuals ? nr * m : nr};
    if (residuals) need.bytes += 16.0 * nr * m;
    need.bytes += static_cast<double>(std::max(settings.threads, 1)) * 8.0 *
                      (kFitWork * std::min(nr, kTaskRows) + 3.0 * m) +
                  std::min(8.0 * nr * (4.0 + m), kWindowBytes);
    return need;
}

}  // namespace

void field_fits(const MatrixView& pred, int row, const MatrixView& resp, const FitRule& rule,
                FitSink& sink, const RunSettings& settings) {
    const R_xlen_t nr = resp.rows, m = resp.cols;
    check_row_number(pred, row);
    const RowView pred_row = pred.row(row);
    std::vector<double> x_copy(static_cast<std::size_t>(pred_row.size));
    for (R_xlen_t k = 0; k < pred_row.size; ++k) x_copy[k] = pred_row[k];
    check_equal_length(pred_row.size, m);
    const double* x = x_copy.data();
    const Regressor reg = make_regressor(x, m);
    const Regressor exact = make_regressor<LeftNaN>(x, m);
    const bool pairwise = rule.shared;
    const bool x_missing = pairwise && any_missing(x, m, 1);
    if (settings.memory != nullptr) {
        settings.memory->check(fit_need(nr, m, rule.residuals, settings));
    }

    std::vector<int> df(static_cast<std::size_t>(nr), static_cast<int>(m) - 2);
    sink.open(nr, m);
    auto fit = [&](R_xlen_t j0, R_xlen_t nj, SummaryCell cell, double* work, double* own) {
        fit_block(reg, exact, resp, j0, nj, cell, work);
        if (!pairwise) return;
        for (R_xlen_t q = 0; q < nj; ++q) {
            const RowView y = resp.row(j0 + q);
            if (!x_missing && !any_missing(y.first, m, y.stride)) continue;
            df[j0 + q] = fit_compacted(x, y, m, cell.scalars + 4 * q, cell.residuals + q * m, own);
        }
    };
    auto store = [&](R_xlen_t j0, R_xlen_t nj, SummaryCell cell, Progress* progress) {
        sink.take(FitRun{j0, nj, m, cell.scalars, cell.residuals, df.data() + j0}, progress);
    };
    if (nr == 0) return;
    if (rule.arithmetic == Arithmetic::Centred) {
        auto centred = [&](R_xlen_t j0, R_xlen_t nj, SummaryCell cell, double*, double* own) {
            for (R_xlen_t q = 0; q < nj; ++q) {
                df[j0 + q] = centred_fit(x, resp.row(j0 + q), pairwise, cell.scalars + 4 * q,
                                         cell.residuals + q * m, own);
            }
        };
        fit_rows(settings, resp, 2 * m, centred, store);
        return;
    }
    fit_rows(settings, resp, pairwise ? 3 * m : 0, fit, store);
}

}  // namespace zelk
