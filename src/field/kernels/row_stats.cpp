/*
 * Computes sums, sums of squares, optional cross sums and two-pass variances for ranges of rows.
 * The inner loops keep their running totals in the caller's output arrays, loading and storing
 * them once per column, so the range functions clear those arrays before starting a pass.
 * Variances need finished sums: range_variances turns them into means, accumulates squared
 * deviations about these, then divides. row_sums and row_variances apply the range functions to
 * separate ranges of rows as tasks and gather the results for the whole matrix.
 */
#include "field/kernels/row_stats.h"

#include <algorithm>

#include "field/paths/entries.h"
#include "field/paths/lanes.h"
#include "field/sweep/work_grid.h"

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
    // With n = 11 and 4 lanes, whole is 8: rows 0 to 7 go through the vector loop and rows 8 to 10
    // through the scalar one.
    const R_xlen_t whole = n - n % w;
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + r0 + k * m.rows;
        const double* ahead = m.ahead(column, k);
        // x may be null without Cross; the conditional then never reads it.
        const double xk = Cross ? x[k * step] : 0.0;
        V xv;
        splat(xv, xk);
        for (R_xlen_t r = 0; r < whole; r += w) {
            V v, s, q;
            // Eight doubles are 64 bytes, a common cache line, so narrower vectors fetch once per
            // eight rows instead of once per vector: with 4 lanes at r = 0, 8, 16 and so on.
            if (r % 8 == 0) fetch(ahead + r);
            load(v, column + r);
            load(s, sum + r);
            load(q, squares + r);
            s = s + v;
            q = q + v * v;
            store(sum + r, s);
            store(squares + r, q);
            // Settled at compile time, so the plain sweep neither touches cross, which range_sums
            // passes as null, nor tests for it in the loop.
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

// Leaves the raw sum of squared deviations in variance, adding to what is there: the caller clears
// it before and divides after. The means must be final on entry, since each column is compared
// with them as it passes.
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

template <typename V>
inline void sums_pass(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x,
                      R_xlen_t step, double* sum, double* squares, double* cross) {
    // Turns the run-time question of whether x was given into the Cross argument once per call,
    // outside the loops.
    if (x == nullptr) {
        sums_of<V, false>(m, r0, n, x, step, sum, squares, cross);
    } else {
        sums_of<V, true>(m, r0, n, x, step, sum, squares, cross);
    }
}

// Each path's passes, on its doubles.
struct SumsFamily {
    using Fn = SumsPass;
    template <Isa P>
    static void run(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x, R_xlen_t step,
                    double* sum, double* squares, double* cross) {
        sums_pass<DoublesOf<P>>(m, r0, n, x, step, sum, squares, cross);
    }
};

struct DeviationsFamily {
    using Fn = DeviationsPass;
    template <Isa P>
    static void run(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* mean,
                    double* variance) {
        deviations_of<DoublesOf<P>>(m, r0, n, mean, variance);
    }
};

}  // namespace

void range_sums(const MatrixView& m, R_xlen_t r0, R_xlen_t n, double* sum, double* squares) {
    // The pass adds to what the arrays hold, so without clearing, a reused buffer would carry its
    // old totals into the result.
    std::fill_n(sum, n, 0.0);
    std::fill_n(squares, n, 0.0);
    static const SumsPass run = chosen_entry<SumsFamily>();
    // The null x selects the sweep without cross sums, which leaves step and cross unused.
    run(m, r0, n, nullptr, 0, sum, squares, nullptr);
}

void range_sums_cross(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x,
                      R_xlen_t step, double* sum, double* squares, double* cross) {
    std::fill_n(sum, n, 0.0);
    std::fill_n(squares, n, 0.0);
    std::fill_n(cross, n, 0.0);
    static const SumsPass run = chosen_entry<SumsFamily>();
    run(m, r0, n, x, step, sum, squares, cross);
}

void range_variances(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* sum,
                     double* mean, double* variance) {
    const double count = static_cast<double>(m.cols);
    // With a single column the deviation of a finite value is 0 and the divisor is 0, so the
    // variance comes out as NaN.
    const double divisor = static_cast<double>(m.cols - 1);
    for (R_xlen_t r = 0; r < n; ++r) mean[r] = sum[r] / count;
    std::fill_n(variance, n, 0.0);
    static const DeviationsPass run = chosen_entry<DeviationsFamily>();
    // For a row 1, 2, 3 the mean is 2 and the pass adds 1, 0 and 1, leaving 2; dividing by 3 - 1
    // gives a variance of 1.
    run(m, r0, n, mean, variance);
    for (R_xlen_t r = 0; r < n; ++r) variance[r] = variance[r] / divisor;
}

std::vector<SeriesSums> row_sums(const MatrixView& m, Crew& crew) {
    std::vector<double> s(static_cast<std::size_t>(m.rows)), ss(s);
    const RowRanges ranges = cut_rows(m.rows, static_cast<double>(m.cols), crew);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t);
        // The outputs are moved on by r0 because range_sums fills them from index 0, while m is
        // passed whole and offset by r0 inside the pass.
        range_sums(m, r0, ranges.size(t, m.rows), s.data() + r0, ss.data() + r0);
    };
    run_tasks(crew, crew.phase(ranges.tasks, ranges.decision, 0), work);
    std::vector<SeriesSums> sums(static_cast<std::size_t>(m.rows));
    // The passes load and store neighbouring rows as vectors, so sums and squares are kept in
    // separate arrays until here and paired up only once the tasks have run.
    for (R_xlen_t r = 0; r < m.rows; ++r) sums[r] = SeriesSums{s[r], ss[r]};
    return sums;
}

std::vector<double> row_variances(const MatrixView& m, const std::vector<SeriesSums>& sums,
                                  Crew& crew) {
    std::vector<double> sum(static_cast<std::size_t>(m.rows)), mean(sum), variance(sum);
    // Undoes that pairing for the same reason: range_variances wants the plain sums one after
    // another. The squares are not used, since the variance comes from a second pass over the
    // data. sums must hold an entry for every row of m.
    for (R_xlen_t r = 0; r < m.rows; ++r) sum[r] = sums[r].sum;
    const RowRanges ranges = cut_rows(m.rows, static_cast<double>(m.cols), crew);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t), n = ranges.size(t, m.rows);
        // The three arrays are shared by the tasks, but each works only on its own n entries from
        // r0, so mean can serve as scratch without a copy per worker.
        range_variances(m, r0, n, sum.data() + r0, mean.data() + r0, variance.data() + r0);
    };
    run_tasks(crew, crew.phase(ranges.tasks, ranges.decision, 0), work);
    return variance;
}

}  // namespace zelk
