/*
 * Sets up the scores with the views they are computed from, and adds blocks of terms to running
 * sums.
 */
#include "field/score_field.h"

#include "common/vectors.h"
#include "series/cor.h"

namespace zelk {

ScoreField open_scores(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp) {
    ScoreField field{new_numeric(pred.nrow()), false, {}, {}};
    if (pred.nrow() == 0 || resp.nrow() == 0) return field;
    field.pred = view_of(pred);
    field.resp = view_of(resp);
    // Reached only when both sides have rows, so an empty matrix with another column count raises
    // no error.
    check_equal_length(field.pred.cols, field.resp.cols);
    field.has_pairs = true;
    return field;
}

void fold_terms(double* scores, const double* terms, R_xlen_t ld, R_xlen_t rows, R_xlen_t count) {
    R_xlen_t a = 0;
    // With rows = 6 this loop takes rows 0 to 3 and stops at a = 4, as 4 + 4 exceeds 6; the last
    // loop takes rows 4 and 5.
    for (; a + 4 <= rows; a += 4) {
        const double* t0 = terms + a * ld;
        const double* t1 = t0 + ld;
        const double* t2 = t1 + ld;
        const double* t3 = t2 + ld;
        double s0 = scores[a], s1 = scores[a + 1], s2 = scores[a + 2], s3 = scores[a + 3];
        for (R_xlen_t b = 0; b < count; ++b) {
            s0 = s0 + t0[b];
            s1 = s1 + t1[b];
            s2 = s2 + t2[b];
            s3 = s3 + t3[b];
        }
        scores[a] = s0;
        scores[a + 1] = s1;
        scores[a + 2] = s2;
        scores[a + 3] = s3;
    }
    for (; a < rows; ++a) {
        const double* t = terms + a * ld;
        double s = scores[a];
        for (R_xlen_t b = 0; b < count; ++b) s = s + t[b];
        scores[a] = s;
    }
}

}  // namespace zelk
