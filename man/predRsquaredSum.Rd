\name{predRsquaredSum}
\alias{predRsquaredSum}
\title{Summed Squared Correlations of Every Predictor Row with a Response Field}
\description{
  For every row of \code{pred}, the sum over the rows of \code{resp} of the squared correlation
  of the pair, unweighted or weighted by each response row's sample variance: how much of the
  response field the predictor row explains.
}
\usage{predRsquaredSum(pred, resp, unitVariance, cl = NULL)}
\arguments{
  \item{pred}{the predictor matrix: one series per row, one observation per column (double as
    is; logical, integer, complex, raw coerced).}
  \item{resp}{the response matrix, with the same number of columns.}
  \item{unitVariance}{a single logical. \code{TRUE} (or NA): squared correlations unweighted;
    \code{FALSE}: each multiplied by the response row's sample variance. Integer, double,
    complex and raw values are coerced (non-zero is \code{TRUE}).}
  \item{cl}{\code{NULL} (one call in this process), a cluster of the \pkg{parallel} package, or
    \code{"future"} for the plan set with \code{future::plan()}: the predictor rows are split
    into one block per worker. See \sQuote{Splitting} below.}
}
\details{
  \deqn{\mathrm{score}_i = \sum_{j} t_{ij}, \quad t_{ij} = r_{ij}^2 \; [\times v_j],}{
    score[i] = sum over j of t[i, j],  t[i, j] = r[i, j]^2 (times v[j]),}
  where \eqn{r_{ij}} is \code{\link{corC}(pred[i, ], resp[j, ])}, bit for bit, and \eqn{v_j}
  the sample variance of response row \eqn{j} in two passes (its mean, then
  \eqn{\sum_k (y_k - \bar y)^2 / (m - 1)}{sum over k of (y[k] - mean)^2 / (m - 1)}, each sum in
  column order). A term that is NaN (or NA) counts 0; infinite terms are kept. The terms of a
  score are added from 0 in response-row order, so the result does not depend on how the work
  is blocked, vectorised, threaded or split over processes.

  So no score is NA, NaN or negative. A predictor row holding NA or NaN scores 0; a response
  row holding NA or NaN adds 0 to every score. One column or no columns: every score is 0.
  \code{pred} without rows gives \code{numeric(0)}; \code{resp} without rows gives zeros (and
  in both cases the column counts are not compared).
}
\value{A double vector with one score per row of \code{pred}, without attributes.}
\section{Errors}{
  \tabular{lll}{
    column counts differ (both matrices with rows) \tab "Input vectors must have equal length!"
      \tab \code{"Rcpp::exception"} \cr
    \code{pred} or \code{resp} of another type (data frame, character, list, NULL)
      \tab "not compatible with REALSXP" \tab \code{"Rcpp::not_compatible"} \cr
    \code{pred} or \code{resp} without two dimensions that describe its length
      \tab "not a matrix" \tab \code{"Rcpp::not_a_matrix"} \cr
    \code{unitVariance} not of length 1 \tab "expecting a single value"
      \tab \code{"Rcpp::not_compatible"} \cr
    \code{unitVariance} of another type \tab "not compatible with LGLSXP"
      \tab \code{"Rcpp::not_compatible"}
  }
  Each has the classes \code{c(<first class>, "C++Error", "error", "condition")}. The
  arguments are converted \code{unitVariance}, \code{resp}, \code{pred}: with several bad
  ones the last one's failure is reported. A matrix whose dimensions do not multiply to its
  length (possible only in a damaged object) is "not a matrix" rather than read past its end.
}
\section{Splitting}{
  With \code{cl}, each worker scores a contiguous block of predictor rows against all of
  \code{resp}, and the blocks are joined in order: the result is \code{identical()} to the call
  without \code{cl}, and so are the failures (see \code{\link{Zelk}} for the order in which
  they are reported and for the error naming a worker that lacks Zelk).
}
\seealso{\code{\link{Zelk}} (options, splitting), \code{\link{corC}}, \code{\link{iodaSumC}}.
  \code{\link{zelk_arithmetic}}: the raw sums kept here, and the centred field analysis.}
\examples{
pred <- rbind(c(1, 2, 3), c(2, 2, 2))
resp <- rbind(c(2, 4, 6), c(3, 1, 2))
predRsquaredSum(pred, resp, TRUE)       # 1.25 0: r = 1 and -0.5; a constant row scores 0
predRsquaredSum(pred, resp, FALSE)      # 4.25 0: weighted by the variances 4 and 1
identical(predRsquaredSum(pred, resp, TRUE),
          c(corC(pred[1, ], resp[1, ])^2 + corC(pred[1, ], resp[2, ])^2, 0))
}
