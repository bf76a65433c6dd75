/*
 * Computes, for a block of predictor rows against a run of response rows, the sums and squared
 * deviations over the columns both rows have present. prepare_masked_rows comes first and lays the
 * predictor block out as value, square and mask triples, which both passes then read.
 * masked_sums_block and masked_deviations_block each go through a path's entry to over_tiles,
 * which cuts the pairs into tiles and hands each one to sums_tile or deviations_tile. The
 * deviations pass takes means laid out like the sums, so the caller has to have them ready before
 * it starts.
 */
#include "field/kernels/masked_sums.h"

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

// TR predictor rows (rows past `rows` repeat the last; their sums are dropped) against one
// vector of response rows at r[0 .. W), walking the columns in order. x0 * y0 is the one
// product; the other four sums take a value kept by the other row's mask.
template <typename V, int TR>
inline void sums_tile(const MaskedRows& x, R_xlen_t a0, int rows, const double* r, R_xlen_t ldr,
                      R_xlen_t m, const MaskedSums& out, R_xlen_t b) {
    // Clamping keeps a short tile inside the block: with a0 = 4, rows = 1 and TR = 2 both entries
    // are row 4, where an unclamped second one would read row 5, past the prepared rows when ni is
    // 5.
    R_xlen_t row[TR];
    for (int a = 0; a < TR; ++a) row[a] = a0 + std::min(a, rows - 1);
    V sxy[TR], sx[TR], sxx[TR], sy[TR], syy[TR];
    for (int a = 0; a < TR; ++a) {
        splat(sxy[a], 0.0);
        splat(sx[a], 0.0);
        splat(sxx[a], 0.0);
        splat(sy[a], 0.0);
        splat(syy[a], 0.0);
    }
    for (R_xlen_t k = 0; k < m; ++k) {
        V y, y0, my;
        load(y, r + k * ldr);
        split_present(y, y0, my);
        // The square depends on the response rows alone, so it is formed once per column and
        // shared by the TR predictor rows below.
        const V yy = y0 * y0;
        // Each column of the block takes 3 * ni doubles: with ni = 4, column 2 starts at 24 and
        // the triple of row 1 in it at 27.
        const double* xk = x.rows + 3 * k * x.ni;
#pragma GCC unroll 8
        for (int a = 0; a < TR; ++a) {
            V v0, vv, vm;
            splat(v0, xk[3 * row[a]]);
            splat(vv, xk[3 * row[a] + 1]);
            splat(vm, xk[3 * row[a] + 2]);
            V k0, kv, ky, kyy;
            // The predictor's value and square are masked by the response's presence and the other
            // way round. Each side is already 0 where it is itself missing, so one mask per sum is
            // enough to limit it to shared columns.
            kept(k0, v0, my);
            kept(kv, vv, my);
            kept(ky, y0, vm);
            kept(kyy, yy, vm);
            sxy[a] = sxy[a] + v0 * y0;
            sx[a] = sx[a] + k0;
            sxx[a] = sxx[a] + kv;
            sy[a] = sy[a] + ky;
            syy[a] = syy[a] + kyy;
        }
    }
    // Runs to rows, not TR, so that the repeated rows of a short tile are never written past the
    // block's results.
    for (int a = 0; a < rows; ++a) {
        const R_xlen_t at = (a0 + a) * out.ld + b;
        store(out.sxy + at, sxy[a]);
        store(out.sx + at, sx[a]);
        store(out.sxx + at, sxx[a]);
        store(out.sy + at, sy[a]);
        store(out.syy + at, syy[a]);
    }
}

// Second pass over the same tiles: each pair has its own mean, so the deviation has to be formed
// per pair and cannot be prepared per row as the squares are. The accumulators start at 0 and
// overwrite q, whatever it held before.
template <typename V, int TR>
inline void deviations_tile(const MaskedRows& x, R_xlen_t a0, int rows, const double* r,
                            R_xlen_t ldr, R_xlen_t m, const double* mean, double* q, R_xlen_t ld,
                            R_xlen_t b) {
    R_xlen_t row[TR];
    for (int a = 0; a < TR; ++a) row[a] = a0 + std::min(a, rows - 1);
    V acc[TR], mu[TR];
    for (int a = 0; a < TR; ++a) {
        splat(acc[a], 0.0);
        // Uses the clamped row, so the repeated rows of a short tile read a mean that exists.
        load(mu[a], mean + row[a] * ld + b);
    }
    for (R_xlen_t k = 0; k < m; ++k) {
        V y, y0, my;
        load(y, r + k * ldr);
        split_present(y, y0, my);
        const double* xk = x.rows + 3 * k * x.ni;
#pragma GCC unroll 8
        for (int a = 0; a < TR; ++a) {
            V vm;
            splat(vm, xk[3 * row[a] + 2]);
            // Where y is missing y0 is 0 and d is -mu, whose square is generally not 0. Hence both
            // masks are applied to d * d below, unlike x0 * y0 in sums_tile, which needs none.
            const V d = y0 - mu[a];
            V dd;
            kept(dd, d * d, my);
            kept(dd, dd, vm);
            acc[a] = dd + acc[a];
        }
    }
    for (int a = 0; a < rows; ++a) store(q + (a0 + a) * ld + b, acc[a]);
}

