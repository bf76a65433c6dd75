#include "field/direction_bits.h"

#include "common/na.h"
#include "series/direction.h"

namespace zelk {

PackedDirections pack_directions(const MatrixView& m) {
    const R_xlen_t steps = m.cols > 0 ? m.cols - 1 : 0;
    PackedDirections packed;
    packed.words = (steps + 63) / 64;
    packed.rises.assign(static_cast<std::size_t>(m.rows * packed.words), 0);
    packed.has_na.assign(static_cast<std::size_t>(m.rows), 0);
    // Column by column, so the storage is read in order.
    for (R_xlen_t k = 0; k < steps; ++k) {
        const double* earlier = m.data + k * m.rows;
        const double* later = earlier + m.rows;
        const std::uint64_t bit = std::uint64_t{1} << (k % 64);
        std::uint64_t* word = packed.rises.data() + k / 64;
        for (R_xlen_t r = 0; r < m.rows; ++r) {
            const double code = direction_code(earlier[r], later[r]);
            if (code > 0.0) {
                word[r * packed.words] |= bit;
            } else if (code != -1.0) {
                packed.has_na[r] = 1;
            }
        }
    }
    return packed;
}

R_xlen_t count_differences(const std::uint64_t* a, const std::uint64_t* b, R_xlen_t words) {
    R_xlen_t count = 0;
    for (R_xlen_t w = 0; w < words; ++w) count += __builtin_popcountll(a[w] ^ b[w]);
    return count;
}

}  // namespace zelk
