#include "field/row_stats.h"

#include <algorithm>

#include "field/work_grid.h"

namespace zelk {

void range_sums(const MatrixView& m, R_xlen_t r0, R_xlen_t n, double* sum, double* squares) {
    std::fill_n(sum, n, 0.0);
    std::fill_n(squares, n, 0.0);
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + r0 + k * m.rows;
        for (R_xlen_t r = 0; r < n; ++r) {
            const double v = column[r];
            sum[r] = sum[r] + v;
            squares[r] = squares[r] + v * v;
        }
    }
}

void range_variances(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const double* sum,
                     double* mean, double* variance) {
    const double count = static_cast<double>(m.cols);
    const double divisor = static_cast<double>(m.cols - 1);
    for (R_xlen_t r = 0; r < n; ++r) mean[r] = sum[r] / count;
    std::fill_n(variance, n, 0.0);
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + r0 + k * m.rows;
        for (R_xlen_t r = 0; r < n; ++r) {
            const double d = column[r] - mean[r];
            variance[r] = d * d + variance[r];
        }
    }
    for (R_xlen_t r = 0; r < n; ++r) variance[r] = variance[r] / divisor;
}

std::vector<SeriesSums> row_sums(const MatrixView& m, Crew& crew) {
    const Plan& plan = crew.plan();
    std::vector<double> s(static_cast<std::size_t>(m.rows)), ss(s);
    const RowRanges ranges = plan_rows(m.rows, static_cast<double>(m.cols), plan);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t), n = std::min(ranges.per_task, m.rows - r0);
        range_sums(m, r0, n, s.data() + r0, ss.data() + r0);
    };
    run_tasks(crew,
              phase(plan, ranges.tasks, static_cast<double>(m.rows) * static_cast<double>(m.cols),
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
    const RowRanges ranges = plan_rows(m.rows, static_cast<double>(m.cols), plan);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t), n = std::min(ranges.per_task, m.rows - r0);
        range_variances(m, r0, n, sum.data() + r0, mean.data() + r0, variance.data() + r0);
    };
    run_tasks(crew,
              phase(plan, ranges.tasks, static_cast<double>(m.rows) * static_cast<double>(m.cols),
                    0),
              work);
    return variance;
}

}  // namespace zelk