template <typename V, int TR>
inline void sums_of(const MaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                    const MaskedSums& out) {
    // Only the input is shifted by j0. The outputs are indexed by b from the start of the run, so
    // response row j0 lands in column 0 of the result arrays.
    const double* base = r.data + j0;
    over_tiles<V, TR>(x.ni, nj, [&](auto lane, auto rows_in_tile, R_xlen_t a, int rows, R_xlen_t b) {
        // The vector type and tile height arrive as argument types, so decltype turns them back
        // into template arguments and each tile shape gets loops of fixed size.
        sums_tile<decltype(lane), decltype(rows_in_tile)::value>(x, a, rows, base + b, r.rows,
                                                                 r.cols, out, b);
    });
}

template <typename V, int TR>
inline void deviations_of(const MaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                          const double* mean, double* q, R_xlen_t ld) {
    const double* base = r.data + j0;
    over_tiles<V, TR>(x.ni, nj, [&](auto lane, auto rows_in_tile, R_xlen_t a, int rows, R_xlen_t b) {
        deviations_tile<decltype(lane), decltype(rows_in_tile)::value>(
            x, a, rows, base + b, r.rows, r.cols, mean, q, ld, b);
    });
}

using SumsRun = void (*)(const MaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                         const MaskedSums& out);
using DeviationsRun = void (*)(const MaskedRows& x, const MatrixView& r, R_xlen_t j0,
                               R_xlen_t nj, const double* mean, double* q, R_xlen_t ld);

// Each path's passes: the plain reference one pair at a time, every column in order; the
// vector paths kMaskedTileRows<P> predictor rows a tile.
struct SumsFamily {
    using Fn = SumsRun;
    template <Isa P>
    static void run(const MaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                    const MaskedSums& out) {
        sums_of<DoublesOf<P>, kMaskedTileRows<P>>(x, r, j0, nj, out);
    }
};

struct DeviationsFamily {
    using Fn = DeviationsRun;
    template <Isa P>
    static void run(const MaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                    const double* mean, double* q, R_xlen_t ld) {
        deviations_of<DoublesOf<P>, kMaskedTileRows<P>>(x, r, j0, nj, mean, q, ld);
    }
};

}  // namespace

// The result only points at the caller's buffer, which must outlive it and stay unchanged while
// the passes read it. Indices in the block count from 0, so row i0 of p becomes row 0.
MaskedRows prepare_masked_rows(const MatrixView& p, R_xlen_t i0, R_xlen_t ni, double* rows) {
    for (R_xlen_t k = 0; k < p.cols; ++k) {
        const double* column = p.data + i0 + k * p.rows;
        double* out = rows + 3 * k * ni;
        for (R_xlen_t a = 0; a < ni; ++a) {
            double v0, mask;
            split_present(column[a], v0, mask);
            out[3 * a] = v0;
            out[3 * a + 1] = v0 * v0;
            // A double with all its bits set is a NaN, so the mask is good only for bitwise use
            // and must not enter arithmetic or comparisons.
            out[3 * a + 2] = mask;
        }
    }
    return MaskedRows{rows, ni};
}

void masked_sums_block(const MaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                       const MaskedSums& out) {
    // The path is chosen on the first call and kept; initialisation of a local static is
    // thread-safe, so concurrent first calls settle on one entry.
    static const SumsRun run = chosen_entry<SumsFamily>();
    run(x, r, j0, nj, out);
}

void masked_deviations_block(const MaskedRows& x, const MatrixView& r, R_xlen_t j0, R_xlen_t nj,
                             const double* mean, double* q, R_xlen_t ld) {
    static const DeviationsRun run = chosen_entry<DeviationsFamily>();
    run(x, r, j0, nj, mean, q, ld);
}

}  // namespace zelk
