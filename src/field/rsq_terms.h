// The explained-variance terms of one predictor row against a run of response rows:
//
//   d = sqrt(ax * by[b]),  r = (n * sxy[b] - sx * sy[b]) / d,  term = r * r
//   term = term * variance[b] unless variance is null;  a NaN term becomes 0
//
// where ax = n*Sxx - Sx*Sx of the predictor row and by[b] the same bracket of response row b:
// the correlation of series/cor.h, evaluated by its one template at every width of the path
// (field/isa.h), squared. Lanes run across response rows, and square root and division are
// correctly rounded in every width, so each term has the scalar bits.
#ifndef ZELK_FIELD_RSQ_TERMS_H
#define ZELK_FIELD_RSQ_TERMS_H

#include <cstddef>

namespace zelk {

struct PredictorTerms {
    double n;   // the column count
    double sx;  // the predictor row's sum
    double ax;  // its bracket n*Sxx - Sx*Sx
};

// terms[b] for b < count, from sxy[b], sy[b], by[b] and variance[b] (or unit variance).
void rsq_terms(const PredictorTerms& x, const double* sxy, const double* sy, const double* by,
               const double* variance, std::ptrdiff_t count, double* terms);

}  // namespace zelk

#endif
