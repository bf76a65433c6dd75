#include "series/cor.h"

#include "common/lengths.h"

double corC(Rcpp::NumericVector x, Rcpp::NumericVector y) {
    const R_xlen_t n = x.size();
    zelk::check_equal_length(n, y.size());
    const double* xs = REAL(x);
    const double* ys = REAL(y);
    const double nd = static_cast<double>(n);
    const double r = zelk::cor_from_sums(zelk::pair_sums(xs, ys, n), nd);
    if (r == r) return r;
    // A NaN result: recompute so that it carries the NaN the documented order gives.
    return zelk::cor_from_sums<zelk::LeftNaN>(zelk::pair_sums<zelk::LeftNaN>(xs, ys, n), nd);
}
