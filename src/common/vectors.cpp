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

void set_scalar(Rcpp::List& list, R_xlen_t k, double value) {
    SEXP scalar = allocate(REALSXP, 1);
    REAL(scalar)[0] = value;
    SET_VECTOR_ELT(list, k, scalar);
}

void set_scalar(Rcpp::List& list, R_xlen_t k, int value) {
    SEXP scalar = allocate(INTSXP, 1);
    INTEGER(scalar)[0] = value;
    SET_VECTOR_ELT(list, k, scalar);
}

}  // namespace zelk
