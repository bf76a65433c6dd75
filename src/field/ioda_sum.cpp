#include "field/ioda_sum.h"

#include <algorithm>
#include <vector>

#include "common/rows.h"
#include "field/score_field.h"
#include "field/direction_bits.h"
#include "series/direction.h"

namespace zelk {
namespace {
// Response rows per block: their packed codes stay in cache while every predictor row passes.
constexpr R_xlen_t kResponseBlock = 2048;
}  // namespace
}  // namespace zelk

Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp) {
    using namespace zelk;
    // Rows of different lengths would be read past the shorter one's end: refused here.
    ScoreField field = open_scores(pred, resp);
    if (!field.has_pairs) return field.scores;
    const MatrixView& p = field.pred;
    const MatrixView& r = field.resp;
    const R_xlen_t np = p.rows, nr = r.rows, m = p.cols;
    const R_xlen_t steps = m > 0 ? m - 1 : 0;

    const PackedDirections px = pack_directions(p);
    const PackedDirections ry = pack_directions(r);
    const R_xlen_t words = px.words;

    // The term of a count a is a / steps, the one division the step-by-step sum ends with.
    std::vector<double> share(static_cast<std::size_t>(steps + 1));
    const double divisor = static_cast<double>(steps);
    for (R_xlen_t a = 0; a <= steps; ++a) share[a] = static_cast<double>(a) / divisor;

    double* score = REAL(field.scores);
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
    return field.scores;
}
