#include "field/kernels/cross_sums.h"

#include <algorithm>

#include "field/kernels/cross_tiles.h"

namespace zelk {

namespace {

// The plain reference: one column at a time, every accumulator of the block gets its product.
// It is the whole of the plain path, and serves the other paths' tail of response rows too few
// for a vector.
void plain_block(const MatrixView& p, R_xlen_t i0, R_xlen_t ni, const MatrixView& r, R_xlen_t j0,
                 R_xlen_t nj, double* out, R_xlen_t ld) {
    for (R_xlen_t a = 0; a < ni; ++a) std::fill_n(out + a * ld, nj, 0.0);
    for (R_xlen_t k = 0; k < p.cols; ++k) {
        const double* pk = p.data + i0 + k * p.rows;
        const double* rk = r.data + j0 + k * r.rows;
        for (R_xlen_t a = 0; a < ni; ++a) {
            const double xa = pk[a];
            double* acc = out + a * ld;
            for (R_xlen_t b = 0; b < nj; ++b) acc[b] = acc[b] + xa * rk[b];
        }
    }
}

}  // namespace

void cross_sums_block(const MatrixView& p, R_xlen_t i0, R_xlen_t ni, const MatrixView& r,
                      R_xlen_t j0, R_xlen_t nj, double* out, R_xlen_t ld) {
    const Tiles tiles = chosen_tiles();
    // Whole vectors of response rows go to the tiles; the rest to the plain loop.
    const R_xlen_t vector_rows = tiles.lanes == 0 ? 0 : (nj / tiles.lanes) * tiles.lanes;
    if (vector_rows > 0) {
        tiles.run(p.data + i0, p.rows, ni, r.data + j0, r.rows, vector_rows, p.cols, out, ld);
    }
    if (vector_rows < nj) {
        plain_block(p, i0, ni, r, j0 + vector_rows, nj - vector_rows, out + vector_rows, ld);
    }
}

}  // namespace zelk
