// The seven kernels, exported under their typed (mangled) names for other native code built
// against this header. Called directly they bypass conversion, the random-number scope and error
// translation: failures are C++ exceptions, and R's own errors arrive as zelk::r_unwind.
#ifndef ZELK_ENTRY_KERNELS_H
#define ZELK_ENTRY_KERNELS_H

#include <Rcpp.h>

double corC(Rcpp::NumericVector x, Rcpp::NumericVector y);
Rcpp::List lmC(Rcpp::NumericVector x, Rcpp::NumericVector y);
Rcpp::NumericVector findudC(Rcpp::NumericVector x);
double iodaC(Rcpp::NumericVector x, Rcpp::NumericVector y);
Rcpp::NumericVector predRsquaredSum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                                    bool unitVariance);
Rcpp::List respLmParam(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow);
Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp);

#endif
