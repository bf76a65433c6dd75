\name{respLmParam}
\alias{respLmParam}
\title{Regressions of Every Response Row on One Predictor Row}
\description{
  Regresses every row of \code{resp} on row \code{predRow} of \code{pred} and returns one
  \code{\link{lmC}} summary per response row. \strong{\code{predRow} counts from 0}: 0 is the
  first row of \code{pred}, \code{nrow(pred) - 1} the last.
}
\usage{respLmParam(pred, resp, predRow, cl = NULL)}
\arguments{
  \item{pred}{the predictor matrix (double as is; logical, integer, complex, raw coerced).}
  \item{resp}{the response matrix, with the same number of columns.}
  \item{predRow}{a single integer, \strong{the 0-based number} of the predictor row. Doubles
    are truncated (1.9 is row 1, the second); logical, complex and raw are coerced; NA matches
    no row.}
  \item{cl}{\code{NULL}, a cluster of the \pkg{parallel} package, or \code{"future"}: the
    response rows are split into one block per worker. See \sQuote{Splitting} below.}
}
\details{
  Element \eqn{j} of the result is \code{lmC(pred[predRow + 1, ], resp[j, ])}, bit for bit:
  the six unnamed elements r, intercept, slope, residuals, t of the slope and residual df (see
  \code{\link{lmC}} for the formulas and the order of every sum). Each summary depends on its
  own response row only, so the result does not depend on how the work is split.

  \code{resp} without rows gives an empty list, whatever \code{predRow} and \code{pred} are.
}
\value{An unnamed list with one regression summary per row of \code{resp}, in row order.}
\section{Errors}{
  \tabular{lll}{
    \code{predRow} negative or not below \code{nrow(pred)}, with at least one response row
      \tab "index out of bounds" \tab \code{"Rcpp::index_out_of_bounds"} \cr
    column counts differ (at least one response row, valid \code{predRow})
      \tab "Input vectors must have equal length!" \tab \code{"Rcpp::exception"} \cr
    \code{pred} or \code{resp} of another type \tab "not compatible with REALSXP"
      \tab \code{"Rcpp::not_compatible"} \cr
    \code{pred} or \code{resp} without two dimensions that describe its length
      \tab "not a matrix" \tab \code{"Rcpp::not_a_matrix"} \cr
    \code{predRow} not of length 1 \tab "expecting a single value"
      \tab \code{"Rcpp::not_compatible"} \cr
    \code{predRow} of another type \tab "not compatible with INTSXP"
      \tab \code{"Rcpp::not_compatible"}
  }
  Each has the classes \code{c(<first class>, "C++Error", "error", "condition")}. The
  arguments are converted \code{predRow}, \code{resp}, \code{pred}; a bad \code{predRow} is
  reported before different column counts.
}
\section{Splitting}{
  With \code{cl}, each worker regresses a contiguous block of response rows on the predictor
  row, and the blocks are joined in order: the result and the failures are \code{identical()}
  to those of the call without \code{cl} (see \code{\link{Zelk}}).
}
\seealso{\code{\link{Zelk}}, \code{\link{lmC}}.
  \code{\link{zelk_arithmetic}}: the raw sums kept here, and the centred field analysis.}
\examples{
pred <- rbind(c(1, 2, 3, 4), c(4, 1, 3, 2))
resp <- rbind(c(2, 4, 5, 4), c(1, 3, 2, 5))
fits <- respLmParam(pred, resp, 0L)     # 0 is the FIRST predictor row
sapply(fits, `[[`, 3)                   # the slopes: 0.7 and 1.1
identical(fits[[1]], lmC(pred[1, ], resp[1, ]))
}
