// What sweep.h's fold_field takes: a field's scores as an R vector and its views. No door calls
// fold_field any more (the doors take plain views and write into their callers' buffers,
// field/door.h); it and this header go together, with the next change of sweep.h.
#ifndef ZELK_FIELD_SCORE_FIELD_H
#define ZELK_FIELD_SCORE_FIELD_H

#include <Rcpp.h>

#include "common/rows.h"

namespace zelk {

struct ScoreField {
    Rcpp::NumericVector scores;
    bool has_pairs;
    MatrixView pred;
    MatrixView resp;
};

}  // namespace zelk

#endif
