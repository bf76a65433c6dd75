// The R-callable entry points. Each converts its arguments from the last to the first (so with
// several bad arguments the last one's failure is reported), calls its kernel once and hands the
// result to R; the shared frame does everything else.
#include "entry/convert.h"
#include "entry/frame.h"
#include "entry/kernels.h"

extern "C" SEXP Zelk_corC(SEXP x, SEXP y) {
    return zelk::call_entry([x, y] {
        Rcpp::NumericVector ys = zelk::as_numeric_vector(y);
        Rcpp::NumericVector xs = zelk::as_numeric_vector(x);
        return corC(xs, ys);
    });
}
