// What the per-predictor-row scores share: a zero score for every predictor row, and, when both
// matrices have rows, their views after the column counts have been found equal (else "Input
// vectors must have equal length!", which the first pair would raise). With no rows on either
// side no pair is formed, nothing is compared, and the zeros are the result.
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

ScoreField open_scores(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp);

// Folds `count` terms of each of `rows` predictor rows (row a's at terms + a * ld) into their
// scores, scores[a] = scores[a] + term, one term after the other from the first: the order of
// every score's sum. Four rows go at a time, so that four sums are under way at once instead of
// each addition waiting for the one before it.
void fold_terms(double* scores, const double* terms, R_xlen_t ld, R_xlen_t rows, R_xlen_t count);

}  // namespace zelk

#endif
