#include "field/rsq_sum.h"

#include <algorithm>
#include <vector>

#include "common/rows.h"
#include "common/vectors.h"
#include "field/cross_sums.h"
#include "field/row_stats.h"
#include "field/rsq_terms.h"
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

    // The response rows' brackets once; each predictor row's below.
    std::vector<double> ysum(nr), ybracket(nr);
    for (R_xlen_t j = 0; j < nr; ++j) {
        ysum[j] = ys[j].sum;
        ybracket[j] = spread_bracket(ys[j], n);
    }
    const double* weights = unitVariance ? nullptr : variance.data();

    double* score = REAL(field.scores);
    std::vector<double> terms(kPredictorBlock * kResponseBlock);
    for (R_xlen_t j0 = 0; j0 < nr; j0 += kResponseBlock) {
        const R_xlen_t nj = std::min(kResponseBlock, nr - j0);
        for (R_xlen_t i0 = 0; i0 < np; i0 += kPredictorBlock) {
            const R_xlen_t ni = std::min(kPredictorBlock, np - i0);
            cross_sums_block(p, i0, ni, r, j0, nj, terms.data(), kResponseBlock);
            // Turn each cross sum into its term in place.
            for (R_xlen_t a = 0; a < ni; ++a) {
                const SeriesSums& x = xs[i0 + a];
                double* row = terms.data() + a * kResponseBlock;
                rsq_terms(PredictorTerms{n, x.sum, spread_bracket(x, n)}, row, ysum.data() + j0,
                          ybracket.data() + j0, weights == nullptr ? nullptr : weights + j0, nj,
                          row);
            }
            // Fold the terms into the scores in response-row order; the predictor rows'
            // running sums are independent, so they advance side by side.
            for (R_xlen_t b = 0; b < nj; ++b) {
                for (R_xlen_t a = 0; a < ni; ++a) {
                    score[i0 + a] = score[i0 + a] + terms[a * kResponseBlock + b];
                }
            }
        }
    }
    return field.scores;
}
