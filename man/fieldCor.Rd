\name{fieldCor}
\alias{fieldCor}
\title{Signed Correlation of Every Predictor Row with Every Response Row}
\description{
  The matrix of product-moment correlations of every row of \code{pred} with every row of
  \code{resp}, rows being series and columns observations, with missing values handled through
  \code{use} as in \code{\link{cor}()}.
}
\usage{fieldCor(pred, resp, use = "everything", cl = NULL)}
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
  \item{use}{how missing values (\code{NA} and \code{NaN}, as \code{is.na()} tells them) are
    treated: \code{"everything"}, \code{"pairwise.complete.obs"} or \code{"complete.obs"}, as in
    \code{cor()}; unique abbreviations are accepted. See \sQuote{Missing values}.}
  \item{cl}{\code{NULL} (one call in this process), a cluster of the \pkg{parallel} package, or
    \code{"future"} for the plan set with \code{future::plan()}: the predictor rows are split
    into one block per worker, with the same result.}
}
\details{
  Each correlation is computed by the centred order of the field analysis: the pair's means
  first, then the sums of the deviations in column order, \eqn{r = S_{xy} / \sqrt{S_{xx}
  S_{yy}}}{r = Sxy / sqrt(Sxx * Syy)} clamped to \eqn{[-1, 1]}, the same bits on every
  machine and for every \code{cl} and thread count (see \code{\link{zelk_arithmetic}}). A
  large common offset (temperatures in kelvin, time as \code{Date} numbers) costs no
  precision, and a row whose values are all equal has no correlation: \code{NA}, as in
  \code{cor()}. The exact \code{\link{corC}} keeps its raw sums instead, so the two agree to
  rounding on ordinary data, not bit for bit. \code{\link{fieldScores}(score = "r2")} sums
  the squares of these values.
}
\section{Time series}{
  A time series of R's (\code{ts}, or \code{mts} with one series per column, R's convention)
  is read R's way: turned into one series per row, its column names becoming the row names
  (a plain \code{ts} is one series). So \code{fieldCor(EuStockMarkets[, 1:2],
  EuStockMarkets[, 3:4])} has the shape and names of \code{cor()} on the same arguments, its
  values those of the same call on \code{t()} of both. Two time series whose times
  (\code{tsp()}) differ are cut to their common window, as \code{stats::ts.intersect()} does;
  they must have the same frequency and phase and share at least one time, else the call
  fails (\code{"zelk_series_error"}). A time series against a plain matrix or vector: the
  plain one is read as always, one series per row, so it must have one column per time of the
  series (else \code{"zelk_columns_error"}). Every series, after any cut, needs at least 3
  observations (\code{"zelk_short_series_error"}).
}
\section{Missing values}{
  \code{NA} and \code{NaN} are both missing, as \code{is.na()} says.
  \describe{
    \item{\code{"everything"}}{every observation: a missing value anywhere in either row makes
      that correlation \code{NA}.}
    \item{\code{"pairwise.complete.obs"}}{each pair over the observations where both series are
      present, the means being the pair's own. A pair with fewer than two shared observations,
      or whose values of either series are all equal there, gives \code{NA}.}
    \item{\code{"complete.obs"}}{only the observations (columns) present in every row of both
      matrices, then as \code{"everything"}. When there are columns but none is complete, an
      error (as in \code{cor()}).}
  }
}
\value{
  A double matrix with \code{nrow(pred)} rows and \code{nrow(resp)} columns, its dimnames the
  row names of \code{pred} and \code{resp} (none when neither has row names). An element is
  \code{NA} where the pair has no correlation: under \code{use = "everything"} when either row
  has a missing value, when the pair has fewer than 2 observations, and when the values of
  either row at the pair's observations are all equal (the standard deviation is zero), as
  \code{cor()} gives them; the call then warns once (\code{\link{zelk_warning}}).

  Over a netCDF variable (\code{\link{ncdfSource}()}) the result is on its grid instead: an
  array of class \code{"zelk_grid"}, predictor rows x the grid's dimensions (for
  \code{sst(time, lat, lon)} in the file, \code{nrow(pred) x nlon x nlat}), its dimnames
  \code{pred} (the row names of \code{pred}, or \code{NULL}) and the coordinates of each
  dimension, with the same values, bit for bit, in the grid's order; a grid of one dimension
  gives a matrix, predictor rows x its cells. \code{r["nino34", , ]} is the map,
  \code{as.data.frame(r)} the long form and \code{\link{writeField}(r, file)} writes it;
  see \code{\link{zelk_grid}}. A variable of time alone has no grid: its result is the
  matrix.
}
\section{Errors}{
  Every argument is checked before any computing, in the order of the usage. The failures are
  errors of class \code{c(<kind>, "zelk_argument_error", "zelk_error", "error",
  "condition")} with the user's call; \code{\link{zelk_error}} lists every message. Here:
  \tabular{ll}{
    \code{pred} or \code{resp} not a numeric matrix or vector \tab \code{"zelk_type_error"} \cr
    fewer than 3 observations per series \tab \code{"zelk_short_series_error"} \cr
    two time series whose times cannot be matched \tab \code{"zelk_series_error"} \cr
    different numbers of observations \tab \code{"zelk_columns_error"} \cr
    \code{use} not one of the three \tab \code{"zelk_choice_error"} \cr
    \code{cl} not \code{NULL}, a cluster or \code{"future"} \tab \code{"zelk_cluster_error"} \cr
    \code{"complete.obs"} leaves no observation \tab \code{"zelk_observations_error"}
  }
  For example:
  \preformatted{fieldCor(): `pred` has 500 columns but `resp` has 20,000 columns. Series are
rows here, one observation per column: did you mean `t(resp)`?}
  and for series given as columns:
  \preformatted{fieldCor(): `pred` has 2 observations per series (columns) in 1,860
series (rows), and a series needs at least 3. Zelk reads one series per
row: if your series are in columns, give `t(pred)`.}
}
\section{Speed}{
  The correlations are computed in the native code, on up to \code{n} threads with
  \code{options(Zelk.threads = n)} (one by default), with the same bits for every \code{n}.
  Threads shorten every call but the smallest. Seconds per call, the median of 15 to 25
  rounds, each round timing 1, 3 and 15 threads in a random order, with series of 200
  observations (on an AMD EPYC, 15 CPUs, shared with other work at the time; 2027-01-02).
  The \code{"pairwise.complete.obs"} rows have 1\% of the values missing, at random, in both
  \code{pred} and \code{resp} (25 rounds, load average 3.4 to 4.5); on a field with no
  missing value that \code{use} takes the way of \code{"everything"}, in about its time
  (10 x 20,000 on 1 thread: 0.0094 s, against 0.0078 s in the same rounds):
  \tabular{lrrr}{
    \code{pred} x \code{resp} rows \tab 1 thread \tab 3 threads \tab 15 threads \cr
    10 x 20,000 \tab 0.0066 \tab 0.0030 \tab 0.0015 \cr
    100 x 20,000 \tab 0.040 \tab 0.018 \tab 0.0099 \cr
    10 x 20,000, \code{"pairwise.complete.obs"} \tab 0.033 \tab 0.013 \tab 0.0053 \cr
    100 x 20,000, \code{"pairwise.complete.obs"} \tab 0.25 \tab 0.097 \tab 0.049 \cr
    1 x 20,000 \tab 0.0019 \tab 0.0017 \tab 0.0011 \cr
    10 x 2,000 \tab 0.00060 \tab 0.00052 \tab 0.00052
  }
  Fifteen threads take about a quarter of the one-thread time on the larger fields (a fifth
  with missing values), not a fifteenth. Missing values make a call 3 to 6 times slower, as
  each pair then has its own observations. The time is the native call's (\code{.Call("Zelk_fieldCorC", ...)} alone takes
  as long), and part of it is the result, which R's thread makes: \code{matrix(0, 100, 20000)}
  takes about 0.0025 s there. \code{cl} spreads the predictor rows over processes or machines
  instead (see \code{\link{Zelk}}).
  These figures were measured with the raw sums, before the field analysis took the centred
  order (\code{\link{zelk_arithmetic}}); on the same fields the centred order takes 1.1 to 1.2
  times the raw sums' time without missing values, and pairwise with 1\% missing about 5 times
  its own time without (\file{bench/results-centred.md}).
}
\seealso{\code{\link{fieldScores}}, \code{\link{fieldLm}}, \code{\link{corC}},
  \code{\link{zelk_grid}} and \code{\link{writeField}} (results on a netCDF grid),
  \code{\link{Zelk}} (options, splitting over processes), \code{\link{blockSource}}
  (fields larger than memory).
  \code{\link{zelk_arithmetic}}: the centred order this function computes by, and why.}
\examples{
pred <- rbind(up = c(1, 2, 3, 5), flat = c(2, 2, 2, 2), gap = c(1, NA, 2, 4))
resp <- rbind(a = c(2, 4, 6, 9), b = c(3, 1, 2, 2))
fieldCor(pred, resp)                             # NA for the flat row and for the gap
fieldCor(pred, resp, use = "pairwise.complete.obs")
all.equal(fieldCor(pred, resp)[1, 2], corC(pred[1, ], resp[2, ]))  # raw sums: to rounding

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
  r <- fieldCor(index, ncdfSource(file, "sst"))
  print(dim(r))                                    # 2 x 6 x 4: pred x lon x lat
  print(round(r["amo", , ], 2))                    # one map, lon x lat
  unlink(file)
}
}
