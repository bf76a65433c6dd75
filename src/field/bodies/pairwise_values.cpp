#include "field/bodies/pairwise_values.h"

#include <algorithm>
#include <cmath>

#include "common/progress.h"
#include "field/kernels/masked_sums.h"
#include "series/cor.h"

namespace zelk {

namespace {
// The sums a worker keeps per run, each block x sub doubles: n, sxy, sx, sxx, sy, syy, mean, q.
constexpr int kRunSums = 8;
}  // namespace

PairwiseValues::PairwiseValues(const MatrixView& p, const MatrixView& r, PairValue value,
                               const double* thresholds, R_xlen_t threshold_count)
    : p_(p), r_(r), value_(value), thresholds_(thresholds), threshold_count_(threshold_count) {}

void PairwiseValues::prepare(Crew& crew, const PairGrid& grid, const TaskRun& run) {
    crew.progress()->expect(cells_of(p_) + cells_of(r_));
    px_ = presence_of(p_, crew);
    ry_ = presence_of(r_, crew);
    stride_ = grid.sub;
    memory_.resize(static_cast<std::size_t>(run.threads));
    for (WorkerMemory& w : memory_) {
        w.rows.resize(static_cast<std::size_t>(3 * grid.block * p_.cols));
        w.sums.resize(static_cast<std::size_t>(kRunSums * grid.block * stride_));
    }
}

double PairwiseValues::finish_count(double squared, double n) const {
    const double df = n - 2.0;
    if (df < 1.0 || df > static_cast<double>(threshold_count_)) return 0.0;
    return squared > thresholds_[static_cast<R_xlen_t>(df) - 1] ? 1.0 : 0.0;
}

// The reference order itself: the five sums of the compacted series in column order, corC's
// formula, and for Weighted the two-pass variance of the compacted response row.
double PairwiseValues::compacted(R_xlen_t i, R_xlen_t j) const {
    const RowView x = p_.row(i), y = r_.row(j);
    double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0, syy = 0.0;
    R_xlen_t n = 0;
    for (R_xlen_t k = 0; k < p_.cols; ++k) {
        const double xk = x[k], yk = y[k];
        if (xk != xk || yk != yk) continue;
        sx = sx + xk;
        sy = sy + yk;
        sxy = sxy + xk * yk;
        sxx = sxx + xk * xk;
        syy = syy + yk * yk;
        ++n;
    }
    const double nd = static_cast<double>(n);
    const double r = cor_from_sums(PairSums{{sx, sxx}, {sy, syy}, sxy}, nd);
    if (value_ == PairValue::Correlation) return r;
    double term = r * r;
    if (value_ == PairValue::Count) return finish_count(term, nd);
    if (value_ == PairValue::Weighted) {
        const double mean = sy / nd;
        double q = 0.0;
        for (R_xlen_t k = 0; k < p_.cols; ++k) {
            const double xk = x[k], yk = y[k];
            if (xk != xk || yk != yk) continue;
            const double d = yk - mean;
            q = d * d + q;
        }
        term = term * (q / static_cast<double>(n - 1));
    }
    return term != term ? 0.0 : term;
}

WrittenTerms PairwiseValues::terms(const TermsPlace& place) {
    const R_xlen_t i0 = place.i0, ni = place.ni, j0 = place.j0, nj = place.nj, ld = stride_;
    WorkerMemory& w = memory_[static_cast<std::size_t>(place.worker)];
    if (w.i0 != i0 || w.ni != ni) {
        prepare_masked_rows(p_, i0, ni, w.rows.data());
        w.i0 = i0;
        w.ni = ni;
    }
    const MaskedRows x{w.rows.data(), ni};
    double* run = w.sums.data();
    const R_xlen_t size = ni * ld;
    double *n = run, *sxy = n + size, *sx = sxy + size, *sxx = sx + size, *sy = sxx + size,
           *syy = sy + size, *mean = syy + size, *q = mean + size;
    masked_sums_block(x, r_, j0, nj, MaskedSums{sxy, sx, sxx, sy, syy, ld});
    for (R_xlen_t a = 0; a < ni; ++a) {
        count_shared(px_.bits.data() + (i0 + a) * px_.words, ry_.bits.data() + j0 * ry_.words,
                     nj, px_.words, n + a * ld);
    }
    const bool weighted = value_ == PairValue::Weighted;
    if (weighted) {
        for (R_xlen_t e = 0; e < ni * ld; ++e) mean[e] = sy[e] / n[e];
        masked_deviations_block(x, r_, j0, nj, mean, q, ld);
        // The variance, in place of the deviations: q / (n - 1), n - 1 a whole number.
        for (R_xlen_t e = 0; e < ni * ld; ++e) q[e] = q[e] / (n[e] - 1.0);
    }
    for (R_xlen_t a = 0; a < ni; ++a) {
        double* out = place.out + a * place.ld;
        const R_xlen_t e = a * ld;
        shared_terms(value_, SharedSums{n + e, sxy + e, sx + e, sxx + e, sy + e, syy + e, q + e},
                     nj, out);
        const R_xlen_t i = i0 + a;
        for (R_xlen_t b = 0; b < nj; ++b) {
            // Infinity times the 0 of a missing value is NaN, and a mean that is not finite
            // makes the masked deviations NaN where the compacted ones are not.
            const bool one_by_one = px_.infinite[i] || ry_.infinite[j0 + b] ||
                                    (weighted && !std::isfinite(mean[e + b]) && n[e + b] > 1.0);
            if (one_by_one) {
                out[b] = compacted(i, j0 + b);
            } else if (value_ == PairValue::Count) {
                out[b] = finish_count(out[b], n[e + b]);
            }
        }
    }
    return WrittenTerms{place.out, place.ld};
}

}  // namespace zelk
