// Register-blocked tiles for the cross sums, on every vector path of field/paths/isa.h
// (baseline, avx2, avx512); the plain path has none and leaves every sum to the plain loop.
//
// A tile holds kTileRows predictor rows against up to four vectors of response rows in
// registers and walks the columns in order; at column k every accumulator adds its own product
// x(i, k) * y(j, k), rounded on its own (the build forbids contraction into a fused
// multiply-add). Vectors run across response rows, never across the terms of one sum, so every
// path, whatever its width, gives each sum exactly the plain loop's bits.
#ifndef ZELK_FIELD_CROSS_TILES_H
#define ZELK_FIELD_CROSS_TILES_H

#include <cstddef>

namespace zelk {

// Predictor rows per tile: a kernel whose blocks of predictor rows pass through the tiles makes
// them multiples of this.
constexpr std::ptrdiff_t kTileRows = 6;

// out[a * ld + b] = sum over k < m of p[a + k * ldp] * r[b + k * ldr], for a < ni, b < nj;
// nj is a multiple of the path's lanes.
using TileRun = void (*)(const double* p, std::ptrdiff_t ldp, std::ptrdiff_t ni, const double* r,
                         std::ptrdiff_t ldr, std::ptrdiff_t nj, std::ptrdiff_t m, double* out,
                         std::ptrdiff_t ld);

struct Tiles {
    std::ptrdiff_t lanes;  // response rows per vector; 0 on the plain path, which has no tiles
    TileRun run;
};

// The tiles of the chosen path (field/paths/isa.h).
Tiles chosen_tiles();

}  // namespace zelk

#endif
