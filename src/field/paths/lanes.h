// Lane types for the field kernels' vector paths: vectors of doubles and of 64-bit words (GCC
// and clang vector extensions), and the lane arithmetic that series/cor.h's shared formulas
// take.
//
// Products are the vector operator, one rounded IEEE operation per lane. The square root has no
// operator, so each lane type takes it from its instruction set; such a function can only be
// inlined into code built for that set, which is why every path's entry function is marked
// with its ZELK_PATH_* attribute (field/paths/isa.h). As in cor.h, vectors go in and out of
// functions by reference only.
//
// The baseline's lane type is the same on every platform: its operators compile to SSE2 on x86
// and to Advanced SIMD on arm64, and only its square root is written per platform.
#ifndef ZELK_FIELD_LANES_H
#define ZELK_FIELD_LANES_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/ieee.h"
#include "field/paths/isa.h"

#if ZELK_ISA_X86
#include <immintrin.h>
#elif ZELK_ISA_ARM64
#include <arm_neon.h>
#endif

namespace zelk {

typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

// Words of bits, lane for lane beside the doubles of the same width (direction codes).
typedef std::uint64_t q2 __attribute__((vector_size(16)));
typedef std::uint64_t q4 __attribute__((vector_size(32)));
typedef std::uint64_t q8 __attribute__((vector_size(64)));

template <typename V>
constexpr std::ptrdiff_t lanes_of = sizeof(V) / sizeof(double);

// Rows lie anywhere, so every load and store goes through memcpy, which compiles to an
// unaligned move (or a plain one for a single double).
template <typename V>
inline void load(V& v, const double* from) {
    std::memcpy(&v, from, sizeof v);
}

template <typename V>
inline void store(double* to, const V& v) {
    std::memcpy(to, &v, sizeof v);
}

// Every lane set to s.
template <typename V>
inline void splat(V& v, double s) {
    for (std::ptrdiff_t i = 0; i < lanes_of<V>; ++i) v[i] = s;
}

inline void splat(double& v, double s) { v = s; }

// 0 where a lane is NaN (NA included), the lane itself elsewhere. A NaN lane compares unequal
// to itself, so its mask is all zeros and so are its bits: +0, as the scalar version gives.
template <typename V>
inline void zero_nan(V& v) {
    // cppcheck-suppress duplicateExpression ; comparing a lane with itself is the NaN test
    using Mask = decltype(v == v);
    // cppcheck-suppress duplicateExpression ; as above
    v = (V)((Mask)v & (v == v));
}

inline void zero_nan(double& v) {
    if (std::isnan(v)) v = 0.0;
}

// Each square root below is the instruction set's own, correctly rounded in every lane as
// IEEE asks, so every lane has std::sqrt's bits. Elsewhere the lanes are taken one by one.
struct BaselineLanes {
    using V = v2d;
    static void mul(V& out, const V& a, const V& b) { out = a * b; }
#if ZELK_ISA_X86
    ZELK_PATH_BASELINE static inline void sqrt(V& out, const V& a) { out = _mm_sqrt_pd(a); }
#elif ZELK_ISA_ARM64
    // A cast between same-sized vector types keeps the bits; arm_neon.h's type is not v2d.
    ZELK_PATH_BASELINE static inline void sqrt(V& out, const V& a) {
        out = (V)vsqrtq_f64((float64x2_t)a);
    }
#else
    ZELK_PATH_BASELINE static inline void sqrt(V& out, const V& a) {
        for (std::ptrdiff_t i = 0; i < lanes_of<V>; ++i) out[i] = std::sqrt(a[i]);
    }
#endif
};

#if ZELK_ISA_X86
struct Avx2Lanes {
    using V = v4d;
    static void mul(V& out, const V& a, const V& b) { out = a * b; }
    ZELK_PATH_AVX2 static inline void sqrt(V& out, const V& a) { out = _mm256_sqrt_pd(a); }
};

struct Avx512Lanes {
    using V = v8d;
    static void mul(V& out, const V& a, const V& b) { out = a * b; }
    ZELK_PATH_AVX512 static inline void sqrt(V& out, const V& a) { out = _mm512_sqrt_pd(a); }
};
#endif

// The vector types of each path that has them: V its doubles, Q words of bits of the same
// width, Ops its lane arithmetic (series/cor.h's L); the plain path has single values instead.
template <Isa P>
struct PathVectors;

template <>
struct PathVectors<Isa::Baseline> {
    using V = v2d;
    using Q = q2;
    using Ops = BaselineLanes;
};

#if ZELK_ISA_X86
template <>
struct PathVectors<Isa::Avx2> {
    using V = v4d;
    using Q = q4;
    using Ops = Avx2Lanes;
};

template <>
struct PathVectors<Isa::Avx512> {
    using V = v8d;
    using Q = q8;
    using Ops = Avx512Lanes;
};
#endif

// A path's doubles: its vector, or one double on the plain path.
template <Isa P>
struct PathDoubles {
    using V = typename PathVectors<P>::V;
};

template <>
struct PathDoubles<Isa::Plain> {
    using V = double;
};

template <Isa P>
using DoublesOf = typename PathDoubles<P>::V;

}  // namespace zelk

#endif
