\name{fieldLm}
\alias{fieldLm}
\alias{zelk_lm}
\alias{print.zelk_lm}
\alias{residuals.zelk_lm}
\alias{as.data.frame.zelk_lm}
\alias{zelk_fit}
\alias{as.data.frame.zelk_fit}
\alias{coef.zelk_fit}
\alias{coef.zelk_lm}
\alias{fitted.zelk_fit}
\alias{fitted.zelk_lm}
\alias{residuals.zelk_fit}
\title{Every Response Row Regressed on One Predictor Row}
\description{
  Fits the least-squares line of every row of \code{resp} on one row of \code{pred}, counted
  from 1 or given by name, and returns one row of regression summary per response row.
}
\usage{
fieldLm(pred, resp, row = 1L, residuals = FALSE, use = "everything", cl = NULL)

\method{print}{zelk_lm}(x, ...)
\method{residuals}{zelk_lm}(object, ...)
\method{as.data.frame}{zelk_lm}(x, ...)
\method{as.data.frame}{zelk_fit}(x, ...)
\method{coef}{zelk_fit}(object, ...)
\method{coef}{zelk_lm}(object, ...)
\method{fitted}{zelk_fit}(object, ...)
\method{fitted}{zelk_lm}(object, ...)
\method{residuals}{zelk_fit}(object, ...)
}
\arguments{
  \item{pred}{the predictor series: a numeric (double, integer or logical) matrix with one
    series per row and one observation per column, or a plain vector for one series; at
    least 3 observations per series (fewer is an error that suggests \code{t(pred)}: series
    in columns read as rows look like that). Or a time series of R's (\code{ts}, \code{mts}),
    read R's way, one series per column, the column names naming the rows (see
    \sQuote{Time series}).}
  \item{resp}{the response series, in the same form, with the same number of observations.
    Or a source, read block by block for a field larger than memory: \code{\link{blockSource}}
    (a reader function) or \code{\link{ncdfSource}} (a netCDF variable); the result is
    \code{identical()} to that of the whole matrix, with \code{cl} too, each worker reading
    its own blocks; over a netCDF variable it comes on the variable's grid (see
    \sQuote{Value}).
    Or a terra \code{SpatRaster} or a stars object, its cells the rows and its layers the
    observations, read the same way, with the results on its own grid
    (\code{\link{zelk_rasters}}).}
  \item{row}{the predictor row to regress on: a number from 1 to \code{nrow(pred)}, or one of
    \code{rownames(pred)}.}
  \item{residuals}{\code{FALSE} (the default) for the summary alone; \code{TRUE} for the
    residuals too, as a \code{"zelk_lm"} object (see \sQuote{Value}).}
  \item{use}{\code{"everything"}, \code{"pairwise.complete.obs"} or \code{"complete.obs"}, as
    in \code{cor()}. See \sQuote{Missing values}.}
  \item{cl}{\code{NULL}, a cluster of the \pkg{parallel} package, or \code{"future"}: the
    response rows are split into one block per worker, with the same result.}
  \item{x, object}{a result of \code{fieldLm()}: its table (\code{"zelk_fit"}) or, with the
    residuals, a \code{"zelk_lm"} object (see \sQuote{Value}).}
  \item{...}{passed on to \code{print()} of the summary; ignored by the others.}
}
\details{
  Each fit is computed by the centred order of the field analysis, from the pair's means and
  sums of deviations (see \code{\link{zelk_arithmetic}}): \code{r} the correlation (bit for
  bit that of \code{\link{fieldCor}}), \code{slope} \eqn{S_{xy} / S_{xx}}{Sxy / Sxx},
  \code{intercept} \eqn{\bar y - b \bar x}{my - b mx}, \code{t} the t statistic of the slope,
  from residuals formed from the deviations, and \code{df} the residual degrees of freedom,
  the number of observations used minus 2, as \code{lm()} and \code{cor.test()} count them.
  A pair without a correlation (a missing value under \code{"everything"}, fewer than two
  observations, or either row constant over the observations used) gives an \code{NA} fit,
  residuals included, with \code{df} kept; with two observations the line is fitted and
  \code{t} is \code{NA}. The exact \code{\link{lmC}} and \code{\link{respLmParam}} keep their
  raw sums instead, so the two agree to rounding on ordinary data, not bit for bit.
}
\section{Time series}{
  A \code{ts} or \code{mts} (one series per column) is read R's way, one series per row
  named by its columns, and two time series are cut to their common window, as
  \code{stats::ts.intersect()} does; see \code{\link{fieldCor}}, \sQuote{Time series}.
}
\section{Missing values}{
  \code{NA} and \code{NaN} are both missing, as \code{is.na()} says.
  \describe{
    \item{\code{"everything"}}{every observation: a missing value in a pair makes every value
      of its fit missing, residuals included, and its \code{df} is still the number of
      observations minus 2.}
    \item{\code{"pairwise.complete.obs"}}{each response row over the observations where it and
      the predictor row are both present, with the pair's own means. The residuals are in
      their observations' places, \code{NA} where either value is missing.}
    \item{\code{"complete.obs"}}{only the observations present in every row of both matrices
      (not only in the chosen predictor row), then as \code{"everything"}; the residuals of the
      dropped observations are \code{NA}. An error when none is left.}
  }
}
\value{
  With \code{residuals = FALSE}, a data frame (class \code{c("zelk_fit", "data.frame")}) with
  one row per row of \code{resp}, named by \code{rownames(resp)} (made unique with
  \code{make.unique()} when they repeat, and a missing one written \code{"NA"}, as a data frame
  needs), and the columns \code{r}, \code{intercept}, \code{slope}, \code{t} (double),
  \code{df} (integer) and \code{p.value}: the two-sided p-value of the slope (of \code{r}
  alike), \code{2 * pt(-abs(t), df)} as \code{summary(lm())} and \code{cor.test()} give it,
  \code{NA} where \code{t} is or \code{df < 1}. For the cells of a map that pass a
  false-discovery-rate test, give it to \code{\link{fieldFdr}()}. A row's fit (every column but
  \code{df}, and its residuals) is
  \code{NA} when the pair has no correlation: a missing value under \code{use =
  "everything"}, fewer than 2 observations, or either row's values all equal at the pair's
  observations (so a constant predictor has no fit, where \code{lm()} would alias its slope).
  \code{df} is always the observations used less 2; with 2 of them the line is fitted and
  \code{t} is \code{NA}.

  With \code{residuals = TRUE}, a list of class \code{"zelk_lm"}: \code{summary}, that data
  frame, and \code{residuals}, a matrix of the shape and dimnames of \code{resp} whose row
  \eqn{j} holds the residuals of response row \eqn{j}. \code{residuals(fit)} returns the
  matrix, \code{as.data.frame(fit)} the summary, and \code{print(fit)} shows the summary and
  the size of the matrix.

  \code{coef(fit)} gives the intercepts and slopes as a matrix (\code{"(Intercept)"},
  \code{"slope"}), one row per response row (over a grid, an array of the grid's dimensions by
  the two). \code{fitted(fit)} gives \code{intercept + slope * x} at the observations each fit
  used (\code{NA} elsewhere), \code{x} the predictor row, and \code{residuals(fit)} the
  residuals: both need \code{residuals = TRUE}, which keeps the places of the observations used;
  without it they fail with class \code{"zelk_kept_error"}, saying so.

  Over a netCDF variable (\code{\link{ncdfSource}()}) the summary is on the variable's grid:
  a list of class \code{"zelk_grid_fit"} of six arrays (\code{"zelk_grid"}), \code{r},
  \code{intercept}, \code{slope}, \code{t} (double), \code{df} (integer) and \code{p.value}, each over the
  grid's dimensions with the coordinates as dimnames and the values, bit for bit, of the
  data frame's column in the grid's order: \code{fit$slope} is the map of slopes.
  \code{as.data.frame(fit)} gives the coordinates as columns, then the data frame's columns,
  and \code{\link{writeField}(fit, file)} writes the six maps (the p-values as
  \code{p_value}); see \code{\link{zelk_grid}}.
  With \code{residuals = TRUE} the \code{"zelk_lm"} holds that fit as its summary and the
  residuals as the matrix, one row per cell, as above.
}
\section{Errors}{
  Every argument is checked before any computing, in the order of the usage; the failures are
  errors of class \code{c(<kind>, "zelk_argument_error", "zelk_error", "error",
  "condition")} with the user's call (\code{\link{zelk_error}} lists every message). Besides
  those of \code{\link{fieldCor}}: a \code{row} that names no row of \code{pred}
  (\code{"zelk_row_error"}, with the valid range) and a \code{residuals} that is not
  \code{TRUE} or \code{FALSE} (\code{"zelk_flag_error"}). For example:
  \preformatted{fieldLm(): `row` is 0 but `pred` has 8 rows. Rows count from 1 here
(respLmParam() counts from 0). Give a number from 1 to 8, or a row name.}
}
\section{Speed}{
  The fits are computed in the native code, on up to \code{n} threads with
  \code{options(Zelk.threads = n)} (one by default), with the same bits for every \code{n}:
  under \code{"everything"} by the centred fit kernel, beside \code{\link{respLmParam}}'s,
  under \code{"pairwise.complete.obs"} by one that fits each pair over the observations it
  shares.
  Seconds per call, the median of 21 rounds, each round timing 1, 3 and 15 threads in a
  random order, with one predictor row, series of 200 observations and, under
  \code{"pairwise.complete.obs"}, 1\% of the values of both matrices missing at random (on an
  AMD EPYC, 15 CPUs, shared with other work at the time, load average 9 to 8; 2027-01-02):
  \tabular{lrrr}{
    \code{resp} rows \tab 1 thread \tab 3 threads \tab 15 threads \cr
    20,000 \tab 0.012 \tab 0.0085 \tab 0.0065 \cr
    200,000 \tab 0.11 \tab 0.050 \tab 0.024 \cr
    20,000, \code{"pairwise.complete.obs"} \tab 0.053 \tab 0.023 \tab 0.011 \cr
    200,000, \code{"pairwise.complete.obs"} \tab 0.53 \tab 0.19 \tab 0.066 \cr
    20,000, \code{residuals = TRUE} \tab 0.031 \tab 0.033 \tab 0.027 \cr
    20,000, \code{"pairwise.complete.obs"}, \code{residuals = TRUE} \tab 0.072 \tab 0.038
      \tab 0.029
  }
  With 1\% missing a fit takes 4 to 5 times its \code{"everything"} time. Fifteen threads
  take a fifth (\code{"everything"}) to an eighth (\code{"pairwise.complete.obs"}) of the
  one-thread time at 200,000 rows, not a fifteenth; the time is the native call's
  (\code{.Call("Zelk_fieldLmC", ...)} alone takes as long). With \code{residuals = TRUE} the
  20,000 x 200 matrix of residuals is most of the time under \code{"everything"}, and
  threads hardly shorten it: the native call that makes it takes about 0.025 s on 1 thread
  and on 15, and putting it in the shape of \code{resp} about 0.01 s more in R's thread. In a run at load average 22 to 17 the
  fits' 1- and 3-thread figures were about the same and their 15-thread ones up to 1.3 times
  longer; the calls with residuals took up to 1.7 times longer on any number of threads.
  \code{cl} spreads the response rows over processes or machines instead (see
  \code{\link{Zelk}}).
  These figures were measured with the raw sums, before the field analysis took the centred
  order (\code{\link{zelk_arithmetic}}). A centred fit makes three passes over each response
  row (its mean; the deviations with their sums; the residuals), as the raw one does; its time
  has not been measured on its own yet.
}
\seealso{\code{\link{fieldCor}}, \code{\link{fieldScores}}, \code{\link{lmC}},
  \code{\link{respLmParam}}, \code{\link{Zelk}}, \code{\link{fieldScan}} and
  \code{\link{blockSource}} (fields larger than memory).
  \code{\link{zelk_arithmetic}}: the centred order this function computes by, and why.}
