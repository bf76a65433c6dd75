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
__attribute__((always_inline)) inline void sums_of(const MatrixView& m, R_xlen_t r0, R_xlen_t n,
                                                   const double* x, R_xlen_t step, double* sum,
                                                   double* squares, double* cross) {
    constexpr R_xlen_t w = lanes_of<V>;
    const R_xlen_t whole = n - n % w;
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + r0 + k * m.rows;
        const double* ahead = m.ahead(column, k);
        const double xk = Cross ? x[k * step] : 0.0;
        V xv;
        splat(xv, xk);
        for (R_xlen_t r = 0; r < whole; r += w) {
            V v, s, q;
            if (r % 8 == 0) fetch(ahead + r);
            load(v, column + r);
            load(s, sum + r);
            load(q, squares + r);
            s = s + v;
            q = q + v * v;
            store(sum + r, s);
            store(squares + r, q);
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

template <typename V>
__attribute__((always_inline)) inline void deviations_of(const MatrixView& m, R_xlen_t r0,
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

#define ZELK_SUMS_ARGS \
    const MatrixView &m, R_xlen_t r0, R_xlen_t n, double *sum, double *squares
#define ZELK_SUMS_PASS m, r0, n, nullptr, 0, sum, squares, nullptr
#define ZELK_CROSS_ARGS                                                                  \
    const MatrixView &m, R_xlen_t r0, R_xlen_t n, const double *x, R_xlen_t step, double *sum, \
        double *squares, double *cross
#define ZELK_CROSS_PASS m, r0, n, x, step, sum, squares, cross
#define ZELK_DEVIATIONS_ARGS \
    const MatrixView &m, R_xlen_t r0, R_xlen_t n, const double *mean, double *variance
#define ZELK_DEVIATIONS_PASS m, r0, n, mean, variance

void sums_plain(ZELK_SUMS_ARGS) { sums_of<double, false>(ZELK_SUMS_PASS); }
void cross_plain(ZELK_CROSS_ARGS) { sums_of<double, true>(ZELK_CROSS_PASS); }
void deviations_plain(ZELK_DEVIATIONS_ARGS) { deviations_of<double>(ZELK_DEVIATIONS_PASS); }
ZELK_TARGET_BASELINE void sums_baseline(ZELK_SUMS_ARGS) { sums_of<v2d, false>(ZELK_SUMS_PASS); }
ZELK_TARGET_BASELINE void cross_baseline(ZELK_CROSS_ARGS) { sums_of<v2d, true>(ZELK_CROSS_PASS); }
ZELK_TARGET_BASELINE void deviations_baseline(ZELK_DEVIATIONS_ARGS) {
    deviations_of<v2d>(ZELK_DEVIATIONS_PASS);
}
#if ZELK_ISA_X86
ZELK_TARGET_AVX2 void sums_avx2(ZELK_SUMS_ARGS) { sums_of<v4d, false>(ZELK_SUMS_PASS); }
ZELK_TARGET_AVX2 void cross_avx2(ZELK_CROSS_ARGS) { sums_of<v4d, true>(ZELK_CROSS_PASS); }
ZELK_TARGET_AVX2 void deviations_avx2(ZELK_DEVIATIONS_ARGS) {
    deviations_of<v4d>(ZELK_DEVIATIONS_PASS);
}
ZELK_TARGET_AVX512 void sums_avx512(ZELK_SUMS_ARGS) { sums_of<v8d, false>(ZELK_SUMS_PASS); }
ZELK_TARGET_AVX512 void cross_avx512(ZELK_CROSS_ARGS) { sums_of<v8d, true>(ZELK_CROSS_PASS); }
ZELK_TARGET_AVX512 void deviations_avx512(ZELK_DEVIATIONS_ARGS) {
    deviations_of<v8d>(ZELK_DEVIATIONS_PASS);
}
#endif

struct RowPasses {
    void (*sums)(ZELK_SUMS_ARGS);
    void (*deviations)(ZELK_DEVIATIONS_ARGS);
    void (*cross)(ZELK_CROSS_ARGS);
};

RowPasses choose_passes() {
    switch (chosen_isa()) {
        case Isa::Plain:
            return RowPasses{sums_plain, deviations_plain, cross_plain};
#if ZELK_ISA_X86
        case Isa::Avx2:
            return RowPasses{sums_avx2, deviations_avx2, cross_avx2};
        case Isa::Avx512:
            return RowPasses{sums_avx512, deviations_avx512, cross_avx512};
#endif
        default:
            return RowPasses{sums_baseline, deviations_baseline, cross_baseline};
    }
}

const RowPasses& passes() {
    static const RowPasses chosen = choose_passes();
    return chosen;
}

}  // namespace

void range_sums(const MatrixView& m, R_xlen_t r0, R_xlen_t n, double* sum, double* squares) {
    std::fill_n(sum, n, 0.0);
    std::fill_n(squares, n, 0.0);
    passes().sums(m, r0, n, sum, squares);
}

void range_sums_cross(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* x,
                      R_xlen_t step, double* sum, double* squares, double* cross) {
    std::fill_n(sum, n, 0.0);
    std::fill_n(squares, n, 0.0);
    std::fill_n(cross, n, 0.0);
    passes().cross(ZELK_CROSS_PASS);
}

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
    const Plan& plan = crew.plan();
    std::vector<double> s(static_cast<std::size_t>(m.rows)), ss(s);
    const RowRanges ranges = plan_rows(m.rows, static_cast<double>(m.cols), crew);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t), n = std::min(ranges.per_task, m.rows - r0);
        range_sums(m, r0, n, s.data() + r0, ss.data() + r0);
    };
    run_tasks(crew,
              phase(crew, ranges.tasks, static_cast<double>(m.rows) * static_cast<double>(m.cols),
                    0),
              work);
    std::vector<SeriesSums> sums(static_cast<std::size_t>(m.rows));
    for (R_xlen_t r = 0; r < m.rows; ++r) sums[r] = SeriesSums{s[r], ss[r]};
    return sums;
}

std::vector<double> row_variances(const MatrixView& m, const std::vector<SeriesSums>& sums,
                                  Crew& crew) {
    const Plan& plan = crew.plan();
    std::vector<double> sum(static_cast<std::size_t>(m.rows)), mean(sum), variance(sum);
    for (R_xlen_t r = 0; r < m.rows; ++r) sum[r] = sums[r].sum;
    const RowRanges ranges = plan_rows(m.rows, static_cast<double>(m.cols), crew);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t), n = std::min(ranges.per_task, m.rows - r0);
        range_variances(m, r0, n, sum.data() + r0, mean.data() + r0, variance.data() + r0);
    };
    run_tasks(crew,
              phase(crew, ranges.tasks, static_cast<double>(m.rows) * static_cast<double>(m.cols),
                    0),
              work);
    return variance;
}

}  // namespace zelk
