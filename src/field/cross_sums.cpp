#include "field/cross_sums.h"

#include <algorithm>

namespace zelk {

void cross_sums_block(const MatrixView& p, R_xlen_t i0, R_xlen_t ni, const MatrixView& r,
                      R_xlen_t j0, R_xlen_t nj, double* out, R_xlen_t ld) {
    for (R_xlen_t a = 0; a < ni; ++a) std::fill_n(out + a * ld, nj, 0.0);
    const R_xlen_t m = p.cols;
    // One column at a time: add its products to every accumulator of the block.
    for (R_xlen_t k = 0; k < m; ++k) {
        const double* pk = p.data + i0 + k * p.rows;
        const double* rk = r.data + j0 + k * r.rows;
        for (R_xlen_t a = 0; a < ni; ++a) {
            const double xa = pk[a];
            double* acc = out + a * ld;
            for (R_xlen_t b = 0; b < nj; ++b) acc[b] = acc[b] + xa * rk[b];
        }
    }
}

}  // namespace zelk
