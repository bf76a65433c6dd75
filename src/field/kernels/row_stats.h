// Each row's own statistics, for all rows of a matrix at once.
//
// The columns are swept in order and every row keeps its own accumulators, so each row's sums
// see its elements in column order exactly as a loop along that row would, while the storage is
// read contiguously instead of a row count apart. The rows are cut into ranges (tasks that may
// run on worker threads); a row's sums never depend on the cut.
#ifndef ZELK_FIELD_ROW_STATS_H
#define ZELK_FIELD_ROW_STATS_H

#include <vector>

#include "common/rows.h"
#include "common/workers.h"
#include "series/cor.h"

namespace zelk {

// Sum and sum of squares of rows r0 .. r0 + n - 1 (as series_sums of each row), into sum[0 .. n)
// and squares[0 .. n).
void range_sums(const MatrixView& m, R_xlen_t r0, R_xlen_t n, double* sum, double* squares);

// range_sums, and in the same sweep each row's cross sum with one predictor row x (element k at
// x[k * step]) into cross[0 .. n): the sum of x[k] * y[k] from 0 in column order, exactly as the
// cross-sum kernels (field/kernels/cross_sums.h) form it.
void range_sums_cross(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x,
                      R_xlen_t step, double* sum, double* squares, double* cross);

// The two-pass sample variances of rows r0 .. r0 + n - 1 from their sums: mean = sum / m, then
// q = d*d + q over the deviations d in column order, then q / (m - 1) with m - 1 formed as an
// integer; into variance[0 .. n), with mean[0 .. n) as scratch.
void range_variances(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* sum,
                     double* mean, double* variance);

// Sum and sum of squares of every row, the rows cut into tasks.
std::vector<SeriesSums> row_sums(const MatrixView& m, Crew& crew);

// The two-pass sample variance of every row (as range_variances), the rows cut into tasks.
std::vector<double> row_variances(const MatrixView& m, const std::vector<SeriesSums>& sums,
                                  Crew& crew);

}  // namespace zelk

#endif
