#include "field/resp_lm.h"

#include "common/rows.h"
#include "common/vectors.h"
#include "series/lm.h"

Rcpp::List respLmParam(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow) {
    using namespace zelk;
    const R_xlen_t nr = resp.nrow();
    Rcpp::List result = new_list(nr);
    if (nr == 0) return result;

    const MatrixView r = view_of(resp);
    Rcpp::NumericVector x = row_copy(pred, predRow);
    check_equal_length(x.size(), r.cols);
    const Regressor reg = make_regressor(REAL(x), x.size());
    const int m = static_cast<int>(r.cols);
    for (R_xlen_t j = 0; j < nr; ++j) {
        SET_VECTOR_ELT(result, j, regression_summary(reg, r.row(j), m));
    }
    return result;
}
