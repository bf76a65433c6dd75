#include "entry/convert.h"

#include "common/guard.h"

namespace zelk {

namespace {

bool coercible(SEXPTYPE type) {
    switch (type) {
        case LGLSXP:
        case INTSXP:
        case REALSXP:
        case CPLXSXP:
        case RAWSXP:
            return true;
        default:
            return false;
    }
}

// An object of `target` type: the argument itself when it already is one, else R's coercion.
SEXP to_type(SEXP x, SEXPTYPE target, const char* refusal) {
    if (TYPEOF(x) == static_cast<int>(target)) return x;
    if (!coercible(TYPEOF(x))) throw Rcpp::not_compatible(refusal);
    return guarded([x, target] { return Rf_coerceVector(x, target); });
}

// The one value of a length-1 argument, after the length test that comes before everything.
SEXP single_value(SEXP x, SEXPTYPE target, const char* refusal) {
    if (Rf_length(x) != 1) throw Rcpp::not_compatible("expecting a single value");
    return to_type(x, target, refusal);
}

// Dimensions that describe the vector: two, neither negative nor NA, multiplying to its length.
// A damaged serialized object can carry any dim attribute, and trusting one that lies would read
// far outside the vector.
bool honest_matrix(SEXP x) {
    if (!Rf_isMatrix(x)) return false;
    const int* dim = INTEGER(Rf_getAttrib(x, R_DimSymbol));
    if (dim[0] < 0 || dim[1] < 0) return false;
    return static_cast<R_xlen_t>(dim[0]) * static_cast<R_xlen_t>(dim[1]) == XLENGTH(x);
}

}  // namespace

Rcpp::NumericVector as_numeric_vector(SEXP x) {
    SEXP v = PROTECT(to_type(x, REALSXP, "not compatible with REALSXP"));
    // An ALTREP vector (as.double(1:n) is a compact sequence) allocates its data when first
    // asked for it, and the handle below asks unguarded; ask here, where R's error is caught.
    if (ALTREP(v)) {
        guarded([v] {
            REAL(v);
            return R_NilValue;
        });
    }
    Rcpp::NumericVector handle(v);
    UNPROTECT(1);
    return handle;
}

Rcpp::NumericMatrix as_numeric_matrix(SEXP x) {
    Rcpp::NumericVector vector = as_numeric_vector(x);
    if (!honest_matrix(vector)) throw Rcpp::not_a_matrix();
    return Rcpp::NumericMatrix(static_cast<SEXP>(vector));
}

bool as_flag(SEXP x) {
    SEXP v = single_value(x, LGLSXP, "not compatible with LGLSXP");
    return LOGICAL(v)[0] != 0;
}

int as_int(SEXP x) {
    SEXP v = single_value(x, INTSXP, "not compatible with INTSXP");
    return INTEGER(v)[0];
}

}  // namespace zelk
