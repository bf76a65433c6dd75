/*
 * Forms per-row sums, sums of squares, optional cross sums with one predictor row, and variances
 * of a column-major matrix. Both sweeps take columns in the outer loop and keep one accumulator
 * per row in the output arrays, so memory is read in storage order and no lane mixes two rows. The
 * range functions prepare those arrays and call the sweep of the chosen path; row_sums and
 * row_variances cut the matrix into row ranges and run them as tasks, each writing its own slice.
 * Variances need the sums first, since the deviations are taken from means derived from them.
 */
#include "field/row_stats.h"

#include <algorithm>

#include "field/isa.h"
#include "field/lanes.h"
#include "field/work_grid.h"

namespace zelk {

namespace {

// Lanes run across rows: each lane is one row's accumulator and takes that row's elements in
// column order, one rounded IEEE operation at a time, as the scalar loop does; rows past the
// last whole vector take the scalar loop (V = double). With `Cross`, the same sweep also forms
// each row's cross sum with one predictor row x (element k at x[k * step]): acc = acc + x[k] * y
// from 0 in column order, as the cross-sum kernels form it.
template <typename V, bool Cross>
inline void sums_of(const MatrixView& m, R_xlen_t r0, R_xlen_t n,
                                                   const double* x, R_xlen_t step, double* sum,
                                                   double* squares, double* cross) {
    constexpr R_xlen_t w = lanes_of<V>;
    // Rows below this bound go in whole vectors, the rest one at a time: with n = 11 and four
    // lanes, whole is 8 and rows 8 to 10 are left over. With V = double the width is 1, so whole
    // equals n and the last loop does nothing.
    const R_xlen_t whole = n - n % w;
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        // Element (r0, k) of the matrix. From here r counts from the start of the range, as do the
        // output arrays, so callers pass those already offset by r0.
        const double* column = m.data + r0 + k * m.rows;
        const double* ahead = m.ahead(column, k);
        // Without Cross, x is not read, so it may be null.
        const double xk = Cross ? x[k * step] : 0.0;
        V xv;
        splat(xv, xk);
        for (R_xlen_t r = 0; r < whole; r += w) {
            V v, s, q;
            // Limits the fetch to one per eight doubles (64 bytes) whatever the width: two lanes
            // fetch at r = 0, 8, 16, while eight lanes fetch at each step.
            if (r % 8 == 0) fetch(ahead + r);
            load(v, column + r);
            // The running totals live in memory between columns, so they must hold zeros before
            // the first column; the range functions see to that.
            load(s, sum + r);
            load(q, squares + r);
            s = s + v;
            q = q + v * v;
            store(sum + r, s);
            store(squares + r, q);
            // Resolved at compile time, so the sweep without Cross holds no access to cross, which
            // is null there.
            if constexpr (Cross) {
                V c;
                load(c, cross + r);
                c = c + xv * v;
                store(cross + r, c);
            }
        }
        for (R_xlen_t r = whole; r < n; ++r) {
            const double v = column[r];
            sum[r] = sum[r] + v;
            squares[r] = squares[r] + v * v;
            if constexpr (Cross) cross[r] = cross[r] + xk * v;
        }
    }
}

// Adds each row's squared deviations from its mean into variance, which stays an undivided total
// until range_variances divides it. A NaN mean makes its own row's total NaN and leaves the other
// rows alone.
template <typename V>
inline void deviations_of(const MatrixView& m, R_xlen_t r0,
                                                         R_xlen_t n, const double* mean,
                                                         double* variance) {
    constexpr R_xlen_t w = lanes_of<V>;
    const R_xlen_t whole = n - n % w;
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + r0 + k * m.rows;
        const double* ahead = m.ahead(column, k);
        for (R_xlen_t r = 0; r < whole; r += w) {
            V v, mu, q;
            if (r % 8 == 0) fetch(ahead + r);
            load(v, column + r);
            load(mu, mean + r);
            load(q, variance + r);
            const V d = v - mu;
            q = d * d + q;
            store(variance + r, q);
        }
        for (R_xlen_t r = whole; r < n; ++r) {
            const double d = column[r] - mean[r];
            variance[r] = d * d + variance[r];
        }
    }
}

// The two passes of one path. The sums pass forms the cross sums too when x is given.
using SumsPass = void (*)(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x,
                          R_xlen_t step, double* sum, double* squares, double* cross);
using DeviationsPass = void (*)(const MatrixView& m, R_xlen_t r0, R_xlen_t n,
                                const double* mean, double* variance);

// Held as a pair so that one lookup gives both sweeps for the same path.
struct RowPasses {
    SumsPass sums;
    DeviationsPass deviations;
};

// Turns the run-time question of whether x was given into a template argument, once per range, so
// the inner loops carry no test for it.
template <typename V>
inline void sums_pass(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x,
                      R_xlen_t step, double* sum, double* squares, double* cross) {
    if (x == nullptr) {
        sums_of<V, false>(m, r0, n, x, step, sum, squares, cross);
    } else {
        sums_of<V, true>(m, r0, n, x, step, sum, squares, cross);
    }
}

