// Internal entry points of the field analysis functions (R/field-values.R): fieldScores,
// fieldCor, fieldLm, fieldTest and fieldScan call these once their R code has checked every
// argument. They still convert what they are given as the exact entry points do (last argument
// first), so that no call can read what is not there, and they read the run settings after the
// conversions.
#include <stdexcept>
#include <string>

#include "entry/convert.h"
#include "entry/frame.h"
#include "entry/run_settings.h"
#include "field/field_lm.h"
#include "field/field_values.h"
#include "field/missing_values.h"

namespace {

// Maps the R string to the kernels' enum by exact, case-sensitive match, so "R2" is refused where
// "r2" is taken. A missing string reads as the text "NA" and ends in the final throw like any
// other unknown name.
zelk::FieldScore score_named(SEXP score) {
    if (TYPEOF(score) != STRSXP || XLENGTH(score) != 1) {
        throw std::invalid_argument("score must be one string");
    }
    const std::string name = CHAR(STRING_ELT(score, 0));
    if (name == "r2") return zelk::FieldScore::R2;
    if (name == "r2var") return zelk::FieldScore::R2Var;
    if (name == "agreement") return zelk::FieldScore::Agreement;
    if (name == "count") return zelk::FieldScore::Count;
    throw std::invalid_argument("no score named " + name);
}

// The thresholds of the count, one per degree of freedom from 1 (NULL for none).
Rcpp::NumericVector thresholds_of(SEXP thresholds) {
    // NULL has to be caught here because as_numeric_vector refuses it as not compatible with
    // REALSXP. It becomes a length of 0 in the rule.
    if (thresholds == R_NilValue) return Rcpp::NumericVector(0);
    return zelk::as_numeric_vector(thresholds);
}

// The rule is built from the address of the data in `limits`, not from a copy made here, so the
// caller must keep that vector alive until its kernel returns. The entry points do so by holding
// it as a local of the lambda.
zelk::FieldRule rule_of(zelk::FieldScore score, bool shared, const Rcpp::NumericVector& limits) {
    return zelk::FieldRule{score, shared, REAL(limits), limits.size()};
}

}  // namespace

extern "C" SEXP Zelk_fieldScoresC(SEXP pred, SEXP resp, SEXP score, SEXP shared, SEXP init,
                                  SEXP thresholds) {
    return zelk::call_entry([=] {
        const Rcpp::NumericVector limits = thresholds_of(thresholds);
        // Kept as a flag of its own because an empty `start` is ambiguous: with a predictor of 0
        // rows, a numeric(0) init is valid and still counts as given.
        const bool start_given = init != R_NilValue;
        const Rcpp::NumericVector start =
            start_given ? zelk::as_numeric_vector(init) : Rcpp::NumericVector(0);
        const bool pairwise = zelk::as_flag(shared);
        const zelk::FieldScore kind = score_named(score);
        // A double matrix is not copied on conversion, so `r` and `p` can be the caller's own R
        // objects and writing through them would change the caller's data.
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        // This has to wait for `p`, so a bad matrix is reported before a wrong init length. With 5
        // predictor rows, an init of 4 sums stops here.
        if (start_given && start.size() != p.nrow()) {
            throw std::invalid_argument("init must hold one sum per predictor row");
        }
        // A null pointer, not a vector of zeros, tells the kernel that no starting sums were
        // given.
        return zelk::field_scores(p, r, rule_of(kind, pairwise, limits),
                                  start_given ? REAL(start) : nullptr, zelk::read_settings());
    });
}

// Takes the same rule as Zelk_fieldScoresC but no starting sums, so no length has to be matched
// against the predictor rows.
extern "C" SEXP Zelk_fieldTermsC(SEXP pred, SEXP resp, SEXP score, SEXP shared,
                                 SEXP thresholds) {
    return zelk::call_entry([=] {
        const Rcpp::NumericVector limits = thresholds_of(thresholds);
        const bool pairwise = zelk::as_flag(shared);
        const zelk::FieldScore kind = score_named(score);
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        return zelk::field_terms(p, r, rule_of(kind, pairwise, limits), zelk::read_settings());
    });
}

extern "C" SEXP Zelk_fieldCorC(SEXP pred, SEXP resp, SEXP shared) {
    return zelk::call_entry([=] {
        const bool pairwise = zelk::as_flag(shared);
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        return zelk::field_correlations(p, r, pairwise, zelk::read_settings());
    });
}

extern "C" SEXP Zelk_foldC(SEXP init, SEXP terms) {
    return zelk::call_entry([=] {
        Rcpp::NumericMatrix t = zelk::as_numeric_matrix(terms);
        const Rcpp::NumericVector start = zelk::as_numeric_vector(init);
        // Terms of 3 rows and 10 columns need an init of length 3; the number of columns plays no
        // part.
        if (start.size() != t.nrow()) {
            throw std::invalid_argument("init must hold one sum per row of terms");
        }
        return zelk::fold_columns(start, t);
    });
}

extern "C" SEXP Zelk_fieldLmC(SEXP pred, SEXP resp, SEXP row, SEXP shared, SEXP residuals) {
    return zelk::call_entry([=] {
        const bool keep = zelk::as_flag(residuals);
        const bool pairwise = zelk::as_flag(shared);
        // R's coercion truncates a double, so 2.9 arrives as 2. The row is handed on as converted,
        // with no range test at this point.
        const int predictor = zelk::as_int(row);
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        return zelk::field_lm(p, r, predictor, pairwise, keep, zelk::read_settings());
    });
}

extern "C" SEXP Zelk_markMissingC(SEXP values, SEXP missing) {
    return zelk::call_entry([=] {
        // NULL is refused here, unlike the thresholds above; an empty numeric vector passes.
        const Rcpp::NumericVector marks = zelk::as_numeric_vector(missing);
        const Rcpp::NumericVector data = zelk::as_numeric_vector(values);
        return zelk::mark_missing(data, marks);
    });
}
