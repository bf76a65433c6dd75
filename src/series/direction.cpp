#include "series/direction.h"

#include "common/lengths.h"

namespace zelk {

void direction_codes(const SeriesView& x, double* codes) {
    const Index steps = step_count(x.size);
    const double* xs = x.data;
    for (Index i = 0; i < steps; ++i) {
        // +1 or -1 straight from the comparison; only a NaN difference needs the NA test.
        const double d = xs[i + 1] - xs[i];
        double code = d > 0.0 ? 1.0 : -1.0;
        if (d != d) code = direction_code(xs[i], xs[i + 1]);
        codes[i] = code;
    }
}

double series_agreement(const SeriesView& x, const SeriesView& y) {
    const Index n = x.size;
    // A shorter y would be read past its end; a longer one takes part with its first n values.
    if (y.size < n) check_equal_length(n, y.size);
    return agreement(x.data, y.data, n);
}

}  // namespace zelk
