/*
 * Connects R vectors and matrices to the series and field kernels and returns what they produce as
 * R objects. The exported matrix functions call their counterparts inside the namespace with
 * default run settings. The vector functions pass views that read R's memory in place, so the
 * arguments must stay alive until the kernel returns. Vector and list results from the kernels
 * gather in a local result object, whose value is handed back.
 */
#include "entry/exact_kernels.h"

#include <vector>

#include "common/guard.h"
#include "common/lengths.h"
#include "common/rows.h"
#include "common/vectors.h"
#include "entry/results.h"
#include "field/fits.h"
#include "field/scores.h"
#include "series/cor.h"
#include "series/direction.h"
#include "series/lm.h"

namespace zelk {

namespace {

// A view of an R double vector, read in place.
SeriesView series_of(const Rcpp::NumericVector& v) { return SeriesView{REAL(v), v.size()}; }

}  // namespace

Rcpp::NumericVector rsq_sum(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp,
                            bool unitVariance, const RunSettings& settings) {
    VectorResult out;
    field_scores(view_of(pred), view_of(resp),
                 unitVariance ? kPredRsquaredSumUnit : kPredRsquaredSumWeighted, nullptr, out,
                 settings);
    return out.value;
}

Rcpp::NumericVector ioda_sum(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp,
                             const RunSettings& settings) {
    VectorResult out;
    field_scores(view_of(pred), view_of(resp), kIodaSum, nullptr, out, settings);
    return out.value;
}

Rcpp::List resp_lm(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp, int predRow,
                   const RunSettings& settings) {
    // Returning before field_fits runs is what leaves predRow untested here; without it, a bad
    // index would fail even with nothing to regress.
    if (resp.nrow() == 0) return new_list(0);
    SummaryList out;
    field_fits(view_of(pred), predRow, view_of(resp), FitRule{false, true}, out, settings);
    return out.value;
}

}  // namespace zelk

double corC(Rcpp::NumericVector x, Rcpp::NumericVector y) {
    return zelk::series_cor(zelk::series_of(x), zelk::series_of(y));
}

Rcpp::NumericVector findudC(Rcpp::NumericVector x) {
    const zelk::SeriesView xs = zelk::series_of(x);
    zelk::VectorResult out;
    // The output is sized from the input first, because direction_codes writes straight into the
    // storage that open gives it.
    zelk::direction_codes(xs, out.open(zelk::step_count(xs.size)));
    return out.value;
}

double iodaC(Rcpp::NumericVector x, Rcpp::NumericVector y) {
    return zelk::series_agreement(zelk::series_of(x), zelk::series_of(y));
}

Rcpp::NumericVector predRsquaredSum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                                    bool unitVariance) {
    return zelk::rsq_sum(pred, resp, unitVariance, zelk::RunSettings{});
}

Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp) {
    return zelk::ioda_sum(pred, resp, zelk::RunSettings{});
}

Rcpp::List respLmParam(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow) {
    return zelk::resp_lm(pred, resp, predRow, zelk::RunSettings{});
}

Rcpp::List lmC(Rcpp::NumericVector x, Rcpp::NumericVector y) {
    const R_xlen_t n = x.size();
    // This must precede the fit: the residual buffer is sized from x while the fit is given y's
    // length, so a mismatch could run past a buffer.
    zelk::check_equal_length(n, y.size());
    const int y_length = static_cast<int>(y.size());
    std::vector<double> residuals(static_cast<std::size_t>(n));
    const zelk::Fit fit = zelk::regression_fit(zelk::make_regressor(REAL(x), n),
                                               static_cast<const double*>(REAL(y)), y_length,
                                               residuals.data());
    // Passed on without names, so lm_summary can tell these four apart only by their order.
    const double scalars[] = {fit.r, fit.a, fit.b, fit.t};
    // An R error while the list is built becomes a C++ exception, so residuals is freed during
    // unwinding. The last argument is two less than the number of pairs: 10 pairs give 8.
    return Rcpp::List(zelk::guarded([&] {
        return zelk::lm_summary(scalars, residuals.data(), n, y_length - 2);
    }));
}
