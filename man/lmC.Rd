\name{lmC}
\alias{lmC}
\title{Least-Squares Regression Summary of One Series on Another}
\description{
  Fits \eqn{y = a + b x} by ordinary least squares from raw sums and returns the correlation,
  intercept, slope, residuals, t statistic of the slope and residual degrees of freedom.
}
\usage{lmC(x, y)}
\arguments{
  \item{x}{the regressor, a numeric vector (double as is; logical, integer, complex, raw
    coerced; a matrix is read in storage order).}
  \item{y}{the response, a numeric vector of the same length.}
}
\details{
  With the raw sums of \code{\link{corC}} and \eqn{Q = n S_{xx} - S_x^2}:
  \deqn{a = \frac{S_{xx} S_y - S_x S_{xy}}{Q}, \quad b = \frac{n S_{xy} - S_x S_y}{Q}}{
    a = (Sxx Sy - Sx Sxy) / Q,  b = (n Sxy - Sx Sy) / Q}
  fitted values \eqn{b x_i + a}, residuals \eqn{e_i = y_i - (b x_i + a)},
  \eqn{RSS = \sum e_i^2}, \eqn{df = n - 2}, \eqn{s = \sqrt{RSS / df}}, and
  \eqn{t = b / (s / \sqrt{\sum (x_i - \bar x)^2})}{t = b / (s / sqrt(sum (x_i - mean(x))^2))}
  with \eqn{\bar x = S_x / n}{mean(x) = Sx / n}. The intercept comes from its own raw-sum
  numerator, not from the means; the t statistic uses the centred sum of squares from a
  separate pass. The first element is the same expression as \code{corC}, evaluated in the same
  order, so it equals \code{corC(x, y)} bit for bit. Every sum starts at 0 and adds in index
  order, each product rounded first: the fixed sequence of operations makes the result
  reproducible.

  Degenerate input runs through the arithmetic: two observations give \eqn{df = 0} and a t
  that is NaN (or 0 when rounding leaves residuals); one observation gives NaN for r, b, the
  residual and t and \eqn{df = -1}; two empty series give NaN for r, a, b and t, no residuals
  and \eqn{df = -2}; a perfect fit gives an infinite t; a constant regressor gives NaN (exact
  sums) or whatever rounding leaves. NA in either series makes every element missing except
  df. None of these is an error.
}
\value{
  An unnamed list of six elements, reached by position:
  \enumerate{
    \item r, the correlation coefficient (double, length 1);
    \item a, the intercept;
    \item b, the slope;
    \item the residuals, one per observation, in order;
    \item t, the t statistic of the slope;
    \item df, the residual degrees of freedom, \code{length(y) - 2} (an integer).
  }
}
\section{Errors}{
  \tabular{lll}{
    \code{x} and \code{y} of different lengths \tab "Input vectors must have equal length!"
      \tab \code{"Rcpp::exception"} \cr
    \code{x} or \code{y} not a vector of the types above \tab "not compatible with REALSXP"
      \tab \code{"Rcpp::not_compatible"}
  }
  Each error has the classes \code{c(<first class>, "C++Error", "error", "condition")};
  \code{y} is converted before \code{x}.
}
\seealso{\code{\link{Zelk}}, \code{\link{respLmParam}}, \code{\link{corC}}.
  \code{\link{zelk_arithmetic}}: the raw sums kept here, and the centred field analysis.}
\examples{
s <- lmC(c(1, 2, 3, 4), c(2, 4, 5, 4))
names(s) <- c("r", "intercept", "slope", "residuals", "t", "df")
str(s)                                  # a = 2, b = 0.7, t = 1.4596..., df = 2L
lmC(c(1, 2, 3), c(2, 4, 6))[[5]]        # a perfect fit: t = Inf
}
