// What every door of field/ takes and where it writes. A door is one of the three results the
// field kernels give (field/scores.h, field/pairs.h, field/fits.h): it takes plain matrix views
// (common/rows.h) and a rule, and writes into memory its caller owns. Nothing here knows R:
// entry/ makes R's objects from what the doors write.
#ifndef ZELK_FIELD_DOOR_H
#define ZELK_FIELD_DOOR_H

#include "common/rows.h"

namespace zelk {

// What a pair is worth.
//   R2           r * r, 0 where NaN (NA included)
//   R2Var        r * r times the response row's two-pass sample variance, 0 where NaN
//   Agreement    the directional agreement (iodaC)
//   Count        1 where r * r passes thresholds[df - 1] for the pair's degrees of freedom df
//                (observations - 2; df = 1 .. threshold_count), else 0
//   Correlation  r itself (corC), NaN included
enum class FieldScore { R2, R2Var, Agreement, Count, Correlation };

// The arithmetic of a call. Raw is the exact kernels' (series/cor.h: five sums of the raw values
// and the bracket formula), bit for bit, with the NA rules above. Centred is the field
// analysis's (tools/centred-order.md, held to tests/testthat/helper-oracle-centred.R): each
// pair's means first, then sums of deviations from them, r = Sxy / sqrt(Sxx * Syy) put back
// into [-1, 1]; a pair is NA when it is missing (unshared: either row holds a missing value;
// shared: the means are the pair's own), when it uses fewer than two observations, or when
// either row's values at its observations are all equal (==). Its terms are NA, not 0, where
// the pair has no correlation or fewer than three observations, and scores add them left NaN
// first (common/arith.h), so an undefined term makes the score NA. Count is then NA where r * r
// is NaN, and where the pair's df is past the thresholds given. Under Centred, agreement counts
// directions instead of the exact coding: a step counts where both series rise or fall, never
// across a gap (bodies/agreement.h).
enum class Arithmetic { Raw, Centred };

// The rule of a call of a pair door. Every field has a default, so that one added later (at
// the end) takes it in every caller that does not name it.
//
// `shared` is use = "shared observations": each pair over the observations both rows have, NA
// and NaN counting as missing; a field without a missing value is then the exact rule's and
// takes its path. Unshared is the exact kernels' arithmetic: NA and NaN run through it.
struct FieldRule {
    FieldScore score = FieldScore::R2;
    bool shared = false;
    const double* thresholds = nullptr;  // Count only
    R_xlen_t threshold_count = 0;
    Arithmetic arithmetic = Arithmetic::Raw;
    // Scores only (na.rm = TRUE): a NaN term (NA included, so every undefined term of the
    // centred arithmetic) is left out of its score instead of added, and the terms added are
    // counted per predictor row into the caller's buffer (field/scores.h).
    bool skip_undefined = false;
    // Centred only, when given: one code per response row, written by the door as it forms the
    // rows (1: a value is missing, NA or NaN; plus 2: the present values are all equal, tested
    // with ==), so that a caller reporting such rows needs no pass of its own. A door whose body
    // does not form them leaves the caller's bytes as they were.
    unsigned char* row_codes = nullptr;
};

// The exact kernels are rows of this table: predRsquaredSum (unitVariance TRUE and FALSE) and
// iodaSumC are the score door under these rules.
constexpr FieldRule kPredRsquaredSumUnit{FieldScore::R2, false, nullptr, 0};
constexpr FieldRule kPredRsquaredSumWeighted{FieldScore::R2Var, false, nullptr, 0};
constexpr FieldRule kIodaSum{FieldScore::Agreement, false, nullptr, 0};

// A buffer the caller owns. A door asks for it once, after its checks have passed (so that a
// refused call makes nothing), gets `size` doubles, and fills every one of them.
class Buffer {
public:
    virtual double* open(R_xlen_t size) = 0;

protected:
    ~Buffer() = default;
};

// The pairs of two fields: false when either has no rows (no pair is formed and nothing is
// compared); otherwise the column counts are compared first, "Input vectors must have equal
// length!" (common/lengths.h) when they differ.
bool has_pairs(const MatrixView& pred, const MatrixView& resp);

}  // namespace zelk

#endif
