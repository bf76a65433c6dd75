#include "field/row_flags.h"

namespace zelk {

RowFlags row_flags(const MatrixView& m) {
    const std::size_t rows = static_cast<std::size_t>(m.rows);
    RowFlags flags{std::vector<char>(rows, 0), std::vector<char>(rows, 1)};
    // The first present value of each row, once one has been seen.
    std::vector<double> first(rows, 0.0);
    std::vector<char> seen(rows, 0);
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + k * m.rows;
        for (std::size_t i = 0; i < rows; ++i) {
            const double v = column[i];
            if (v != v) {
                flags.missing[i] = 1;
            } else if (!seen[i]) {
                first[i] = v;
                seen[i] = 1;
            } else if (v != first[i]) {
                flags.constant[i] = 0;
            }
        }
    }
    return flags;
}

}  // namespace zelk
