#include "field/bodies/pair_values.h"

#include <algorithm>

#include "common/progress.h"
#include "field/kernels/cross_sums.h"
#include "field/kernels/row_stats.h"
#include "series/cor.h"

namespace zelk {

namespace {
// Per worker: the sum, sum of squares, bracket, variance and mean of a run of response rows.
constexpr int kRowStats = 5;
}  // namespace

PairValues::PairValues(const MatrixView& p, const MatrixView& r, PairValue value,
                       double threshold)
    : p_(p), r_(r), value_(value), threshold_(threshold), n_(static_cast<double>(p.cols)) {}

// The rows' own statistics, each row's sums in column order as always. The predictor rows'
// once, here. The response rows' once for all too, on one thread when several blocks of
// predictor rows will need them; with threads, or with one block of predictor rows, the cells
// form them on the rows they are about to read anyway: still in cache, in parallel, and without
// a pass over memory of their own. A row's statistics are the same whoever forms them, and the
// few a cell forms again cost a small share of its pairs.
void PairValues::prepare(Crew& crew, const PairGrid& grid, const TaskRun& run) {
    const bool weighted = value_ == PairValue::Weighted;
    stats_in_cells_ = grid.blocks == 1 || run.threads > 1;
    crew.progress()->expect(cells_of(p_));
    const std::vector<SeriesSums> xs = row_sums(p_, crew);
    pred_.resize(static_cast<std::size_t>(p_.rows));
    for (R_xlen_t i = 0; i < p_.rows; ++i) {
        pred_[i] = PredictorTerms{n_, xs[i].sum, spread_bracket(xs[i], n_)};
    }
    if (stats_in_cells_) {
        stats_size_ = kRowStats * grid.sub;
        row_stats_.resize(static_cast<std::size_t>(run.threads * stats_size_));
        return;
    }
    crew.progress()->expect(cells_of(r_) * (weighted ? 2 : 1));
    const std::vector<SeriesSums> ys = row_sums(r_, crew);
    if (weighted) yvariance_ = row_variances(r_, ys, crew);
    ysum_.resize(static_cast<std::size_t>(r_.rows));
    ybracket_.resize(static_cast<std::size_t>(r_.rows));
    for (R_xlen_t j = 0; j < r_.rows; ++j) {
        ysum_[j] = ys[j].sum;
        ybracket_[j] = spread_bracket(ys[j], n_);
    }
}

// A run of response rows' cross sums, which become their values in place.
WrittenTerms PairValues::terms(const TermsPlace& place) {
    const R_xlen_t i0 = place.i0, ni = place.ni, j0 = place.j0, nj = place.nj;
    const bool weighted = value_ == PairValue::Weighted;
    // A cell of one predictor row takes its cross sums in the sweep that forms its response
    // rows' sums: each element is read once, and no tile computes the one row.
    const bool cross_in_sweep = stats_in_cells_ && ni == 1;
    RunSums sums{place.out, nullptr, nullptr, nullptr, threshold_};
    if (!stats_in_cells_) {
        sums.sy = ysum_.data() + j0;
        sums.by = ybracket_.data() + j0;
        if (weighted) sums.variance = yvariance_.data() + j0;
    } else {
        double* ysum = row_stats_.data() + place.worker * stats_size_;
        double* ysquares = ysum + nj;
        double* ybracket = ysquares + nj;
        double* yvariance = ybracket + nj;
        double* ymean = yvariance + nj;
        if (cross_in_sweep) {
            range_sums_cross(r_, j0, nj, p_.data + i0, p_.rows, ysum, ysquares, place.out);
        } else {
            range_sums(r_, j0, nj, ysum, ysquares);
        }
        for (R_xlen_t b = 0; b < nj; ++b) {
            ybracket[b] = spread_bracket(SeriesSums{ysum[b], ysquares[b]}, n_);
        }
        if (weighted) range_variances(r_, j0, nj, ysum, ymean, yvariance);
        sums.sy = ysum;
        sums.by = ybracket;
        sums.variance = yvariance;
    }
    if (!cross_in_sweep) cross_sums_block(p_, i0, ni, r_, j0, nj, place.out, place.ld);
    for (R_xlen_t a = 0; a < ni; ++a) {
        double* row = place.out + a * place.ld;
        sums.sxy = row;
        rsq_terms(value_, pred_[i0 + a], sums, nj, row);
        if (value_ != PairValue::Correlation) continue;
        // A NaN correlation carries the NaN of corC's own order of operations.
        for (R_xlen_t b = 0; b < nj; ++b) {
            if (row[b] == row[b]) continue;
            const RowView x = p_.row(i0 + a), y = r_.row(j0 + b);
            row[b] = cor_from_sums<LeftNaN>(pair_sums<LeftNaN>(x, y, p_.cols), n_);
        }
    }
    return WrittenTerms{place.out, place.ld};
}

}  // namespace zelk
