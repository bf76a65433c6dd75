// The R objects of the field doors' results (field/door.h) and of lmC's summary: the one place
// that makes them. A door writes into a Buffer or a FitSink of this file; R's objects are made
// when the door opens it, after its checks, so that a refused call makes none.
#ifndef ZELK_ENTRY_RESULTS_H
#define ZELK_ENTRY_RESULTS_H

#include <Rcpp.h>

#include "field/door.h"
#include "field/fits.h"

namespace zelk {

// A numeric vector of the size the door asks for.
class VectorResult final : public Buffer {
public:
    double* open(R_xlen_t size) override;
    Rcpp::NumericVector value;
};

// A rows x cols numeric matrix, which the door fills column by column.
class MatrixResult final : public Buffer {
public:
    MatrixResult(R_xlen_t rows, R_xlen_t cols) : rows_(rows), cols_(cols) {}
    double* open(R_xlen_t size) override;
    Rcpp::NumericMatrix value;

private:
    R_xlen_t rows_, cols_;
};

// lmC's summary, the unnamed list(r, intercept, slope, residuals, t, df): `scalars` holds r,
// intercept, slope and t, `residuals` m doubles. Plain R allocations, each object stored before
// the next is made: call it under a guard (common/guard.h).
SEXP lm_summary(const double* scalars, const double* residuals, R_xlen_t m, int df);

// respLmParam's result: the list of every response row's summary, element j for row j, made on
// R's thread as the runs of fits come in.
class SummaryList final : public FitSink {
public:
    void open(R_xlen_t rows, R_xlen_t m) override;
    void take(const FitRun& run, Progress* progress) override;
    Rcpp::List value;
};

// fieldLm's result: list(r, intercept, slope, t, df, residuals), one element per response row
// in each column (df an integer), residuals the rows x m matrix whose row j holds row j's, or
// NULL when they are not kept.
class FitColumns final : public FitSink {
public:
    explicit FitColumns(bool residuals) : keep_(residuals) {}
    void open(R_xlen_t rows, R_xlen_t m) override;
    void take(const FitRun& run, Progress* progress) override;
    Rcpp::List value;

private:
    bool keep_;
    R_xlen_t rows_ = 0;
    double* columns_[4] = {};
    int* df_ = nullptr;
    double* residuals_ = nullptr;
};

}  // namespace zelk

#endif
