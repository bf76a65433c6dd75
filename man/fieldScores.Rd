\name{fieldScores}
\alias{fieldScores}
\title{One Score per Predictor Row: Explained Variance or Directional Agreement over a Field}
\description{
  Scores every row of \code{pred} against all rows of \code{resp}: its summed squared
  correlations (\code{"r2"}), those weighted by each response row's sample variance
  (\code{"r2var"}), or its summed directional agreement (\code{"agreement"}). Missing values
  are handled through \code{use} as in \code{\link{cor}()}.
}
\usage{fieldScores(pred, resp, score = c("r2", "r2var", "agreement"), use = "everything",
            na.rm = FALSE, cl = NULL)}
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
    its own blocks. Or a terra \code{SpatRaster} or a stars object, its cells the rows and its
    layers the observations, read the same way (\code{\link{zelk_rasters}}).}
  \item{score}{\code{"r2"} (the default), \code{"r2var"} or \code{"agreement"}; unique
    abbreviations are accepted.}
  \item{use}{\code{"everything"}, \code{"pairwise.complete.obs"} or \code{"complete.obs"}, as
    in \code{cor()}. See \sQuote{Missing values}.}
  \item{na.rm}{\code{FALSE} (the default) or \code{TRUE}: whether undefined terms are left
    out of the sums, which then count the terms they add. See \sQuote{Undefined terms and
    na.rm}.}
  \item{cl}{\code{NULL}, a cluster of the \pkg{parallel} package, or \code{"future"}: the
    predictor rows are split into one block per worker, with the same result.}
}
\details{
  Score \eqn{i} is \eqn{\sum_j t_{ij}}{sum over j of t[i, j]}, the terms added from 0 in
  response-row order, one rounded addition each, so the result does not depend on threads or
  on how the work is split. The terms come from the centred order of the field analysis (see
  \code{\link{zelk_arithmetic}}). The term of a pair:
  \describe{
    \item{\code{"r2"}}{\eqn{r^2}{r^2}, \eqn{r} the correlation of \code{\link{fieldCor}}, so
      the terms are \code{fieldCor()^2}, bit for bit.}
    \item{\code{"r2var"}}{\eqn{r^2 v_j}{r^2 v[j]}, \eqn{v_j}{v[j]} the sample variance of the
      response row over the observations the pair uses, from the pair's own centred sums.}
    \item{\code{"agreement"}}{the share of the steps (observation \eqn{k} to \eqn{k + 1}) at
      which both series move, each rising or falling, that see them move the same way; a level
      step is no direction and does not count; between 0 and 1, so a score lies between 0 and
      \code{nrow(resp)}.}
  }
  A term is undefined (\code{NA}) when \eqn{r} is (a missing value under \code{"everything"},
  a row whose values are all equal), when the pair uses fewer than 3 observations, or, for
  agreement, when no step counts; an undefined term makes the score \code{NA}, as
  \code{rowSums(cor(t(pred), t(resp))^2)} is. The exact \code{\link{predRsquaredSum}} and
  \code{\link{iodaSumC}} keep their raw sums and their coding (a level step counts as a fall)
  instead, so they agree with these scores to rounding on ordinary data, not bit for bit.
}
\section{Time series}{
  A \code{ts} or \code{mts} (one series per column) is read R's way, one series per row
  named by its columns, and two time series are cut to their common window, as
  \code{stats::ts.intersect()} does; see \code{\link{fieldCor}}, \sQuote{Time series}.
}
\section{Missing values}{
  \code{NA} and \code{NaN} are both missing, as \code{is.na()} says.
  \describe{
    \item{\code{"everything"}}{every observation: a missing value in a pair makes its term
      \code{NA}, and so every score that meets it.}
    \item{\code{"pairwise.complete.obs"}}{each pair over the observations where both series
      are present: \eqn{r} and \eqn{v_j}{v[j]} from the pair's own means and deviations.
      Agreement counts only the steps whose two ends are present in both series: a step across
      a gap is no step. A pair with fewer than 3 shared observations, or with no counted step
      for agreement, has an undefined term, so a response row with no data makes every score
      \code{NA}.}
    \item{\code{"complete.obs"}}{only the observations present in every row of both matrices,
      then as \code{"everything"}, a dropped column being a gap for agreement; an error when
      none is left.}
  }
}
\section{Undefined terms and na.rm}{
  A pair's term is undefined (\code{NA}) where the pair has no correlation: a missing value
  under \code{"everything"}, a row whose values at the pair's observations are all equal, or
  fewer than 3 observations (as \code{cor.test()} needs); for \code{"agreement"} also where
  no step counts (neither series moves at a step where the other does). Infinite values make
  the term \code{NaN}.
  \describe{
    \item{\code{na.rm = FALSE}}{every term is added, so an undefined term makes its score
      \code{NA} (or \code{NaN}, the first such term deciding), as
      \code{rowSums(cor(t(pred), t(resp))^2)} does.}
    \item{\code{na.rm = TRUE}}{the \code{NA} and \code{NaN} terms are left out: nothing is
      added for them, and the other terms are added in the same order, from 0. The result has
      attribute \code{"terms"}: per predictor row, the number of terms added (a double
      vector, whole numbers, unnamed). A row with no defined term scores 0 with a count of 0.
      So \code{score / attr(score, "terms")} is the mean term over the response rows that
      could be scored.}
  }
  The order of the additions is the same for every number of threads, \code{cl}, block size
  and source, so the scores and their counts are \code{identical()} every way.
}
\value{
  A double vector with one score per row of \code{pred}, named by \code{rownames(pred)} (no
  names when it has none). A score adds every term of its row, so it is \code{NA} when one of
  them is undefined, as \code{rowSums(cor(t(pred), t(resp))^2)} is: a pair that touches a
  missing value under \code{use = "everything"}, a row whose values are all equal, a pair of
  fewer than 3 observations, or (\code{"agreement"}) a pair with no step where both series
  move. The call warns once of the missing values and of the rows of equal values
  (\code{\link{zelk_warning}}). With \code{na.rm = TRUE} the undefined terms are left
  out and the vector has attribute \code{"terms"}, a double vector of the same length: the
  number of terms each score added.
}
\section{Errors}{
  Every argument is checked before any computing, in the order of the usage; the failures are
  errors of class \code{c(<kind>, "zelk_argument_error", "zelk_error", "error",
  "condition")} with the user's call (\code{\link{zelk_error}} lists every message): a
  \code{pred} or \code{resp} that is not a numeric matrix or vector
  (\code{"zelk_type_error"}), fewer than 3 observations per series
  (\code{"zelk_short_series_error"}), two time series whose times cannot be matched
  (\code{"zelk_series_error"}), different numbers of observations (\code{"zelk_columns_error"}),
  a \code{score} or \code{use} not among the allowed (\code{"zelk_choice_error"}), an
  \code{na.rm} that is not \code{TRUE} or \code{FALSE} (\code{"zelk_flag_error"}), a bad
  \code{cl} (\code{"zelk_cluster_error"}), and \code{"complete.obs"} with no observation left
  (\code{"zelk_observations_error"}). For example:
  \preformatted{fieldScores(): `score` must be one of "r2", "r2var", "agreement", not "r".}
}
\section{Speed}{
  The scores are computed in the native code, on up to \code{n} threads with
  \code{options(Zelk.threads = n)} (one by default), with the same bits for every \code{n}:
  under \code{"everything"} by the centred kernels, which share the tiles of
  \code{\link{predRsquaredSum}} and \code{\link{iodaSumC}}, under
  \code{"pairwise.complete.obs"} by kernels that centre each pair over the observations it
  shares (a field with no missing value takes the \code{"everything"} path). Seconds per call, the median of 21 rounds, each round timing 1,
  3 and 15 threads in a random order, with series of 200 observations and, under
  \code{"pairwise.complete.obs"}, 1\% of the values of both matrices missing at random (on an
  AMD EPYC, 15 CPUs, shared with other work at the time, load average 9 to 8; 2027-01-02):
  \tabular{llrrr}{
    \code{score} \tab \code{pred} x \code{resp} rows \tab 1 thread \tab 3 threads \tab 15
      threads \cr
    \code{"r2"} \tab 10 x 20,000 \tab 0.0060 \tab 0.0027 \tab 0.0014 \cr
    \code{"r2"} \tab 100 x 20,000 \tab 0.034 \tab 0.013 \tab 0.0051 \cr
    \code{"r2"} \tab 10 x 20,000, \code{"pairwise.complete.obs"} \tab 0.038 \tab 0.015 \tab
      0.0053 \cr
    \code{"r2"} \tab 100 x 20,000, \code{"pairwise.complete.obs"} \tab 0.25 \tab 0.088 \tab
      0.031 \cr
    \code{"r2var"} \tab 100 x 20,000 \tab 0.034 \tab 0.014 \tab 0.0053 \cr
    \code{"r2var"} \tab 100 x 20,000, \code{"pairwise.complete.obs"} \tab 0.40 \tab 0.14 \tab
      0.045 \cr
    \code{"agreement"} \tab 10 x 20,000 \tab 0.0024 \tab 0.0016 \tab 0.0016 \cr
    \code{"agreement"} \tab 100 x 20,000 \tab 0.0069 \tab 0.0032 \tab 0.0025 \cr
    \code{"agreement"} \tab 10 x 20,000, \code{"pairwise.complete.obs"} \tab 0.013 \tab
      0.0064 \tab 0.0036 \cr
    \code{"agreement"} \tab 100 x 20,000, \code{"pairwise.complete.obs"} \tab 0.023 \tab
      0.0095 \tab 0.0038
  }
  With 1\% missing, \code{"r2"} takes 6 to 7 times its \code{"everything"} time,
  \code{"r2var"} 12 times and \code{"agreement"} 3 to 5 times. Fifteen threads take a sixth
  to a ninth of the one-thread time on the 100 x 20,000 fields, not a fifteenth, except
  \code{"agreement"} under \code{"everything"}, quick on one thread, which they shorten to a
  third there and to two thirds at 10 x 20,000. The time is the native call's
  (\code{.Call("Zelk_fieldScoresC", ...)} alone takes as long). In a run at load average 22
  to 17 the 1- and 3-thread figures were about the same and the 15-thread ones up to 1.6
  times longer. \code{cl} spreads the predictor rows over processes or machines instead (see
  \code{\link{Zelk}}).
  These figures were measured with the raw sums, before the field analysis took the centred
  order (\code{\link{zelk_arithmetic}}); on the same fields the centred order takes 1.1 to 1.2
  times the raw sums' time without missing values, and pairwise with 1\% missing about 5 times
  its own time without (\file{bench/results-centred.md}).
}
\seealso{\code{\link{fieldCor}}, \code{\link{fieldLm}}, \code{\link{predRsquaredSum}},
  \code{\link{iodaSumC}}, \code{\link{Zelk}}, \code{\link{fieldScan}} and
  \code{\link{blockSource}} (fields larger than memory).
  \code{\link{zelk_arithmetic}}: the centred order this function computes by, and why.}
\examples{
pred <- rbind(up = c(1, 2, 3), flat = c(2, 2, 2))
resp <- rbind(a = c(2, 4, 6), b = c(3, 1, 2))
fieldScores(pred, resp)                   # up 1.25: r = 1 and -0.5; flat NA: no correlation
fieldScores(pred, resp, "r2var")          # up 4.25: weighted by the variances 4 and 1
fieldScores(pred, resp, "agreement")      # up 1.5: shares 1 and 1/2; flat NA: no step moves

# A gap: pairwise, each pair keeps the observations it has.
resp2 <- rbind(a = c(2, 4, 6, 7), b = c(3, NA, 1, 2))
pred2 <- cbind(pred, c(4, 2))
fieldScores(pred2, resp2, "agreement")                         # NA: the gap reaches it
fieldScores(pred2, resp2, "agreement", use = "pairwise.complete.obs")
all.equal(unname(fieldScores(pred, resp))[1], predRsquaredSum(pred, resp, TRUE)[1])

# The flat row has no correlation: its terms are undefined, left out with na.rm.
fieldScores(pred, resp, na.rm = TRUE)     # up 1.25 (2 terms), flat 0 (0 terms)
}
