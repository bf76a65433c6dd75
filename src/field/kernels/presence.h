// Which values of each row are present, for the pairwise kernels: a value is missing when it is
// NA or any other NaN (as R's is.na() says), present otherwise, infinities included.
//
// Bit k of a row's words is set where value k is present, so the observations two rows share
// are the AND of their words, and their number its bit count. A row also says whether it holds
// an infinity (a pair with one cannot be summed with zeros in place of its missing values:
// infinity times 0 is NaN, so such pairs are summed over their shared observations one by one).
#ifndef ZELK_FIELD_PRESENCE_H
#define ZELK_FIELD_PRESENCE_H

#include <cstdint>
#include <vector>

#include "common/rows.h"
#include "common/scratch.h"
#include "common/workers.h"

namespace zelk {

struct Presence {
    R_xlen_t words;                     // words per row
    Scratch<std::uint64_t> bits;        // row-major: row r at bits[r * words]
    std::vector<unsigned char> infinite; // per row: some value is infinite
};

Presence presence_of(const MatrixView& m, Crew& crew);

// The number of observations row `a` (words at `a`) shares with each of `count` rows of
// `words` words at `rows`, into out[0 .. count).
void count_shared(const std::uint64_t* a, const std::uint64_t* rows, R_xlen_t count,
                  R_xlen_t words, double* out);

}  // namespace zelk

#endif