ZELK_PATH_PLAIN void sums_plain(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x,
                                R_xlen_t step, double* sum, double* squares, double* cross) {
    sums_pass<double>(m, r0, n, x, step, sum, squares, cross);
}
ZELK_PATH_PLAIN void deviations_plain(const MatrixView& m, R_xlen_t r0, R_xlen_t n,
                                      const double* mean, double* variance) {
    deviations_of<double>(m, r0, n, mean, variance);
}
ZELK_PATH_BASELINE void sums_baseline(const MatrixView& m, R_xlen_t r0, R_xlen_t n,
                                      const double* x, R_xlen_t step, double* sum,
                                      double* squares, double* cross) {
    sums_pass<v2d>(m, r0, n, x, step, sum, squares, cross);
}
ZELK_PATH_BASELINE void deviations_baseline(const MatrixView& m, R_xlen_t r0, R_xlen_t n,
                                            const double* mean, double* variance) {
    deviations_of<v2d>(m, r0, n, mean, variance);
}
#if ZELK_ISA_X86
ZELK_PATH_AVX2 void sums_avx2(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x,
                              R_xlen_t step, double* sum, double* squares, double* cross) {
    sums_pass<v4d>(m, r0, n, x, step, sum, squares, cross);
}
ZELK_PATH_AVX2 void deviations_avx2(const MatrixView& m, R_xlen_t r0, R_xlen_t n,
                                    const double* mean, double* variance) {
    deviations_of<v4d>(m, r0, n, mean, variance);
}
ZELK_PATH_AVX512 void sums_avx512(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x,
                                  R_xlen_t step, double* sum, double* squares, double* cross) {
    sums_pass<v8d>(m, r0, n, x, step, sum, squares, cross);
}
ZELK_PATH_AVX512 void deviations_avx512(const MatrixView& m, R_xlen_t r0, R_xlen_t n,
                                        const double* mean, double* variance) {
    deviations_of<v8d>(m, r0, n, mean, variance);
}

// Entries stand in the order of Isa's values, plain first and avx512 last.
constexpr PathTable<RowPasses> kPasses{{sums_plain, deviations_plain},
                                       {sums_baseline, deviations_baseline},
                                       {sums_avx2, deviations_avx2},
                                       {sums_avx512, deviations_avx512}};
#else
// The wide paths are not built here, so the baseline's pair fills their places and the table keeps
// an entry for each path.
constexpr RowPasses kBaselinePasses{sums_baseline, deviations_baseline};
constexpr PathTable<RowPasses> kPasses{{sums_plain, deviations_plain}, kBaselinePasses,
                                       kBaselinePasses, kBaselinePasses};
#endif

// A local static is initialised once even when several threads arrive together, so tasks may call
// this at the same time.
const RowPasses& passes() {
    static const RowPasses chosen = for_chosen_path(kPasses);
    return chosen;
}

}  // namespace

void range_sums(const MatrixView& m, R_xlen_t r0, R_xlen_t n, double* sum, double* squares) {
    std::fill_n(sum, n, 0.0);
    std::fill_n(squares, n, 0.0);
    passes().sums(m, r0, n, nullptr, 0, sum, squares, nullptr);
}

// x must not be null: the sweep would then skip the cross sums and leave cross at zero.
void range_sums_cross(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x,
                      R_xlen_t step, double* sum, double* squares, double* cross) {
    std::fill_n(sum, n, 0.0);
    std::fill_n(squares, n, 0.0);
    std::fill_n(cross, n, 0.0);
    passes().sums(m, r0, n, x, step, sum, squares, cross);
}

// sum must come from the same range of the same matrix. For a row 1, 2, 3, 6 the sum 12 gives mean
// 3, squared deviations 4 + 1 + 0 + 9 = 14, and variance 14 / 3. A single column gives a zero
// divisor, and 0 / 0 makes the variance NaN.
void range_variances(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* sum,
                     double* mean, double* variance) {
    const double count = static_cast<double>(m.cols);
    const double divisor = static_cast<double>(m.cols - 1);
    for (R_xlen_t r = 0; r < n; ++r) mean[r] = sum[r] / count;
    std::fill_n(variance, n, 0.0);
    passes().deviations(m, r0, n, mean, variance);
    for (R_xlen_t r = 0; r < n; ++r) variance[r] = variance[r] / divisor;
}

std::vector<SeriesSums> row_sums(const MatrixView& m, Crew& crew) {
    // ss is copied from s for its size and zeros.
    std::vector<double> s(static_cast<std::size_t>(m.rows)), ss(s);
    const RowRanges ranges = cut_rows(m.rows, static_cast<double>(m.cols), crew);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t);
        // Ranges do not overlap, so tasks write to the shared arrays without a lock.
        range_sums(m, r0, ranges.size(t, m.rows), s.data() + r0, ss.data() + r0);
    };
    run_tasks(crew, crew.phase(ranges.tasks, ranges.decision, 0), work);
    std::vector<SeriesSums> sums(static_cast<std::size_t>(m.rows));
    // Paired up only after the tasks, because the sweeps load neighbouring rows' totals as one
    // vector and so need each kind in its own contiguous array.
    for (R_xlen_t r = 0; r < m.rows; ++r) sums[r] = SeriesSums{s[r], ss[r]};
    return sums;
}

std::vector<double> row_variances(const MatrixView& m, const std::vector<SeriesSums>& sums,
                                  Crew& crew) {
    std::vector<double> sum(static_cast<std::size_t>(m.rows)), mean(sum), variance(sum);
    // Unpacks the sums into a contiguous array for the range function; sums must have an entry for
    // every row of m.
    for (R_xlen_t r = 0; r < m.rows; ++r) sum[r] = sums[r].sum;
    const RowRanges ranges = cut_rows(m.rows, static_cast<double>(m.cols), crew);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t), n = ranges.size(t, m.rows);
        range_variances(m, r0, n, sum.data() + r0, mean.data() + r0, variance.data() + r0);
    };
    run_tasks(crew, crew.phase(ranges.tasks, ranges.decision, 0), work);
    return variance;
}

}  // namespace zelk
