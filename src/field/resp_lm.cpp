#include "field/resp_lm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/guard.h"
#include "common/lengths.h"
#include "common/progress.h"
#include "common/rows.h"
#include "common/vectors.h"
#include "field/work_grid.h"
#include "series/lm.h"

namespace zelk {

namespace {

// Response rows per task hold at most this many residuals, so a task's slot stays in cache.
constexpr R_xlen_t kSlotResiduals = 1 << 16;

// The numbers of one task's summaries: r, a, b, t per row, then each row's residuals.
struct SummaryCell {
    double* scalars;    // 4 per row
    double* residuals;  // m per row
};

// The summaries of response rows j0 .. j0 + nj - 1, read column by column: each row keeps its
// own accumulators, so each sum sees that row's values in column order, exactly as lmC's loops
// along the row do. A row with any NaN is fitted again along the row in the left-NaN order.
// `work` holds 7 * nj doubles: the worker's own, made before the workers start, so that no
// worker allocates (each thread that allocates gets a heap arena of its own, tens of megabytes
// of address space that a memory limit counts).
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
            const Fit fit = fit_line<LeftNaN>(exact, r.row(j0 + q), y_length,
                                              cell.residuals + q * m);
            out[0] = fit.r;
            out[1] = fit.a;
            out[2] = fit.b;
            out[3] = fit.t;
        }
    }
}

// Stores the summaries of one cell as elements j0 .. j0 + nj - 1 of `list`: plain R
// allocations under one guard, each new object stored before the next is made.
struct CellObjects {
    SEXP list;
    R_xlen_t j0, nj, m;
    int df;
    SummaryCell cell;
};

// R's collector may run at any of these allocations, and in a session with a large heap one
// collection takes seconds, which nothing can cut short. So a batch stops at the first row
// after the user pressed Ctrl-C, and R's thread looks for the interrupt between batches: it
// waits for the collection under way, and for nothing else.
constexpr R_xlen_t kSummaryBatch = 1024;

// Stores rows q0 .. q1 - 1, or fewer when the user presses Ctrl-C meanwhile; returns the next
// row to store.
R_xlen_t store_batch(const CellObjects& c, R_xlen_t q0, R_xlen_t q1) {
    R_xlen_t next = q0;
    guarded([&c, &next, q1] {
        for (; next < q1 && !interrupt_pending(); ++next) {
            const R_xlen_t q = next;
            const double* s = c.cell.scalars + 4 * q;
            SEXP summary = PROTECT(Rf_allocVector(VECSXP, 6));
            SET_VECTOR_ELT(summary, 0, Rf_ScalarReal(s[0]));
            SET_VECTOR_ELT(summary, 1, Rf_ScalarReal(s[1]));
            SET_VECTOR_ELT(summary, 2, Rf_ScalarReal(s[2]));
            SEXP residuals = Rf_allocVector(REALSXP, c.m);
            SET_VECTOR_ELT(summary, 3, residuals);
            if (c.m > 0) {
                std::memcpy(REAL(residuals), c.cell.residuals + q * c.m,
                            static_cast<std::size_t>(c.m) * sizeof(double));
            }
            SET_VECTOR_ELT(summary, 4, Rf_ScalarReal(s[3]));
            SET_VECTOR_ELT(summary, 5, Rf_ScalarInteger(c.df));
            SET_VECTOR_ELT(c.list, c.j0 + q, summary);
            UNPROTECT(1);
        }
        return R_NilValue;
    });
    return next;
}

void store_summaries(const CellObjects& c, Progress* progress) {
    for (R_xlen_t q = 0; q < c.nj;) {
        if (q > 0) check_interrupt(progress);
        q = store_batch(c, q, std::min(c.nj, q + kSummaryBatch));
    }
}

}  // namespace

Rcpp::List resp_lm(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow,
                   const RunSettings& settings) {
    const R_xlen_t nr = resp.nrow();
    Rcpp::List result = new_list(nr);
    if (nr == 0) return result;

    const MatrixView r = view_of(resp);
    Rcpp::NumericVector x = row_copy(pred, predRow);
    check_equal_length(x.size(), r.cols);
    const R_xlen_t m = r.cols;
    const Regressor reg = make_regressor(REAL(x), m);
    const Regressor exact = make_regressor<LeftNaN>(REAL(x), m);

    const double row_cost = 2.0 * static_cast<double>(std::max<R_xlen_t>(m, 1));
    const double work = static_cast<double>(nr) * row_cost;
    Progress progress(settings.progress, work);
    Crew crew(settings, &progress);
    const RowRanges ranges =
        cut_rows(nr, row_cost, crew, std::max<R_xlen_t>(1, kSlotResiduals / std::max<R_xlen_t>(m, 1)));
    const R_xlen_t slot_size = ranges.per_task * (4 + m);
    const TaskRun run = crew.phase(ranges.tasks, work, 8.0 * static_cast<double>(slot_size));
    std::vector<double> slots(static_cast<std::size_t>(run.window * slot_size));
    std::vector<double> fit_work(static_cast<std::size_t>(run.threads * 7 * ranges.per_task));
    auto cell_of = [&](std::int64_t slot) {
        double* base = slots.data() + slot * slot_size;
        return SummaryCell{base, base + 4 * ranges.per_task};
    };
    auto work_fn = [&](std::int64_t t, std::int64_t slot, int worker) {
        const R_xlen_t j0 = ranges.begin(t);
        fit_block(reg, exact, r, j0, std::min(ranges.per_task, nr - j0), cell_of(slot),
                  fit_work.data() + worker * 7 * ranges.per_task);
    };
    const SEXP list = result;
    auto consume = [&](std::int64_t t, std::int64_t slot) {
        const R_xlen_t j0 = ranges.begin(t);
        store_summaries(CellObjects{list, j0, std::min(ranges.per_task, nr - j0), m,
                                    static_cast<int>(m) - 2, cell_of(slot)},
                        &progress);
    };
    run_tasks(crew, run, work_fn, consume);
    return result;
}

}  // namespace zelk

Rcpp::List respLmParam(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow) {
    return zelk::resp_lm(pred, resp, predRow, zelk::RunSettings{});
}
