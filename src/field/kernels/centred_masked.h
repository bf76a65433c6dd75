// The two passes of the centred arithmetic over the observations each pair shares (a missing
// value, NA or any NaN, counting as absent), for a block of predictor rows against a run of
// response rows: tools/centred-order.md's section 2 for "pairwise.complete.obs", the means of
// the pair's own values, then the sums of deviations from them.
//
//   pass 1   sx = sum of x[k], sy = sum of y[k]                       over K, from 0 in order
//   pass 2   dx = x[k] - mx, dy = y[k] - my;
//            sxx = sum of dx * dx, syy = sum of dy * dy, sxy = sum of dx * dy  over K, in order
//
// K the columns where both values are present, mx and my the pair's means (sx / n, sy / n). Each
// pass runs over every column with the values outside K kept as +0 (by bit masks, never by a
// product with 0, since infinity times 0 is NaN): a +0 added to a sum changes none of its bits
// (a sum that starts at +0 is never -0), so each sum is exactly the loop over K. In pass 2 the
// deviation is formed first and masked after, so an infinity outside K leaves no NaN behind,
// and one inside K gives the NaN the loop gives. Infinities therefore need no path of their own.
//
// Vectors run across response rows, never across the terms of one sum, so every path gives
// every sum the plain loop's bits (field/paths/isa.h).
#ifndef ZELK_FIELD_CENTRED_MASKED_H
#define ZELK_FIELD_CENTRED_MASKED_H

#include "common/rows.h"
#include "field/kernels/masked_sums.h"

namespace zelk {

// A block's predictor rows prepared for these passes, in groups of kCentredGroupRows rows (the
// last one padded): for group g, column k and row s of the group, x0 (the value, +0 where
// missing) at rows[(g * cols + k) * 2G + s] and the row's mask (a double whose bits are all set
// where the value is present, none where it is missing) at rows[(g * cols + k) * 2G + G + s]. A
// tile of the passes reads one group's columns in order, one stretch of memory, where a layout
// by column had it jump a whole block's width from one column to the next (a page each time, for
// blocks of hundreds of rows): the same values, and 22% less time for a gapped field (240 x 4,000
// x 500, 1% NA, one thread, avx2: 0.335 s against 0.261 s).
constexpr R_xlen_t kCentredGroupRows = 4;

struct CentredMaskedRows {
    const double* rows;
    R_xlen_t ni;
    R_xlen_t cols;
};

// The doubles the prepared rows of ni predictor rows of `cols` columns take.
R_xlen_t centred_masked_rows_doubles(R_xlen_t ni, R_xlen_t cols);

// Fills `rows` (centred_masked_rows_doubles(ni, p.cols)) for predictor rows i0 .. i0 + ni - 1.
CentredMaskedRows prepare_centred_masked_rows(const MatrixView& p, R_xlen_t i0, R_xlen_t ni,
                                              double* rows);

// Where the numbers of predictor row a (of the block) and response row b (of the run) lie: at
// [a * ld + b] of each array. Pass 1 writes sx and sy; pass 2 reads mx and my and writes sxx,
// syy and sxy.
struct CentredMaskedSums {
    double* sx;
    double* sy;
    double* mx;
    double* my;
    double* sxx;
    double* syy;
    double* sxy;
    R_xlen_t ld;
};

// A run of response rows j0 .. j0 + nj - 1 prepared for these passes: the whole vectors of the
// chosen path's lanes with their masks beside them, in one stretch per vector (a tile reads it
// in order; the matrix's columns lie a whole response field apart), and the matrix itself for
// the rows past the last whole vector.
struct CentredMaskedResponse {
    const double* prepared;
    MatrixView r;
    R_xlen_t j0, nj;
};

// The doubles a prepared run of nj rows of `cols` columns takes (at most).
R_xlen_t centred_masked_response_doubles(R_xlen_t nj, R_xlen_t cols);

CentredMaskedResponse prepare_centred_masked_response(const MatrixView& r, R_xlen_t j0,
                                                      R_xlen_t nj, double* prepared);

void centred_masked_means(const CentredMaskedRows& x, const CentredMaskedResponse& y,
                          const CentredMaskedSums& out);

void centred_masked_deviations(const CentredMaskedRows& x, const CentredMaskedResponse& y,
                               const CentredMaskedSums& out);

}  // namespace zelk

#endif
