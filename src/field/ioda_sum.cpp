#include "field/ioda_sum.h"

#include <algorithm>
#include <vector>

#include "common/progress.h"
#include "common/rows.h"
#include "common/scratch.h"
#include "field/direction_bits.h"
#include "field/score_field.h"
#include "field/work_grid.h"
#include "series/direction.h"

namespace zelk {

namespace {
// Predictor rows per cell: their packed codes stay in cache while a chunk of response rows
// passes.
constexpr R_xlen_t kPredictorBlock = 64;
// Response rows per block on one thread: their packed codes stay in cache while every predictor
// row passes; fewer when that would be more than a few milliseconds between interrupt checks.
constexpr R_xlen_t kResponseBlock = 2048;
constexpr double kBlockWork = 1 << 23;
// Predictor rows counted against a run of response rows before their terms are added.
constexpr R_xlen_t kRowsTogether = 4;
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
    Crew crew(plan, &progress);
    const PackedDirections px = pack_directions(p, crew);
    const PackedDirections ry = pack_directions(r, crew);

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
    // On one thread, every predictor row passes each block of response rows while its packed
    // codes are in cache, and folds its terms at once.
    const bool one_thread = crew.threads_for(2, steps_work) == 1 && !plan.hooks.tiny_tasks;
    const R_xlen_t block_rows = std::clamp<R_xlen_t>(
        static_cast<R_xlen_t>(kBlockWork / (static_cast<double>(np) * mean_pair)), 64,
        kResponseBlock);
    const PairGrid grid = one_thread ? whole_blocks(np, nr, block_rows)
                                     : plan_pairs(np, nr, mean_pair, words, kPredictorBlock, 1,
                                                  1, plan);
    // A slot hands one cell's terms to R's thread, predictor row a at a * grid.chunk.
    const R_xlen_t slot_size = grid.block * grid.chunk;
    const TaskRun run = phase(crew, grid.tasks(), steps_work, 8.0 * static_cast<double>(slot_size));
    progress.expect(steps_work);
    const bool fold_here = cells_fold_themselves(grid, run);
    // Cells that fold their own terms store none; the others fill their slot.
    Scratch<double> cells(static_cast<std::size_t>(fold_here ? 0 : run.window * slot_size));
    std::vector<R_xlen_t> differences(
        static_cast<std::size_t>(run.threads * kRowsTogether * grid.sub));
    std::vector<double> sums(static_cast<std::size_t>(np), 0.0);

    // NA rows among the response rows before row j: a range without any takes the fast loop.
    std::vector<R_xlen_t> na_before(static_cast<std::size_t>(nr + 1), 0);
    for (R_xlen_t j = 0; j < nr; ++j) na_before[j + 1] = na_before[j] + ry.has_na[j];

    // Each score takes its terms from response row 0 upwards: a cell folds them itself when no
    // other cell of its block can run at the same time, else R's thread folds whole cells in
    // task order, which is response-row order within a block.
    auto work = [&](std::int64_t t, std::int64_t slot, int worker) {
        const PairCell c = grid.cell(t);
        R_xlen_t* diff = differences.data() + worker * kRowsTogether * grid.sub;
        for (R_xlen_t j0 = c.j0; j0 < c.j0 + c.nj; j0 += grid.sub) {
            const R_xlen_t nj = std::min(grid.sub, c.j0 + c.nj - j0);
            const unsigned char* col_na = ry.has_na.data() + j0;
            const bool cols_na = na_before[j0 + nj] != na_before[j0];
            const double* shares = share.data() + steps;
            for (R_xlen_t a0 = 0; a0 < c.ni; a0 += kRowsTogether) {
                const R_xlen_t rows = std::min(kRowsTogether, c.ni - a0);
                bool rows_na = false;
                for (R_xlen_t q = 0; q < rows; ++q) {
                    const R_xlen_t i = c.i0 + a0 + q;
                    count_differences(px.rises.data() + i * words, ry.rises.data() + j0 * words,
                                      nj, words, diff + q * grid.sub);
                    rows_na = rows_na || px.has_na[i] != 0;
                }
                // Four scores' sums side by side, each still taking its terms in response-row
                // order: one sum alone would wait on its previous addition at every term.
                if (fold_here && !cols_na && !rows_na && rows == kRowsTogether) {
                    const R_xlen_t* d0 = diff;
                    const R_xlen_t* d1 = d0 + grid.sub;
                    const R_xlen_t* d2 = d1 + grid.sub;
                    const R_xlen_t* d3 = d2 + grid.sub;
                    double* s = sums.data() + c.i0 + a0;
                    double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
                    for (R_xlen_t b = 0; b < nj; ++b) {
                        s0 = s0 + shares[-d0[b]];
                        s1 = s1 + shares[-d1[b]];
                        s2 = s2 + shares[-d2[b]];
                        s3 = s3 + shares[-d3[b]];
                    }
                    s[0] = s0;
                    s[1] = s1;
                    s[2] = s2;
                    s[3] = s3;
                    continue;
                }
                for (R_xlen_t q = 0; q < rows; ++q) {
                    const R_xlen_t a = a0 + q, i = c.i0 + a;
                    const R_xlen_t* d = diff + q * grid.sub;
                    // Plain locals, so the loops keep their counters and sums in registers;
                    // without an NA row in the pair range the loop is a plain lookup and sum.
                    const bool row_na = px.has_na[i] != 0;
                    const bool any_na = row_na || cols_na;
                    if (fold_here && !any_na) {
                        double s = sums[i];
                        for (R_xlen_t b = 0; b < nj; ++b) s = s + shares[-d[b]];
                        sums[i] = s;
                    } else if (fold_here) {
                        double s = sums[i];
                        for (R_xlen_t b = 0; b < nj; ++b) {
                            const double t = (row_na || col_na[b])
                                                 ? agreement(p.row(i), r.row(j0 + b), m)
                                                 : shares[-d[b]];
                            s = s + t;
                        }
                        sums[i] = s;
                    } else {
                        double* row =
                            cells.data() + slot * slot_size + a * grid.chunk + (j0 - c.j0);
                        if (!any_na) {
                            for (R_xlen_t b = 0; b < nj; ++b) row[b] = shares[-d[b]];
                        } else {
                            for (R_xlen_t b = 0; b < nj; ++b) {
                                row[b] = (row_na || col_na[b])
                                             ? agreement(p.row(i), r.row(j0 + b), m)
                                             : shares[-d[b]];
                            }
                        }
                    }
                }
            }
        }
    };
    auto consume = [&](std::int64_t t, std::int64_t slot) {
        if (fold_here) return;
        const PairCell c = grid.cell(t);
        const double* terms = cells.data() + slot * slot_size;
        fold_terms(sums.data() + c.i0, terms, grid.chunk, c.ni, c.nj);
    };
    run_tasks(crew, run, work, consume);
    std::copy(sums.begin(), sums.end(), REAL(field.scores));
    return field.scores;
}

}  // namespace zelk

Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp) {
    return zelk::ioda_sum(pred, resp, zelk::Plan{});
}
