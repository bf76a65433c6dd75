\name{findudC}
\alias{findudC}
\title{Direction-of-Change Codes of a Series}
\description{
  Codes every step of a series by its direction: +1 where it rises, -1 where it falls or stays
  level, NA where the step is missing.
}
\usage{findudC(x)}
\arguments{
  \item{x}{a numeric vector (double as is; logical, integer, complex, raw coerced; a matrix is
    read in storage order).}
}
\details{
  Step \eqn{i} goes from \eqn{x_i} to \eqn{x_{i+1}}; its difference
  \eqn{d_i = x_{i+1} - x_i} is a plain IEEE subtraction, so a NaN operand passes into it (the
  later value's when both are NaN). The code is NA when \eqn{d_i} is NA, +1 when
  \eqn{d_i > 0}, and -1 otherwise: a fall, a zero difference of either sign, or a NaN
  difference other than NA (for example \code{Inf} to \code{Inf}). So an NA value makes both its
  steps NA, while R's NaN makes them -1. No sum is involved; each code depends on its two
  values only.

  A series of \eqn{n} values gives \eqn{n - 1} codes, one value gives none. An empty series
  also gives an empty result (a naive reading would ask for \eqn{-1} codes).
}
\value{A double vector of \code{length(x) - 1} codes (+1, -1 or NA); empty for 0 or 1 values.}
\section{Errors}{
  \code{x} not a vector of the types above: "not compatible with REALSXP", classes
  \code{c("Rcpp::not_compatible", "C++Error", "error", "condition")}.
}
\seealso{\code{\link{Zelk}}, \code{\link{iodaC}}.
  \code{\link{zelk_arithmetic}}: the raw sums kept here, and the centred field analysis.}
\examples{
findudC(c(1, 2, 2, 1, 3))               # +1 -1 -1 +1: a level step counts as a fall
findudC(c(1, NA, 3, NaN, 2))            # NA NA -1 -1
findudC(numeric(0))
}
