#include "field/kernels/centred_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "field/sweep/work_grid.h"

namespace zelk {

namespace {

// Rows taken at a time: their own memory lies on the stack (a worker allocates nothing,
// field/bodies/line_fits.h says why), and a column's stretch of them is long enough to read
// well (each line of the next but kColumnsAhead column asked for ahead, common/rows.h).
constexpr R_xlen_t kRowsAtOnce = 256;

// Rows r0 .. r0 + n - 1 (n <= kRowsAtOnce), each sweep over the columns in order with one
// accumulator per row, so the loops run across rows (independent sums) and never reorder the
// terms of one sum. Every pair of these rows uses all m columns and a row with a missing value
// has no such pair, so "all equal" compares with column 0 (a NaN there sets both flags), in the
// sums' sweep, without a branch. kPresent also compares the present values with the first of
// them, without a branch either: `first` starts as NaN and takes the first value that is not.
template <bool kPresent>
void centre_few(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const CentredRun& out) {
    double* mean = out.mean;
    unsigned char gap[kRowsAtOnce] = {}, differs[kRowsAtOnce] = {}, apart[kRowsAtOnce] = {};
    double first[kRowsAtOnce];
    if (kPresent) std::fill_n(first, n, std::numeric_limits<double>::quiet_NaN());
    std::fill_n(mean, n, 0.0);
    std::fill_n(out.squares, n, 0.0);
    const double* column0 = m.data + r0;
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + r0 + k * m.rows;
        const double* ahead = m.ahead(column, k);
        for (R_xlen_t i = 0; i < n; i += 8) fetch(ahead + i);
        // mean holds the sums until they are divided.
        for (R_xlen_t i = 0; i < n; ++i) {
            const double v = column[i];
            mean[i] = mean[i] + v;
            gap[i] |= static_cast<unsigned char>(v != v);
            differs[i] |= static_cast<unsigned char>(v != column0[i]);
            if (kPresent) {
                first[i] = first[i] != first[i] ? v : first[i];
                apart[i] |= static_cast<unsigned char>((v == v) & (v != first[i]));
            }
        }
    }
    const double count = static_cast<double>(m.cols);
    for (R_xlen_t i = 0; i < n; ++i) mean[i] = mean[i] / count;
    double* squares = out.squares;
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + r0 + k * m.rows;
        double* d = out.deviations + k * out.ld;
        for (R_xlen_t i = 0; i < n; ++i) {
            const double e = column[i] - mean[i];
            d[i] = e;
            squares[i] = squares[i] + e * e;
        }
    }
    for (R_xlen_t i = 0; i < n; ++i) {
        out.missing[i] = gap[i];
        out.constant[i] = differs[i] ? 0 : 1;
        // No present value at all (a masked cell) is missing, not equal.
        if (kPresent) out.present_constant[i] = apart[i] || first[i] != first[i] ? 0 : 1;
    }
}

// The flags over the present values, for the pairwise kernels: a row's first present value is
// the one the others are compared with; a row without one is not "all equal" (every pair with
// it has fewer than two observations, which decides first).
void flag_few(const MatrixView& m, R_xlen_t r0, R_xlen_t n, CentredRows& out) {
    double* largest = out.largest.data() + r0;
    double first[kRowsAtOnce];
    unsigned char seen[kRowsAtOnce] = {}, gap[kRowsAtOnce] = {}, differs[kRowsAtOnce] = {};
    std::fill_n(largest, n, 0.0);
    for (R_xlen_t k = 0; k < m.cols; ++k) {
        const double* column = m.data + r0 + k * m.rows;
        const double* ahead = m.ahead(column, k);
        for (R_xlen_t i = 0; i < n; i += 8) fetch(ahead + i);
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
    for (R_xlen_t i = 0; i < n; ++i) {
        out.missing[r0 + i] = gap[i];
        out.constant[r0 + i] = differs[i] || !seen[i] ? 0 : 1;
    }
}

}  // namespace

void centre_rows(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const CentredRun& out) {
    for (R_xlen_t a = 0; a < n; a += kRowsAtOnce) {
        const bool present = out.present_constant != nullptr;
        const CentredRun part{out.deviations + a, out.ld, out.squares + a, out.mean + a,
                              out.missing + a, out.constant + a,
                              present ? out.present_constant + a : nullptr};
        const R_xlen_t size = std::min(kRowsAtOnce, n - a);
        if (present) {
            centre_few<true>(m, r0 + a, size, part);
        } else {
            centre_few<false>(m, r0 + a, size, part);
        }
    }
}

CentredRows centred_rows(const MatrixView& m, bool deviations, Crew& crew) {
    const std::size_t rows = static_cast<std::size_t>(m.rows);
    CentredRows out;
    if (deviations) out.deviations = Scratch<double>(rows * static_cast<std::size_t>(m.cols));
    out.squares.resize(rows);
    out.mean.resize(rows);
    out.largest.resize(rows);
    out.missing.resize(rows);
    out.constant.resize(rows);
    const double sweeps = deviations ? 2.0 : 1.0;
    const RowRanges ranges = cut_rows(m.rows, sweeps * static_cast<double>(m.cols), crew);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t), n = ranges.size(t, m.rows);
        if (deviations) {
            centre_rows(m, r0, n,
                        CentredRun{out.deviations.data() + r0, m.rows, out.squares.data() + r0,
                                   out.mean.data() + r0, out.missing.data() + r0,
                                   out.constant.data() + r0});
        } else {
            for (R_xlen_t a = 0; a < n; a += kRowsAtOnce) {
                flag_few(m, r0 + a, std::min(kRowsAtOnce, n - a), out);
            }
        }
    };
    run_tasks(crew, crew.phase(ranges.tasks, ranges.decision, 0), work);
    return out;
}

}  // namespace zelk
