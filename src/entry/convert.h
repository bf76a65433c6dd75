// Turning R arguments into the kernels' parameter types.
//
//   numeric vector  double as is (shared, not copied); logical, integer, complex, raw coerced by R
//                   to double; anything else "not compatible with REALSXP". No length test, and
//                   attributes are ignored: a matrix is read in storage order.
//   numeric matrix  as a numeric vector (coercion keeps the dimensions), then it must be a
//                   matrix whose dimensions describe its length, else "not a matrix".
//   flag            length exactly 1 first ("expecting a single value"), then logical as is or
//                   integer, double, complex, raw coerced to logical, else "not compatible with
//                   LGLSXP"; true unless the value is 0 (NA is true).
//   integer         length exactly 1 first, then integer as is or logical, double, complex, raw
//                   coerced to integer, else "not compatible with INTSXP"; NA arrives as INT_MIN.
//
// Coercion is R's own and never touches the caller's object. When R raises during it (a warning
// under options(warn = 2)), the error travels as r_unwind and reaches the caller unchanged.
#ifndef ZELK_ENTRY_CONVERT_H
#define ZELK_ENTRY_CONVERT_H

#include <Rcpp.h>

namespace zelk {

Rcpp::NumericVector as_numeric_vector(SEXP x);
Rcpp::NumericMatrix as_numeric_matrix(SEXP x);
bool as_flag(SEXP x);
int as_int(SEXP x);

}  // namespace zelk

#endif
