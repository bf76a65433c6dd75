// Each row's own statistics, for all rows of a matrix at once.
//
// The columns are swept in order and every row keeps its own accumulators, so each row's sums
// see its elements in column order exactly as a loop along that row would, while the storage is
// read contiguously instead of a row count apart.
#ifndef ZELK_FIELD_ROW_STATS_H
#define ZELK_FIELD_ROW_STATS_H

#include <vector>

#include "common/rows.h"
#include "series/cor.h"

namespace zelk {

// Sum and sum of squares of every row (as series_sums of the row).
std::vector<SeriesSums> row_sums(const MatrixView& m);

// The two-pass sample variance of every row: mean = (its sum) / m, then q = d*d + q over the
// deviations d in column order, then q / (m - 1) with m - 1 formed as an integer.
std::vector<double> row_variances(const MatrixView& m, const std::vector<SeriesSums>& sums);

}  // namespace zelk

#endif
