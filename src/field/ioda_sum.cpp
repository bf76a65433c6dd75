#include "field/ioda_sum.h"

#include "field/bodies/agreement.h"
#include "field/sweep/score_field.h"
#include "field/sweep/sweep.h"

namespace zelk {

Rcpp::NumericVector ioda_sum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                             const RunSettings& settings) {
    // Rows of different lengths would be read past the shorter one's end: refused here.
    ScoreField field = open_scores(pred, resp);
    if (!field.has_pairs) return field.scores;
    Agreement body(field.pred, field.resp);
    return fold_field(field, settings, body);
}

}  // namespace zelk

Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp) {
    return zelk::ioda_sum(pred, resp, zelk::RunSettings{});
}
