#include "field/rsq_sum.h"

#include <algorithm>
#include <vector>

#include "common/progress.h"
#include "common/rows.h"
#include "field/cross_sums.h"
#include "field/row_stats.h"
#include "field/rsq_terms.h"
#include "field/score_field.h"
#include "field/work_grid.h"
#include "series/cor.h"

namespace zelk {

namespace {

// A cell's block of response rows is read from memory once and reused from cache by up to
// kPredictorBlock predictor rows (a multiple of the tiles' six rows).
constexpr R_xlen_t kPredictorBlock = 240;
constexpr R_xlen_t kTileRows = 6;
// With threads, a cell owns its scores only where it can still hold this many predictor rows:
// fewer would read the response rows from memory too often.
constexpr R_xlen_t kOwnedBlock = 120;

}  // namespace

Rcpp::NumericVector rsq_sum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                            bool unitVariance, const Plan& plan) {
    ScoreField field = open_scores(pred, resp);
    if (!field.has_pairs) return field.scores;
    const MatrixView& p = field.pred;
    const MatrixView& r = field.resp;
    const R_xlen_t np = p.rows, nr = r.rows, m = p.cols;
    const double n = static_cast<double>(m);

    const double pair_work = static_cast<double>(np) * static_cast<double>(nr) * n;
    const double row_work = static_cast<double>(np + nr * (unitVariance ? 1 : 2)) * n;
    Progress progress(plan.progress, pair_work + row_work);

    const std::vector<SeriesSums> xs = row_sums(p, plan, &progress);
    const std::vector<SeriesSums> ys = row_sums(r, plan, &progress);
    std::vector<double> variance;
    if (!unitVariance) variance = row_variances(r, ys, plan, &progress);

    // The response rows' brackets once; each predictor row's below.
    std::vector<double> ysum(nr), ybracket(nr);
    for (R_xlen_t j = 0; j < nr; ++j) {
        ysum[j] = ys[j].sum;
        ybracket[j] = spread_bracket(ys[j], n);
    }
    const double* weights = unitVariance ? nullptr : variance.data();

    const PairGrid grid =
        plan_pairs(np, nr, n, kPredictorBlock, kTileRows, kOwnedBlock, plan);
    // A slot holds the terms of one cell, predictor row a at a * grid.sub.
    const R_xlen_t cell_size = grid.block * grid.sub;
    const TaskRun run = phase(plan, grid.tasks(), pair_work, 8.0 * cell_size);
    const bool fold_here = cells_fold_themselves(grid, run);
    std::vector<double> cells(
        static_cast<std::size_t>((fold_here ? run.threads : run.window) * cell_size));
    std::vector<double> sums(static_cast<std::size_t>(np), 0.0);

    // Each score takes its terms from response row 0 upwards: a cell folds them itself when no
    // other cell of its block can run at the same time, else R's thread folds whole cells in
    // task order, which is response-row order within a block.
    auto fold = [&](const double* terms, R_xlen_t i0, R_xlen_t ni, R_xlen_t nj) {
        for (R_xlen_t a = 0; a < ni; ++a) {
            const double* row = terms + a * grid.sub;
            double s = sums[i0 + a];
            for (R_xlen_t b = 0; b < nj; ++b) s = s + row[b];
            sums[i0 + a] = s;
        }
    };
    // A run of response rows' cross sums become their terms in place.
    auto work = [&](std::int64_t t, std::int64_t slot, int worker) {
        const PairCell c = grid.cell(t);
        double* terms = cells.data() + (fold_here ? worker : slot) * cell_size;
        for (R_xlen_t j0 = c.j0; j0 < c.j0 + c.nj; j0 += grid.sub) {
            const R_xlen_t nj = std::min(grid.sub, c.j0 + c.nj - j0);
            cross_sums_block(p, c.i0, c.ni, r, j0, nj, terms, grid.sub);
            for (R_xlen_t a = 0; a < c.ni; ++a) {
                const SeriesSums& x = xs[c.i0 + a];
                double* row = terms + a * grid.sub;
                rsq_terms(PredictorTerms{n, x.sum, spread_bracket(x, n)}, row, ysum.data() + j0,
                          ybracket.data() + j0, weights == nullptr ? nullptr : weights + j0, nj,
                          row);
            }
            if (fold_here) fold(terms, c.i0, c.ni, nj);
        }
    };
    auto consume = [&](std::int64_t t, std::int64_t slot) {
        if (fold_here) return;
        const PairCell c = grid.cell(t);
        fold(cells.data() + slot * cell_size, c.i0, c.ni, c.nj);
    };
    run_tasks(plan, run, work, consume, &progress);
    std::copy(sums.begin(), sums.end(), REAL(field.scores));
    return field.scores;
}

}  // namespace zelk

Rcpp::NumericVector predRsquaredSum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                                    bool unitVariance) {
    return zelk::rsq_sum(pred, resp, unitVariance, zelk::Plan{});
}
