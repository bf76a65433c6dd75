/*
 * Copies an R vector and overwrites the elements that match a marker with NA, after splitting the
 * markers into ordinary numbers and one NaN flag.
 */
#include "entry/missing_values.h"

#include <vector>

#include "common/guard.h"
#include "common/na.h"

namespace zelk {

Rcpp::NumericVector mark_missing(const Rcpp::NumericVector& values,
                                 const Rcpp::NumericVector& missing) {
    const R_xlen_t n = values.size();
    std::vector<double> numbers;
    bool nan_missing = false;
    for (R_xlen_t k = 0; k < missing.size(); ++k) {
        const double v = missing[k];
        // NaN never equals itself, so an equality test could not find it later; an NA marker is a
        // NaN too.
        if (v != v) {
            nan_missing = true;
        } else {
            numbers.push_back(v);
        }
    }
    const SEXP source = values;
    // A copy that keeps the attributes (dimensions above all), then one pass over it.
    SEXP out = guarded([source] { return Rf_duplicate(source); });
    // Wrapping the copy at once protects it from R's garbage collector.
    Rcpp::NumericVector result(out);
    double* data = REAL(result);
    const double na = na_real();
    for (R_xlen_t i = 0; i < n; ++i) {
        const double v = data[i];
        bool hit = nan_missing && v != v;
        for (double m : numbers) hit = hit || v == m;
        if (hit) data[i] = na;
    }
    return result;
}

}  // namespace zelk
