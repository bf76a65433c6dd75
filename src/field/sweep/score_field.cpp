/*
 * Opens a field whose scores can resume from running sums handed in.
 */
#include "field/sweep/score_field.h"

#include <algorithm>

#include "common/lengths.h"
#include "common/vectors.h"

namespace zelk {

ScoreField open_scores(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp,
                       const double* init) {
    ScoreField field{new_numeric(pred.nrow()), false, {}, {}};
    // Done before the empty check, so without pairs the initial values are the result; init must
    // hold pred.nrow() doubles.
    if (init != nullptr) std::copy_n(init, pred.nrow(), REAL(field.scores));
    if (pred.nrow() == 0 || resp.nrow() == 0) return field;
    field.pred = view_of(pred);
    field.resp = view_of(resp);
    check_equal_length(field.pred.cols, field.resp.cols);
    field.has_pairs = true;
    return field;
}

}  // namespace zelk
