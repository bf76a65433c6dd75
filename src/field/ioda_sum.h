// Directional-agreement sums: for every predictor row i,
//
//   score[i] = sum over response rows j, in increasing order from 0, of iodaC(row i, row j)
//
// with NA and NaN terms kept, so a pair with any NA direction code makes its score NA, and one
// column (no steps, 0 / 0) makes every score NaN. Different column counts fail with "Input
// vectors must have equal length!" when both matrices have rows. No predictor rows give an
// empty result, no response rows zeros.
//
// An agreement count is an integer, so it is formed from packed direction codes by bit
// counting; the term is then that count divided by the number of steps, exactly the double the
// step-by-step sum gives. Pairs whose rows hold an NA code take the step-by-step path itself.
#ifndef ZELK_FIELD_IODA_SUM_H
#define ZELK_FIELD_IODA_SUM_H

#include <Rcpp.h>

#include "common/workers.h"

namespace zelk {

// The kernel under the user's run settings (the entry point's way in). Every setting gives the
// same bits; the exported kernel below runs on R's thread alone.
Rcpp::NumericVector ioda_sum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                             const RunSettings& settings);

}  // namespace zelk

// iodaSumC is exported under its C++ (mangled) name, as series/cor.h says of corC.
Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp);

#endif
