// Missing values and the element-wise comparisons and selection the kernels build on.
//
// R's NA for doubles is one particular NaN (low word 1954); every other NaN is "NaN". The
// comparisons are three-valued: NA where an operand is NA, else the IEEE comparison (false for
// any NaN; 0 equals -0). Rcpp's own sugar treats every NaN as NA, which is not what we want.
#ifndef ZELK_COMMON_NA_H
#define ZELK_COMMON_NA_H

#include <Rcpp.h>

#include <cstdint>
#include <cstring>

#include "common/ieee.h"

namespace zelk {

// The same test as R_IsNA, inlined: hot loops call it once per element.
inline bool is_na(double v) {
    if (v == v) return false;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<std::uint32_t>(bits) == 1954u;
}

// Whether the step from `earlier` to `later` has an NA difference later - earlier. When both are
// NaN the difference carries the left operand's, the later value's; when only one is, that one.
// The CPU does not decide it: x86-64 keeps the left operand's NaN, but arm64 gives a signalling
// NaN priority over a quiet one, and R's NA is signalling while R's NaN, and any NaN that has
// passed through arithmetic, is quiet.
inline bool is_na_step(double earlier, double later) {
    return later != later ? is_na(later) : is_na(earlier);
}

// R's NA for doubles, made from its bits rather than read from R's global NA_REAL, so that code
// on worker threads touches nothing of R: the high word of an infinity, low word 1954.
inline double na_real() {
    constexpr std::uint64_t bits = 0x7FF00000000007A2ull;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// R's NA as arithmetic hands it on (0 + NA, NA / 2, ...): made quiet, the top bit of its
// fraction set, and still NA, low word 1954. Written out, since a compiler may fold arithmetic
// on a signalling NaN in ways the processor would not.
inline double na_quiet() {
    constexpr std::uint64_t bits = 0x7FF80000000007A2ull;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A logical value: TRUE, FALSE or NA.
enum class Logical : signed char { False = 0, True = 1, NA = -1 };

inline Logical equal(double left, double right) {
    if (is_na(left) || is_na(right)) return Logical::NA;
    return left == right ? Logical::True : Logical::False;
}

inline double select(Logical condition, double yes, double no) {
    if (condition == Logical::NA) return na_real();
    return condition == Logical::True ? yes : no;
}

}  // namespace zelk

#endif
