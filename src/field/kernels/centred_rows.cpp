#include "field/kernels/centred_rows.h"

#include <algorithm>
#include <cmath>

#include "field/sweep/work_grid.h"

namespace zelk {

namespace {

// Rows a worker takes at a time: its own memory for them lies on its stack (a worker allocates
// nothing, field/bodies/line_fits.h says why).
constexpr R_xlen_t kRowsAtOnce = 64;

// Rows r0 .. r0 + n - 1 (n <= kRowsAtOnce), each sweep over the columns in order with one
// accumulator per row, so the loops run across rows (independent sums) and never reorder the
// terms of one sum.
void centre_few(const MatrixView& m, R_xlen_t r0, R_xlen_t n, bool deviations,
                CentredRows& out) {
    double* mean = out.mean.data() + r0;
    double* squares = out.squares.data() + r0;
    double* largest = out.largest.data() + r0;
    unsigned char* missing = out.missing.data() + r0;
    unsigned char* constant = out.constant.data() + r0;
    unsigned char differs[kRowsAtOnce] = {}, gap[kRowsAtOnce] = {};
    std::fill_n(mean, n, 0.0);
    std::fill_n(squares, n, 0.0);
    std::fill_n(largest, n, 0.0);
    if (!deviations) {
        // The flags over the present values, for the pairwise kernels: a row's first present
        // value is the one the others are compared with.
        double first[kRowsAtOnce];
        unsigned char seen[kRowsAtOnce] = {};
        for (R_xlen_t k = 0; k < m.cols; ++k) {
            const double* column = m.data + r0 + k * m.rows;
            for (R_xlen_t i = 0; i < n; ++i) {
                const double v = column[i];
                if (v != v) {
                    gap[i] = 1;
                    continue;
                }
                largest[i] = std::max(largest[i], std::fabs(v));
                if (!seen[i]) {
                    seen[i] = 1;
                    first[i] = v;
                } else if (v != first[i]) {
                    differs[i] = 1;
                }
            }
        }
    } else {
        // Every pair of these rows uses all m columns, and a row with a missing value has no
        // pair at all, so the flags need only compare with column 0 (a NaN there sets both),
        // in the same sweep as the sums: no branch, so the loop runs across the rows in vectors.
        // mean holds the sums until they are divided.
        const double* column0 = m.data + r0;
        for (R_xlen_t k = 0; k < m.cols; ++k) {
            const double* column = m.data + r0 + k * m.rows;
            for (R_xlen_t i = 0; i < n; ++i) {
                const double v = column[i];
                mean[i] = mean[i] + v;
                gap[i] |= static_cast<unsigned char>(v != v);
                differs[i] |= static_cast<unsigned char>(v != column0[i]);
            }
        }
        const double count = static_cast<double>(m.cols);
        for (R_xlen_t i = 0; i < n; ++i) mean[i] = mean[i] / count;
        double* dev = out.deviations.data();
        for (R_xlen_t k = 0; k < m.cols; ++k) {
            const double* column = m.data + r0 + k * m.rows;
            double* d = dev + r0 + k * m.rows;
            for (R_xlen_t i = 0; i < n; ++i) {
                const double e = column[i] - mean[i];
                d[i] = e;
                squares[i] = squares[i] + e * e;
            }
        }
    }
    for (R_xlen_t i = 0; i < n; ++i) {
        missing[i] = gap[i];
        constant[i] = differs[i] ? 0 : 1;
    }
}

void centre_range(const MatrixView& m, R_xlen_t r0, R_xlen_t n, bool deviations,
                  CentredRows& out) {
    for (R_xlen_t a = 0; a < n; a += kRowsAtOnce) {
        centre_few(m, r0 + a, std::min(kRowsAtOnce, n - a), deviations, out);
    }
}

}  // namespace

CentredRows centred_rows(const MatrixView& m, bool deviations, Crew& crew) {
    const std::size_t rows = static_cast<std::size_t>(m.rows);
    CentredRows out;
    if (deviations) out.deviations = Scratch<double>(rows * static_cast<std::size_t>(m.cols));
    out.squares.resize(rows);
    out.mean.resize(rows);
    out.largest.resize(rows);
    out.missing.resize(rows);
    out.constant.resize(rows);
    const RowRanges ranges = cut_rows(m.rows, (deviations ? 3.0 : 1.0) * m.cols, crew);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        centre_range(m, ranges.begin(t), ranges.size(t, m.rows), deviations, out);
    };
    run_tasks(crew, crew.phase(ranges.tasks, (deviations ? 3.0 : 1.0) * cells_of(m), 0), work);
    return out;
}

}  // namespace zelk
