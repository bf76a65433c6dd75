// The door of a fit per response row: lmC's summary of every response row j (as y) regressed on
// predictor row `row` (as x, counted from 0): r, intercept, slope and t, the residuals, and df.
// The predictor row is copied once and its own sums formed once; each fit is otherwise exactly
// lmC's.
//
// Under the shared-observation rule each pair is fitted on the observations both rows have
// (is.na(): NA and NaN are missing), exactly as lmC on the two compacted series, with df the
// number of those observations less 2, and the residuals NA where either value is missing.
// Unshared, df is m - 2 for every row.
//
// The row is tested first ("index out of bounds" when negative or not below the predictor row
// count), then the column counts ("Input vectors must have equal length!"). Memory: as the
// score door (field/scores.h), before the sink is opened.
#ifndef ZELK_FIELD_FITS_H
#define ZELK_FIELD_FITS_H

#include "common/progress.h"
#include "common/rows.h"
#include "common/workers.h"
#include "field/door.h"

namespace zelk {

// Under the centred arithmetic (field/door.h) each fit is field/bodies/centred_fits.h's instead
// of lmC's, shared or not.
struct FitRule {
    bool shared = false;
    bool residuals = true;  // the caller keeps the residuals (what it allocates for them counts)
    Arithmetic arithmetic = Arithmetic::Raw;
};

// The fits of response rows j0 .. j0 + nj - 1, each row q of them (counted from 0) with its r,
// intercept, slope and t at scalars[4 * q ...], its m residuals at residuals[q * m ...], and
// its df at df[q].
struct FitRun {
    R_xlen_t j0, nj, m;
    const double* scalars;
    const double* residuals;
    const int* df;
};

// Where the fits go: opened once, after the checks, for `rows` rows of `m` observations; then
// handed every run in row order, on R's thread (take may make R objects; `progress` is the
// call's, for the caller's own interrupt checks).
class FitSink {
public:
    virtual void open(R_xlen_t rows, R_xlen_t m) = 0;
    virtual void take(const FitRun& run, Progress* progress) = 0;

protected:
    ~FitSink() = default;
};

void field_fits(const MatrixView& pred, int row, const MatrixView& resp, const FitRule& rule,
                FitSink& sink, const RunSettings& settings);

}  // namespace zelk

#endif
