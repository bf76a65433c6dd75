// The regressions of every response row on one predictor row, as columns: what fieldLm()
// reports. Element j of each is the number of lmC's summary of predictor row `row` (as x,
// counted from 0) and response row j (as y): r, intercept, slope and t as doubles, df as an
// integer, and with `residuals` the nr x m matrix whose row j holds that summary's residuals.
//
// Under the shared-observation rule (`pairwise`) each pair is fitted on the observations both
// rows have (is.na(): NA and NaN are missing), exactly as lmC on the two compacted series, with
// df the number of those observations less 2, and the residuals NA where either value is
// missing.
//
// The caller has checked that `row` is a row of pred and that the column counts agree. As the
// kernels of field/field_values.h, it hands what it will allocate to settings.memory, when set,
// before it allocates any of it.
#ifndef ZELK_FIELD_FIELD_LM_H
#define ZELK_FIELD_FIELD_LM_H

#include <Rcpp.h>

#include "common/workers.h"

namespace zelk {

Rcpp::List field_lm(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp, int row,
                    bool pairwise, bool residuals, const RunSettings& settings);

}  // namespace zelk

#endif
