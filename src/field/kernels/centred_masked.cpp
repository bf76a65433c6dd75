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

// The response rows' values and masks at one column after another: for whole vectors, from the
// prepared run (loaded as they are); for the rows past them, from the matrix (split here).
template <typename V>
struct PreparedColumns {
    const double* at;
    inline void next(V& y0, V& ym) {
        load(y0, at);
        load(ym, at + lanes_of<V>);
        at += 2 * lanes_of<V>;
    }
};

struct MatrixColumns {
    const double* at;
    R_xlen_t ld;
    inline void next(double& y0, double& ym) {
        split_present(*at, y0, ym);
        at += ld;
    }
};

// TR predictor rows (rows past `rows` repeat the last; their sums are dropped) against one
// vector of response rows at r[0 .. W), walking the columns in order.
template <typename V, int TR, typename Columns>
inline void means_tile(const CentredMaskedRows& x, R_xlen_t a0, int rows, Columns y_at,
                       const CentredMaskedSums& out, R_xlen_t b) {
    const R_xlen_t m = x.cols;
    V sx[TR], sy[TR];
    for (int a = 0; a < TR; ++a) {
        splat(sx[a], 0.0);
        splat(sy[a], 0.0);
    }
    const R_xlen_t s0 = a0 % G;
    const double* xk = group_of(x, a0);
    for (R_xlen_t k = 0; k < m; ++k, xk += 2 * G) {
        V y0, my;
        y_at.next(y0, my);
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

template <typename V, int TR, typename Columns>
inline void deviations_tile(const CentredMaskedRows& x, R_xlen_t a0, int rows, Columns y_at,
                            const CentredMaskedSums& out, R_xlen_t b) {
    const R_xlen_t m = x.cols;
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
        V y0, ym;
        y_at.next(y0, ym);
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
// tile took 10% more). Timed again with the rows prepared in groups and the response runs
// prepared (240 x 4,000 x 500): two rows a tile of the deviations took 10% more, three (in
// groups of twelve, before the runs were prepared) 15% more.
template <Isa P>
constexpr int kMeansRows = P == Isa::Plain ? 1 : 4;
template <Isa P>
constexpr int kDeviationsRows = P == Isa::Plain ? 1 : 4;
static_assert(kMaskedTileRowsMost % 4 == 0, "the passes' tile heights divide the blocks'");
static_assert(G % kMeansRows<Isa::Baseline> == 0 && G % kDeviationsRows<Isa::Baseline> == 0 &&
                  G % kMeansRows<Isa::Avx2> == 0 && G % kDeviationsRows<Isa::Avx2> == 0 &&
                  G % kMeansRows<Isa::Avx512> == 0 && G % kDeviationsRows<Isa::Avx512> == 0,
              "a tile lies within one group of the prepared rows");

using PassRun = void (*)(const CentredMaskedRows& x, const CentredMaskedResponse& y,
                         const CentredMaskedSums& out);

// The lane type of a tile, passed as a tag: a vector passed by value to a function built without
// the path's target would change the calling convention (GCC's -Wpsabi, lane_masks.h).
template <typename L>
struct LaneOf {
    using type = L;
};

// Each tile of a pass, with the columns of its response rows: prepared for whole vectors (on
// the plain path every row is one), read from the matrix for the rows past them.
template <Isa P, int TR, typename Tile>
inline void over_pass_tiles(const CentredMaskedRows& x, const CentredMaskedResponse& y,
                            const Tile& tile) {
    using V = DoublesOf<P>;
    constexpr R_xlen_t w = lanes_of<V>;
    const R_xlen_t whole = y.nj - y.nj % w;
    const double* base = y.r.data + y.j0;
    over_tiles<V, TR>(x.ni, y.nj, [&](auto lane, auto tall, R_xlen_t a, int rows, R_xlen_t b) {
        using L = decltype(lane);
        constexpr int T = decltype(tall)::value;
        if (b < whole) {
            if constexpr (std::is_same<L, V>::value) {
                tile(LaneOf<L>{}, std::integral_constant<int, T>{}, a, rows, b,
                     PreparedColumns<L>{y.prepared + (b / w) * x.cols * 2 * w});
            }
        } else {
            if constexpr (std::is_same<L, double>::value) {
                tile(LaneOf<L>{}, std::integral_constant<int, T>{}, a, rows, b,
                     MatrixColumns{base + b, y.r.rows});
            }
        }
    });
}

struct MeansFamily {
    using Fn = PassRun;
    template <Isa P>
    static void run(const CentredMaskedRows& x, const CentredMaskedResponse& y,
                    const CentredMaskedSums& out) {
        over_pass_tiles<P, kMeansRows<P>>(
            x, y, [&](auto lane, auto tall, R_xlen_t a, int rows, R_xlen_t b, auto columns) {
                means_tile<typename decltype(lane)::type, decltype(tall)::value>(x, a, rows, columns, out, b);
            });
    }
};

struct DeviationsFamily {
    using Fn = PassRun;
    template <Isa P>
    static void run(const CentredMaskedRows& x, const CentredMaskedResponse& y,
                    const CentredMaskedSums& out) {
        over_pass_tiles<P, kDeviationsRows<P>>(
            x, y, [&](auto lane, auto tall, R_xlen_t a, int rows, R_xlen_t b, auto columns) {
                deviations_tile<typename decltype(lane)::type, decltype(tall)::value>(x, a, rows, columns, out,
                                                                        b);
            });
    }
};

using PrepareRun = void (*)(const MatrixView& r, R_xlen_t j0, R_xlen_t nj, double* prepared);

// The whole vectors of the path's lanes: for vector v and column k, the lanes' values (+0 where
// missing) and then their masks, at prepared[(v * cols + k) * 2W].
struct PrepareFamily {
    using Fn = PrepareRun;
    template <Isa P>
    static void run(const MatrixView& r, R_xlen_t j0, R_xlen_t nj, double* prepared) {
        constexpr R_xlen_t w = lanes_of<DoublesOf<P>>;
        for (R_xlen_t b = 0; b + w <= nj; b += w) {
            double* out = prepared + (b / w) * r.cols * 2 * w;
            const double* in = r.data + j0 + b;
            for (R_xlen_t k = 0; k < r.cols; ++k, out += 2 * w, in += r.rows) {
                for (R_xlen_t l = 0; l < w; ++l) split_present(in[l], out[l], out[w + l]);
            }
        }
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

R_xlen_t centred_masked_response_doubles(R_xlen_t nj, R_xlen_t cols) {
    return 2 * nj * cols;
}

CentredMaskedResponse prepare_centred_masked_response(const MatrixView& r, R_xlen_t j0,
                                                      R_xlen_t nj, double* prepared) {
    static const PrepareRun run = chosen_entry<PrepareFamily>();
    run(r, j0, nj, prepared);
    return CentredMaskedResponse{prepared, r, j0, nj};
}

void centred_masked_means(const CentredMaskedRows& x, const CentredMaskedResponse& y,
                          const CentredMaskedSums& out) {
    static const PassRun run = chosen_entry<MeansFamily>();
    run(x, y, out);
}

void centred_masked_deviations(const CentredMaskedRows& x, const CentredMaskedResponse& y,
                               const CentredMaskedSums& out) {
    static const PassRun run = chosen_entry<DeviationsFamily>();
    run(x, y, out);
}

}  // namespace zelk
