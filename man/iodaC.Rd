\name{iodaC}
\alias{iodaC}
\title{Directional Agreement of Two Series}
\description{
  The share of the steps of \code{x} at which \code{x} and \code{y} have the same direction
  code (\code{\link{findudC}}): 1 when they always move alike, 0 when never.
}
\usage{iodaC(x, y)}
\arguments{
  \item{x, y}{numeric vectors; \code{y} at least as long as \code{x} (double as is; logical,
    integer, complex, raw coerced).}
}
\details{
  With \eqn{c^x_i} and \eqn{c^y_i} the direction codes of step \eqn{i}, over the \eqn{n - 1}
  steps of \code{x}:
  \deqn{\mathrm{ioda} = \frac{1}{n - 1} \sum_{i=1}^{n-1} [c^x_i = c^y_i]}{
    ioda = sum over i of [code_x(i) == code_y(i)] / (n - 1)}
  where a term is NA when either code is NA. The terms are added from 0 in step order, so any NA
  code makes the result NA; R's NaN gives -1 codes, which are compared like any others. The
  count of agreeing steps is an integer, exact as a double, so the result is one rounded
  division.

  One value in each series gives NaN (0 / 0, no step); so do two empty series. A \code{y}
  longer than \code{x} takes part with its first \code{length(x)} values only. A \code{y}
  shorter than \code{x} is an error rather than a read past its end.
}
\value{A double of length 1, without attributes.}
\section{Errors}{
  \tabular{lll}{
    \code{y} shorter than \code{x} \tab "Input vectors must have equal length!"
      \tab \code{"Rcpp::exception"} \cr
    \code{x} or \code{y} not a vector of the types above \tab "not compatible with REALSXP"
      \tab \code{"Rcpp::not_compatible"}
  }
  Each error has the classes \code{c(<first class>, "C++Error", "error", "condition")};
  \code{y} is converted before \code{x}.
}
\seealso{\code{\link{Zelk}}, \code{\link{findudC}}, \code{\link{iodaSumC}}.
  \code{\link{zelk_arithmetic}}: the raw sums kept here, and the centred field analysis.}
\examples{
iodaC(c(1, 2, 3, 2), c(5, 6, 6, 7))     # 1/3
iodaC(c(1, 1, 1), c(3, 2, 1))           # 1: level and falling share the code -1
iodaC(c(1, NA, 3), c(1, 2, 3))          # NA
}
