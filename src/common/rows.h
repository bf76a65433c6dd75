// Reading a matrix by rows.
//
// Storage is column-major: element (r, k) sits at r + k * rows, so a row is a slice with an
// offset, a stride and a size. Offsets are formed in 64 bits (R_xlen_t): a field of more than
// 2^31 - 1 elements is read correctly instead of through an overflowed int.
#ifndef ZELK_COMMON_ROWS_H
#define ZELK_COMMON_ROWS_H

#include <Rcpp.h>

#include <type_traits>

#include "common/ieee.h"
#include "common/index.h"

namespace zelk {

static_assert(std::is_same<R_xlen_t, Index>::value,
              "R_xlen_t is not std::ptrdiff_t here: common/index.h says why it must be");

// One row in place: element k is first[k * stride]. Lives no longer than its matrix.
struct RowView {
    const double* first;
    R_xlen_t stride;
    R_xlen_t size;
    double operator[](R_xlen_t k) const { return first[k * stride]; }
};

// A matrix's storage and shape, read once, for kernels that walk many rows.
struct MatrixView {
    const double* data;
    R_xlen_t rows;
    R_xlen_t cols;
    RowView row(R_xlen_t r) const { return RowView{data + r, rows, cols}; }

    // Sweeps that read a run of rows column by column ask for each line of the run this many
    // columns before they read it: the run is short next to a column, so the hardware sees
    // short stretches far apart and fetches none of them ahead on its own.
    static constexpr R_xlen_t kColumnsAhead = 4;

    // Where element (r, k) lies kColumnsAhead columns on (at itself near the last column), given
    // its address `at`: what such a sweep asks for while it reads `at`.
    const double* ahead(const double* at, R_xlen_t k) const {
        return k + kColumnsAhead < cols ? at + kColumnsAhead * rows : at;
    }
};

// Asks for the line that holds `p`, for reading soon; changes nothing that is computed. Forced
// inline: GCC 12 drops the request when it inlines this on its own into a function built for a
// wider instruction set.
__attribute__((always_inline)) inline void fetch(const double* p) { __builtin_prefetch(p); }

// The column count, read from the dimensions now. Throws Rcpp::not_a_matrix when the object is
// no longer a matrix in R's sense.
int column_count(const Rcpp::NumericMatrix& m);

// The elements of a matrix, as a double: the work of one pass over it.
inline double cells_of(const MatrixView& m) {
    return static_cast<double>(m.rows) * static_cast<double>(m.cols);
}

// Storage and shape of a matrix (the column count read as above).
MatrixView view_of(const Rcpp::NumericMatrix& m);

// The one row-number test: throws Rcpp::index_out_of_bounds("index out of bounds") when r is
// negative or not below the row count, before anything else is done.
void check_row_number(const MatrixView& m, int r);

}  // namespace zelk

#endif
