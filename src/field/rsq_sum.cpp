#include "field/rsq_sum.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/rows.h"
#include "common/vectors.h"
#include "field/cross_sums.h"
#include "field/row_stats.h"
#include "field/score_field.h"
#include "series/cor.h"

namespace zelk {

namespace {

// A block of response rows is read from memory once and reused from cache by up to
// kPredictorBlock predictor rows; the scores still receive their terms in response-row order.
constexpr R_xlen_t kResponseBlock = 64;
constexpr R_xlen_t kPredictorBlock = 240;

}  // namespace

}  // namespace zelk

Rcpp::NumericVector predRsquaredSum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                                    bool unitVariance) {
    using namespace zelk;
    ScoreField field = open_scores(pred, resp);
    if (!field.has_pairs) return field.scores;
    const MatrixView& p = field.pred;
    const MatrixView& r = field.resp;
    const R_xlen_t np = p.rows, nr = r.rows, m = p.cols;
    const double n = static_cast<double>(m);

    const std::vector<SeriesSums> xs = row_sums(p);
    const std::vector<SeriesSums> ys = row_sums(r);
    std::vector<double> variance;
    if (!unitVariance) variance = row_variances(r, ys);

    double* score = REAL(field.scores);
    std::vector<double> cross(kPredictorBlock * kResponseBlock);
    for (R_xlen_t j0 = 0; j0 < nr; j0 += kResponseBlock) {
        const R_xlen_t nj = std::min(kResponseBlock, nr - j0);
        for (R_xlen_t i0 = 0; i0 < np; i0 += kPredictorBlock) {
            const R_xlen_t ni = std::min(kPredictorBlock, np - i0);
            cross_sums_block(p, i0, ni, r, j0, nj, cross.data(), kResponseBlock);
            // Fold the block's terms into each score in response-row order.
            for (R_xlen_t a = 0; a < ni; ++a) {
                const R_xlen_t i = i0 + a;
                const double* sxy = cross.data() + a * kResponseBlock;
                double s = score[i];
                for (R_xlen_t b = 0; b < nj; ++b) {
                    const R_xlen_t j = j0 + b;
                    const double rij = cor_from_sums(PairSums{xs[i], ys[j], sxy[b]}, n);
                    double term = rij * rij;
                    if (!unitVariance) term = term * variance[j];
                    if (std::isnan(term)) term = 0.0;
                    s = s + term;
                }
                score[i] = s;
            }
        }
    }
    return field.scores;
}
