#include "field/ioda_sum.h"

#include <algorithm>
#include <vector>

#include "common/progress.h"
#include "common/rows.h"
#include "field/direction_bits.h"
#include "field/score_field.h"
#include "field/work_grid.h"
#include "series/direction.h"

namespace zelk {

namespace {
// Predictor rows per cell: their packed codes stay in cache while a chunk of response rows
// passes.
constexpr R_xlen_t kPredictorBlock = 64;
}  // namespace

Rcpp::NumericVector ioda_sum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                             const Plan& plan) {
    // Rows of different lengths would be read past the shorter one's end: refused here.
    ScoreField field = open_scores(pred, resp);
    if (!field.has_pairs) return field.scores;
    const MatrixView& p = field.pred;
    const MatrixView& r = field.resp;
    const R_xlen_t np = p.rows, nr = r.rows, m = p.cols;
    const R_xlen_t steps = m > 0 ? m - 1 : 0;
    const R_xlen_t words = (steps + 63) / 64;

    const double pair_work = static_cast<double>(np) * static_cast<double>(nr) *
                             static_cast<double>(std::max<R_xlen_t>(words, 1));
    Progress progress(plan.progress, static_cast<double>((np + nr) * m));
    const PackedDirections px = pack_directions(p, plan, &progress);
    const PackedDirections ry = pack_directions(r, plan, &progress);

    // The term of a count a is a / steps, the one division the step-by-step sum ends with.
    std::vector<double> share(static_cast<std::size_t>(steps + 1));
    const double divisor = static_cast<double>(steps);
    for (R_xlen_t a = 0; a <= steps; ++a) share[a] = static_cast<double>(a) / divisor;

    // Pairs with an NA code go step by step, m operations instead of a few words.
    const double na_p = static_cast<double>(std::count(px.has_na.begin(), px.has_na.end(), 1));
    const double na_r = static_cast<double>(std::count(ry.has_na.begin(), ry.has_na.end(), 1));
    const double na_pairs = na_p * static_cast<double>(nr) + na_r * static_cast<double>(np) -
                            na_p * na_r;
    const double steps_work = pair_work + na_pairs * static_cast<double>(m);
    const double mean_pair = steps_work / (static_cast<double>(np) * static_cast<double>(nr));
    const PairGrid grid = plan_pairs(np, nr, mean_pair, words, kPredictorBlock, 1, 1, plan);
    // A slot hands one cell's terms to R's thread, predictor row a at a * grid.chunk.
    const R_xlen_t slot_size = grid.block * grid.chunk;
    const TaskRun run = phase(plan, grid.tasks(), steps_work, 8.0 * slot_size);
    progress.expect(steps_work);
    const bool fold_here = cells_fold_themselves(grid, run);
    // Folding cells keep one row of terms at a time; the others fill their slot.
    std::vector<double> cells(static_cast<std::size_t>(
        fold_here ? run.threads * grid.sub : run.window * slot_size));
    std::vector<R_xlen_t> differences(static_cast<std::size_t>(run.threads * grid.sub));
    std::vector<double> sums(static_cast<std::size_t>(np), 0.0);

    // Each score takes its terms from response row 0 upwards: a cell folds them itself when no
    // other cell of its block can run at the same time, else R's thread folds whole cells in
    // task order, which is response-row order within a block.
    auto fold_row = [&](const double* row, R_xlen_t i, R_xlen_t nj) {
        double s = sums[i];
        for (R_xlen_t b = 0; b < nj; ++b) s = s + row[b];
        sums[i] = s;
    };
    auto work = [&](std::int64_t t, std::int64_t slot, int worker) {
        const PairCell c = grid.cell(t);
        R_xlen_t* diff = differences.data() + worker * grid.sub;
        for (R_xlen_t j0 = c.j0; j0 < c.j0 + c.nj; j0 += grid.sub) {
            const R_xlen_t nj = std::min(grid.sub, c.j0 + c.nj - j0);
            for (R_xlen_t a = 0; a < c.ni; ++a) {
                const R_xlen_t i = c.i0 + a;
                double* row = fold_here ? cells.data() + worker * grid.sub
                                        : cells.data() + slot * slot_size + a * grid.chunk +
                                              (j0 - c.j0);
                count_differences(px.rises.data() + i * words, ry.rises.data() + j0 * words, nj,
                                  words, diff);
                for (R_xlen_t b = 0; b < nj; ++b) {
                    const R_xlen_t j = j0 + b;
                    row[b] = (px.has_na[i] || ry.has_na[j]) ? agreement(p.row(i), r.row(j), m)
                                                            : share[steps - diff[b]];
                }
                if (fold_here) fold_row(row, i, nj);
            }
        }
    };
    auto consume = [&](std::int64_t t, std::int64_t slot) {
        if (fold_here) return;
        const PairCell c = grid.cell(t);
        const double* terms = cells.data() + slot * slot_size;
        for (R_xlen_t a = 0; a < c.ni; ++a) fold_row(terms + a * grid.chunk, c.i0 + a, c.nj);
    };
    run_tasks(plan, run, work, consume, &progress);
    std::copy(sums.begin(), sums.end(), REAL(field.scores));
    return field.scores;
}

}  // namespace zelk

Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp) {
    return zelk::ioda_sum(pred, resp, zelk::Plan{});
}
