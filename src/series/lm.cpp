/*
 * Regresses y on x, reading both in place once their lengths match.
 */
#include "series/lm.h"

#include "common/lengths.h"

Rcpp::List lmC(Rcpp::NumericVector x, Rcpp::NumericVector y) {
    const R_xlen_t n = x.size();
    zelk::check_equal_length(n, y.size());
    const double* ys = REAL(y);
    // The regressor only borrows x's memory.
    return zelk::regression_summary(zelk::make_regressor(REAL(x), n), ys,
                                    static_cast<int>(y.size()));
}
