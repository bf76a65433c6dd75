// What the field analysis warns about, per row of a field: whether the row holds a missing value
// (is.na(): NA and NaN alike) and whether its present values are all equal (tested with ==, as
// the centred rule decides that a row has no correlation; a row with one present value counts
// as equal, a row with none, such as a masked cell of a grid, does not: it is missing). R cannot answer either without a logical matrix the size of the field
// (is.na(v), v == v[, 1]); this reads the field once, in ranges of rows on the threads the
// settings allow (the pairwise kernels' own row pass, kernels/centred_rows.h), so that the
// warnings cost a field call little beside its pairs on any number of threads.
#ifndef ZELK_FIELD_ROW_FLAGS_H
#define ZELK_FIELD_ROW_FLAGS_H

#include <vector>

#include "common/rows.h"
#include "common/workers.h"

namespace zelk {

struct RowFlags {
    std::vector<char> missing;   // per row: a missing value somewhere
    std::vector<char> constant;  // per row: every present value equals the first present one
};

RowFlags row_flags(const MatrixView& m, const RunSettings& settings);

}  // namespace zelk

#endif
