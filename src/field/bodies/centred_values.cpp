#include "field/bodies/centred_values.h"

#include <algorithm>
#include <cmath>

#include "common/na.h"
#include "common/progress.h"
#include "field/kernels/centred_finish.h"
#include "field/kernels/cross_sums.h"

namespace zelk {

namespace {

// The n, sx, sy, mx, my, sxx, syy, sxy of a run, each block x sub doubles.
constexpr int kRunSums = 8;

// The value of a defined pair once centred_finish has written r (Correlation) or r * r (the
// others) at `value`: NA where the pair has fewer than three observations; for Count, NA where
// r * r is NaN or the pair's df is past the thresholds, else 1 or 0.
double settle(PairValue value, double n, double at, const CentredCount& count) {
    if (value == PairValue::Correlation) return at;
    if (n < 3.0) return na_real();
    if (value != PairValue::Count) return at;
    const double df = n - 2.0;
    if (at != at || df > static_cast<double>(count.threshold_count)) return na_real();
    return at > count.thresholds[static_cast<R_xlen_t>(df) - 1] ? 1.0 : 0.0;
}

// Whether a row may be constant at a pair's n observations, from the pair's sum of squared
// deviations q and the largest magnitude `largest` of the row's present values (over all of them,
// K a subset, so only looser); false only where it is not. Checked a second time (2027-01):
//  - All values c == 0 (+0 and -0 mixed, masked values +0): the sum is +0, every square +0, q = 0
//    is not above any bound, and the exact test decides.
//  - c != 0: == on nonzero values means the same bits. The sum of n copies in index order (the
//    masked +0s change nothing) has relative error at most (n - 1) u (u = 2^-53; additions never
//    underflow), the division at most u more plus 2^-1075 where it underflows: |mean - c| <=
//    (1.15 n + 1) u |c| + 2^-1075 for n up to 2^50, below |c| / 2, so the deviation c - mean is
//    exact (Sterbenz) and the same for every k. If that deviation's square is not 0 (it needs
//    |d| > 2^-538, so |c| above about 2^-485 / n and nothing near underflow), then |d| <= D =
//    fl(n 2^-51 largest) = fl(4 n u largest), whose rounding and the 2^-1075 are covered by the
//    slack from 1.15 n + 1 to 4 n; the rounded square is then at most fl(D * D)
//    (rounding is monotone), and the rounded sum of n such squares at most 1.15 n fl(D * D) for n
//    up to 2^50, below fl(4 n fl(D * D)). Squares too small for a double are 0 on both sides.
//  - Where the sum overflows (|c| > 1.7e308 / n), D * D overflows first, so the bound is infinite
//    and q (an infinity, or NaN) is never above it. An infinity in the row makes q NaN. Both leave
//    the question to the exact test.
// Where it would not hold: n beyond 2^50, or a floating-point mode other than IEEE double with
// round to nearest and subnormals (flush-to-zero would change the exact test as well). Measured
// on 60,000 constant rows (n 2 to 20,000, c from 5e-324 to 1e308): q at most 0.003 of the bound.
bool may_be_constant(double q, double n, double largest) {
    const double d = n * 0x1p-51 * largest;
    return !(q > 4.0 * n * (d * d));
}

}  // namespace

CentredValues::CentredValues(const MatrixView& p, const MatrixView& r, PairValue value,
                             CentredCount count, unsigned char* codes)
    : p_(p), r_(r), value_(value), count_(count), codes_(codes) {}

void CentredValues::prepare(Crew& crew, const PairGrid& grid, const TaskRun& run) {
    crew.progress()->expect(2.0 * cells_of(p_));
    xs_ = centred_rows(p_, true, crew);
    sub_ = grid.sub;
    const std::size_t workers = static_cast<std::size_t>(run.threads);
    const std::size_t sub = static_cast<std::size_t>(sub_);
    ydev_.resize(workers * sub * static_cast<std::size_t>(p_.cols));
    ystats_.resize(workers * 3 * sub);
    yflags_.resize(workers * 3 * sub);
}

WrittenTerms CentredValues::terms(const TermsPlace& place) {
    const R_xlen_t i0 = place.i0, ni = place.ni, j0 = place.j0, nj = place.nj;
    const R_xlen_t m = p_.cols;
    const double n = static_cast<double>(m);
    const std::size_t worker = static_cast<std::size_t>(place.worker);
    double* ydev = ydev_.data() + worker * static_cast<std::size_t>(sub_ * m);
    double* ysquares = ystats_.data() + worker * 3 * static_cast<std::size_t>(sub_);
    double* ymean = ysquares + sub_;
    double* yweight = ymean + sub_;
    unsigned char* ymissing = yflags_.data() + worker * 3 * static_cast<std::size_t>(sub_);
    unsigned char* yconstant = ymissing + sub_;
    // Every run of response rows is formed once with the first block of predictor rows: the
    // cells of that block write the rows' codes, each its own.
    unsigned char* ypresent = codes_ != nullptr && i0 == 0 ? yconstant + sub_ : nullptr;
    centre_rows(r_, j0, nj,
                CentredRun{ydev, nj, ysquares, ymean, ymissing, yconstant, ypresent});
    if (ypresent != nullptr) {
        for (R_xlen_t b = 0; b < nj; ++b) {
            codes_[j0 + b] = static_cast<unsigned char>(ymissing[b] + 2 * ypresent[b]);
        }
    }
    if (value_ == PairValue::Weighted) {
        for (R_xlen_t b = 0; b < nj; ++b) yweight[b] = ysquares[b] / (n - 1.0);
    }
    // A response row without a pair: a missing value, or all values equal.
    for (R_xlen_t b = 0; b < nj; ++b) ymissing[b] = ymissing[b] | yconstant[b];
    cross_sums_block(xs_.view(m), i0, ni, MatrixView{ydev, nj, m}, 0, nj, place.out, place.ld);
    const bool settles = value_ == PairValue::Count || (value_ != PairValue::Correlation && m < 3);
    for (R_xlen_t a = 0; a < ni; ++a) {
        const R_xlen_t i = i0 + a;
        double* row = place.out + a * place.ld;
        if (xs_.missing[i] || xs_.constant[i] || m < 2) {
            std::fill_n(row, nj, na_real());
            continue;
        }
        centred_finish(value_, CentredFinishSums{xs_.squares.data() + i, false, ysquares, yweight,
                                                 row},
                       nj, row);
        if (settles) {
            for (R_xlen_t b = 0; b < nj; ++b) {
                row[b] = ymissing[b] ? na_real() : settle(value_, n, row[b], count_);
            }
        } else {
            for (R_xlen_t b = 0; b < nj; ++b) {
                if (ymissing[b]) row[b] = na_real();
            }
        }
    }
    return WrittenTerms{place.out, place.ld};
}

CentredPairwise::CentredPairwise(const MatrixView& p, const MatrixView& r, PairValue value,
                                 CentredCount count, unsigned char* codes)
    : p_(p), r_(r), value_(value), count_(count), codes_(codes) {}

void CentredPairwise::prepare(Crew& crew, const PairGrid& grid, const TaskRun& run) {
    crew.progress()->expect(2.0 * (cells_of(p_) + cells_of(r_)));
    xs_ = centred_rows(p_, false, crew);
    ys_ = centred_rows(r_, false, crew);
    if (codes_ != nullptr) {
        for (R_xlen_t j = 0; j < r_.rows; ++j) {
            codes_[j] = static_cast<unsigned char>(ys_.missing[j] + 2 * ys_.constant[j]);
        }
    }
    px_ = presence_of(p_, crew);
    ry_ = presence_of(r_, crew);
    stride_ = grid.sub;
    memory_.resize(static_cast<std::size_t>(run.threads));
    for (WorkerMemory& w : memory_) {
        w.rows.resize(static_cast<std::size_t>(centred_masked_rows_doubles(grid.block, p_.cols)));
        w.sums.resize(static_cast<std::size_t>(kRunSums * grid.block * stride_));
        w.response.resize(
            static_cast<std::size_t>(centred_masked_response_doubles(stride_, p_.cols)));
    }
}

// The exact test: every value of x at the shared observations equals the first of them.
bool CentredPairwise::constant_at(const RowView& x, const RowView& y) const {
    bool seen = false;
    double first = 0.0;
    for (R_xlen_t k = 0; k < x.size; ++k) {
        const double xk = x[k], yk = y[k];
        if (xk != xk || yk != yk) continue;
        if (!seen) {
            seen = true;
            first = xk;
        } else if (xk != first) {
            return false;
        }
    }
    return true;
}

WrittenTerms CentredPairwise::terms(const TermsPlace& place) {
    const R_xlen_t i0 = place.i0, ni = place.ni, j0 = place.j0, nj = place.nj, ld = stride_;
    WorkerMemory& w = memory_[static_cast<std::size_t>(place.worker)];
    if (w.i0 != i0 || w.ni != ni) {
        prepare_centred_masked_rows(p_, i0, ni, w.rows.data());
        w.i0 = i0;
        w.ni = ni;
    }
    const CentredMaskedRows x{w.rows.data(), ni, p_.cols};
    const R_xlen_t size = ni * ld;
    double* n = w.sums.data();
    const CentredMaskedSums sums{n + size,     n + 2 * size, n + 3 * size, n + 4 * size,
                                 n + 5 * size, n + 6 * size, n + 7 * size, ld};
    const CentredMaskedResponse y = prepare_centred_masked_response(r_, j0, nj, w.response.data());
    centred_masked_means(x, y, sums);
    for (R_xlen_t a = 0; a < ni; ++a) {
        count_shared(px_.bits.data() + (i0 + a) * px_.words, ry_.bits.data() + j0 * ry_.words,
                     nj, px_.words, n + a * ld);
        for (R_xlen_t b = 0; b < nj; ++b) {
            const R_xlen_t e = a * ld + b;
            sums.mx[e] = sums.sx[e] / n[e];
            sums.my[e] = sums.sy[e] / n[e];
        }
    }
    centred_masked_deviations(x, y, sums);
    // The pairs' variances Syy / (n - 1), in place of the means, no longer needed.
    double* weight = sums.mx;
    if (value_ == PairValue::Weighted) {
        for (R_xlen_t e = 0; e < size; ++e) weight[e] = sums.syy[e] / (n[e] - 1.0);
    }
    for (R_xlen_t a = 0; a < ni; ++a) {
        const R_xlen_t i = i0 + a;
        const RowView xr = p_.row(i);
        double* out = place.out + a * place.ld;
        const R_xlen_t e0 = a * ld;
        centred_finish(value_,
                       CentredFinishSums{sums.sxx + e0, true, sums.syy + e0, weight + e0,
                                         sums.sxy + e0},
                       nj, out);
        for (R_xlen_t b = 0; b < nj; ++b) {
            const R_xlen_t j = j0 + b, e = a * ld + b;
            const double count = n[e], sxx = sums.sxx[e], syy = sums.syy[e];
            bool undefined = count < 2.0 || xs_.constant[i] || ys_.constant[j];
            if (!undefined && may_be_constant(sxx, count, xs_.largest[i])) {
                undefined = constant_at(xr, r_.row(j));
            }
            if (!undefined && may_be_constant(syy, count, ys_.largest[j])) {
                undefined = constant_at(r_.row(j), xr);
            }
            out[b] = undefined ? na_real() : settle(value_, count, out[b], count_);
        }
    }
    return WrittenTerms{place.out, place.ld};
}

}  // namespace zelk
