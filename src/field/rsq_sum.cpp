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

    const PairGrid grid = plan_pairs(np, nr, n, kPredictorBlock, kTileRows, plan);
    const TaskRun run = phase(plan, grid.tasks(), pair_work, true);
    // Each slot holds one cell's terms, predictor row a at a * grid.chunk.
    const R_xlen_t cell_size = grid.block * grid.chunk;
    std::vector<double> cells(static_cast<std::size_t>(run.window * cell_size));

    // A cell's cross sums become its terms in place.
    auto work = [&](std::int64_t t, std::int64_t slot, int) {
        const PairCell c = grid.cell(t);
        double* terms = cells.data() + slot * cell_size;
        cross_sums_block(p, c.i0, c.ni, r, c.j0, c.nj, terms, grid.chunk);
        for (R_xlen_t a = 0; a < c.ni; ++a) {
            const SeriesSums& x = xs[c.i0 + a];
            double* row = terms + a * grid.chunk;
            rsq_terms(PredictorTerms{n, x.sum, spread_bracket(x, n)}, row, ysum.data() + c.j0,
                      ybracket.data() + c.j0, weights == nullptr ? nullptr : weights + c.j0, c.nj,
                      row);
        }
    };
    // Cells arrive chunk by chunk, so each score takes its terms in response-row order.
    double* score = REAL(field.scores);
    auto consume = [&](std::int64_t t, std::int64_t slot) {
        const PairCell c = grid.cell(t);
        const double* terms = cells.data() + slot * cell_size;
        for (R_xlen_t a = 0; a < c.ni; ++a) {
            const double* row = terms + a * grid.chunk;
            double s = score[c.i0 + a];
            for (R_xlen_t b = 0; b < c.nj; ++b) s = s + row[b];
            score[c.i0 + a] = s;
        }
    };
    run_tasks(plan, run, work, consume, &progress);
    return field.scores;
}

}  // namespace zelk

Rcpp::NumericVector predRsquaredSum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                                    bool unitVariance) {
    return zelk::rsq_sum(pred, resp, unitVariance, zelk::Plan{});
}
