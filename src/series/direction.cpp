#include "series/direction.h"

#include "common/vectors.h"
#include "series/cor.h"

Rcpp::NumericVector findudC(Rcpp::NumericVector x) {
    const R_xlen_t n = x.size();
    // An empty series has no steps: an empty result, and nothing is read.
    const R_xlen_t steps = n > 0 ? n - 1 : 0;
    Rcpp::NumericVector codes = zelk::new_numeric(steps);
    const double* xs = REAL(x);
    double* out = REAL(codes);
    for (R_xlen_t i = 0; i < steps; ++i) out[i] = zelk::direction_code(xs[i], xs[i + 1]);
    return codes;
}

double iodaC(Rcpp::NumericVector x, Rcpp::NumericVector y) {
    const R_xlen_t n = x.size();
    // A shorter y would be read past its end; a longer one takes part with its first n values.
    if (y.size() < n) zelk::check_equal_length(n, y.size());
    const double* xs = REAL(x);
    const double* ys = REAL(y);
    return zelk::agreement(xs, ys, n);
}
