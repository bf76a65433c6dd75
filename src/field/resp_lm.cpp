#include "field/resp_lm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/guard.h"
#include "common/lengths.h"
#include "common/progress.h"
#include "common/rows.h"
#include "common/vectors.h"
#include "field/bodies/line_fits.h"
#include "series/lm.h"

namespace zelk {

namespace {

// Stores the summaries of one cell as elements j0 .. j0 + nj - 1 of `list`: plain R
// allocations under one guard, each new object stored before the next is made.
struct CellObjects {
    SEXP list;
    R_xlen_t j0, nj, m;
    int df;
    SummaryCell cell;
};

// R's collector may run at any of these allocations, and in a session with a large heap one
// collection takes seconds, which nothing can cut short. So a batch stops at the first row
// after the user pressed Ctrl-C, and R's thread looks for the interrupt between batches: it
// waits for the collection under way, and for nothing else.
constexpr R_xlen_t kSummaryBatch = 1024;

// Stores rows q0 .. q1 - 1, or fewer when the user presses Ctrl-C meanwhile; returns the next
// row to store.
R_xlen_t store_batch(const CellObjects& c, R_xlen_t q0, R_xlen_t q1) {
    R_xlen_t next = q0;
    guarded([&c, &next, q1] {
        for (; next < q1 && !interrupt_pending(); ++next) {
            const R_xlen_t q = next;
            const double* s = c.cell.scalars + 4 * q;
            SEXP summary = PROTECT(Rf_allocVector(VECSXP, 6));
            SET_VECTOR_ELT(summary, 0, Rf_ScalarReal(s[0]));
            SET_VECTOR_ELT(summary, 1, Rf_ScalarReal(s[1]));
            SET_VECTOR_ELT(summary, 2, Rf_ScalarReal(s[2]));
            SEXP residuals = Rf_allocVector(REALSXP, c.m);
            SET_VECTOR_ELT(summary, 3, residuals);
            if (c.m > 0) {
                std::memcpy(REAL(residuals), c.cell.residuals + q * c.m,
                            static_cast<std::size_t>(c.m) * sizeof(double));
            }
            SET_VECTOR_ELT(summary, 4, Rf_ScalarReal(s[3]));
            SET_VECTOR_ELT(summary, 5, Rf_ScalarInteger(c.df));
            SET_VECTOR_ELT(c.list, c.j0 + q, summary);
            UNPROTECT(1);
        }
        return R_NilValue;
    });
    return next;
}

void store_summaries(const CellObjects& c, Progress* progress) {
    for (R_xlen_t q = 0; q < c.nj;) {
        if (q > 0) check_interrupt(progress);
        q = store_batch(c, q, std::min(c.nj, q + kSummaryBatch));
    }
}

}  // namespace

Rcpp::List resp_lm(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow,
                   const RunSettings& settings) {
    const R_xlen_t nr = resp.nrow();
    Rcpp::List result = new_list(nr);
    if (nr == 0) return result;

    const MatrixView r = view_of(resp);
    Rcpp::NumericVector x = row_copy(pred, predRow);
    check_equal_length(x.size(), r.cols);
    const R_xlen_t m = r.cols;
    const Regressor reg = make_regressor(REAL(x), m);
    const Regressor exact = make_regressor<LeftNaN>(REAL(x), m);
    auto fit = [&](R_xlen_t j0, R_xlen_t nj, SummaryCell cell, double* work, double*) {
        fit_block(reg, exact, r, j0, nj, cell, work);
    };
    const SEXP list = result;
    auto store = [&](R_xlen_t j0, R_xlen_t nj, SummaryCell cell, Progress* progress) {
        store_summaries(CellObjects{list, j0, nj, m, static_cast<int>(m) - 2, cell}, progress);
    };
    fit_rows(settings, r, 0, fit, store);
    return result;
}

}  // namespace zelk

Rcpp::List respLmParam(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow) {
    return zelk::resp_lm(pred, resp, predRow, zelk::RunSettings{});
}
