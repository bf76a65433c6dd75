\name{iodaSumC}
\alias{iodaSumC}
\title{Summed Directional Agreement of Every Predictor Row with a Response Field}
\description{
  For every row of \code{pred}, the sum over the rows of \code{resp} of their directional
  agreement (\code{\link{iodaC}}): between 0 and \code{nrow(resp)}.
}
\usage{iodaSumC(pred, resp, cl = NULL)}
\arguments{
  \item{pred}{the predictor matrix (double as is; logical, integer, complex, raw coerced).}
  \item{resp}{the response matrix, with the same number of columns.}
  \item{cl}{\code{NULL}, a cluster of the \pkg{parallel} package, or \code{"future"}: the
    predictor rows are split into one block per worker. See \sQuote{Splitting} below.}
}
\details{
  \deqn{\mathrm{score}_i = \sum_j \mathrm{iodaC}(\mathrm{pred}_i, \mathrm{resp}_j)}{
    score[i] = sum over j of iodaC(pred[i, ], resp[j, ])}
  with each term bit for bit that of \code{iodaC} and the terms added from 0 in response-row
  order, so the result does not depend on how the work is blocked or split. Nothing is
  replaced: with at least two columns a predictor row holding NA scores NA, and a response row
  holding NA makes every score NA; one column (no steps) makes every score NaN.
  \code{pred} without rows gives \code{numeric(0)}, \code{resp} without rows gives zeros.

  Unlike a naive reading of \code{iodaC} over rows, which would compare rows of different
  lengths, different column counts are an error (when both matrices have rows).
}
\value{A double vector with one score per row of \code{pred}, without attributes.}
\section{Errors}{
  \tabular{lll}{
    column counts differ (both matrices with rows) \tab "Input vectors must have equal length!"
      \tab \code{"Rcpp::exception"} \cr
    \code{pred} or \code{resp} of another type \tab "not compatible with REALSXP"
      \tab \code{"Rcpp::not_compatible"} \cr
    \code{pred} or \code{resp} without two dimensions that describe its length
      \tab "not a matrix" \tab \code{"Rcpp::not_a_matrix"}
  }
  Each has the classes \code{c(<first class>, "C++Error", "error", "condition")};
  \code{resp} is converted before \code{pred}.
}
\section{Splitting}{
  With \code{cl}, each worker scores a contiguous block of predictor rows against all of
  \code{resp}; the result and the failures are \code{identical()} to those of the call without
  \code{cl} (see \code{\link{Zelk}}).
}
\seealso{\code{\link{Zelk}}, \code{\link{iodaC}}, \code{\link{findudC}}.
  \code{\link{zelk_arithmetic}}: the raw sums kept here, and the centred field analysis.}
\examples{
pred <- rbind(c(1, 2, 3), c(1, 3, 2))
resp <- rbind(c(1, 2, 3), c(3, 2, 1), c(5, 5, 6))
iodaSumC(pred, resp)                    # 1.5 1
}
