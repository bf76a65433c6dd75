#include "field/kernels/centred_masked.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/ieee.h"
#include "field/paths/entries.h"
#include "field/kernels/lane_masks.h"
#include "field/paths/lanes.h"

namespace zelk {

namespace {

using lane_masks::kept;
using lane_masks::over_tiles;
using lane_masks::split_present;

constexpr R_xlen_t G = kCentredGroupRows;

// Column 0 of the group that holds predictor row a (of the block).
inline const double* group_of(const CentredMaskedRows& x, R_xlen_t a) {
    return x.rows + (a / G) * x.cols * 2 * G;
}

// TR predictor rows (rows past `rows` repeat the last; their sums are dropped) against one
// vector of response rows at r[0 .. W), walking the columns in order.
template <typename V, int TR>
inline void means_tile(const CentredMaskedRows& x, R_xlen_t a0, int rows, const double* r,
                       R_xlen_t ldr, R_xlen_t m, const CentredMaskedSums& out, R_xlen_t b) {
    V sx[TR], sy[TR];
    for (int a = 0; a < TR; ++a) {
        splat(sx[a], 0.0);
        splat(sy[a], 0.0);
    }
    const R_xlen_t s0 = a0 % G;
    const double* xk = group_of(x, a0);
    for (R_xlen_t k = 0; k < m; ++k, xk += 2 * G) {
        V y, y0, my;
        load(y, r + k * ldr);
        split_present(y, y0, my);
#pragma GCC unroll 8
        for (int a = 0; a < TR; ++a) {
            V v0, vm, kx, ky;
            splat(v0, xk[s0 + std::min(a, rows - 1)]);
            splat(vm, xk[G + s0 + std::min(a, rows - 1)]);
            kept(kx, v0, my);
            kept(ky, y0, vm);
            sx[a] = sx[a] + kx;
            sy[a] = sy[a] + ky;
        }
    }
    for (int a = 0; a < rows; ++a) {
        const R_xlen_t at = (a0 + a) * out.ld + b;
        store(out.sx + at, sx[a]);
        store(out.sy + at, sy[a]);
    }
}

template <typename V, int TR>
inline void deviations_tile(const CentredMaskedRows& x, R_xlen_t a0, int rows, const double* r,
                            R_xlen_t ldr, R_xlen_t m, const CentredMaskedSums& out,
                            R_xlen_t b) {
    R_xlen_t row[TR];
    for (int a = 0; a < TR; ++a) row[a] = a0 + std::min(a, rows - 1);
    V mx[TR], my[TR], sxx[TR], syy[TR], sxy[TR];
    for (int a = 0; a < TR; ++a) {
        load(mx[a], out.mx + row[a] * out.ld + b);
        load(my[a], out.my + row[a] * out.ld + b);
        splat(sxx[a], 0.0);
        splat(syy[a], 0.0);
        splat(sxy[a], 0.0);
    }
    const R_xlen_t s0 = a0 % G;
    const double* xk = group_of(x, a0);
    for (R_xlen_t k = 0; k < m; ++k, xk += 2 * G) {
        V y, y0, ym;
        load(y, r + k * ldr);
        split_present(y, y0, ym);
#pragma GCC unroll 8
        for (int a = 0; a < TR; ++a) {
            V v0, vm, mask, dx, dy;
            splat(v0, xk[s0 + std::min(a, rows - 1)]);
            splat(vm, xk[G + s0 + std::min(a, rows - 1)]);
            kept(mask, ym, vm);  // all bits set where both values are present
            kept(dx, v0 - mx[a], mask);
            kept(dy, y0 - my[a], mask);
            sxx[a] = sxx[a] + dx * dx;
            syy[a] = syy[a] + dy * dy;
            sxy[a] = sxy[a] + dx * dy;
        }
    }
    for (int a = 0; a < rows; ++a) {
        const R_xlen_t at = (a0 + a) * out.ld + b;
        store(out.sxx + at, sxx[a]);
        store(out.syy + at, syy[a]);
        store(out.sxy + at, sxy[a]);
    }
}

// Predictor rows per tile of each pass: four, on every vector path. A tile of the deviations
// holds more than 16 registers' worth (three sums and two means a row), and the compiler keeps
// the means in memory, where they are operands of the subtractions; the response rows' loads
// and masks are shared by more rows. Timed at 500 x 20,000 x 500 with 1% NA, one thread, avx2,
// against two rows a tile: 5% less time for the means, 8% less for the deviations (one row a
// tile took 10% more).
template <Isa P>
constexpr int kMeansRows = P == Isa::Plain ? 1 : 4;
template <Isa P>
constexpr int kDeviationsRows = P == Isa::Plain ? 1 : 4;
static_assert(kMaskedTileRowsMost % 4 == 0, "the passes' tile heights divide the blocks'");
static_assert(G % kMeansRows<Isa::Avx2> == 0 && G % kDeviationsRows<Isa::Avx2> == 0 &&
                  G % kMeansRows<Isa::Baseline> == 0 && G % kDeviationsRows<Isa::Baseline> == 0,
              "a tile lies within one group of the prepared rows");

using PassRun = void (*)(const CentredMaskedRows& x, const MatrixView& r, R_xlen_t j0,
                         R_xlen_t nj, const CentredMaskedSums& out);

struct MeansFamily {
    using Fn = PassRun;
    template <Isa P>
    static void run(const CentredMaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                    const CentredMaskedSums& out) {
        const double* base = r.data + j0;
        over_tiles<DoublesOf<P>, kMeansRows<P>>(
            x.ni, nj, [&](auto lane, auto tall, R_xlen_t a, int rows, R_xlen_t b) {
                means_tile<decltype(lane), decltype(tall)::value>(x, a, rows, base + b, r.rows,
                                                                   r.cols, out, b);
            });
    }
};

struct DeviationsFamily {
    using Fn = PassRun;
    template <Isa P>
    static void run(const CentredMaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                    const CentredMaskedSums& out) {
        const double* base = r.data + j0;
        over_tiles<DoublesOf<P>, kDeviationsRows<P>>(
            x.ni, nj, [&](auto lane, auto tall, R_xlen_t a, int rows, R_xlen_t b) {
                deviations_tile<decltype(lane), decltype(tall)::value>(x, a, rows, base + b,
                                                                        r.rows, r.cols, out, b);
            });
    }
};

}  // namespace

R_xlen_t centred_masked_rows_doubles(R_xlen_t ni, R_xlen_t cols) {
    return (ni + G - 1) / G * G * 2 * cols;
}

CentredMaskedRows prepare_centred_masked_rows(const MatrixView& p, R_xlen_t i0, R_xlen_t ni,
                                              double* rows) {
    for (R_xlen_t g = 0; g * G < ni; ++g) {
        const R_xlen_t rows_here = std::min(G, ni - g * G);
        double* out = rows + g * p.cols * 2 * G;
        for (R_xlen_t k = 0; k < p.cols; ++k, out += 2 * G) {
            const double* column = p.data + i0 + g * G + k * p.rows;
            for (R_xlen_t s = 0; s < G; ++s) {
                if (s < rows_here) {
                    split_present(column[s], out[s], out[G + s]);
                } else {
                    out[s] = 0.0;  // padding, never read
                    out[G + s] = 0.0;
                }
            }
        }
    }
    return CentredMaskedRows{rows, ni, p.cols};
}

void centred_masked_means(const CentredMaskedRows& x, const MatrixView& r, R_xlen_t j0,
                          R_xlen_t nj, const CentredMaskedSums& out) {
    static const PassRun run = chosen_entry<MeansFamily>();
    run(x, r, j0, nj, out);
}

void centred_masked_deviations(const CentredMaskedRows& x, const MatrixView& r, R_xlen_t j0,
                               R_xlen_t nj, const CentredMaskedSums& out) {
    static const PassRun run = chosen_entry<DeviationsFamily>();
    run(x, r, j0, nj, out);
}

}  // namespace zelk
