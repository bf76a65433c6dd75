// Cross sums of a block of predictor rows against a block of response rows:
//
//   out[a * ld + b] = sum over k = 0 .. m-1 of P(i0 + a, k) * R(j0 + b, k)
//
// for a < ni, b < nj. Every output is its own accumulator that starts at 0 and adds its rounded
// products in column order k = 0, 1, ... exactly as a plain loop over the two rows would; the
// kernel only interleaves independent accumulators (across response rows, which lie contiguous
// in column-major storage, and across predictor rows), never the terms of one sum. NaN and NA
// inputs run through the arithmetic; which NaN comes out where two meet is not part of the
// contract (callers only test for NaN).
#ifndef ZELK_FIELD_CROSS_SUMS_H
#define ZELK_FIELD_CROSS_SUMS_H

#include "common/rows.h"

namespace zelk {

void cross_sums_block(const MatrixView& p, R_xlen_t i0, R_xlen_t ni, const MatrixView& r,
                      R_xlen_t j0, R_xlen_t nj, double* out, R_xlen_t ld);

}  // namespace zelk

#endif
