// The numbers behind the field analysis functions (fieldScores, fieldCor, fieldTest,
// fieldScan): per-predictor-row scores folded from a running sum, the field of every pair's
// term, and the field of correlations, each under one of two rules for missing values.
//
//   exact   the exact kernels' arithmetic: NA and NaN run through it (predRsquaredSum's terms,
//           iodaC's agreement, corC's correlation; field/bodies/pair_values.h, field/bodies/agreement.h)
//   shared  each pair over the observations both rows have, NA and NaN counting as missing
//           (field/bodies/pairwise_values.h, field/bodies/agreement.h); a field without a missing value is
//           the exact rule's, and takes its path
//
// Scores: s[i] starts at init[i] (0 when init is null) and adds term(i, j) for the response rows
// in order, s = s + term, so a field scanned block by block, each block starting from the sums
// the blocks before it left, gives the bits of one call. Terms: r2 is r * r, r2var r * r times
// the response row's two-pass sample variance, both 0 where NaN; agreement the directional
// agreement; count 1 where r * r passes thresholds[df - 1] for the pair's degrees of freedom df
// (observations - 2; df = 1 .. threshold_count), else 0.
//
// Memory: each kernel counts its result and large buffers and hands the count to
// settings.memory (common/scratch.h), when set, before it allocates any of them; the check
// throws what it refuses.
#ifndef ZELK_FIELD_FIELD_VALUES_H
#define ZELK_FIELD_FIELD_VALUES_H

#include <Rcpp.h>

#include "common/workers.h"

namespace zelk {

enum class FieldScore { R2, R2Var, Agreement, Count };

struct FieldRule {
    FieldScore score;
    bool shared;               // the shared-observation rule
    const double* thresholds;  // Count only
    R_xlen_t threshold_count;
};

// `init` holds nrow(pred) doubles, or is null.
Rcpp::NumericVector field_scores(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp,
                                 const FieldRule& rule, const double* init,
                                 const RunSettings& settings);

// The nrow(pred) x nrow(resp) terms.
Rcpp::NumericMatrix field_terms(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp,
                                const FieldRule& rule, const RunSettings& settings);

// The nrow(pred) x nrow(resp) correlations; under the exact rule each corC's, NaN included.
Rcpp::NumericMatrix field_correlations(const Rcpp::NumericMatrix& pred,
                                       const Rcpp::NumericMatrix& resp, bool shared,
                                       const RunSettings& settings);

// init folded with the columns of `terms` in order: s = s + terms[, j].
Rcpp::NumericVector fold_columns(const Rcpp::NumericVector& init, const Rcpp::NumericMatrix& terms);

}  // namespace zelk

#endif
