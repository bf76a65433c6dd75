// The R-callable entry points. Each converts its arguments from the last to the first (so with
// several bad arguments the last one's failure is reported), calls its kernel once and hands the
// result to R; the shared frame does everything else. The field kernels then read the user's
// thread settings (after the conversions, so a bad setting never hides a bad argument) and run
// under that plan.
#include "entry/convert.h"
#include "entry/frame.h"
#include "entry/run_plan.h"
#include "field/ioda_sum.h"
#include "field/resp_lm.h"
#include "field/rsq_sum.h"
#include "series/cor.h"
#include "series/direction.h"
#include "series/lm.h"

extern "C" SEXP Zelk_corC(SEXP x, SEXP y) {
    return zelk::call_entry([x, y] {
        Rcpp::NumericVector ys = zelk::as_numeric_vector(y);
        Rcpp::NumericVector xs = zelk::as_numeric_vector(x);
        return corC(xs, ys);
    });
}

extern "C" SEXP Zelk_lmC(SEXP x, SEXP y) {
    return zelk::call_entry([x, y] {
        Rcpp::NumericVector ys = zelk::as_numeric_vector(y);
        Rcpp::NumericVector xs = zelk::as_numeric_vector(x);
        return lmC(xs, ys);
    });
}

extern "C" SEXP Zelk_findudC(SEXP x) {
    return zelk::call_entry([x] {
        Rcpp::NumericVector xs = zelk::as_numeric_vector(x);
        return findudC(xs);
    });
}

extern "C" SEXP Zelk_iodaC(SEXP x, SEXP y) {
    return zelk::call_entry([x, y] {
        Rcpp::NumericVector ys = zelk::as_numeric_vector(y);
        Rcpp::NumericVector xs = zelk::as_numeric_vector(x);
        return iodaC(xs, ys);
    });
}

extern "C" SEXP Zelk_predRsquaredSum(SEXP pred, SEXP resp, SEXP unitVariance) {
    return zelk::call_entry([pred, resp, unitVariance] {
        const bool unit = zelk::as_flag(unitVariance);
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        return zelk::rsq_sum(p, r, unit, zelk::read_plan());
    });
}

extern "C" SEXP Zelk_respLmParam(SEXP pred, SEXP resp, SEXP predRow) {
    return zelk::call_entry([pred, resp, predRow] {
        const int row = zelk::as_int(predRow);
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        return zelk::resp_lm(p, r, row, zelk::read_plan());
    });
}

extern "C" SEXP Zelk_iodaSumC(SEXP pred, SEXP resp) {
    return zelk::call_entry([pred, resp] {
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        return zelk::ioda_sum(p, r, zelk::read_plan());
    });
}
