/*
 * Turns an R matrix into a plain view, and throws on a non-matrix or a row number outside the
 * view.
 */
#include "common/rows.h"

namespace zelk {

int column_count(const Rcpp::NumericMatrix& m) {
    SEXP object = m;
    if (!Rf_isMatrix(object)) throw Rcpp::not_a_matrix();
    return INTEGER(Rf_getAttrib(object, R_DimSymbol))[1];
}

MatrixView view_of(const Rcpp::NumericMatrix& m) {
    // Comes first, so a non-matrix throws before its storage is taken.
    R_xlen_t cols = column_count(m);
    return MatrixView{REAL(m), m.nrow(), cols};
}

void check_row_number(const MatrixView& m, int r) {
    if (r < 0 || r >= m.rows) throw Rcpp::index_out_of_bounds("index out of bounds");
}

}  // namespace zelk
