// The body of the sweeps whose pairs are valued from their correlation over the observations
// each pair shares (field/sweep/sweep.h): a value missing in either series (NA or NaN) leaves that
// observation out of the pair, and the pair's value is exactly the one its two compacted
// series give (field/kernels/rsq_terms.h; corC, and predRsquaredSum's variance, of the compacted
// series).
//
// Per run it forms the five sums over the shared observations of every pair by the masked
// tiles (field/kernels/masked_sums.h), and their number by bit counts
// (field/kernels/presence.h); a pair with an infinity in either row, whose masked sums would
// meet infinity times 0, is summed one shared observation at a time. Count compares r * r
// with the threshold of the pair's own degrees of freedom, n - 2: thresholds[df - 1] for
// df = 1 .. `threshold_count`; a pair with fewer than three shared observations (df < 1)
// counts 0.
#ifndef ZELK_FIELD_PAIRWISE_VALUES_H
#define ZELK_FIELD_PAIRWISE_VALUES_H

#include <vector>

#include "common/rows.h"
#include "common/workers.h"
#include "field/kernels/masked_sums.h"
#include "field/kernels/presence.h"
#include "field/kernels/rsq_terms.h"
#include "field/sweep/sweep.h"
#include "field/sweep/work_grid.h"

namespace zelk {

class PairwiseValues {
public:
    // Blocks of predictor rows as in PairValues, in whole masked tiles of every path.
    static constexpr PairShape kShape{240, kMaskedTileRowsMost, 120, false, 0};
    static constexpr bool kWritesTerms = true;

    PairwiseValues(const MatrixView& p, const MatrixView& r, PairValue value,
                   const double* thresholds, R_xlen_t threshold_count);

    double pair_cost() const {
        return (value_ == PairValue::Weighted ? 8.0 : 5.0) * static_cast<double>(p_.cols);
    }
    R_xlen_t row_doubles() const { return p_.cols; }
    void prepare(Crew& crew, const PairGrid& grid, const TaskRun& run);
    WrittenTerms terms(const TermsPlace& place);

private:
    // One worker's memory: the block's predictor rows prepared for the masked tiles (for the
    // block at `i0`), and the sums of one run.
    struct WorkerMemory {
        R_xlen_t i0 = -1, ni = 0;
        std::vector<double> rows;   // x0, xx, mx
        std::vector<double> sums;   // n, sxy, sx, sxx, sy, syy, mean, q
    };

    // The value of one pair over its shared observations, one at a time.
    double compacted(R_xlen_t i, R_xlen_t j) const;
    double finish_count(double squared, double n) const;

    MatrixView p_, r_;
    PairValue value_;
    const double* thresholds_;
    R_xlen_t threshold_count_;
    R_xlen_t stride_ = 0;
    Presence px_, ry_;
    std::vector<WorkerMemory> memory_;
};

}  // namespace zelk

#endif
