/*
 * Stops the kernel with an exception when the two counts differ; equal counts pass, zero included.
 */
#include "common/lengths.h"

namespace zelk {

void check_equal_length(R_xlen_t nx, R_xlen_t ny) {
    if (nx != ny) Rcpp::stop("Input vectors must have equal length!");
}

}  // namespace zelk
