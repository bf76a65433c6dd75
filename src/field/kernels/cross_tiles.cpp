#include "field/kernels/cross_tiles.h"

#include <algorithm>

#include "common/ieee.h"
#include "field/paths/entries.h"
#include "field/paths/lanes.h"

namespace zelk {

namespace {

constexpr int kRows = static_cast<int>(kTileRows);
constexpr int kVectors = 4;  // vectors of response rows per tile

// One tile: kRows predictor rows (rows past ni repeat the last one; their sums are dropped)
// against nv <= kVectors vectors.
template <typename V, int W, int NV>
inline void tile(const double* p, std::ptrdiff_t ldp, int rows,
                                                const double* r, std::ptrdiff_t ldr,
                                                std::ptrdiff_t m, double* out, std::ptrdiff_t ld) {
    std::ptrdiff_t row[kRows];
    for (int a = 0; a < kRows; ++a) row[a] = std::min(a, rows - 1);
    V acc[kRows][NV];
#pragma GCC unroll 8
    for (int a = 0; a < kRows; ++a)
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) acc[a][v] = V{};
    for (std::ptrdiff_t k = 0; k < m; ++k) {
        const double* pk = p + k * ldp;
        const double* rk = r + k * ldr;
        V y[NV];
#pragma GCC unroll 8
        for (std::ptrdiff_t v = 0; v < NV; ++v) load(y[v], rk + v * W);
#pragma GCC unroll 8
        for (int a = 0; a < kRows; ++a) {
            const double x = pk[row[a]];
#pragma GCC unroll 8
            // cppcheck-suppress uninitvar ; every y[v] was filled by load() (a memcpy) above
            for (int v = 0; v < NV; ++v) acc[a][v] = acc[a][v] + x * y[v];
        }
    }
    for (int a = 0; a < rows; ++a) {
#pragma GCC unroll 8
        for (std::ptrdiff_t v = 0; v < NV; ++v) store(out + a * ld + v * W, acc[a][v]);
    }
}

// All tiles of a block: panels of kVectors vectors, a narrower one at the end, and within each
// panel the predictor rows kRows at a time, so a panel of response rows is reused from cache by
// every predictor row of the block.
template <typename V, int W>
inline void run_tiles(const double* p, std::ptrdiff_t ldp,
                                                     std::ptrdiff_t ni, const double* r,
                                                     std::ptrdiff_t ldr, std::ptrdiff_t nj,
                                                     std::ptrdiff_t m, double* out,
                                                     std::ptrdiff_t ld) {
    constexpr std::ptrdiff_t panel = std::ptrdiff_t{kVectors} * W;
    std::ptrdiff_t b = 0;
    for (; b + panel <= nj; b += panel) {
        for (std::ptrdiff_t a = 0; a < ni; a += kRows) {
            const int rows = static_cast<int>(std::min<std::ptrdiff_t>(kRows, ni - a));
            tile<V, W, kVectors>(p + a, ldp, rows, r + b, ldr, m, out + a * ld + b, ld);
        }
    }
    for (; b < nj; b += W) {
        for (std::ptrdiff_t a = 0; a < ni; a += kRows) {
            const int rows = static_cast<int>(std::min<std::ptrdiff_t>(kRows, ni - a));
            tile<V, W, 1>(p + a, ldp, rows, r + b, ldr, m, out + a * ld + b, ld);
        }
    }
}

// The tiles of every vector path, as many response rows to a vector as it has lanes. The plain
// path has none.
struct TileFamily {
    using Fn = TileRun;
    template <Isa P>
    static constexpr Tiles of() {
        if constexpr (P == Isa::Plain) {
            return Tiles{0, nullptr};
        } else {
            using V = typename PathVectors<P>::V;
            return Tiles{lanes_of<V>, detail::EntryOf<TileFamily>::of<P>()};
        }
    }
    template <Isa P>
    static void run(const double* p, std::ptrdiff_t ldp, std::ptrdiff_t ni, const double* r,
                    std::ptrdiff_t ldr, std::ptrdiff_t nj, std::ptrdiff_t m, double* out,
                    std::ptrdiff_t ld) {
        if constexpr (P != Isa::Plain) {
            using V = typename PathVectors<P>::V;
            run_tiles<V, lanes_of<V>>(p, ldp, ni, r, ldr, nj, m, out, ld);
        }
    }
};

}  // namespace

Tiles chosen_tiles() {
    static const Tiles chosen = path_values<TileFamily>()[chosen_isa()];
    return chosen;
}

}  // namespace zelk
