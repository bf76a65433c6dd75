// The end of a run of centred pairs (field/door.h's Arithmetic::Centred), from their sums of
// deviations, for pairs known to be defined (the caller puts NA where one is not):
//
//   r = sxy / sqrt(sxx * syy), then r > 1 gives 1 and r < -1 gives -1 (NaN passes)
//   Correlation  r;  Squared and Count  r * r;  Weighted  (r * r) * weight
//
// one product, one root, one division, the two comparisons and at most two products per pair,
// each correctly rounded in every lane, so every path gives the scalar bits. Lanes run across
// pairs.
#ifndef ZELK_FIELD_CENTRED_FINISH_H
#define ZELK_FIELD_CENTRED_FINISH_H

#include <cstddef>

#include "field/kernels/rsq_terms.h"

namespace zelk {

// The sums of a run: sxx either one per pair or, with sxx_each false, one for the run (sxx[0]);
// weight read only for Weighted.
struct CentredFinishSums {
    const double* sxx;
    bool sxx_each;
    const double* syy;
    const double* weight;
    const double* sxy;
};

// out[b] for b < count; out may be sums.sxy itself.
void centred_finish(PairValue value, const CentredFinishSums& sums, std::ptrdiff_t count,
                    double* out);

}  // namespace zelk

#endif
