#include "field/row_stats.h"

#include <algorithm>

#include "field/work_grid.h"

namespace zelk {

std::vector<SeriesSums> row_sums(const MatrixView& m, const Plan& plan, Progress* progress) {
    // Two plain arrays, so the sweep over a column vectorises across rows.
    std::vector<double> s(static_cast<std::size_t>(m.rows), 0.0), ss(s);
    const double cols = static_cast<double>(m.cols);
    const RowRanges ranges = plan_rows(m.rows, cols, plan);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t), r1 = std::min(m.rows, r0 + ranges.per_task);
        double* sum = s.data();
        double* squares = ss.data();
        for (R_xlen_t k = 0; k < m.cols; ++k) {
            const double* column = m.data + k * m.rows;
            for (R_xlen_t r = r0; r < r1; ++r) {
                const double v = column[r];
                sum[r] = sum[r] + v;
                squares[r] = squares[r] + v * v;
            }
        }
    };
    run_tasks(plan, phase(plan, ranges.tasks, static_cast<double>(m.rows) * cols, 0), work,
              progress);
    std::vector<SeriesSums> sums(static_cast<std::size_t>(m.rows));
    for (R_xlen_t r = 0; r < m.rows; ++r) sums[r] = SeriesSums{s[r], ss[r]};
    return sums;
}

std::vector<double> row_variances(const MatrixView& m, const std::vector<SeriesSums>& sums,
                                  const Plan& plan, Progress* progress) {
    std::vector<double> q(static_cast<std::size_t>(m.rows), 0.0);
    const double count = static_cast<double>(m.cols);
    const double divisor = static_cast<double>(m.cols - 1);
    const RowRanges ranges = plan_rows(m.rows, count, plan);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t), r1 = std::min(m.rows, r0 + ranges.per_task);
        std::vector<double> mean(static_cast<std::size_t>(r1 - r0));
        for (R_xlen_t r = r0; r < r1; ++r) mean[r - r0] = sums[r].sum / count;
        double* out = q.data() + r0;
        for (R_xlen_t k = 0; k < m.cols; ++k) {
            const double* column = m.data + k * m.rows;
            for (R_xlen_t r = r0; r < r1; ++r) {
                const double d = column[r] - mean[r - r0];
                out[r - r0] = d * d + out[r - r0];
            }
        }
        for (R_xlen_t r = r0; r < r1; ++r) out[r - r0] = out[r - r0] / divisor;
    };
    run_tasks(plan, phase(plan, ranges.tasks, static_cast<double>(m.rows) * count, 0), work,
              progress);
    return q;
}

}  // namespace zelk
