// Direction codes packed as bits: bit k of a row's words is set where step k rises. A row with
// an NA code anywhere is flagged instead, and its pairs are scored step by step.
#ifndef ZELK_FIELD_DIRECTION_BITS_H
#define ZELK_FIELD_DIRECTION_BITS_H

#include <cstdint>
#include <vector>

#include "common/rows.h"
#include "common/scratch.h"
#include "common/workers.h"

namespace zelk {

struct PackedDirections {
    R_xlen_t words;                    // words per row
    Scratch<std::uint64_t> rises;      // row-major: row r at rises[r * words]
    std::vector<unsigned char> has_na;
};

PackedDirections pack_directions(const MatrixView& m, Crew& crew);

// The field analysis's directions (field/bodies/agreement.h, DirectionAgreement): bit k of a
// row's `moves` words is set where step k, observation k to k + 1, has a direction, its
// difference later - earlier > 0 (then bit k of `rises` is set too) or < 0. A level step
// (difference 0) has none, and neither has a NaN difference: Inf - Inf, and every step with a
// missing end (NA or NaN: the difference is NaN), so a step never joins over a gap. Every path
// gives the same bits: one IEEE subtraction and its comparisons with 0 per step.
struct MovingDirections {
    R_xlen_t words;                 // words per row
    Scratch<std::uint64_t> moves;   // row-major: row r at moves[r * words]
    Scratch<std::uint64_t> rises;   // the same places; a subset of moves
    std::vector<R_xlen_t> moved;    // per row: the number of its moves
    bool nan_step = false;          // some difference was NaN (a missing value, or Inf - Inf)
};

MovingDirections pack_moves(const MatrixView& m, Crew& crew);

// For each of `count` rows of `words` words at `rows`, the number of steps whose rise bits differ
// from those of `row`, written to `out`. Uses the CPU's popcount instruction where the chosen
// path allows it (field/paths/isa.h); count_plain otherwise.
void count_differences(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                       R_xlen_t words, R_xlen_t* out);

// For each of `count` rows at (rises, valid), rows of `words` words, the agreement over the
// steps both rows may be judged at: the steps set in both `valid` words, of which those whose
// rise bits are equal agree; out[j] = agreeing / steps, one division of two whole numbers, and
// 0 where the two share no step.
void count_shared_agreements(const std::uint64_t* row_rises, const std::uint64_t* row_valid,
                             const std::uint64_t* rises, const std::uint64_t* valid,
                             R_xlen_t count, R_xlen_t words, double* out);

// For each of `count` rows at (moves, rises), rows of `words` words, the steps both that row
// and `row` move at (counted = moves & row_moves) and of those the ones where they move the
// same way (counted & ~(rises ^ row_rises)): their numbers, counted[j] and same[j], as doubles
// (whole numbers, exact). `row_moved` and moved[j] are the rows' numbers of moves
// (MovingDirections::moved), `all` the number of steps.
void count_direction_steps(const std::uint64_t* row_moves, const std::uint64_t* row_rises,
                           R_xlen_t row_moved, const std::uint64_t* moves,
                           const std::uint64_t* rises, const R_xlen_t* moved, R_xlen_t all,
                           R_xlen_t count, R_xlen_t words, double* same, double* counted);

// same[j] = same[j] / counted[j], one division of two whole numbers, or R's NA where counted[j]
// is 0 (no step counts), for j < count. Every path gives the same bits.
void direction_shares(double* same, const double* counted, R_xlen_t count);

}  // namespace zelk

#endif
