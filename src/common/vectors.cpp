/*
 * Allocates R objects under the guard, then hands them to Rcpp handles that keep them alive.
 * Between those two steps a fresh object is known only to a local variable, so it is protected
 * before anything else can allocate. Numeric and integer storage is filled here because R leaves
 * it unset.
 */
#include "common/vectors.h"

#include <algorithm>

#include "common/guard.h"

namespace zelk {

namespace {

// The handle takes its hold while the fresh object is still protected.
template <typename Handle>
Handle adopt(SEXP fresh) {
    PROTECT(fresh);
    Handle handle(fresh);
    UNPROTECT(1);
    return handle;
}

SEXP allocate(SEXPTYPE type, R_xlen_t n) {
    return guarded([type, n] { return Rf_allocVector(type, n); });
}

}  // namespace

Rcpp::NumericVector new_numeric(R_xlen_t n, double fill) {
    Rcpp::NumericVector v = adopt<Rcpp::NumericVector>(allocate(REALSXP, n));
    std::fill_n(REAL(v), n, fill);
    return v;
}

Rcpp::List new_list(R_xlen_t n) {
    // A fresh list already holds R's NULL in every element.
    return adopt<Rcpp::List>(allocate(VECSXP, n));
}

Rcpp::IntegerVector new_integer(R_xlen_t n) {
    Rcpp::IntegerVector v = adopt<Rcpp::IntegerVector>(allocate(INTSXP, n));
    std::fill_n(INTEGER(v), n, 0);
    return v;
}

Rcpp::NumericMatrix new_matrix(int rows, int cols) {
    SEXP m = guarded([rows, cols] { return Rf_allocMatrix(REALSXP, rows, cols); });
    PROTECT(m);
    // Widened before multiplying: 50000 x 50000 is 2.5e9 elements, more than an int holds.
    std::fill_n(REAL(m), static_cast<R_xlen_t>(rows) * cols, 0.0);
    Rcpp::NumericMatrix handle(m);
    UNPROTECT(1);
    return handle;
}

void set_names(Rcpp::List& list, const char* const* names) {
    // The lambda captures the bare SEXP, not the Rcpp handle, and runs the whole loop under one
    // guard, since each string may allocate. For the same reason the names vector is protected
    // until the list holds it.
    const SEXP object = list;
    guarded([object, names] {
        const R_xlen_t n = XLENGTH(object);
        SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
        for (R_xlen_t k = 0; k < n; ++k) SET_STRING_ELT(out, k, Rf_mkChar(names[k]));
        Rf_setAttrib(object, R_NamesSymbol, out);
        UNPROTECT(1);
        return R_NilValue;
    });
}

// The scalar needs no protection: nothing allocates between its creation and its storing in the
// list.
void set_scalar(Rcpp::List& list, R_xlen_t k, double value) {
    SEXP scalar = allocate(REALSXP, 1);
    REAL(scalar)[0] = value;
    SET_VECTOR_ELT(list, k, scalar);
}

// The argument's type picks the overload: 1 is stored as an integer vector, 1.0 as a double one.
void set_scalar(Rcpp::List& list, R_xlen_t k, int value) {
    SEXP scalar = allocate(INTSXP, 1);
    INTEGER(scalar)[0] = value;
    SET_VECTOR_ELT(list, k, scalar);
}

}  // namespace zelk
