// The seven exact kernels under their C++ names, as R sees them. corC, iodaC and findudC are the
// series kernels of series/cor.h and series/direction.h on views of their R vectors, findudC's
// codes written into the vector entry/results.h makes; lmC is the regression summary of
// series/lm.h, its list made by entry/results.h; the field kernels are each the door of its
// result kind (field/door.h) under its row of the rule table, its R object made by
// entry/results.h.
//
//   predRsquaredSum  for every predictor row i, the sum over response rows j, in increasing
//                    order from 0, of r * r (unitVariance) or r * r * v_j, 0 where that is NaN
//                    (NA included), r corC's of rows i and j and v_j the two-pass sample
//                    variance of response row j; infinite terms stay
//   iodaSumC         the same sum of iodaC(row i, row j), NA and NaN terms kept, so a pair with
//                    any NA direction code makes its score NA, and one column (no steps, 0 / 0)
//                    makes every score NaN
//   respLmParam      the list of lmC summaries of every response row j (as y, element j)
//                    regressed on predictor row predRow (as x, counted from 0)
//
// Different column counts fail with "Input vectors must have equal length!" when both matrices
// have rows; no predictor rows give an empty result, no response rows zeros. respLmParam with
// no response rows gives an empty list, and predRow is never tested; otherwise predRow is tested
// first ("index out of bounds"), then the column counts.
#ifndef ZELK_ENTRY_EXACT_KERNELS_H
#define ZELK_ENTRY_EXACT_KERNELS_H

#include <Rcpp.h>

#include "common/workers.h"

namespace zelk {

// Under the user's run settings (the entry points' way in). Every setting gives the same bits;
// the kernels exported below run on R's thread alone.
Rcpp::NumericVector rsq_sum(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp,
                            bool unitVariance, const RunSettings& settings);
Rcpp::NumericVector ioda_sum(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp,
                             const RunSettings& settings);
Rcpp::List resp_lm(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp, int predRow,
                   const RunSettings& settings);

}  // namespace zelk

// Every kernel is exported under its C++ (mangled) name. Besides its entry point (Zelk_corC,
// ...), native code built against this header may call it by that name, on R's thread. Called
// so, a kernel skips the entry point's argument conversion, random-number scope and error
// translation: failures reach the caller as C++ exceptions, and an error that R raised as
// zelk::r_unwind (common/guard.h), whose jump the caller resumes with R_ContinueUnwind.
double corC(Rcpp::NumericVector x, Rcpp::NumericVector y);
Rcpp::NumericVector findudC(Rcpp::NumericVector x);
double iodaC(Rcpp::NumericVector x, Rcpp::NumericVector y);
Rcpp::NumericVector predRsquaredSum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                                    bool unitVariance);
Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp);
Rcpp::List respLmParam(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow);
Rcpp::List lmC(Rcpp::NumericVector x, Rcpp::NumericVector y);

#endif
