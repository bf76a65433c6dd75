// Making R vectors and lists.
//
// Every allocation goes through the guard: when R cannot allocate, its error travels as a C++
// exception until the entry frame hands it back to R, so no C++ frame is jumped over.
#ifndef ZELK_COMMON_VECTORS_H
#define ZELK_COMMON_VECTORS_H

#include <Rcpp.h>

#include "common/ieee.h"

namespace zelk {

// A new double vector of n elements, each set to `fill`.
Rcpp::NumericVector new_numeric(R_xlen_t n, double fill = 0.0);

// A new list of n elements, each R's NULL.
Rcpp::List new_list(R_xlen_t n);

// A new integer vector of n elements, each 0.
Rcpp::IntegerVector new_integer(R_xlen_t n);

// A new double matrix of rows x cols, each element 0.
Rcpp::NumericMatrix new_matrix(int rows, int cols);

// Gives `list` the names `names` (as many as the list has elements).
void set_names(Rcpp::List& list, const char* const* names);

// Store a double or an int as a new length-1 vector in element k of a list.
void set_scalar(Rcpp::List& list, R_xlen_t k, double value);
void set_scalar(Rcpp::List& list, R_xlen_t k, int value);

}  // namespace zelk

#endif
