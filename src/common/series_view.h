// One series in place: `size` doubles from `data` on, one after the other. What series/ reads;
// entry/ makes one from an R vector. It lives no longer than the vector it views.
#ifndef ZELK_COMMON_SERIES_VIEW_H
#define ZELK_COMMON_SERIES_VIEW_H

#include "common/index.h"

namespace zelk {

struct SeriesView {
    const double* data;
    Index size;
    double operator[](Index i) const { return data[i]; }
};

}  // namespace zelk

#endif
