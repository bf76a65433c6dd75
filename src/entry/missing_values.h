// Values a data file uses to mean "missing" (a netCDF variable's fill value and missing values)
// made R's NA, for the block sources of a field too large for memory: one pass, each element
// compared exactly with each such value (a NaN among them stands for every NaN).
#ifndef ZELK_ENTRY_MISSING_VALUES_H
#define ZELK_ENTRY_MISSING_VALUES_H

#include <Rcpp.h>

namespace zelk {

// `values` as a new vector with NA where an element equals one of `missing`; dimensions kept.
Rcpp::NumericVector mark_missing(const Rcpp::NumericVector& values,
                                 const Rcpp::NumericVector& missing);

}  // namespace zelk

#endif
