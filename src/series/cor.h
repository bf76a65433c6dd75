// Product-moment correlation from five raw sums: the one formula every kernel that reports a
// correlation uses (corC, lmC, predRsquaredSum), so their values agree to the bit.
//
//   Sx = sum x[i], Sy = sum y[i], Sxy = sum x[i]*y[i], Sxx = sum x[i]*x[i], Syy = sum y[i]*y[i]
//   A = n*Sxx - Sx*Sx,  B = n*Syy - Sy*Sy,  D = sqrt(A*B),  r = (n*Sxy - Sx*Sy) / D
//
// Each sum starts at 0 and adds in index order; each product is rounded before it is added
// (no fused multiply-add). The series are not centred, nothing is tested for NA, and r is
// neither guarded nor clamped: D = 0 gives NaN or an infinity, a negative bracket gives NaN.
// D is the root of the product of the brackets, not the product of two roots.
//
// Length rule: the two series must have the same length, else "Input vectors must have equal
// length!" (Rcpp::exception, common/lengths.h) before anything is read. n = 0 gives NaN (0 / 0).
#ifndef ZELK_SERIES_COR_H
#define ZELK_SERIES_COR_H

#include <cmath>

#include "common/arith.h"
#include "common/ieee.h"
#include "common/index.h"
#include "common/series_view.h"

namespace zelk {

// The sum and the sum of squares of one series.
struct SeriesSums {
    double sum;
    double squares;
};

// The five raw sums of a pair of series.
struct PairSums {
    SeriesSums x;
    SeriesSums y;
    double cross;
};

// The sums and formulas below take an arithmetic policy (common/arith.h): Plain, or LeftNaN
// to pin down which NaN a NaN result carries.

// Sum and sum of squares of v[0..n) in index order. The accumulators are independent, so one
// pass gives exactly the values of two.
template <typename A = Plain, typename At>
inline SeriesSums series_sums(const At& v, Index n) {
    double s = 0.0, ss = 0.0;
    for (Index i = 0; i < n; ++i) {
        const double vi = v[i];
        s = A::add(s, vi);
        ss = A::add(ss, A::mul(vi, vi));
    }
    return SeriesSums{s, ss};
}

// All five raw sums in one pass over both series.
template <typename A = Plain, typename X, typename Y>
inline PairSums pair_sums(const X& x, const Y& y, Index n) {
    double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (Index i = 0; i < n; ++i) {
        const double xi = x[i], yi = y[i];
        sx = A::add(sx, xi);
        sy = A::add(sy, yi);
        sxy = A::add(sxy, A::mul(xi, yi));
        sxx = A::add(sxx, A::mul(xi, xi));
        syy = A::add(syy, A::mul(yi, yi));
    }
    return PairSums{{sx, sxx}, {sy, syy}, sxy};
}


// The correlation's formula, written once for one pair and for many pairs side by side.
//
// L is the lane arithmetic: L::V is a double (Scalar<A> below) or a vector of many pairs' values
// (a lane type of a vector kernel), and L::mul and L::sqrt write one rounded IEEE result per lane
// into their first operand. Division and subtraction are the plain operators. Square root and
// division are correctly rounded at every width, so every lane gets the scalar bits.
//
// Operands are taken by reference and results written, never passed by value: a vector passed
// by value between functions built for different instruction sets changes the calling
// convention (GCC warns, clang refuses), and a vector kernel inlines all of this into code built
// for its own.

// The arithmetic of one double under an arithmetic policy A (common/arith.h).
template <typename A>
struct Scalar {
    using V = double;
    static void mul(double& out, double a, double b) { out = A::mul(a, b); }
    static void sqrt(double& out, double a) { out = std::sqrt(a); }
};

// The bracket n*Sxx - Sx*Sx of one series: the correlation's A (or B) and the regression's Q.
template <typename L, typename V>
inline void spread(V& out, const V& n, const V& sum, const V& squares) {
    V nsxx, sxsx;
    L::mul(nsxx, n, squares);
    L::mul(sxsx, sum, sum);
    out = nsxx - sxsx;
}

template <typename A = Plain>
inline double spread_bracket(const SeriesSums& s, double n) {
    double out;
    spread<Scalar<A>>(out, n, s.sum, s.squares);
    return out;
}

// The numerator n*Sxy - Sx*Sy shared by the correlation and the slope.
template <typename L, typename V>
inline void cross_term(V& out, const V& n, const V& sxy, const V& sx, const V& sy) {
    V nsxy, sxsy;
    L::mul(nsxy, n, sxy);
    L::mul(sxsy, sx, sy);
    out = nsxy - sxsy;
}

// r from the two brackets a = n*Sxx - Sx*Sx and b = n*Syy - Sy*Sy and the numerator's sums, in
// exactly the order documented above: D = sqrt(a*b), then r = (n*Sxy - Sx*Sy) / D.
template <typename L, typename V>
inline void correlation(V& r, const V& a, const V& b, const V& n, const V& sxy, const V& sx,
                        const V& sy) {
    V ab, d, numerator;
    L::mul(ab, a, b);
    L::sqrt(d, ab);
    cross_term<L>(numerator, n, sxy, sx, sy);
    r = numerator / d;
}

// The numerator of a pair's sums.
template <typename A = Plain>
inline double cross_bracket(const PairSums& s, double n) {
    double numerator;
    cross_term<Scalar<A>>(numerator, n, s.cross, s.x.sum, s.y.sum);
    return numerator;
}

// r of a pair's sums.
template <typename A = Plain>
inline double cor_from_sums(const PairSums& s, double n) {
    double r;
    correlation<Scalar<A>>(r, spread_bracket<A>(s.x, n), spread_bracket<A>(s.y, n), n, s.cross,
                           s.x.sum, s.y.sum);
    return r;
}

// corC's value: r of x and y under the length rule, each value read in place. A NaN r is
// recomputed so that it carries the NaN the documented order gives (LeftNaN).
double series_cor(const SeriesView& x, const SeriesView& y);

}  // namespace zelk

#endif
