// Per-row regressions: the list of lmC summaries of every response row j (as y, in increasing
// order, element j of the list) regressed on predictor row predRow (as x, counted from 0).
//
// No response rows: an empty list, and predRow is never tested. Otherwise predRow is tested
// first ("index out of bounds" when negative or not below the predictor row count), then the
// column counts ("Input vectors must have equal length!"). The predictor row is copied once and
// its own sums formed once; each summary is otherwise exactly lmC's.
#ifndef ZELK_FIELD_RESP_LM_H
#define ZELK_FIELD_RESP_LM_H

#include <Rcpp.h>

#include "common/workers.h"

namespace zelk {

// The kernel under the user's run settings (the entry point's way in). Every setting gives the
// same bits; the exported kernel below runs on R's thread alone. The numbers are computed in
// tasks (on workers, if the settings allow); the summaries are made on R's thread, in
// response-row order, as the tasks complete.
Rcpp::List resp_lm(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow,
                   const RunSettings& settings);

}  // namespace zelk

// respLmParam is exported under its C++ (mangled) name, as series/cor.h says of corC.
Rcpp::List respLmParam(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow);

#endif
