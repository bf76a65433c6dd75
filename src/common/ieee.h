// Every result of this library is defined to the last bit by a fixed sequence of IEEE-754
// double operations. Value-changing optimisations would silently break that contract, so the
// build refuses them outright rather than produce numbers that merely look right.
#ifndef ZELK_COMMON_IEEE_H
#define ZELK_COMMON_IEEE_H

#if defined(__FAST_MATH__)
#error "Zelk must not be compiled with -ffast-math: its results are defined bit for bit by IEEE-754 arithmetic"
#endif

#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "Zelk must not be compiled with -ffinite-math-only: NA and NaN must survive the arithmetic"
#endif

#endif
