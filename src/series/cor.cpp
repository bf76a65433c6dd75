#include "series/cor.h"

#include "common/lengths.h"

namespace zelk {

double series_cor(const SeriesView& x, const SeriesView& y) {
    const Index n = x.size;
    check_equal_length(n, y.size);
    const double* xs = x.data;
    const double* ys = y.data;
    const double nd = static_cast<double>(n);
    const double r = cor_from_sums(pair_sums(xs, ys, n), nd);
    if (r == r) return r;
    // A NaN result: recompute so that it carries the NaN the documented order gives.
    return cor_from_sums<LeftNaN>(pair_sums<LeftNaN>(xs, ys, n), nd);
}

}  // namespace zelk
