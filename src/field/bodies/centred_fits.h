// The fit of one response row on the predictor row under the centred arithmetic (field/door.h's
// Arithmetic::Centred; tools/centred-order.md's section 4, held bit for bit to
// centred_pair_fit in tests/testthat/helper-oracle-centred.R). K: the columns where both values
// are present; unshared, a missing value in either row makes the whole fit NA.
//
//   means  mx = (sum of x[k]) / n, my alike, each sum from 0 over K in order
//   sums   dx = x[k] - mx, dy = y[k] - my; Sxx, Syy, Sxy of them over K in order
//   r      Sxy / sqrt(Sxx * Syy), put back into [-1, 1]
//   slope  b = Sxy / Sxx;  intercept  a = my - b * mx
//   residuals  e[k] = dy[k] - b * dx[k] on K (the deviations keep the offset's digits), NA
//          elsewhere; rss = sum of e[k] * e[k] over K in order
//   t      b / (sqrt(rss / df) / sqrt(Sxx)) with df = n - 2 >= 1, else NA
//
// The fit (r, a, b, t and every residual) is NA when the pair is missing (unshared and a gap),
// when n < 2, or when x or y is constant at K (==). df is n - 2 whatever the fit (m - 2 for a
// missing pair).
#ifndef ZELK_FIELD_CENTRED_FITS_H
#define ZELK_FIELD_CENTRED_FITS_H

#include "common/rows.h"

namespace zelk {

// r, a, b, t into scalars[0 .. 4), the m residuals into residuals[0 .. m); `own` holds 2 * m
// doubles of the caller's. Returns df.
int centred_fit(const double* x, const RowView& y, bool shared, double* scalars,
                double* residuals, double* own);

}  // namespace zelk

#endif
