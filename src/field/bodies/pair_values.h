// The body of the sweeps whose pairs are valued from their correlation (field/sweep/sweep.h): the
// explained-variance terms, the significant-pair count and the correlation field. Per pair it
// forms only the cross sum; each row's own sums, brackets and variance are formed once per call
// (or once per cell, with threads, where the cell reads the rows anyway), each by exactly the
// operations of the pair-by-pair definition, so every value has corC's bits
// (field/kernels/rsq_terms.h).
#ifndef ZELK_FIELD_PAIR_VALUES_H
#define ZELK_FIELD_PAIR_VALUES_H

#include <vector>

#include "common/rows.h"
#include "common/workers.h"
#include "field/kernels/cross_tiles.h"
#include "field/kernels/rsq_terms.h"
#include "field/sweep/sweep.h"
#include "field/sweep/work_grid.h"

namespace zelk {

class PairValues {
public:
    // A cell's block of response rows is read from memory once and reused from cache by up to
    // 240 predictor rows (whole tiles); with threads, a cell owns its scores only where it can
    // still hold 120, fewer reading the response rows from memory too often.
    static constexpr PairShape kShape{240, kTileRows, 120, false, 0};
    static constexpr bool kWritesTerms = true;

    // `threshold`: the r * r a pair must pass to count (PairValue::Count).
    PairValues(const MatrixView& p, const MatrixView& r, PairValue value, double threshold);

    double pair_cost() const { return static_cast<double>(p_.cols); }
    R_xlen_t row_doubles() const { return p_.cols; }
    void prepare(Crew& crew, const PairGrid& grid, const TaskRun& run);
    WrittenTerms terms(const TermsPlace& place);

private:
    MatrixView p_, r_;
    PairValue value_;
    double threshold_;
    double n_;
    // The response rows' statistics formed in the cells rather than once for all.
    bool stats_in_cells_ = false;
    R_xlen_t stats_size_ = 0;
    std::vector<PredictorTerms> pred_;
    std::vector<double> ysum_, ybracket_, yvariance_;  // once for all, when not in the cells
    std::vector<double> row_stats_;                     // per worker, when in the cells
};

}  // namespace zelk

#endif
