/*
 * Turns sums of squared and cross deviations into correlations or scores, a vector of pairs at a
 * time. The entry point picks one instruction-set path on its first call and keeps it; that path
 * switches once on the requested value, so the loop itself carries no branch on it. Whole vectors
 * go first, then the same loop body runs on plain doubles for the leftover pairs.
 */
#include "field/kernels/centred_finish.h"

#include <cmath>
#include <type_traits>

#include "common/ieee.h"
#include "field/paths/entries.h"
#include "field/paths/lanes.h"

namespace zelk {

namespace {

// r put back into [-1, 1], lane by lane; a NaN lane fails both tests and passes.
template <typename V>
inline void clamp(V& r) {
    // cppcheck-suppress duplicateExpression ; the type of a lane comparison, nothing compared
    using Mask = decltype(r > r);
    V one, minus;
    splat(one, 1.0);
    splat(minus, -1.0);
    const Mask high = r > one;
    // The casts reinterpret bits rather than convert numbers: a true lane of the mask is all ones,
    // so it takes the bits of 1.0, and other lanes keep r's bits.
    r = (V)(((Mask)r & ~high) | ((Mask)one & high));
    const Mask low = r < minus;
    r = (V)(((Mask)r & ~low) | ((Mask)minus & low));
}

// Overload resolution prefers this non-template for double, whose comparisons give a bool and not
// a lane mask.
inline void clamp(double& r) {
    if (r > 1.0) r = 1.0;
    if (r < -1.0) r = -1.0;
}

// Left undefined, so a lane type without its own root fails to compile.
template <typename V>
struct RootOf;
template <>
struct RootOf<double> {
    static void sqrt(double& out, double a) { out = std::sqrt(a); }
};
template <>
struct RootOf<v2d> {
    static void sqrt(v2d& out, const v2d& a) { BaselineLanes::sqrt(out, a); }
};
#if ZELK_ISA_X86
template <>
struct RootOf<v4d> {
    static void sqrt(v4d& out, const v4d& a) { Avx2Lanes::sqrt(out, a); }
};
template <>
struct RootOf<v8d> {
    static void sqrt(v8d& out, const v8d& a) { Avx512Lanes::sqrt(out, a); }
};
#endif

template <typename V, PairValue Value>
inline void finish_span(const CentredFinishSums& s, std::ptrdiff_t begin, std::ptrdiff_t end,
                        double* out) {
    // One predictor row's Sxx for the whole span, or each pair's own, loaded with the others
    // (sxx_each); set first either way so that no path reads it unset.
    V sxx;
    splat(sxx, s.sxx_each ? 0.0 : s.sxx[0]);
    for (std::ptrdiff_t b = begin; b < end; b += lanes_of<V>) {
        V syy, sxy, root, r;
        if (s.sxx_each) load(sxx, s.sxx + b);
        load(syy, s.syy + b);
        load(sxy, s.sxy + b);
        const V product = sxx * syy;
        RootOf<V>::sqrt(root, product);
        r = sxy / root;
        clamp(r);
        if constexpr (Value != PairValue::Correlation) {
            r = r * r;
            if constexpr (Value == PairValue::Weighted) {
                V w;
                load(w, s.weight + b);
                r = r * w;
            }
        }
        // Written only after this step's loads, which is what lets out be the sxy array.
        store(out + b, r);
    }
}

template <typename V, PairValue Value>
inline void finish_by(const CentredFinishSums& s, std::ptrdiff_t count, double* out) {
    // With 11 pairs and 4 lanes, whole is 8: vectors take pairs 0 to 7 and the scalar span 8 to
    // 10.
    const std::ptrdiff_t whole = count - count % lanes_of<V>;
    finish_span<V, Value>(s, 0, whole, out);
    finish_span<double, Value>(s, whole, count, out);
}

using FinishRun = void (*)(PairValue value, const CentredFinishSums& s, std::ptrdiff_t count,
                           double* out);

struct FinishFamily {
    using Fn = FinishRun;
    template <Isa P>
    static void run(PairValue value, const CentredFinishSums& s, std::ptrdiff_t count,
                    double* out) {
        using V = DoublesOf<P>;
        switch (value) {
            case PairValue::Correlation:
                return finish_by<V, PairValue::Correlation>(s, count, out);
            case PairValue::Weighted:
                return finish_by<V, PairValue::Weighted>(s, count, out);
            // Count lands here too and gets r * r; no threshold is applied.
            default:
                return finish_by<V, PairValue::Squared>(s, count, out);
        }
    }
};

}  // namespace

void centred_finish(PairValue value, const CentredFinishSums& sums, std::ptrdiff_t count,
                    double* out) {
    static const FinishRun run = chosen_entry<FinishFamily>();
    run(value, sums, count, out);
}

}  // namespace zelk
