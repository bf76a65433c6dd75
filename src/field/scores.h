// The door of a score per predictor row: s[i] starts at its initial value and adds term(i, j)
// (field/door.h's FieldScore) for the response rows in order, s = s + term, so a field scanned
// block by block, each block starting from the sums the blocks before it left, gives the bits
// of one call. The exact kernels predRsquaredSum and iodaSumC are this door under their rules.
//
// Memory: the door counts its result and large buffers and hands the count to settings.memory
// (common/scratch.h), when set, before it allocates any of them; the check throws what it
// refuses.
#ifndef ZELK_FIELD_SCORES_H
#define ZELK_FIELD_SCORES_H

#include "common/rows.h"
#include "common/workers.h"
#include "field/door.h"

namespace zelk {

// The nrow(pred) scores into out.open(nrow(pred)), starting at init[i] (0 when init is null).
// The column counts are compared only where there are pairs (has_pairs, field/door.h); with no
// pair the initial values are the result.
//
// Under rule.skip_undefined, `added` must be given: the NaN terms (NA included) are left out,
// each other term is added in the same order, and added->open(nrow(pred)) receives, per
// predictor row, the number of terms this call added (whole numbers as doubles, from 0 whatever
// init holds: a caller that chains blocks adds the counts up itself, exactly). No pair: 0.
void field_scores(const MatrixView& pred, const MatrixView& resp, const FieldRule& rule,
                  const double* init, Buffer& out, const RunSettings& settings,
                  Buffer* added = nullptr);

// init (terms.rows doubles) folded with the columns of `terms` in order, s = s + terms[, j],
// the running sum the left operand where two NaNs meet, into out.open(terms.rows). With
// `added`, the NaN terms are left out and added->open(terms.rows) receives the number of terms
// added per row, as field_scores does under skip_undefined.
void fold_columns(const double* init, const MatrixView& terms, Buffer& out,
                  Buffer* added = nullptr);

}  // namespace zelk

#endif
