// Direction codes packed as bits: bit k of a row's words is set where step k rises. A row with
// an NA code anywhere is flagged instead, and its pairs are scored step by step.
#ifndef ZELK_FIELD_DIRECTION_BITS_H
#define ZELK_FIELD_DIRECTION_BITS_H

#include <cstdint>
#include <vector>

#include "common/rows.h"

namespace zelk {

struct PackedDirections {
    R_xlen_t words;                    // words per row
    std::vector<std::uint64_t> rises;  // row-major: row r at rises[r * words]
    std::vector<unsigned char> has_na;
};

PackedDirections pack_directions(const MatrixView& m);

// The number of steps (of `words`-word rows) whose rise bits differ.
R_xlen_t count_differences(const std::uint64_t* a, const std::uint64_t* b, R_xlen_t words);

}  // namespace zelk

#endif
