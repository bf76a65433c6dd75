// Explained-variance sums: for every predictor row i,
//
//   score[i] = sum over response rows j, in increasing order from 0, of term(i, j)
//   term     = r * r, times v_j unless unitVariance, and 0 where that is NaN (NA included)
//
// where r is corC of predictor row i (as x) and response row j (as y), and v_j is the two-pass
// sample variance of response row j: mean = (sum in column order) / m, then
// q = sum of d*d + q over the deviations d, then v_j = q / (m - 1). Infinite terms stay.
//
// The rows' own sums, the variances and the cross sums are each formed by exactly the operations
// of that pair-by-pair definition, only once per row rather than once per pair, so the scores are
// identical to it. Different column counts fail with "Input vectors must have equal length!" when
// both matrices have rows; no predictor rows give an empty result, no response rows zeros.
#ifndef ZELK_FIELD_RSQ_SUM_H
#define ZELK_FIELD_RSQ_SUM_H

#include <Rcpp.h>

#include "common/workers.h"

namespace zelk {

// The kernel under the user's run settings (the entry point's way in). Every setting gives the
// same bits; the exported kernel below runs on R's thread alone.
Rcpp::NumericVector rsq_sum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                            bool unitVariance, const RunSettings& settings);

}  // namespace zelk

// predRsquaredSum is exported under its C++ (mangled) name, as series/cor.h says of corC.
Rcpp::NumericVector predRsquaredSum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                                    bool unitVariance);

#endif
