#include "series/direction.h"

#include "common/lengths.h"
#include "common/vectors.h"

Rcpp::NumericVector findudC(Rcpp::NumericVector x) {
    const R_xlen_t n = x.size();
    // An empty series has no steps: an empty result, and nothing is read.
    const R_xlen_t steps = n > 0 ? n - 1 : 0;
    Rcpp::NumericVector codes = zelk::new_numeric(steps);
    const double* xs = REAL(x);
    double* out = REAL(codes);
    for (R_xlen_t i = 0; i < steps; ++i) {
        // +1 or -1 straight from the comparison; only a NaN difference needs the NA test.
        const double d = xs[i + 1] - xs[i];
        double code = d > 0.0 ? 1.0 : -1.0;
        if (d != d) code = zelk::direction_code(xs[i], xs[i + 1]);
        out[i] = code;
    }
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
