#include "series/cor.h"


namespace zelk {

void check_equal_length(R_xlen_t nx, R_xlen_t ny) {
    if (nx != ny) Rcpp::stop("Input vectors must have equal length!");
}

}  // namespace zelk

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
