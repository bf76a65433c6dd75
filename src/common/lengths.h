// The one length check of the kernels: two series, or the rows of two matrices, must have the
// same length, else Rcpp::stop("Input vectors must have equal length!") (an Rcpp::exception)
// before anything is read.
#ifndef ZELK_COMMON_LENGTHS_H
#define ZELK_COMMON_LENGTHS_H

#include <Rcpp.h>

namespace zelk {

void check_equal_length(R_xlen_t nx, R_xlen_t ny);

}  // namespace zelk

#endif
