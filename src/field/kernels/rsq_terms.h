// The values of one predictor row against a run of response rows, from their sums:
//
//   d = sqrt(ax * by[b]),  r = (n * sxy[b] - sx * sy[b]) / d
//
// where ax = n*Sxx - Sx*Sx of the predictor row and by[b] the same bracket of response row b:
// the correlation of series/cor.h, evaluated by its one template at every width of the path
// (field/paths/isa.h). Then, by the kind of value:
//
//   Correlation  r itself
//   Squared      r * r, and 0 where that is NaN (NA included)
//   Weighted     (r * r) * variance[b], and 0 where that is NaN
//   Count        1 where r * r > threshold, else 0 (a NaN r counts 0)
//
// Lanes run across response rows, and square root and division are correctly rounded in every
// width, so each value has the scalar bits. Which NaN a Correlation carries where two NaNs met
// is not fixed here: a caller that reports NaN correlations recomputes them (series/cor.h).
#ifndef ZELK_FIELD_RSQ_TERMS_H
#define ZELK_FIELD_RSQ_TERMS_H

#include <cstddef>

namespace zelk {

enum class PairValue { Correlation, Squared, Weighted, Count };

struct PredictorTerms {
    double n;   // the column count
    double sx;  // the predictor row's sum
    double ax;  // its bracket n*Sxx - Sx*Sx
};

// The sums of a run of response rows against one predictor row; variance is read only for
// Weighted, threshold only for Count.
struct RunSums {
    const double* sxy;
    const double* sy;
    const double* by;
    const double* variance;
    double threshold;
};

// out[b] for b < count. out may be sums.sxy itself.
void rsq_terms(PairValue value, const PredictorTerms& x, const RunSums& sums,
               std::ptrdiff_t count, double* out);

// The sums of a run of pairs over the observations each pair shares: its count n and its five
// raw sums, and for Weighted the variance of its compacted response row.
struct SharedSums {
    const double* n;
    const double* sxy;
    const double* sx;
    const double* sxx;
    const double* sy;
    const double* syy;
    const double* variance;
};

// The same values from each pair's own sums: the brackets n*Sxx - Sx*Sx and n*Syy - Sy*Sy of
// the pair, then as above. For Count, out[b] is r * r, which the caller compares with the
// threshold of the pair's own degrees of freedom.
void shared_terms(PairValue value, const SharedSums& sums, std::ptrdiff_t count, double* out);

}  // namespace zelk

#endif
