/*
 * Turns R matrices into plain pointers and strides, so that rows are read in place; only the row
 * copy allocates. Access to a single row tests its number before any address is formed.
 */
#include "common/rows.h"

#include "common/vectors.h"

namespace zelk {

int column_count(const Rcpp::NumericMatrix& m) {
    SEXP object = m;
    if (!Rf_isMatrix(object)) throw Rcpp::not_a_matrix();
    return INTEGER(Rf_getAttrib(object, R_DimSymbol))[1];
}

MatrixView view_of(const Rcpp::NumericMatrix& m) {
    R_xlen_t cols = column_count(m);
    return MatrixView{REAL(m), m.nrow(), cols};
}

void check_row_number(const Rcpp::NumericMatrix& m, int r) {
    if (r < 0 || r >= m.nrow()) throw Rcpp::index_out_of_bounds("index out of bounds");
}

RowView row_view(const Rcpp::NumericMatrix& m, int r) {
    check_row_number(m, r);
    return view_of(m).row(r);
}

Rcpp::NumericVector row_copy(const Rcpp::NumericMatrix& m, int r) {
    RowView row = row_view(m, r);
    // R's collector does not move objects, so the view stays valid across this allocation.
    Rcpp::NumericVector copy = new_numeric(row.size);
    double* out = REAL(copy);
    for (R_xlen_t k = 0; k < row.size; ++k) out[k] = row[k];
    return copy;
}

}  // namespace zelk
