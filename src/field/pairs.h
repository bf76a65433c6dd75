// The door of a field of pair values: the nrow(pred) x nrow(resp) values of every pair
// (field/door.h's FieldScore), column-major: predictor row i's value against response row j at
// i + j * nrow(pred). Under the exact rule each correlation is corC's, NaN included.
//
// Memory: as the score door (field/scores.h).
#ifndef ZELK_FIELD_PAIRS_H
#define ZELK_FIELD_PAIRS_H

#include "common/rows.h"
#include "common/workers.h"
#include "field/door.h"

namespace zelk {

// Into out.open(nrow(pred) * nrow(resp)), asked for once every value is known.
void field_pairs(const MatrixView& pred, const MatrixView& resp, const FieldRule& rule,
                 Buffer& out, const RunSettings& settings);

}  // namespace zelk

#endif
