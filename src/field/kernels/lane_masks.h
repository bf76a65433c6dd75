// Lanes kept or dropped by a presence mask, for the passes over the observations two rows share
// (masked_sums, centred_masked), and the walk of a pass's tiles.
//
// A lane's mask is all bits set where the value is present, none where it is missing, held in a
// double's bits. A value kept by its mask is itself or +0: added to a sum, a +0 changes nothing,
// as the product with a 0/1 mask would (a sum that starts at +0 is never -0, so the sign of a
// zero product does not matter either); and a missing value is never multiplied by 0, which for
// an infinity would give NaN.
#ifndef ZELK_FIELD_KERNELS_LANE_MASKS_H
#define ZELK_FIELD_KERNELS_LANE_MASKS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/index.h"
#include "field/paths/lanes.h"

namespace zelk {
namespace lane_masks {

inline double as_bits(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline std::uint64_t bits_of(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// y0 is y where it is present and +0 where it is missing; mask says which.
template <typename V>
inline void split_present(const V& y, V& y0, V& mask) {
    // cppcheck-suppress duplicateExpression ; comparing a lane with itself is the NaN test
    using Mask = decltype(y == y);
    // cppcheck-suppress duplicateExpression ; as above
    const Mask present = y == y;
    mask = (V)present;
    y0 = (V)((Mask)y & present);
}

inline void split_present(double y, double& y0, double& mask) {
    const bool present = y == y;
    y0 = present ? y : 0.0;
    mask = as_bits(present ? ~std::uint64_t{0} : 0);
}

// v where the mask is set, +0 where it is not. Written through a reference, not returned: a
// vector returned by value from a function built without the path's target would change the
// calling convention (GCC's -Wpsabi).
template <typename V>
inline void kept(V& out, const V& v, const V& mask) {
    // cppcheck-suppress duplicateExpression ; the type of a lane comparison, nothing compared
    using Mask = decltype(v == v);
    out = (V)((Mask)v & (Mask)mask);
}

inline void kept(double& out, double v, double mask) {
    out = as_bits(bits_of(v) & bits_of(mask));
}

// Whole vectors of response rows in tiles of TR predictor rows, tile<V, TR>(a, rows, b), then
// the last few response rows one at a time, tile<double, 1>(a, 1, b).
template <typename V, int TR, typename Tile>
inline void over_tiles(Index ni, Index nj, const Tile& tile) {
    constexpr Index w = lanes_of<V>;
    const Index whole = nj - nj % w;
    for (Index b = 0; b < whole; b += w) {
        for (Index a = 0; a < ni; a += TR) {
            tile(V{}, std::integral_constant<int, TR>{}, a,
                 static_cast<int>(std::min<Index>(TR, ni - a)), b);
        }
    }
    for (Index b = whole; b < nj; ++b) {
        for (Index a = 0; a < ni; ++a) tile(0.0, std::integral_constant<int, 1>{}, a, 1, b);
    }
}

}  // namespace lane_masks
}  // namespace zelk

#endif
