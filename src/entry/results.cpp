#include "entry/results.h"

#include <algorithm>
#include <cstring>

#include "common/guard.h"
#include "common/vectors.h"
#include "common/workers.h"

namespace zelk {

double* VectorResult::open(R_xlen_t size) {
    value = new_numeric(size);
    return REAL(value);
}

double* MatrixResult::open(R_xlen_t) {
    value = new_matrix(static_cast<int>(rows_), static_cast<int>(cols_));
    return REAL(value);
}

SEXP lm_summary(const double* scalars, const double* residuals, R_xlen_t m, int df) {
    SEXP summary = PROTECT(Rf_allocVector(VECSXP, 6));
    SET_VECTOR_ELT(summary, 0, Rf_ScalarReal(scalars[0]));
    SET_VECTOR_ELT(summary, 1, Rf_ScalarReal(scalars[1]));
    SET_VECTOR_ELT(summary, 2, Rf_ScalarReal(scalars[2]));
    SEXP e = Rf_allocVector(REALSXP, m);
    SET_VECTOR_ELT(summary, 3, e);
    if (m > 0) std::memcpy(REAL(e), residuals, static_cast<std::size_t>(m) * sizeof(double));
    SET_VECTOR_ELT(summary, 4, Rf_ScalarReal(scalars[3]));
    SET_VECTOR_ELT(summary, 5, Rf_ScalarInteger(df));
    UNPROTECT(1);
    return summary;
}

namespace {

// R's collector may run at any of the summaries' allocations, and in a session with a large
// heap one collection takes seconds, which nothing can cut short. So a batch stops at the first
// row after the user pressed Ctrl-C, and R's thread looks for the interrupt between batches: it
// waits for the collection under way, and for nothing else.
constexpr R_xlen_t kSummaryBatch = 1024;

// Stores rows q0 .. q1 - 1 of `run` in `list`, or fewer when the user presses Ctrl-C meanwhile;
// returns the next row to store.
R_xlen_t store_batch(SEXP list, const FitRun& run, R_xlen_t q0, R_xlen_t q1) {
    R_xlen_t next = q0;
    guarded([list, &run, &next, q1] {
        for (; next < q1 && !interrupt_pending(); ++next) {
            const R_xlen_t q = next;
            SET_VECTOR_ELT(list, run.j0 + q,
                           lm_summary(run.scalars + 4 * q, run.residuals + q * run.m, run.m,
                                      run.df[q]));
        }
        return R_NilValue;
    });
    return next;
}

}  // namespace

void SummaryList::open(R_xlen_t rows, R_xlen_t) { value = new_list(rows); }

void SummaryList::take(const FitRun& run, Progress* progress) {
    const SEXP list = value;
    for (R_xlen_t q = 0; q < run.nj;) {
        if (q > 0) check_interrupt(progress);
        q = store_batch(list, run, q, std::min(run.nj, q + kSummaryBatch));
    }
}

void FitColumns::open(R_xlen_t rows, R_xlen_t m) {
    rows_ = rows;
    value = new_list(6);
    for (int c = 0; c < 4; ++c) {
        Rcpp::NumericVector column = new_numeric(rows);
        SET_VECTOR_ELT(value, c, column);
        columns_[c] = REAL(column);
    }
    Rcpp::IntegerVector dfs = new_integer(rows);
    SET_VECTOR_ELT(value, 4, dfs);
    df_ = INTEGER(dfs);
    if (keep_) {
        Rcpp::NumericMatrix e = new_matrix(static_cast<int>(rows), static_cast<int>(m));
        SET_VECTOR_ELT(value, 5, e);
        residuals_ = REAL(e);
    }
    static const char* const names[] = {"r", "intercept", "slope", "t", "df", "residuals"};
    set_names(value, names);
}

void FitColumns::take(const FitRun& run, Progress*) {
    for (R_xlen_t q = 0; q < run.nj; ++q) {
        for (int c = 0; c < 4; ++c) columns_[c][run.j0 + q] = run.scalars[4 * q + c];
        df_[run.j0 + q] = run.df[q];
    }
    if (!keep_) return;
    for (R_xlen_t q = 0; q < run.nj; ++q) {
        for (R_xlen_t k = 0; k < run.m; ++k) {
            residuals_[(run.j0 + q) + k * rows_] = run.residuals[q * run.m + k];
        }
    }
}

}  // namespace zelk
