#include "field/cross_tiles.h"

#include <algorithm>

#include "common/ieee.h"
#include "field/isa.h"
#include "field/lanes.h"

namespace zelk {

namespace {

constexpr int kRows = 6;     // predictor rows per tile
constexpr int kVectors = 4;  // vectors of response rows per tile

// One tile: kRows predictor rows (rows past ni repeat the last one; their sums are dropped)
// against nv <= kVectors vectors. Inlined into each instruction-set version below.
template <typename V, int W, int NV>
__attribute__((always_inline)) inline void tile(const double* p, std::ptrdiff_t ldp, int rows,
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
__attribute__((always_inline)) inline void run_tiles(const double* p, std::ptrdiff_t ldp,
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

#define ZELK_TILE_ARGS                                                                    \
    const double *p, std::ptrdiff_t ldp, std::ptrdiff_t ni, const double *r,              \
        std::ptrdiff_t ldr, std::ptrdiff_t nj, std::ptrdiff_t m, double *out, std::ptrdiff_t ld
#define ZELK_TILE_PASS p, ldp, ni, r, ldr, nj, m, out, ld

// The baseline is generic vector code, so it exists on every platform.
ZELK_TARGET_BASELINE void tiles_baseline(ZELK_TILE_ARGS) { run_tiles<v2d, 2>(ZELK_TILE_PASS); }

#if ZELK_ISA_X86
ZELK_TARGET_AVX2 void tiles_avx2(ZELK_TILE_ARGS) { run_tiles<v4d, 4>(ZELK_TILE_PASS); }
ZELK_TARGET_AVX512 void tiles_avx512(ZELK_TILE_ARGS) { run_tiles<v8d, 8>(ZELK_TILE_PASS); }
#endif

constexpr TileSet kBaseline{2, tiles_baseline};
#if ZELK_ISA_X86
constexpr TileSet kAvx2{4, tiles_avx2};
constexpr TileSet kAvx512{8, tiles_avx512};
#endif

const TileSet* choose() {
    switch (chosen_isa()) {
        case Isa::Plain:
            return nullptr;
#if ZELK_ISA_X86
        case Isa::Avx2:
            return &kAvx2;
        case Isa::Avx512:
            return &kAvx512;
#endif
        default:  // the baseline, the only vector path away from x86
            return &kBaseline;
    }
}

}  // namespace

const TileSet* chosen_tiles() {
    static const TileSet* const chosen = choose();
    return chosen;
}

}  // namespace zelk