\examples{
pred <- rbind(time = c(1, 2, 3, 4), other = c(4, 1, 3, 2))
resp <- rbind(a = c(2, 4, 5, 4), b = c(1, 3, NA, 5))
fieldLm(pred, resp, "time")                          # b: NA, it has a gap
fieldLm(pred, resp, 1, use = "pairwise.complete.obs") # b over its three observations
fit <- fieldLm(pred, resp, 1, residuals = TRUE, use = "pairwise.complete.obs")
residuals(fit)                                       # NA in b's gap
all.equal(fieldLm(pred, resp, 1)$slope[1], respLmParam(pred, resp, 0L)[[1]][[3]])

if (requireNamespace("ncdf4", quietly = TRUE)) {
  # On the grid of a small netCDF file: sst(time, lat, lon) as ncdump lists it.
  set.seed(1)
  file <- tempfile(fileext = ".nc")
  dims <- list(ncdf4::ncdim_def("lon", "degrees_east", seq(0.5, 5.5)),
               ncdf4::ncdim_def("lat", "degrees_north", c(15, 5, -5, -15)),
               ncdf4::ncdim_def("time", "days since 2000-01-01", 30 * (0:23), unlim = TRUE))
  nc <- ncdf4::nc_create(file, ncdf4::ncvar_def("sst", "K", dims, prec = "double"))
  ncdf4::ncvar_put(nc, "sst", array(rnorm(6 * 4 * 24), c(6, 4, 24)))
  ncdf4::nc_close(nc)
  index <- rbind(nino = rnorm(24), amo = rnorm(24))
  fit <- fieldLm(index, ncdfSource(file, "sst"), "nino")
  print(fit)                                       # six maps: r, intercept, slope, t, df, p.value
  print(round(fit$slope[, ], 2))                   # the slopes, lon x lat
  print(head(as.data.frame(fit), 3))               # the long form, a row per cell
  unlink(file)
}
}
