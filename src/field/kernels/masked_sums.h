// Sums over the observations two rows share, for a block of predictor rows against a run of
// response rows, a missing value (NaN, NA included) counting as absent:
//
//   sxy = sum of x*y, sx = sum of x, sxx = sum of x*x, sy = sum of y, syy = sum of y*y
//
// over the columns k where both x[k] and y[k] are present, each from 0 in column order, each
// product rounded before it is added: the five sums corC forms over the two compacted series.
// They are formed over every column instead, with 0 in place of a missing value: x0*y0, and x0,
// x0*x0, y0 and y0*y0 each kept where the other row's value is present and +0 where it is
// missing. A zero added to a sum changes nothing (a sum that starts at +0 is never -0), and
// nor does the product x0*y0 with the 0 of a missing value, for finite values: infinity times 0
// is NaN, so a row with an infinity is left to the caller, which sums its pairs one shared
// observation at a time.
//
// The deviations pass forms, for each pair, q = d*d + q from 0 in column order over the shared
// observations, d = y[k] - mean of the pair: the two-pass variance's numerator of the compacted
// response row. Its masked form adds d*d kept by both masks, exact for a finite mean.
//
// Vectors run across response rows, never across the terms of one sum, so every path gives
// every sum the plain loop's bits (field/paths/isa.h).
#ifndef ZELK_FIELD_MASKED_SUMS_H
#define ZELK_FIELD_MASKED_SUMS_H

#include "common/rows.h"
#include "field/paths/isa.h"

namespace zelk {

// Predictor rows per masked tile on each path: two where there are 16 vector registers, four
// where there are 32 (avx512); the plain reference takes one pair at a time.
template <Isa P>
constexpr int kMaskedTileRows = P == Isa::Plain ? 1 : P == Isa::Avx512 ? 4 : 2;

// Blocks of predictor rows that pass through the masked tiles are whole multiples of this, the
// tallest of them, so that every path's tiles are full but at a block's end.
constexpr R_xlen_t kMaskedTileRowsMost = 4;
static_assert(kMaskedTileRowsMost % kMaskedTileRows<Isa::Baseline> == 0 &&
                  kMaskedTileRowsMost % kMaskedTileRows<Isa::Avx2> == 0 &&
                  kMaskedTileRowsMost % kMaskedTileRows<Isa::Avx512> == 0,
              "every masked tile height divides the blocks'");

// Where the sums of predictor row a (of the block) and response row b (of the run) go: at
// [a * ld + b] of each array.
struct MaskedSums {
    double* sxy;
    double* sx;
    double* sxx;
    double* sy;
    double* syy;
    R_xlen_t ld;
};

// The predictor rows of a block prepared for the masked sums: for row a and column k, at
// rows[3 * (k * ni + a)], x0 (the value, 0 where missing), x0 * x0, and the row's mask (a
// double whose bits are all set where the value is present, none where it is missing), so that
// a column of the block lies together.
struct MaskedRows {
    const double* rows;
    R_xlen_t ni;
};

// Fills `rows` (3 * ni * p.cols doubles) for predictor rows i0 .. i0 + ni - 1.
MaskedRows prepare_masked_rows(const MatrixView& p, R_xlen_t i0, R_xlen_t ni, double* rows);

void masked_sums_block(const MaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                       const MaskedSums& out);

// q[a * ld + b] for the block's rows against response rows j0 .. j0 + nj - 1, about
// mean[a * ld + b].
void masked_deviations_block(const MaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                             const double* mean, double* q, R_xlen_t ld);

}  // namespace zelk

#endif
