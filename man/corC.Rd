\name{corC}
\alias{corC}
\title{Product-Moment Correlation of Two Series, from Raw Sums}
\description{
  The Pearson correlation coefficient of \code{x} and \code{y}, computed from five raw sums in
  one closed formula, without centring the series.
}
\usage{corC(x, y)}
\arguments{
  \item{x, y}{numeric vectors of equal length. Double is used as it is; logical, integer,
    complex and raw are coerced (a matrix is read in storage order).}
}
\details{
  With \eqn{n} the length and the sums \eqn{S_x = \sum x_i}, \eqn{S_y = \sum y_i},
  \eqn{S_{xy} = \sum x_i y_i}, \eqn{S_{xx} = \sum x_i^2}, \eqn{S_{yy} = \sum y_i^2}:
  \deqn{r = \frac{n S_{xy} - S_x S_y}{\sqrt{(n S_{xx} - S_x^2)(n S_{yy} - S_y^2)}}}{
    r = (n Sxy - Sx Sy) / sqrt((n Sxx - Sx^2) (n Syy - Sy^2))}
  Each sum starts at 0 and adds in index order, every product rounded before it is added; the
  denominator is one square root of the product of the two brackets. That fixed sequence of
  rounded operations is what makes the result the same bits everywhere; it also means a large
  common offset costs precision (the sums are not centred), and \eqn{r} is neither clamped to
  \eqn{[-1, 1]} nor tested.

  Degenerate input runs through the arithmetic: two empty series, one observation, or a
  constant series whose sums are exact give NaN (0 / 0); a constant series whose sums round
  gives whatever the rounding leaves (0, NaN, or an infinity). An infinite value gives NaN; NA
  or NaN anywhere gives a missing result (NA or NaN). None of these is an error or a warning.
}
\value{A double of length 1, without attributes.}
\section{Errors}{
  \tabular{lll}{
    \code{x} and \code{y} of different lengths \tab "Input vectors must have equal length!"
      \tab \code{"Rcpp::exception"} \cr
    \code{x} or \code{y} not a vector of the types above \tab "not compatible with REALSXP"
      \tab \code{"Rcpp::not_compatible"}
  }
  Each error has the classes \code{c(<first class>, "C++Error", "error", "condition")}.
  \code{y} is converted before \code{x}, so when both are bad, the failure of \code{y} is
  reported.
}
\seealso{\code{\link{Zelk}}, \code{\link{lmC}}, \code{\link{predRsquaredSum}}.
  \code{\link{zelk_arithmetic}}: the raw sums kept here, and the centred field analysis.}
\examples{
corC(c(1, 2, 3, 4), c(2, 4, 5, 4))     # 0.7181848464596079
corC(1:3, 3:1)                         # exactly -1
corC(numeric(0), numeric(0))           # NaN
corC(1e8 + 1:4, c(2, 4, 5, 4))         # 0.567774973957669: the offset costs precision
tryCatch(corC(1:3, 1:4), error = function(e) class(e))
}
