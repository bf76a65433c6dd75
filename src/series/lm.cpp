#include "series/lm.h"

namespace zelk {

Regressor make_regressor(const double* x, R_xlen_t n) {
    const SeriesSums sums = series_sums(x, n);
    const double mean = sums.sum / static_cast<double>(n);
    double sdev = 0.0;
    for (R_xlen_t i = 0; i < n; ++i) {
        const double d = x[i] - mean;
        sdev = sdev + d * d;
    }
    return Regressor{x, n, sums, std::sqrt(sdev)};
}

}  // namespace zelk

Rcpp::List lmC(Rcpp::NumericVector x, Rcpp::NumericVector y) {
    const R_xlen_t n = x.size();
    zelk::check_equal_length(n, y.size());
    const double* ys = REAL(y);
    return zelk::regression_summary(zelk::make_regressor(REAL(x), n), ys,
                                    static_cast<int>(y.size()));
}
