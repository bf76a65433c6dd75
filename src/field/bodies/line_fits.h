// Regressions of every row of a response matrix on one regressor, the numbers of lmC's summary
// for each (the door of field/fits.h hands them to its caller), computed in tasks
// that may run on worker threads and handed to R's thread in row order.
#ifndef ZELK_FIELD_LINE_FITS_H
#define ZELK_FIELD_LINE_FITS_H

#include <algorithm>
#include <vector>

#include "common/progress.h"
#include "common/rows.h"
#include "common/workers.h"
#include "field/sweep/work_grid.h"
#include "series/lm.h"

namespace zelk {

// The numbers of a run of summaries: r, a, b, t per row, then each row's m residuals.
struct SummaryCell {
    double* scalars;    // 4 per row
    double* residuals;  // m per row
};

// Doubles of a worker's own memory that fit_block needs per row.
constexpr R_xlen_t kFitWork = 7;

// The summaries of response rows j0 .. j0 + nj - 1, read column by column: each row keeps its
// own accumulators, so each sum sees that row's values in column order, exactly as lmC's loops
// along the row do. A row with any NaN is fitted again along the row in the left-NaN order.
// `work` holds kFitWork * nj doubles: the worker's own, made before the workers start, so that
// no worker allocates (each thread that allocates gets a heap arena of its own, tens of
// megabytes of address space that a memory limit counts).
void fit_block(const Regressor& reg, const Regressor& exact, const MatrixView& r, R_xlen_t j0,
               R_xlen_t nj, SummaryCell cell, double* work);

// Fits every row of r in tasks: fit(j0, nj, cell, work, extra) on any thread (fit_block, and
// whatever else the caller does to the same rows), then store(j0, nj, cell, progress) on R's
// thread, in row order. `work` holds kFitWork * nj doubles for fit_block, `extra` the caller's
// `extra` doubles: both the worker's own.
template <typename Fit, typename Store>
void fit_rows(const RunSettings& settings, const MatrixView& r, R_xlen_t extra, Fit& fit,
              Store& store) {
    // Response rows per task hold at most this many residuals, so a task's slot stays in cache.
    constexpr R_xlen_t kSlotResiduals = 1 << 16;
    const R_xlen_t nr = r.rows, m = r.cols;
    const double row_cost = 2.0 * static_cast<double>(std::max<R_xlen_t>(m, 1));
    const double work = static_cast<double>(nr) * row_cost;
    Progress progress(settings.progress, work);
    Crew crew(settings, &progress);
    const RowRanges ranges =
        cut_rows(nr, row_cost, crew, std::max<R_xlen_t>(1, kSlotResiduals / std::max<R_xlen_t>(m, 1)));
    const R_xlen_t slot_size = ranges.per_task * (4 + m);
    const TaskRun run =
        crew.phase(ranges.tasks, ranges.decision, 8.0 * static_cast<double>(slot_size));
    std::vector<double> slots(static_cast<std::size_t>(run.window * slot_size));
    const R_xlen_t per_worker = kFitWork * ranges.per_task + extra;
    std::vector<double> fit_work(static_cast<std::size_t>(run.threads * per_worker));
    auto cell_of = [&](std::int64_t slot) {
        double* base = slots.data() + slot * slot_size;
        return SummaryCell{base, base + 4 * ranges.per_task};
    };
    auto work_fn = [&](std::int64_t t, std::int64_t slot, int worker) {
        double* own = fit_work.data() + worker * per_worker;
        fit(ranges.begin(t), ranges.size(t, nr), cell_of(slot), own,
            own + kFitWork * ranges.per_task);
    };
    auto consume = [&](std::int64_t t, std::int64_t slot) {
        store(ranges.begin(t), ranges.size(t, nr), cell_of(slot), &progress);
    };
    run_tasks(crew, run, work_fn, consume);
}

}  // namespace zelk

#endif
