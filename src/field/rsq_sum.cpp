/*
 * Turns two matrices into one score per predictor row: opens them as a field, then folds a squared
 * correlation per pair into its scores.
 */
#include "field/rsq_sum.h"

#include "field/bodies/pair_values.h"
#include "field/sweep/score_field.h"
#include "field/sweep/sweep.h"

namespace zelk {

Rcpp::NumericVector rsq_sum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                            bool unitVariance, const RunSettings& settings) {
    ScoreField field = open_scores(pred, resp);
    // Without pairs the field's views are still default ones, so the body must not be built on
    // them.
    if (!field.has_pairs) return field.scores;
    PairValues body(field.pred, field.resp,
                    unitVariance ? PairValue::Squared : PairValue::Weighted, 0.0);
    return fold_field(field, settings, body);
}

}  // namespace zelk

Rcpp::NumericVector predRsquaredSum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                                    bool unitVariance) {
    return zelk::rsq_sum(pred, resp, unitVariance, zelk::RunSettings{});
}
