// The bodies of the pair sweeps (field/sweep/sweep.h) under the centred arithmetic (field/door.h's
// Arithmetic::Centred, tools/centred-order.md, held bit for bit to
// tests/testthat/helper-oracle-centred.R): correlations, and the r2, r2var and count terms.
//
// CentredValues, every pair over all m columns (use = "everything", and "pairwise" on a field
// with nothing missing): each row is centred (field/kernels/centred_rows.h), a pair's Sxy is the
// tiled dot product of two centred rows (field/kernels/cross_sums.h), and each pair ends with
// one product, one root, one division and the clamp (field/kernels/centred_finish.h). The
// predictor rows are centred once, up front; the response rows in the cells, into the worker's
// own buffer, as the cell reads them: a row's deviations are the same whoever forms them, and
// the buffer stays in cache, where deviations of the whole response field would be a copy of it
// written to memory and read back. A pair whose row holds a missing value is NA.
//
// CentredPairwise, every pair over the observations it shares: the pair's own means and sums of
// deviations by the two masked passes (field/kernels/centred_masked.h), n by bit counts. A pair
// without a gap has the same numbers as under CentredValues, whichever body forms them.
//
// The finish of a pair (n its observations, as a double):
//   undefined (NA) when missing, n < 2, or either row's values at the pair's observations all
//   equal (==); r = Sxy / sqrt(Sxx * Syy), then r > 1 gives 1 and r < -1 gives -1
//   Correlation  r
//   Squared      r * r                         NA where n < 3
//   Weighted     (r * r) * (Syy / (n - 1))     NA where n < 3
//   Count        NA where n < 3 or r * r is NaN or n - 2 is past the thresholds; else 1 where
//                r * r > thresholds[n - 3], 0 otherwise
#ifndef ZELK_FIELD_CENTRED_VALUES_H
#define ZELK_FIELD_CENTRED_VALUES_H

#include <vector>

#include "common/arith.h"
#include "common/rows.h"
#include "common/workers.h"
#include "field/kernels/centred_masked.h"
#include "field/kernels/centred_rows.h"
#include "field/kernels/cross_tiles.h"
#include "field/kernels/presence.h"
#include "field/kernels/rsq_terms.h"
#include "field/sweep/sweep.h"
#include "field/sweep/work_grid.h"

namespace zelk {

// How the finish reads the count's thresholds.
struct CentredCount {
    const double* thresholds;
    R_xlen_t threshold_count;
};

class CentredValues {
public:
    static constexpr PairShape kShape{240, kTileRows, 120, false, 0};
    static constexpr bool kWritesTerms = true;
    using Fold = LeftNaN;  // an undefined term makes its score NA, the first NaN deciding

    // `codes`: FieldRule::row_codes (nullptr: none asked).
    CentredValues(const MatrixView& p, const MatrixView& r, PairValue value, CentredCount count,
                  unsigned char* codes);

    double pair_cost() const { return static_cast<double>(p_.cols); }
    R_xlen_t row_doubles() const { return p_.cols; }
    void prepare(Crew& crew, const PairGrid& grid, const TaskRun& run);
    WrittenTerms terms(const TermsPlace& place);

private:
    MatrixView p_, r_;
    PairValue value_;
    CentredCount count_;
    unsigned char* codes_;
    CentredRows xs_;
    // Per worker, for a run of at most `sub_` response rows: their deviations (sub_ x m), and
    // per row q, mean, Syy / (m - 1) and three flags.
    R_xlen_t sub_ = 0;
    std::vector<double> ydev_, ystats_;
    std::vector<unsigned char> yflags_;
};

class CentredPairwise {
public:
    static constexpr PairShape kShape{240, kMaskedTileRowsMost, 120, false, 0};
    static constexpr bool kWritesTerms = true;
    using Fold = LeftNaN;

    CentredPairwise(const MatrixView& p, const MatrixView& r, PairValue value,
                    CentredCount count, unsigned char* codes);

    double pair_cost() const { return 6.0 * static_cast<double>(p_.cols); }
    R_xlen_t row_doubles() const { return p_.cols; }
    void prepare(Crew& crew, const PairGrid& grid, const TaskRun& run);
    WrittenTerms terms(const TermsPlace& place);

private:
    struct WorkerMemory {
        R_xlen_t i0 = -1, ni = 0;
        std::vector<double> rows;      // x0, mask
        std::vector<double> response;  // the run's y0 and masks, prepared
        std::vector<double> sums;  // n, sx, sy, mx, my, sxx, syy, sxy
    };
    // Whether row x is constant at the observations it shares with y (each m long, stride'd).
    bool constant_at(const RowView& x, const RowView& y) const;

    MatrixView p_, r_;
    PairValue value_;
    CentredCount count_;
    unsigned char* codes_;
    R_xlen_t stride_ = 0;
    CentredRows xs_, ys_;
    Presence px_, ry_;
    std::vector<WorkerMemory> memory_;
};

}  // namespace zelk

#endif
