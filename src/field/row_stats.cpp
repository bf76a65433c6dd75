#include "field/row_stats.h"

namespace zelk {

std::vector<SeriesSums> row_sums(const MatrixView& m) {
    std::vector<double> s(m.rows, 0.0), ss(m.rows, 0.0);
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + k * m.rows;
        for (R_xlen_t r = 0; r < m.rows; ++r) {
            const double v = column[r];
            s[r] = s[r] + v;
            ss[r] = ss[r] + v * v;
        }
    }
    std::vector<SeriesSums> sums(m.rows);
    for (R_xlen_t r = 0; r < m.rows; ++r) sums[r] = SeriesSums{s[r], ss[r]};
    return sums;
}

std::vector<double> row_variances(const MatrixView& m, const std::vector<SeriesSums>& sums) {
    const double count = static_cast<double>(m.cols);
    std::vector<double> mean(m.rows), q(m.rows, 0.0);
    for (R_xlen_t r = 0; r < m.rows; ++r) mean[r] = sums[r].sum / count;
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + k * m.rows;
        for (R_xlen_t r = 0; r < m.rows; ++r) {
            const double d = column[r] - mean[r];
            q[r] = d * d + q[r];
        }
    }
    const double divisor = static_cast<double>(m.cols - 1);
    for (R_xlen_t r = 0; r < m.rows; ++r) q[r] = q[r] / divisor;
    return q;
}

}  // namespace zelk
