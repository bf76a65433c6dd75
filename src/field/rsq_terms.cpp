#include "field/rsq_terms.h"

#include <cmath>

#include "common/ieee.h"
#include "field/isa.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZELK_HAS_WIDE_TERMS 1
#endif

namespace zelk {

namespace {

inline double one_term(const PredictorTerms& x, double sxy, double sy, double by,
                       const double* variance, std::ptrdiff_t b) {
    const double d = std::sqrt(x.ax * by);
    const double r = (x.n * sxy - x.sx * sy) / d;
    double term = r * r;
    if (variance != nullptr) term = term * variance[b];
    return std::isnan(term) ? 0.0 : term;
}

void terms_scalar(const PredictorTerms& x, const double* sxy, const double* sy, const double* by,
                  const double* variance, std::ptrdiff_t begin, std::ptrdiff_t count,
                  double* terms) {
    for (std::ptrdiff_t b = begin; b < count; ++b) {
        terms[b] = one_term(x, sxy[b], sy[b], by[b], variance, b);
    }
}

#ifdef ZELK_HAS_WIDE_TERMS
// These versions are x86 by design and compiled only there; every other platform takes the
// scalar loop above, with the same bits. Products and differences are written as vector
// operators, one rounded operation per lane like the intrinsics they stand for. The three are
// written out rather than shared through a template (as the tiles are): the square root has no
// vector operator, and a shared body could not inline a width's square-root intrinsic, which
// only code compiled for that instruction set may call.
__attribute__((target("avx512f"))) void terms_avx512(const PredictorTerms& x, const double* sxy,
                                                     const double* sy, const double* by,
                                                     const double* variance,
                                                     std::ptrdiff_t count, double* terms) {
    const __m512d n = _mm512_set1_pd(x.n), sx = _mm512_set1_pd(x.sx), ax = _mm512_set1_pd(x.ax);
    std::ptrdiff_t b = 0;
    for (; b + 8 <= count; b += 8) {
        const __m512d d = _mm512_sqrt_pd(ax * _mm512_loadu_pd(by + b));
        const __m512d num = n * _mm512_loadu_pd(sxy + b) - sx * _mm512_loadu_pd(sy + b);
        const __m512d r = _mm512_div_pd(num, d);
        __m512d term = r * r;
        if (variance != nullptr) term = term * _mm512_loadu_pd(variance + b);
        const __mmask8 nan = _mm512_cmp_pd_mask(term, term, _CMP_UNORD_Q);
        _mm512_storeu_pd(terms + b, _mm512_mask_blend_pd(nan, term, _mm512_setzero_pd()));
    }
    terms_scalar(x, sxy, sy, by, variance, b, count, terms);
}

__attribute__((target("avx2"))) void terms_avx2(const PredictorTerms& x, const double* sxy,
                                                const double* sy, const double* by,
                                                const double* variance, std::ptrdiff_t count,
                                                double* terms) {
    const __m256d n = _mm256_set1_pd(x.n), sx = _mm256_set1_pd(x.sx), ax = _mm256_set1_pd(x.ax);
    std::ptrdiff_t b = 0;
    for (; b + 4 <= count; b += 4) {
        const __m256d d = _mm256_sqrt_pd(ax * _mm256_loadu_pd(by + b));
        const __m256d num = n * _mm256_loadu_pd(sxy + b) - sx * _mm256_loadu_pd(sy + b);
        const __m256d r = _mm256_div_pd(num, d);
        __m256d term = r * r;
        if (variance != nullptr) term = term * _mm256_loadu_pd(variance + b);
        const __m256d nan = _mm256_cmp_pd(term, term, _CMP_UNORD_Q);
        _mm256_storeu_pd(terms + b, _mm256_andnot_pd(nan, term));
    }
    terms_scalar(x, sxy, sy, by, variance, b, count, terms);
}

void terms_sse2(const PredictorTerms& x, const double* sxy, const double* sy, const double* by,
                const double* variance, std::ptrdiff_t count, double* terms) {
    const __m128d n = _mm_set1_pd(x.n), sx = _mm_set1_pd(x.sx), ax = _mm_set1_pd(x.ax);
    std::ptrdiff_t b = 0;
    for (; b + 2 <= count; b += 2) {
        const __m128d d = _mm_sqrt_pd(ax * _mm_loadu_pd(by + b));
        const __m128d num = n * _mm_loadu_pd(sxy + b) - sx * _mm_loadu_pd(sy + b);
        const __m128d r = _mm_div_pd(num, d);
        __m128d term = r * r;
        if (variance != nullptr) term = term * _mm_loadu_pd(variance + b);
        _mm_storeu_pd(terms + b, _mm_andnot_pd(_mm_cmpunord_pd(term, term), term));
    }
    terms_scalar(x, sxy, sy, by, variance, b, count, terms);
}
#endif

}  // namespace

void rsq_terms(const PredictorTerms& x, const double* sxy, const double* sy, const double* by,
               const double* variance, std::ptrdiff_t count, double* terms) {
#ifdef ZELK_HAS_WIDE_TERMS
    switch (vector_isa()) {
        case Isa::Avx512:
            return terms_avx512(x, sxy, sy, by, variance, count, terms);
        case Isa::Avx2:
            return terms_avx2(x, sxy, sy, by, variance, count, terms);
        case Isa::Sse2:
            return terms_sse2(x, sxy, sy, by, variance, count, terms);
    }
#endif
    terms_scalar(x, sxy, sy, by, variance, 0, count, terms);
}

}  // namespace zelk
