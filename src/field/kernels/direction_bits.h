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

}  // namespace zelk

#endif
