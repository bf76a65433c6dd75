// What the per-predictor-row scores share: a score for every predictor row, starting at its
// initial value (0, or a running sum handed in by a block-wise scan), and, when both matrices
// have rows, their views after the column counts have been found equal (else "Input vectors
// must have equal length!", which the first pair would raise). With no rows on either side no
// pair is formed, nothing is compared, and the initial values are the result.
#ifndef ZELK_FIELD_SCORE_FIELD_H
#define ZELK_FIELD_SCORE_FIELD_H

#include <Rcpp.h>

#include "common/rows.h"

namespace zelk {

struct ScoreField {
    Rcpp::NumericVector scores;
    bool has_pairs;
    MatrixView pred;
    MatrixView resp;
};

// `init` holds nrow(pred) doubles, or is null for zeros.
ScoreField open_scores(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp,
                       const double* init = nullptr);

}  // namespace zelk

#endif
