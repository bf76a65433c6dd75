#include "field/rsq_terms.h"

#include "common/ieee.h"
#include "field/isa.h"
#include "field/lanes.h"
#include "series/cor.h"

namespace zelk {

namespace {

#define ZELK_TERMS_ARGS                                                                       \
    const PredictorTerms &x, const double *sxy, const double *sy, const double *by,          \
        const double *variance, std::ptrdiff_t count, double *terms
#define ZELK_TERMS_PASS x, sxy, sy, by, variance, count, terms

// The terms of response rows [begin, end), a vector of L at a time (end - begin is a multiple
// of its width): the correlation of series/cor.h, squared, weighted, and 0 where that is NaN.
template <typename L>
inline void terms_span(const PredictorTerms& x, const double* sxy, const double* sy,
                       const double* by, const double* variance, std::ptrdiff_t begin,
                       std::ptrdiff_t end, double* terms) {
    using V = typename L::V;
    V n, sx, ax;
    splat(n, x.n);
    splat(sx, x.sx);
    splat(ax, x.ax);
    for (std::ptrdiff_t b = begin; b < end; b += lanes_of<V>) {
        V vsxy, vsy, vby, r, term;
        load(vsxy, sxy + b);
        load(vsy, sy + b);
        load(vby, by + b);
        correlation<L>(r, ax, vby, n, vsxy, sx, vsy);
        L::mul(term, r, r);
        if (variance != nullptr) {
            V weight;
            load(weight, variance + b);
            L::mul(term, term, weight);
        }
        zero_nan(term);
        store(terms + b, term);
    }
}

// Whole vectors of L, then the last few response rows one at a time.
template <typename L>
inline void terms_by(ZELK_TERMS_ARGS) {
    const std::ptrdiff_t whole = count - count % lanes_of<typename L::V>;
    terms_span<L>(x, sxy, sy, by, variance, 0, whole, terms);
    terms_span<Scalar<Plain>>(x, sxy, sy, by, variance, whole, count, terms);
}

void terms_plain(ZELK_TERMS_ARGS) {
    terms_span<Scalar<Plain>>(x, sxy, sy, by, variance, 0, count, terms);
}

#if ZELK_ISA_X86
// Each driver is compiled for its path and flattened, so the shared body and the lane type's
// square root are inlined into it (a lane's square root cannot be inlined anywhere else).
ZELK_TARGET_BASELINE __attribute__((flatten)) void terms_baseline(ZELK_TERMS_ARGS) {
    terms_by<BaselineLanes>(ZELK_TERMS_PASS);
}
ZELK_TARGET_AVX2 __attribute__((flatten)) void terms_avx2(ZELK_TERMS_ARGS) {
    terms_by<Avx2Lanes>(ZELK_TERMS_PASS);
}
ZELK_TARGET_AVX512 __attribute__((flatten)) void terms_avx512(ZELK_TERMS_ARGS) {
    terms_by<Avx512Lanes>(ZELK_TERMS_PASS);
}
#endif

}  // namespace

void rsq_terms(ZELK_TERMS_ARGS) {
#if ZELK_ISA_X86
    switch (chosen_isa()) {
        case Isa::Avx512:
            return terms_avx512(ZELK_TERMS_PASS);
        case Isa::Avx2:
            return terms_avx2(ZELK_TERMS_PASS);
        case Isa::Baseline:
            return terms_baseline(ZELK_TERMS_PASS);
        case Isa::Plain:
            break;
    }
#endif
    terms_plain(ZELK_TERMS_PASS);
}

}  // namespace zelk
