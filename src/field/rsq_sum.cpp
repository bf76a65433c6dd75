#include "field/rsq_sum.h"

#include <algorithm>
#include <vector>

#include "common/progress.h"
#include "common/rows.h"
#include "common/scratch.h"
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
    Progress progress(plan.progress, pair_work + static_cast<double>(np) * n);
    Crew crew(plan, &progress);

    const PairGrid grid =
        plan_pairs(np, nr, n, m, kPredictorBlock, kTileRows, kOwnedBlock, plan);
    // A slot hands one cell's terms to R's thread, predictor row a at a * grid.chunk; a cell
    // that folds its own terms keeps one run of them at a time, row a at a * grid.sub.
    const R_xlen_t slot_size = grid.block * grid.chunk, run_size = grid.block * grid.sub;
    const TaskRun run = phase(crew, grid.tasks(), pair_work, 8.0 * static_cast<double>(slot_size));
    const bool fold_here = cells_fold_themselves(grid, run);

    // The rows' own statistics, each row's sums in column order as always. The predictor
    // rows' once, here. The response rows' once for all too, on one thread when several blocks
    // of predictor rows will need them; with threads, or with one block of predictor rows, the
    // cells form them on the rows they are about to read anyway: still in cache, in parallel,
    // and without a pass over memory of their own. A row's statistics are the same whoever
    // forms them, and the few a cell forms again cost a small share of its pairs.
    const bool stats_in_cells = grid.blocks == 1 || run.threads > 1;
    std::vector<PredictorTerms> pred_terms(static_cast<std::size_t>(np));
    {
        const std::vector<SeriesSums> xs = row_sums(p, crew);
        for (R_xlen_t i = 0; i < np; ++i) {
            pred_terms[i] = PredictorTerms{n, xs[i].sum, spread_bracket(xs[i], n)};
        }
    }
    std::vector<double> ysum_all, ybracket_all, yvariance_all;
    if (!stats_in_cells) {
        progress.expect(static_cast<double>(nr) * n * (unitVariance ? 1 : 2));
        const std::vector<SeriesSums> ys = row_sums(r, crew);
        if (!unitVariance) yvariance_all = row_variances(r, ys, crew);
        ysum_all.resize(static_cast<std::size_t>(nr));
        ybracket_all.resize(static_cast<std::size_t>(nr));
        for (R_xlen_t j = 0; j < nr; ++j) {
            ysum_all[j] = ys[j].sum;
            ybracket_all[j] = spread_bracket(ys[j], n);
        }
    }
    Scratch<double> cells(static_cast<std::size_t>(fold_here ? run.threads * run_size
                                                             : run.window * slot_size));
    std::vector<double> sums(static_cast<std::size_t>(np), 0.0);
    // Per worker: the sum, sum of squares, bracket, variance and mean of a run of response rows.
    constexpr int kRowStats = 5;
    const R_xlen_t stats_size = stats_in_cells ? kRowStats * grid.sub : 0;
    std::vector<double> row_stats(static_cast<std::size_t>(run.threads * stats_size));

    // Each score takes its terms from response row 0 upwards: a cell folds them itself when no
    // other cell of its block can run at the same time, else R's thread folds whole cells in
    // task order, which is response-row order within a block.
    auto fold = [&](const double* terms, R_xlen_t ld, R_xlen_t i0, R_xlen_t ni, R_xlen_t nj) {
        fold_terms(sums.data() + i0, terms, ld, ni, nj);
    };
    // A run of response rows' cross sums become their terms in place.
    auto work = [&](std::int64_t t, std::int64_t slot, int worker) {
        const PairCell c = grid.cell(t);
        const PredictorTerms* xt = pred_terms.data() + c.i0;
        // A cell of one predictor row takes its cross sums in the sweep that forms its response
        // rows' sums: each element is read once, and no six-row tile computes the one row.
        const bool cross_in_sweep = stats_in_cells && c.ni == 1;
        for (R_xlen_t j0 = c.j0; j0 < c.j0 + c.nj; j0 += grid.sub) {
            const R_xlen_t nj = std::min(grid.sub, c.j0 + c.nj - j0);
            const R_xlen_t ld = fold_here ? grid.sub : grid.chunk;
            double* terms = fold_here ? cells.data() + worker * run_size
                                      : cells.data() + slot * slot_size + (j0 - c.j0);
            const double *sy = nullptr, *by = nullptr, *vy = nullptr;
            if (!stats_in_cells) {
                sy = ysum_all.data() + j0;
                by = ybracket_all.data() + j0;
                if (!unitVariance) vy = yvariance_all.data() + j0;
            } else {
                double* ysum = row_stats.data() + worker * stats_size;
                double* ysquares = ysum + grid.sub;
                double* ybracket = ysquares + grid.sub;
                double* yvariance = ybracket + grid.sub;
                double* ymean = yvariance + grid.sub;
                if (cross_in_sweep) {
                    range_sums_cross(r, j0, nj, p.data + c.i0, p.rows, ysum, ysquares, terms);
                } else {
                    range_sums(r, j0, nj, ysum, ysquares);
                }
                for (R_xlen_t b = 0; b < nj; ++b) {
                    ybracket[b] = spread_bracket(SeriesSums{ysum[b], ysquares[b]}, n);
                }
                if (!unitVariance) range_variances(r, j0, nj, ysum, ymean, yvariance);
                sy = ysum;
                by = ybracket;
                if (!unitVariance) vy = yvariance;
            }
            if (!cross_in_sweep) cross_sums_block(p, c.i0, c.ni, r, j0, nj, terms, ld);
            for (R_xlen_t a = 0; a < c.ni; ++a) {
                double* row = terms + a * ld;
                rsq_terms(xt[a], row, sy, by, vy, nj, row);
            }
            if (fold_here) fold(terms, ld, c.i0, c.ni, nj);
        }
    };
    auto consume = [&](std::int64_t t, std::int64_t slot) {
        if (fold_here) return;
        const PairCell c = grid.cell(t);
        fold(cells.data() + slot * slot_size, grid.chunk, c.i0, c.ni, c.nj);
    };
    run_tasks(crew, run, work, consume);
    std::copy(sums.begin(), sums.end(), REAL(field.scores));
    return field.scores;
}

}  // namespace zelk

Rcpp::NumericVector predRsquaredSum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                                    bool unitVariance) {
    return zelk::rsq_sum(pred, resp, unitVariance, zelk::Plan{});
}
