#include "field/kernels/rsq_terms.h"

#include <type_traits>

#include "common/ieee.h"
#include "field/paths/entries.h"
#include "field/paths/lanes.h"
#include "series/cor.h"

namespace zelk {

namespace {

// 1.0 in the lanes where `more` holds, 0.0 elsewhere.
template <typename V, typename Mask>
inline void ones_where(V& out, const Mask& more) {
    V one;
    splat(one, 1.0);
    out = (V)((Mask)one & more);
}

inline void ones_where(double& out, bool more) { out = more ? 1.0 : 0.0; }

// A pair's value from its correlation r: r itself, or r * r, weighted by the response row's
// variance (read at `weight`) for Weighted, 0 where NaN; for Count with `Compare`, 1 where
// r * r passes `threshold`, without it r * r, for the caller to compare.
template <typename L, PairValue Value, bool Compare, typename V>
inline void value_from(V& term, const V& r, const double* weight, const V& threshold) {
    if constexpr (Value == PairValue::Correlation) {
        term = r;
        return;
    }
    L::mul(term, r, r);
    if constexpr (Value == PairValue::Count) {
        if constexpr (Compare) ones_where(term, term > threshold);
        return;
    }
    if constexpr (Value == PairValue::Weighted) {
        V w;
        load(w, weight);
        L::mul(term, term, w);
    }
    zero_nan(term);
}

// The values of response rows [begin, end), a vector of L at a time (end - begin is a
// multiple of its width).
template <typename L, PairValue Value>
inline void values_span(const PredictorTerms& x, const RunSums& s, std::ptrdiff_t begin,
                        std::ptrdiff_t end, double* out) {
    using V = typename L::V;
    V n, sx, ax, threshold;
    splat(n, x.n);
    splat(sx, x.sx);
    splat(ax, x.ax);
    splat(threshold, s.threshold);
    for (std::ptrdiff_t b = begin; b < end; b += lanes_of<V>) {
        V vsxy, vsy, vby, r, term;
        load(vsxy, s.sxy + b);
        load(vsy, s.sy + b);
        load(vby, s.by + b);
        correlation<L>(r, ax, vby, n, vsxy, sx, vsy);
        value_from<L, Value, true>(term, r, s.variance + b, threshold);
        store(out + b, term);
    }
}

// Whole vectors of L, then the last few response rows one at a time.
template <typename L, PairValue Value>
inline void values_by(const PredictorTerms& x, const RunSums& s, std::ptrdiff_t count,
                      double* out) {
    const std::ptrdiff_t whole = count - count % lanes_of<typename L::V>;
    values_span<L, Value>(x, s, 0, whole, out);
    values_span<Scalar<Plain>, Value>(x, s, whole, count, out);
}

// Calls with(std::integral_constant<PairValue, V>) for the kind of value asked for, so that
// each kind's loop is compiled on its own.
template <typename With>
inline void by_value(PairValue value, const With& with) {
    switch (value) {
        case PairValue::Correlation:
            return with(std::integral_constant<PairValue, PairValue::Correlation>{});
        case PairValue::Squared:
            return with(std::integral_constant<PairValue, PairValue::Squared>{});
        case PairValue::Weighted:
            return with(std::integral_constant<PairValue, PairValue::Weighted>{});
        case PairValue::Count:
            return with(std::integral_constant<PairValue, PairValue::Count>{});
    }
}

template <typename L>
inline void values_of(PairValue value, const PredictorTerms& x, const RunSums& s,
                      std::ptrdiff_t count, double* out) {
    by_value(value, [&](auto kind) { values_by<L, decltype(kind)::value>(x, s, count, out); });
}

// The values of pairs [begin, end) from their own sums, a vector of L at a time.
template <typename L, PairValue Value>
inline void shared_span(const SharedSums& s, std::ptrdiff_t begin, std::ptrdiff_t end,
                        double* out) {
    using V = typename L::V;
    for (std::ptrdiff_t b = begin; b < end; b += lanes_of<V>) {
        V n, sxy, sx, sxx, sy, syy, a, c, r, term;
        load(n, s.n + b);
        load(sxy, s.sxy + b);
        load(sx, s.sx + b);
        load(sxx, s.sxx + b);
        load(sy, s.sy + b);
        load(syy, s.syy + b);
        spread<L>(a, n, sx, sxx);
        spread<L>(c, n, sy, syy);
        correlation<L>(r, a, c, n, sxy, sx, sy);
        const V unused{};
        value_from<L, Value, false>(term, r, s.variance + b, unused);
        store(out + b, term);
    }
}

template <typename L, PairValue Value>
inline void shared_by(const SharedSums& s, std::ptrdiff_t count, double* out) {
    const std::ptrdiff_t whole = count - count % lanes_of<typename L::V>;
    shared_span<L, Value>(s, 0, whole, out);
    shared_span<Scalar<Plain>, Value>(s, whole, count, out);
}

template <typename L>
inline void shared_of(PairValue value, const SharedSums& s, std::ptrdiff_t count, double* out) {
    by_value(value, [&](auto kind) { shared_by<L, decltype(kind)::value>(s, count, out); });
}

// Both families of one path.
template <typename L>
inline void values_or_shared(PairValue value, const PredictorTerms* x, const RunSums* s,
                             const SharedSums* shared, std::ptrdiff_t count, double* out) {
    if (shared != nullptr) {
        shared_of<L>(value, *shared, count, out);
    } else {
        values_of<L>(value, *x, *s, count, out);
    }
}

using ValuesRun = void (*)(PairValue value, const PredictorTerms* x, const RunSums* s,
                           const SharedSums* shared, std::ptrdiff_t count, double* out);

// Each path's terms, in its lane arithmetic (series/cor.h's single values on the plain path).
template <Isa P>
struct PathOps {
    using L = typename PathVectors<P>::Ops;
};
template <>
struct PathOps<Isa::Plain> {
    using L = Scalar<Plain>;
};

struct ValuesFamily {
    using Fn = ValuesRun;
    template <Isa P>
    static void run(PairValue value, const PredictorTerms* x, const RunSums* s,
                    const SharedSums* shared, std::ptrdiff_t count, double* out) {
        values_or_shared<typename PathOps<P>::L>(value, x, s, shared, count, out);
    }
};

const ValuesRun& chosen_values() {
    static const ValuesRun run = chosen_entry<ValuesFamily>();
    return run;
}

}  // namespace

void rsq_terms(PairValue value, const PredictorTerms& x, const RunSums& sums,
               std::ptrdiff_t count, double* out) {
    chosen_values()(value, &x, &sums, nullptr, count, out);
}

void shared_terms(PairValue value, const SharedSums& sums, std::ptrdiff_t count, double* out) {
    chosen_values()(value, nullptr, nullptr, &sums, count, out);
}

}  // namespace zelk
