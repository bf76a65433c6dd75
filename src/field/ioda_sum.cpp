#include "field/ioda_sum.h"

#include <algorithm>
#include <vector>

#include "common/rows.h"
#include "common/vectors.h"
#include "field/direction_bits.h"
#include "series/cor.h"
#include "series/direction.h"

namespace zelk {
namespace {
// Response rows per block: their packed codes stay in cache while every predictor row passes.
constexpr R_xlen_t kResponseBlock = 2048;
}  // namespace
}  // namespace zelk

Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp) {
    using namespace zelk;
    const R_xlen_t np = pred.nrow();
    const R_xlen_t nr = resp.nrow();
    Rcpp::NumericVector result = new_numeric(np);
    if (np == 0 || nr == 0) return result;

    const MatrixView p = view_of(pred);
    const MatrixView r = view_of(resp);
    // Rows of different lengths would be read past the shorter one's end.
    check_equal_length(p.cols, r.cols);
    const R_xlen_t m = p.cols;
    const R_xlen_t steps = m > 0 ? m - 1 : 0;

    const PackedDirections px = pack_directions(p);
    const PackedDirections ry = pack_directions(r);
    const R_xlen_t words = px.words;

    // The term of a count a is a / steps, the one division the step-by-step sum ends with.
    std::vector<double> share(static_cast<std::size_t>(steps + 1));
    const double divisor = static_cast<double>(steps);
    for (R_xlen_t a = 0; a <= steps; ++a) share[a] = static_cast<double>(a) / divisor;

    double* score = REAL(result);
    std::vector<R_xlen_t> differences(kResponseBlock);
    for (R_xlen_t j0 = 0; j0 < nr; j0 += kResponseBlock) {
        const R_xlen_t nj = std::min(kResponseBlock, nr - j0);
        for (R_xlen_t i = 0; i < np; ++i) {
            count_differences(px.rises.data() + i * words, ry.rises.data() + j0 * words, nj, words,
                              differences.data());
            double s = score[i];
            for (R_xlen_t b = 0; b < nj; ++b) {
                const R_xlen_t j = j0 + b;
                const double term = (px.has_na[i] || ry.has_na[j])
                                        ? agreement(p.row(i), r.row(j), m)
                                        : share[steps - differences[b]];
                s = s + term;
            }
            score[i] = s;
        }
    }
    return result;
}
