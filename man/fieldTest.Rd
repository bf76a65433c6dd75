\name{fieldTest}
\alias{fieldTest}
\alias{zelk_test}
\alias{zelk_test_null}
\alias{print.zelk_test}
\alias{print.zelk_test_null}
\alias{as.data.frame.zelk_test_null}
\alias{plot.zelk_test}
\alias{plot.zelk_test_null}
\alias{Zelk.testMemory}
\title{Field Significance: a Permutation or Phase-Randomisation Test of Each Predictor Row against
  the Whole Field}
\description{
  Does a predictor row explain more of the field than chance would? \code{fieldTest()} scores
  each row of \code{pred} against all rows of \code{resp} as \code{\link{fieldScores}} does (or
  counts the response rows whose own correlation test is significant), then scores \code{n}
  random versions of the row against the same field, and reads the p-value off those null
  scores. The random versions are its observations permuted one by one or in circular blocks
  (\code{method = "permutation"}, the default), or surrogates with the row's own power spectrum
  and random phases (\code{method = "phase"}, Ebisuzaki 1997), which keep its
  autocorrelation. Neighbouring cells of a grid are correlated, so no test cell by cell
  answers this question; the random versions leave the field as it is and break only its link
  with the predictor. (Which cells are significant is \code{\link{fieldFdr}}'s question.)
}
\usage{
fieldTest(pred, resp, score = c("r2", "r2var", "agreement", "count"), n = 999L,
          block = 1L, alpha = 0.05, use = "everything", na.rm = FALSE, keep = FALSE,
          cl = NULL, method = c("permutation", "phase"))

\method{print}{zelk_test}(x, ...)
\method{print}{zelk_test_null}(x, ...)
\method{as.data.frame}{zelk_test_null}(x, ...)
\method{plot}{zelk_test_null}(x, which = NULL, limit = 6L, ...)
\method{plot}{zelk_test}(x, ...)
}
\arguments{
  \item{pred}{the predictor series: a numeric (double, integer or logical) matrix with one
    series per row, or a plain vector for one series, at least 3 observations per series; or
    a time series of R's (\code{ts}, \code{mts}), one series per column, as for
    \code{\link{fieldCor}} (see its \sQuote{Time series}). Each row is tested on its own.}
  \item{resp}{the response series (the field), in the same form, with the same number of
    observations; two time series are cut to their common window. A terra \code{SpatRaster}
    or a stars object is read as the matrix of its values (\code{\link{zelk_rasters}}).}
  \item{score}{\code{"r2"} (the default), \code{"r2var"} or \code{"agreement"}, the scores of
    \code{\link{fieldScores}}; or \code{"count"}, the number of response rows whose two-sided
    correlation test is significant at \code{alpha}. Unique abbreviations are accepted.}
  \item{n}{the number of random draws, a whole number, 1 or more. The p-values come in steps of
    \eqn{1 / (n + 1)}: with 999, the smallest is 0.001.}
  \item{block}{1 (the default) to permute single observations; \eqn{L > 1} to permute circular
    blocks of \eqn{L} consecutive observations, which keeps the predictor's short-range
    autocorrelation (see \sQuote{Random versions of the predictor}). At most the number of
    observations. Not with \code{method = "phase"}: giving both is an error.}
  \item{alpha}{the level of each response row's test in \code{"count"}, strictly between 0
    and 1; checked whatever the score.}
  \item{use}{\code{"everything"}, \code{"pairwise.complete.obs"} or \code{"complete.obs"}, as in
    \code{\link{fieldScores}}. Under \code{"complete.obs"} the observations kept are the ones
    permuted.}
  \item{na.rm}{\code{FALSE} (the default) or \code{TRUE}: whether undefined terms are left
    out of the observed and the null scores alike, as in \code{\link{fieldScores}}; the table
    then has a column \code{terms}. See \sQuote{Undefined terms and na.rm}.}
  \item{keep}{\code{FALSE} (the default) for the table alone; \code{TRUE} for the null scores
    too (see \sQuote{Value}).}
  \item{cl}{\code{NULL}, a cluster of the \pkg{parallel} package, or \code{"future"}: the draws
    are split into one block per worker, with the same result.}
  \item{method}{\code{"permutation"} (the default): the observations permuted, one by one or
    in circular blocks of \code{block}; \code{"phase"}: phase-randomised surrogates of each
    whole row (see \sQuote{Random versions of the predictor}), which needs \code{pred} without
    missing or infinite values. Unique abbreviations are accepted.}
  \item{x}{a result of \code{fieldTest()}.}
  \item{which}{the predictor rows to draw, by number or row name; all of them (up to
    \code{limit}) when \code{NULL}.}
  \item{limit}{the most panels drawn, a whole number, 1 or more; the rows beyond it are left
    out with a message that says how many.}
  \item{...}{passed on to \code{print()} of the table, or to \code{plot()} of each panel's
    histogram; ignored by \code{as.data.frame()}.}
}
\details{
  For predictor row \eqn{i} the observed score \eqn{s_i}{s[i]} is its score against the field,
  \code{identical()} to \code{fieldScores(pred, resp, score, use)[i]} for the scores that
  \code{fieldScores} has. Draw \eqn{d} is one order \eqn{\pi_d}{perm[d]} of the observations
  (with \code{method = "phase"}, one set of random phases); its null score
  \eqn{s_{di}}{s[d, i]} is the same score of \code{pred[i, perm[d]]} (of the surrogate of
  \code{pred[i, ]} under those phases) against the same field. The p-value is
  \deqn{p_i = \frac{1 + \#\{d : s_{di} \ge s_i\}}{n + 1},}{%
p[i] = (1 + the number of draws d with s[d, i] >= s[i]) / (n + 1),}
  the count exact and one division. Draws that tie with the observed score count as at or
  above it, so scores with many ties (\code{"agreement"}, \code{"count"}) make the test
  conservative, never liberal. A missing observed score (an undefined term reaches it: see
  \code{\link{fieldScores}}), or a missing null score, gives a missing p-value.

  If the order of the predictor's observations (of its blocks, with \code{block > 1}) carries
  no information about the field, \eqn{p} is uniform on \eqn{1 / (n + 1), \dots, 1} for a score
  without ties, and \eqn{P(p \le a) \le a}{P(p <= a) <= a} for every \eqn{a} in any case.
  That is an exact statement about permutations; for an autocorrelated predictor it is not
  the null one wants (the order carries its autocorrelation), which is why blocks and phase
  randomisation exist. Phase randomisation is exact for no finite series, but its surrogates
  are draws of a stationary Gaussian series with the predictor's own power spectrum, so the
  test is close to its level for any predictor of that kind (see \sQuote{Which null: a
  calibration}).

  \code{"count"} is the classic field-significance statistic (Livezey and Chen, 1983): the
  number of response rows \eqn{j} whose correlation \eqn{r} with the predictor row passes the
  two-sided t test at \code{alpha}, that is \eqn{r^2 > t^2 / (t^2 + df)}{r^2 > t^2 / (t^2 +
  df)} with \eqn{t} = \code{qt(alpha / 2, df, lower.tail = FALSE)} (exact for small
  \code{alpha}, where \code{qt(1 - alpha / 2, df)} would be \code{Inf} once \code{1 - alpha / 2}
  rounds to 1), and \eqn{df} the number of observations minus 2 (each pair's own under
  \code{"pairwise.complete.obs"}). Where the threshold itself rounds to 1 (an \code{alpha}
  below about 1e-16 at one or two degrees of freedom), it is taken as the largest double below
  1, so a perfect correlation still counts, as \code{cor.test} rejects it at any
  \code{alpha}. It is the
  number of response rows for which \code{cor.test(x, y)$p.value < alpha}, counted in the same
  sweep as the other scores, with no p-value per cell made. A pair with \eqn{df < 1} (fewer
  than 3 observations) or an undefined \eqn{r} has an undefined term, \code{NA}, as for the
  other scores; \eqn{r} is the one of \code{\link{fieldCor}}.
}
\section{Undefined terms and na.rm}{
  A term is undefined as in \code{\link{fieldScores}} (no correlation: a missing value under
  \code{"everything"}, a row whose values at the pair's observations are all equal, fewer
  than 3 observations; for \code{"agreement"} also no counted step), or \code{NaN} from
  infinite values. With \code{na.rm = FALSE} such a term makes the observed score, and with it
  the p-value, \code{NA}. With \code{na.rm = TRUE} the observed score and every null score
  are each the sum of their own defined terms, and the table's column \code{terms} gives how
  many terms the observed score added. The p-value then compares the observed sum with null
  sums that need not have added the same terms:
  \describe{
    \item{same terms}{under \code{"everything"} and \code{"complete.obs"}, for \code{"r2"},
      \code{"r2var"} and \code{"count"}, every draw has the observed score's defined terms: a
      permutation keeps the number of observations, the missing values (a row with one keeps
      it), whether a row is constant and its infinite values. (Only sums that overflow the
      range of doubles, with values beyond about 1e150, could differ.) So the test compares
      like with like.}
    \item{terms that change}{for \code{"agreement"} under every \code{use}, whether a step
      counts (both series move at it) depends on the order, so a draw can have more or fewer
      defined terms than the observed score. Under \code{"pairwise.complete.obs"} a predictor
      row with gaps shares another number of observations with a response row in each draw
      (a pair can fall below 3 observations or rise above), and one with repeated values can
      be constant at a pair's observations in some draws and not in others. Such a test
      compares sums over different response rows: a draw with fewer terms tends to score
      lower, which makes the test liberal when the observed score has more terms than its
      draws, conservative when it has fewer. It stays close to exact when only a few terms per
      row change, which \code{terms} against \code{nrow(resp)} helps judge.}
  }
}
\section{Random versions of the predictor}{
  Each draw is one permutation of the observation order, applied to every predictor row alike,
  so a \code{pred} of several rows keeps the relations of its rows, and the response rows stay
  as they are. The draws come from R's random-number generator, on R's thread, draw after
  draw, with these calls (\eqn{m} the number of observations):
  \describe{
    \item{\code{block = 1}}{\code{sample.int(m)}: \code{x[perm]} is the permuted series.}
    \item{\code{block = L > 1}}{circular blocks: a random rotation \code{rot <- sample.int(m,
      1) - 1}, so that the rotated series is \code{x[(0:(m - 1) + rot) \%\% m + 1]}; that
      series cut into \eqn{B} = \code{ceiling(m / L)} blocks of \eqn{L} consecutive
      observations (the last one shorter, \eqn{m - (B - 1) L}, when \eqn{L} does not divide
      \eqn{m}); the blocks laid end to end in the order \code{sample.int(B)}. Each block keeps
      its internal order. The rotation makes every cut between two neighbours as likely as
      any other, and the series' last and first observations meet inside a block (hence
      \dQuote{circular}). With \code{block = m} every draw is a rotation of the series.}
  }
  In R, one draw with blocks:
  \preformatted{rot <- sample.int(m, 1L) - 1L
places <- split(0:(m - 1L), ceiling(seq_len(m) / L))
perm <- (unlist(places[sample.int(length(places))]) + rot) \%\% m + 1L}

  With \code{method = "phase"} (Ebisuzaki 1997) a draw is \code{u <- runif(m \%/\% 2)}, and the
  surrogate of each predictor row \code{x} is made from its discrete Fourier transform
  \code{X <- fft(x)} (\code{X[1]} the zero frequency): every frequency \eqn{f = 1, \dots,
  h}{f = 1, ..., h}, \eqn{h} = \code{(m - 1) \%/\% 2}, keeps its amplitude \code{Mod(X[1 + f])}
  and has its phase turned by the angle \eqn{t_f = 2 \pi u_f}{t[f] = 2 pi u[f]}, uniform on
  the circle; its mirror \code{X[m + 1 - f]} is the conjugate, so the series back is real; the
  zero frequency, hence the mean, is kept; for even \eqn{m} the Nyquist term
  \code{X[m / 2 + 1]} stays real and changes sign when the last of \code{u} is below 0.5. The
  surrogate is the real part of the inverse transform over \eqn{m}:
  \preformatted{Z <- X
f <- seq_len((m - 1) \%/\% 2)
turn <- complex(real = cos(2 * pi * u[f]), imaginary = sin(2 * pi * u[f]))
Z[1 + f] <- X[1 + f] * turn        # written out in real and imaginary parts
Z[m + 1 - f] <- Conj(Z[1 + f])
if (m \%\% 2 == 0) Z[m / 2 + 1] <- Re(X[m / 2 + 1]) * (if (u[m / 2] < 0.5) -1 else 1)
surrogate <- Re(fft(Z, inverse = TRUE)) / m}
  The surrogate has the row's power spectrum (its periodogram), hence its autocorrelation at
  every lag (circularly), and phases uniform and independent, as Ebisuzaki's \eqn{|X_f|
  e^{i t_f}}{|X[f]| exp(i t[f])}; the product is computed in real and imaginary parts, not by
  R's complex product, so that its rounding is the same everywhere. The rows of a \code{pred}
  of several rows share the draw's angles, so each keeps its phase differences with the
  others: their cross-correlations at every lag survive, as their relations do under a
  permutation applied to all of them. The whole rows are transformed, before
  \code{"complete.obs"} keeps its columns; the surrogates are then scored on those columns,
  as the rows are. The method needs \code{pred} without missing or infinite values (the
  transform takes whole series; fill the gaps or use the permutations), and takes no
  \code{block}. \code{resp} may have gaps, under \code{use} as always.
  So \code{set.seed()} fixes the result, which is \code{identical()} for any thread count,
  any \code{cl} and any chunk size; afterwards the generator has moved by exactly these draws
  (for \code{"phase"}, \code{n * (m \%/\% 2)} uniforms; \code{k} draws and then \code{j} more
  are the same as \code{k + j}). Nothing else in the test draws a random number. The phase
  surrogates are made in this process, with R's \code{fft}, \code{cos} and \code{sin}, also
  with \code{cl} (their values are sent, not their phases), so their bits are those of this
  R; they agree on every platform where R's \code{fft} and the C library's \code{cos} and
  \code{sin} agree.

  \strong{Which to use.} Permuting single observations treats them as exchangeable, which is
  right for series without autocorrelation (such as daily returns). A smooth predictor (an
  annual climate index, a running mean, a trend) loses its autocorrelation when its
  observations are shuffled, while the field keeps its own; chance correlations of the field
  with the real predictor then run larger than with its shuffled versions, and the test is
  too liberal. Circular blocks keep the autocorrelation up to the block's length but break it
  at every join, so they are liberal too, less so for longer blocks; phase randomisation keeps
  it at every lag. The table below (see \sQuote{Which null: a calibration}) shows how far
  each goes.
}
\section{Which null: a calibration}{
  How often each null rejects at nominal 5\% when nothing is there: a predictor and a field
  of independent stationary AR(1) series (\eqn{x_1 \sim N(0, 1)}{x[1] ~ N(0, 1)}, \eqn{x_t =
  \phi x_{t-1} + \sqrt{1 - \phi^2} e_t}{x[t] = phi x[t - 1] + sqrt(1 - phi^2) e[t]}), all with
  the same coefficient \eqn{\phi}, \eqn{m} observations; score \code{"r2"}, 199 draws per
  test, 400 replicates per line (one predictor and one field of 1,000 rows each, whose first
  1, 10 and 100 rows are the smaller fields; every null tested on the same replicates). A rate
  has a binomial standard error of 1.1 points at 5\%, 2 at 20\%, 2.5 at 50\%. \dQuote{acf
  rule}: \eqn{L} the first lag at which the predictor's own sample autocorrelation is below
  0.2 (its median, 10\% and 90\% points over the replicates in brackets); \dQuote{at most
  \eqn{m/10}}: that \eqn{L}, cut so that there are at least 10 blocks. The simulation is
  \file{bench/field-test-calibration.R} in the package's sources (\code{ZELK_BENCH_ONLY=calibration make
  bench}, about 13 minutes on 15 threads), which writes \file{bench/results-calibration.md}.
  \tabular{lllrrrr}{
    \eqn{\phi} \tab \eqn{m} \tab null \tab 1 row \tab 10 rows \tab 100 rows \tab 1,000 rows \cr
    0.0 \tab 60 \tab block 1 \tab 4.5\% \tab 5.0\% \tab 3.0\% \tab 5.5\% \cr
     \tab  \tab block 5 \tab 4.5\% \tab 4.5\% \tab 4.0\% \tab 7.0\% \cr
     \tab  \tab block 10 \tab 5.0\% \tab 4.5\% \tab 3.8\% \tab 6.5\% \cr
     \tab  \tab acf rule (L 1, 1 to 1) \tab 4.2\% \tab 4.2\% \tab 4.0\% \tab 6.8\% \cr
     \tab  \tab acf rule, at most 6 (10 blocks) \tab 4.5\% \tab 4.2\% \tab 3.0\% \tab 6.0\% \cr
     \tab  \tab phase \tab 5.5\% \tab 4.8\% \tab 3.0\% \tab 6.0\% \cr
    0.0 \tab 480 \tab block 1 \tab 4.2\% \tab 5.0\% \tab 6.5\% \tab 4.8\% \cr
     \tab  \tab block 5 \tab 4.5\% \tab 5.2\% \tab 6.2\% \tab 5.2\% \cr
     \tab  \tab block 10 \tab 4.2\% \tab 5.8\% \tab 7.2\% \tab 5.2\% \cr
     \tab  \tab acf rule (L 1, 1 to 1) \tab 4.0\% \tab 5.2\% \tab 6.0\% \tab 5.8\% \cr
     \tab  \tab acf rule, at most 48 (10 blocks) \tab 4.8\% \tab 6.0\% \tab 5.5\% \tab 5.8\% \cr
     \tab  \tab phase \tab 4.2\% \tab 5.8\% \tab 5.5\% \tab 5.8\% \cr
    0.5 \tab 60 \tab block 1 \tab 12.8\% \tab 30.2\% \tab 78.0\% \tab 93.8\% \cr
     \tab  \tab block 5 \tab 7.8\% \tab 7.0\% \tab 11.8\% \tab 18.0\% \cr
     \tab  \tab block 10 \tab 6.8\% \tab 5.8\% \tab 7.5\% \tab 7.5\% \cr
     \tab  \tab acf rule (L 2, 2 to 4) \tab 8.8\% \tab 13.0\% \tab 22.8\% \tab 47.5\% \cr
     \tab  \tab acf rule, at most 6 (10 blocks) \tab 9.0\% \tab 13.0\% \tab 23.8\% \tab 50.5\% \cr
     \tab  \tab phase \tab 7.2\% \tab 4.5\% \tab 5.8\% \tab 7.2\% \cr
    0.5 \tab 480 \tab block 1 \tab 11.8\% \tab 31.0\% \tab 95.5\% \tab 100.0\% \cr
     \tab  \tab block 5 \tab 6.8\% \tab 7.2\% \tab 20.8\% \tab 65.8\% \cr
     \tab  \tab block 10 \tab 5.2\% \tab 4.8\% \tab 10.8\% \tab 25.5\% \cr
     \tab  \tab acf rule (L 3, 2 to 3) \tab 7.8\% \tab 14.0\% \tab 39.5\% \tab 98.5\% \cr
     \tab  \tab acf rule, at most 48 (10 blocks) \tab 8.5\% \tab 12.8\% \tab 40.5\% \tab 97.8\% \cr
     \tab  \tab phase \tab 4.0\% \tab 4.0\% \tab 4.8\% \tab 4.0\% \cr
    0.9 \tab 60 \tab block 1 \tab 43.5\% \tab 93.5\% \tab 99.5\% \tab 99.2\% \cr
     \tab  \tab block 5 \tab 17.2\% \tab 39.2\% \tab 66.2\% \tab 67.5\% \cr
     \tab  \tab block 10 \tab 10.0\% \tab 18.2\% \tab 32.0\% \tab 36.5\% \cr
     \tab  \tab acf rule (L 7, 4 to 13) \tab 12.2\% \tab 24.8\% \tab 46.0\% \tab 53.0\% \cr
     \tab  \tab acf rule, at most 6 (10 blocks) \tab 15.2\% \tab 35.0\% \tab 60.0\% \tab 63.7\% \cr
     \tab  \tab phase \tab 5.2\% \tab 8.2\% \tab 19.0\% \tab 23.0\% \cr
    0.9 \tab 480 \tab block 1 \tab 50.7\% \tab 99.2\% \tab 100.0\% \tab 100.0\% \cr
     \tab  \tab block 5 \tab 21.0\% \tab 66.0\% \tab 99.8\% \tab 100.0\% \cr
     \tab  \tab block 10 \tab 12.2\% \tab 33.2\% \tab 86.5\% \tab 98.8\% \cr
     \tab  \tab acf rule (L 14, 10 to 23) \tab 10.8\% \tab 20.5\% \tab 64.8\% \tab 99.5\% \cr
     \tab  \tab acf rule, at most 48 (10 blocks) \tab 10.5\% \tab 21.2\% \tab 64.0\% \tab 99.5\% \cr
     \tab  \tab phase \tab 5.5\% \tab 4.2\% \tab 6.0\% \tab 7.8\% \cr
  }
  What it shows:
  \itemize{
    \item Without autocorrelation (\eqn{\phi = 0}) every null holds its level.
    \item \strong{Block permutation is liberal whenever the predictor and the field are
      autocorrelated}, and the more so the more rows the field has and the longer the series:
      at \eqn{\phi = 0.5} single observations reject 12--13\% of tests against one row and
      78--100\% against 100 rows or more; at \eqn{\phi = 0.9} every block length tried
      rejects 10\% or more against one row, 32\% or more against 100 rows, and 99--100\%
      against 1,000 rows of 480 observations. Blocks of 10 stay near the level only at
      \eqn{\phi = 0.5}: with 60 observations (6--8\% at every field size), or against 10 rows
      or fewer with 480 (5\%).
    \item The acf rule picks blocks too short for a field test: \eqn{L} of 2 or 3 at
      \eqn{\phi = 0.5}, which rejects 13--99\% against 10 rows or more. Cutting \eqn{L} to keep
      10 blocks makes it no better (at \eqn{m = 60}, \eqn{\phi = 0.9}, it only shortens the
      blocks). No rule for the block length holds the level for a smooth predictor and a
      large field.
    \item Phase randomisation rejects 3 to 8\% (within about 2.5 standard errors of 5\%) in
      every case but one: short, very smooth series against a field of more than a few rows
      (\eqn{\phi = 0.9}, \eqn{m = 60}: 8\% against 10 rows, 19--23\% against 100 and 1,000
      rows), where it is still liberal, though less so than any block length (32--67\%
      there). A series of 60 observations at \eqn{\phi = 0.9} has
      few independent stretches, its periodogram is a rough estimate of its spectrum, and its
      surrogates are circular where the series is not (its two ends do not meet); with 480
      observations the same test rejects 4--8\%.
  }
  So for an autocorrelated predictor, use \code{method = "phase"}; with short and very smooth
  series against large fields even its p-values are too small, and only longer series bring
  the test near its level.
}
\value{
  With \code{keep = FALSE}, a data frame of class \code{c("zelk_test", "data.frame")} with one
  row per row of \code{pred}, named by \code{rownames(pred)} (made unique with
  \code{make.unique()} when they repeat, and a missing one written \code{"NA"}), and the columns
  \code{score} (the observed score, double), with \code{na.rm = TRUE} \code{terms} (the
  number of terms the observed score added, double), \code{p.value} (double) and \code{n}
  (the draws, integer). It prints as a line saying what was tested and the first 20 rows. A
  score that is \code{NA} (an undefined term, as in \code{\link{fieldScores}}), or any of whose
  null scores is, has the p-value \code{NA}.

  With \code{keep = TRUE}, a list of class \code{"zelk_test_null"}: \code{summary}, that data
  frame, and \code{null}, the \code{n x nrow(pred)} double matrix of null scores, row \eqn{d}
  for draw \eqn{d}, columns named by \code{rownames(pred)}. \code{as.data.frame()} returns the
  summary as a plain data frame; \code{print()} shows it and the size of the matrix.
}
\section{Speed and memory}{
  The draws are scored in chunks: the permuted predictor rows of a chunk's draws, stacked, are
  one set of predictor rows for the field kernels of \code{\link{fieldScores}}
  (\code{\link{predRsquaredSum}} and \code{\link{iodaSumC}} under \code{"everything"}, on
  threads with \code{options(Zelk.threads = n)}), so the test costs about one field call on all
  \code{n * nrow(pred)} permuted rows, plus the draws: \code{sample.int} takes about 70 ns an
  observation, 0.35 s for 9,999 draws of 500 observations, which is most of the time for a
  fast score such as \code{"agreement"} of one predictor row. \code{"count"} (one kernel call
  per response row) and \code{"pairwise.complete.obs"} (each pair on its own) are computed in
  R for now, so a large field takes a while; \code{cl} shortens it.

  A chunk holds as many draws as fit in \code{getOption("Zelk.testMemory")} bytes (\eqn{2^{28}}{2^28},
  256 MB, when unset), at about \eqn{4m + 24 m} \code{nrow(pred)} bytes a draw (its order, the
  indices and the values of its stacked rows), one draw at least, and at most a twentieth of
  the draws, so that progress can be shown. Beyond one chunk the test keeps two numbers per
  predictor row, and with \code{keep = TRUE} the null matrix (\eqn{8 n} \code{nrow(pred)}
  bytes): \code{n} may be as large as wanted.

  With \code{method = "phase"} a chunk holds as many draws as fit at about
  \eqn{96 m} \code{nrow(pred)} bytes a draw (the complex transforms and the surrogates), and
  each chunk's surrogates are made with one \code{mvfft} call; the transforms cost
  \eqn{O(m \log m)}{O(m log m)} a row and a draw, little beside the scoring of a large field.

  With \code{cl} the draws are made in this process and sent as an integer matrix of
  observation indices, one row per draw, in rounds of as many draws as fit in the budget at
  \eqn{4m} bytes a draw (one round in most tests); with \code{method = "phase"} as their
  surrogate rows, \eqn{8 m} \code{nrow(pred)} bytes a draw, in rounds of a chunk's draws. Each worker gets a contiguous block of the
  round's draws with the predictor rows and the field, stacks and scores its own chunks within
  the same budget, and uses its own \code{options(Zelk.threads)}; the blocks are joined in
  order.

  With \code{options(Zelk.progress = TRUE)}, one progress line covers the whole test, in the
  format of the field calls' own (\samp{Zelk:  40\% done, about 12 s left}) on stderr: drawn
  once the test has run for 2 seconds, redrawn after each chunk (with \code{cl}, after each
  round), and cleared at the end. The calls inside the test draw no line of their own.
  Ctrl-C stops the test as it stops one field call, clears the line and leaves the options as
  they were.
}
\section{Errors}{
  Every argument is checked before any computing or drawing, in the order of the usage (with
  \code{method = "phase"}, then whether \code{block} was given and whether \code{pred} has
  missing or infinite values), then the option \code{Zelk.testMemory}, then what
  \code{"complete.obs"} leaves (no observation, or
  fewer than \code{block}); the failures are errors of class \code{c(<kind>,
  "zelk_argument_error", "zelk_error", "error", "condition")} with the user's call, and the
  field \code{argument} (or \code{option}) says which. \code{pred}, \code{resp}, \code{use},
  \code{cl} and \code{"complete.obs"} with no observation left fail as in
  \code{\link{fieldScores}} (\code{\link{zelk_error}} lists those messages). fieldTest's own,
  with \code{<given>} what was given, in words:
  \tabular{ll}{
    \emph{First class} \tab \emph{Message} \cr
    \code{zelk_choice_error} \tab \verb{fieldTest(): `score` must be one of "r2", "r2var", "agreement", "count", not <given>.} \cr
    \code{zelk_number_error} \tab \verb{fieldTest(): `n` must be a whole number of random draws, 1 or more, not <given>. Give for example `n = 999`: the p-values then come in steps of 1/1000.} (also for more than \code{.Machine$integer.max} draws) \cr
    \tab \verb{fieldTest(): `block` must be a whole number of observations, 1 or more, not <given>. Blocks of L observations keep the predictor's autocorrelation up to lag L only, so the test stays liberal for a smooth predictor: method = "phase" holds its level far better (?fieldTest has a table), and 1 suits series without autocorrelation.} \cr
    \tab \verb{fieldTest(): `block` is <L> but the series have <m> observations, so no block is that long. Give a number from 1 to <m>. Blocks of L observations keep the predictor's autocorrelation up to lag L only, so the test stays liberal for a smooth predictor: method = "phase" holds its level far better (?fieldTest has a table), and 1 suits series without autocorrelation.} \cr
    \tab \verb{fieldTest(): `block` is 1 but the series have no observations. Give series of at least one observation.} \cr
    \tab \verb{fieldTest(): `block` is <L> but use = "complete.obs" leaves <k> observations (those with no missing value in any row). Give a number from 1 to <k>, or use = "pairwise.complete.obs", which permutes every observation.} \cr
    \tab \verb{fieldTest(): `alpha` must be a number between 0 and 1, not <given>. It is the level of each response row's two-sided correlation test in score "count": give for example `alpha = 0.05`.} \cr
    \code{zelk_choice_error} \tab \verb{fieldTest(): `method` must be one of "permutation", "phase", not <given>.} \cr
    \code{zelk_conflict_error} \tab \verb{fieldTest(): `block` has no meaning with method = "phase": each surrogate keeps the autocorrelation of the whole predictor series through its spectrum. Leave `block` out, or give method = "permutation" for circular blocks.} \cr
    \code{zelk_values_error} \tab \verb{fieldTest(): method = "phase" needs `pred` without missing or infinite values, but <k> rows have some (the first, a missing value, in row <i> at observation <j>). Each surrogate is made from the Fourier transform of a whole series: fill the gaps first, or give method = "permutation", which permutes the observations as they are.} (\dQuote{an infinite value} when the first is one) \cr
    \code{zelk_flag_error} \tab \verb{fieldTest(): `na.rm` must be TRUE or FALSE, not <given>.} \cr
    \tab \verb{fieldTest(): `keep` must be TRUE or FALSE, not <given>.} \cr
    \code{zelk_option_error} \tab \verb{fieldTest(): option Zelk.testMemory must be a single positive number of bytes, not <given>. For example `options(Zelk.testMemory = 2^30)`.} \cr
  }
  A bad \code{options(Zelk.threads)} or \code{options(Zelk.progress)} is refused by the native
  code as in every field call, and a worker of \code{cl} without Zelk fails as in
  \code{\link{fieldScores}} (\code{"zelk_worker_error"}).
}
\section{Plots}{
  \code{plot()} of a result kept with \code{keep = TRUE} draws, for each predictor row, a
  histogram of its defined null scores with the observed score as a vertical line (the axis
  widened to hold it) and the row's p-value in the title: one panel a row, laid out with
  \code{par(mfrow)}, which is put back afterwards. \code{which} chooses the rows (numbers or
  names); at most \code{limit} panels are drawn (6 by default), and a message says how many
  rows were left out. A row without a defined null score gets an empty panel that says so.
  The histograms (class \code{"histogram"}) are returned invisibly, named by the rows;
  \code{...} goes to each panel's \code{plot()}. Base graphics only.

  A table made with \code{keep = FALSE} has no null distribution to draw: \code{plot()} of it
  is an error of class \code{c("zelk_plot_error", "zelk_argument_error", "zelk_error",
  "error", "condition")} that says to call \code{fieldTest(keep = TRUE)}:
  \tabular{l}{
    \verb{plot(): `x` is a fieldTest() table without its null scores, so there is no null distribution to draw. Call fieldTest(..., keep = TRUE) to keep them, then plot() the result.} \cr
    \verb{plot(): `x` is a fieldTest() result of no predictor rows, so there is nothing to draw. Test at least one predictor row.} \cr
    \verb{plot(): `which` names <names>, which is not a predictor row of `x`. Give row names of `x` (<the first five>) or numbers from 1 to <n>.} \cr
    \verb{plot(): `which` must be predictor rows of `x`, by number or name, not <given>. Give numbers from 1 to <n>, or row names of `x`.} \cr
  }
  and a \code{limit} that is not a whole number 1 or more is a \code{zelk_number_error}:
  \verb{plot(): `limit` must be a whole number of panels, 1 or more, not <given>. Give for example `limit = 6`.}
}
\references{
  Ebisuzaki, W. (1997). A method to estimate the statistical significance of a correlation
  when the data are serially correlated. \emph{Journal of Climate} \bold{10}, 2147--2153.

  Livezey, R. E. and Chen, W. Y. (1983). Statistical field significance and its determination
  by Monte Carlo techniques. \emph{Monthly Weather Review} \bold{111}, 46--59.
}
\seealso{\code{\link{fieldFdr}} for the cells that are significant, with the false discovery
  rate controlled; \code{\link{fieldScores}}, \code{\link{fieldCor}}, \code{\link{zelk_error}},
  \code{\link{Zelk}}.
  \code{\link{zelk_arithmetic}}: the centred order this function computes by, and why.}
\examples{
set.seed(1)
m <- 60
signal <- rnorm(m)
field <- rbind(matrix(rnorm(40 * m), 40), t(replicate(10, signal + rnorm(m))))
pred <- rbind(signal = signal, other = rnorm(m))
set.seed(2)
fieldTest(pred, field, n = 199)                 # signal: p = 1/200; other: not significant
fieldTest(pred, field, "count", n = 199)        # rows passing their own test at 0.05

# The null distribution of each row, and its observed score.
res <- fieldTest(pred, field, n = 199, keep = TRUE)
plot(res)
identical(res$summary$score, unname(fieldScores(pred, field)))

# A smooth predictor: blocks of about the lag where its autocorrelation falls below 0.2.
smooth <- as.numeric(stats::filter(rnorm(m + 9), rep(1 / 10, 10), sides = 1))[10:(m + 9)]
fieldTest(smooth, field, n = 199, method = "phase")  # surrogates with its own spectrum
L <- which(acf(smooth, plot = FALSE)$acf[-1] < 0.2)[1]
fieldTest(smooth, field, n = 199, block = L)         # circular blocks: see the calibration
}
