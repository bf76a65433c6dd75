\name{zelk_arithmetic}
\alias{zelk_arithmetic}
\title{The Two Rules of Zelk's Arithmetic: Exact Raw Sums and the Centred Order}
\description{
  Zelk computes by two rules. The exact functions keep their raw-sum arithmetic, bit for bit.
  The field analysis computes from each pair's means and sums of deviations, in one fixed
  order. Both give the same bits on every machine and for every way of running a call; they
  differ in what they do with offset data, constant rows and missing values.
}
\section{Which functions follow which rule}{
  \describe{
    \item{Raw sums, exact}{\code{\link{corC}}, \code{\link{lmC}}, \code{\link{findudC}},
      \code{\link{iodaC}}, \code{\link{predRsquaredSum}}, \code{\link{respLmParam}} and
      \code{\link{iodaSumC}}. Five sums of the raw values, each from 0 in index order, then
      \eqn{r = (n S_{xy} - S_x S_y) / \sqrt{(n S_{xx} - S_x^2)(n S_{yy} - S_y^2)}}{r = (n Sxy
      - Sx Sy) / sqrt((n Sxx - Sx^2) (n Syy - Sy^2))}, not clamped and not tested. Their
      values, bits, errors and the coding of \code{iodaC} (a level step counts as a fall) stay
      as they are, so that results computed with them stay what they were.}
    \item{The centred order, the field analysis}{\code{\link{fieldCor}},
      \code{\link{fieldScores}}, \code{\link{fieldLm}}, \code{\link{fieldTest}} and the scan
      (\code{\link{fieldScan}}, and every source given in place of \code{resp}).}
  }
  So the field functions do not give the exact functions' bits: on ordinary data the two agree
  to rounding (about \eqn{10^{-15}}{1e-15} relative), and on offset data the field functions
  are the ones that agree with \code{cor()} and \code{lm()}.
}
\section{The centred order}{
  For each pair of a predictor row \eqn{x} and a response row \eqn{y}, over the observations
  \eqn{K} the pair uses (every column under \code{"everything"}; the columns complete in every
  row under \code{"complete.obs"}; the columns where both are present under
  \code{"pairwise.complete.obs"}), in increasing column order:
  \enumerate{
    \item the means first, each from its own values at \eqn{K} in index order (under
      \code{"pairwise.complete.obs"} these are the pair's means, so a gap in \eqn{y} changes
      the mean of \eqn{x} for that pair);
    \item one pass over \eqn{K}: the deviations \eqn{d_x = x_k - \bar x}{dx = x[k] - mx},
      \eqn{d_y = y_k - \bar y}{dy = y[k] - my} and the sums \eqn{S_{xx}}{Sxx},
      \eqn{S_{yy}}{Syy}, \eqn{S_{xy}}{Sxy} of their products, each from 0, every product
      rounded before it is added;
    \item \eqn{r = S_{xy} / \sqrt{S_{xx} S_{yy}}}{r = Sxy / sqrt(Sxx * Syy)}, clamped to
      \eqn{[-1, 1]} as \code{cor()} does;
    \item for \code{fieldLm}: slope \eqn{S_{xy} / S_{xx}}{Sxy / Sxx}, intercept \eqn{\bar y - b
      \bar x}{my - b mx}, residuals \eqn{d_y - b d_x}{dy - b dx} (not \eqn{y - (a + b x)}{y -
      (a + b x)}, which would give the offset's digits back) and \eqn{t} from their sum of
      squares.
  }
  The rest of the rule:
  \itemize{
    \item \strong{A constant row has no correlation.} A row whose values at \eqn{K} are all
      equal (tested with \code{==} on the values, not on a rounded sum: the mean of 365
      copies of 0.1 is not 0.1) gives \code{NA}, as \code{cor()} does, and its \code{fieldLm}
      row is \code{NA} with \code{df} kept. The call warns once, with the number of such rows
      and the first few names, as \code{cor()}'s \dQuote{the standard deviation is zero}.
    \item \strong{A missing value under \code{"everything"} makes the term \code{NA}}, and so
      any score summed over it, as in \code{rowSums(cor(t(pred), t(resp))^2)}; the call
      warns once with the number of response rows that hold missing values and suggests
      \code{use = "pairwise.complete.obs"}. \code{NA} and \code{NaN} are both missing, as
      \code{is.na()} says.
    \item \strong{Scores}: a term is undefined when \eqn{r} is, when the pair uses fewer than
      3 observations, or, for agreement, when no step counts. With \code{na.rm = FALSE} (the
      default of \code{fieldScores} and \code{fieldTest}) an undefined term makes the score
      \code{NA}; with \code{na.rm = TRUE}
      the undefined terms are left out and the number of terms summed comes with the result
      (attribute \code{"terms"} of \code{fieldScores}, column \code{terms} of
      \code{fieldTest}).
    \item \strong{Agreement counts directions.} A step (observation \eqn{k} to \eqn{k + 1} of
      the columns as given) counts only where both series move, each rising or falling; a
      level step is no direction, and a step never joins over a gap, under any \code{use}. A
      pair with no counted step has no agreement, so a flat predictor cannot win.
    \item \strong{\code{"count"} and \code{df}} follow \code{cor.test()} and \code{lm()} on the
      observations used.
  }
  \file{tools/centred-order.md} in the source gives the order in full, and
  \file{tests/testthat/helper-oracle-centred.R} writes it as plain R loops, to which the native
  code is held with \code{identical()}.
}
\section{Why}{
  Raw sums lose the digits an offset takes. Temperatures in kelvin (mean 288, sd 1.1) lose
  about \eqn{(288 / 1.1)^2}{(288 / 1.1)^2}, some 7e4, in the brackets
  \eqn{n S_{xx} - S_x^2}{n Sxx - Sx^2}; time as \code{Date} numbers or \code{POSIXct}
  seconds loses more. A row of equal values leaves a rounding residue where 0 belongs, so a
  stuck station (\code{rep(101325, 365)}) gives an infinite or a spurious \eqn{r} instead of
  none, and one such row made every \code{"r2"} score of a field \code{Inf}. Centred sums lose
  nothing to an offset: their error is a few units of rounding of an \eqn{n}-term sum, whatever
  the mean.
}
\section{Accuracy}{
  With \eqn{u = 2^{-53}}{u = 2^-53} the unit of rounding and \eqn{n} the observations of a
  pair, the centred \eqn{r} is within
  \deqn{|r_{computed} - r| \le 2 (n + 3) u}{|r_computed - r| <= 2 (n + 3) u}
  whatever the offset of the data, and the slope, intercept and \eqn{t} to the same order in
  their natural units; typical errors are about \eqn{\sqrt{n}\, u}{sqrt(n) u}. Raw sums have an
  error about \eqn{(mean / sd)^2} times larger. The bound is absolute in \eqn{r}: as \eqn{r}
  goes to 0 no sum of rounded products holds a relative bound.

  Measured against a 256-bit reference (\pkg{Rmpfr}), worst relative error of \eqn{r}:
  \tabular{lrrr}{
    data \tab centred \tab \code{cor()} \tab raw sums \cr
    temperatures in kelvin (sd 1.1 K) \tab 1.6e-14 \tab 2.3e-16 \tab 4.1e-09 \cr
    the same minus 273.15 \tab 8.1e-15 \tab 2.3e-16 \tab 1.0e-10 \cr
    a trend on \code{time(Seatbelts)} \tab 7.4e-16 \tab 1.7e-16 \tab 1.5e-10 \cr
    time as \code{Date} numbers \tab 4.5e-14 \tab 3.3e-16 \tab 2.2e-08 \cr
    time as \code{POSIXct} seconds \tab 3.4e-15 \tab 2.2e-16 \tab 3.5e-08 \cr
    a near-constant cell (1 +- 1e-6) \tab 2.5e-15 \tab 2.4e-16 \tab 1.4e-01
  }
  Over the 78 data sets of \pkg{datasets} that hold two series or more, the number where
  the error is at or below that of \code{cor()} (for \eqn{r}) or \code{lm()} (for the rest),
  and where it is within \eqn{n \cdot 2^{-53}}{n 2^-53} of it in the quantity's natural unit:
  \tabular{lrrr}{
    quantity \tab centred at or below \tab centred within \tab raw sums within \cr
    \eqn{r} \tab 18 \tab 78 \tab 47 \cr
    slope \tab 74 \tab 78 \tab 47 \cr
    intercept \tab 69 \tab 78 \tab 49 \cr
    \eqn{t} \tab 74 \tab 78 \tab 51
  }
  So \code{cor()}, which sums in long double, is a little closer on \eqn{r} (its error is about
  \eqn{u}, the centred order's about \eqn{\sqrt{n}\, u}{sqrt(n) u}: up to 9.1e-14 relative on a
  pair with \eqn{r = -10^{-4}}{r = -1e-4}, an absolute error under a tenth of \eqn{u});
  \code{lm()} is less close than the centred order on the slope and \eqn{t} for most data sets,
  and where it is closer it is by a factor of 3 at most. Long double is not used because it is
  80-bit on x86-64, 128-bit software on arm64 and plain double with MSVC: the bits would differ
  by platform. The tests hold every data set within \eqn{n \cdot 2^{-53}}{n 2^-53}, in the
  natural unit, of \code{cor()}'s and \code{lm()}'s error, and the offset cases within 1e-13
  relative.
}
\section{The same bits every way}{
  Both rules use only IEEE double operations, each rounded, with no fused multiply-add, in an
  order that does not depend on threads (\code{options(Zelk.threads = n)}), \code{cl}, block
  size (\code{options(Zelk.blockMemory)}, a source or a scan), instruction set or platform. So
  every way of running a call gives \code{identical()} results, as the examples show.
}
\seealso{\code{\link{Zelk}}, \code{\link{fieldCor}}, \code{\link{fieldScores}},
  \code{\link{fieldLm}}, \code{\link{fieldTest}}, \code{\link{corC}}, \code{\link{lmC}},
  \code{\link{cor}}, \code{\link{lm}}.}
\examples{
set.seed(1)
days <- 365
field <- rbind(matrix(rnorm(4 * days), 4, dimnames = list(paste0("s", 1:4), NULL)),
               stuck = rep(101325, days))         # a station stuck at one value
pred <- rbind(signal = field[1, ] + rnorm(days), noise = rnorm(days))

# A constant row has no correlation, in fieldCor as in cor().
fieldCor(pred, field)[, "stuck"]
suppressWarnings(cor(t(pred), t(field)))[, "stuck"]
corC(pred[1, ], field["stuck", ])                # raw sums: -Inf, a rounding residue
fieldLm(pred, field, "signal")["stuck", ]        # NA, df kept

# Temperatures in kelvin: the centred order agrees with cor(), raw sums lose digits.
base <- 288 + cumsum(rnorm(days, sd = 0.1))
kelvin <- t(replicate(6, base + rnorm(days, sd = 1.1)))
kp <- rbind(a = base + rnorm(days, sd = 1.1), b = 288 + rnorm(days, sd = 1.1))
all.equal(fieldCor(kp, kelvin), cor(t(kp), t(kelvin)), tolerance = 1e-13)  # TRUE
raw <- outer(1:2, 1:6, Vectorize(function(i, j) corC(kp[i, ], kelvin[j, ])))
median(abs(raw / cor(t(kp), t(kelvin)) - 1))     # about 1e-10: raw sums

# The same bits on two threads as on one.
two <- local({
  old <- options(Zelk.threads = 2)
  on.exit(options(old))
  fieldCor(kp, kelvin)
})
identical(two, fieldCor(kp, kelvin))
}
\keyword{arith}
