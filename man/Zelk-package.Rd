\name{Zelk-package}
\alias{Zelk}
\alias{Zelk-package}
\alias{Zelk.threads}
\alias{Zelk.progress}
\docType{package}
\title{Exact Native Kernels for Correlation, Regression and Directional Agreement}
\description{
  Zelk scores one or two numeric series and whole fields of series: every row of a predictor
  matrix against every row of a response matrix, rows being series and columns observations.
  Every value is defined to the last bit by a fixed order of IEEE-754 double operations, so a
  result is the same on every run, every machine and every way of splitting the work.

  The field analysis, in R's own terms (names, missing values through \code{use} as in
  \code{\link{cor}()}, rows counted from 1, errors that say what to do; see
  \code{\link{zelk_error}}):
  \itemize{
    \item \code{\link{fieldCor}(pred, resp, use, cl)}: the matrix of signed correlations of
      every predictor row with every response row.
    \item \code{\link{fieldScores}(pred, resp, score, use, cl)}: one score per predictor
      row: summed squared correlations (\code{"r2"}), weighted by the response rows' variances
      (\code{"r2var"}), or summed directional agreement (\code{"agreement"}).
    \item \code{\link{fieldLm}(pred, resp, row, residuals, use, cl)}: every response row
      regressed on one predictor row, as a data frame (and the residuals, on request).
    \item Fields larger than memory: \code{\link{blockSource}(fun)} (a reader of numbered
      blocks) and \code{\link{ncdfSource}(file, var, time)} (a netCDF variable) stand in for
      \code{resp} in the three functions above, which read them block by block, here or each
      worker its own blocks; \code{\link{fieldScan}(pred, score, use)},
      \code{\link{scanBlock}} and \code{\link{scanResult}} score blocks the caller reads. The
      results are those of the call on the whole matrix, bit for bit.
    \item \code{\link{fieldTest}(pred, resp, score, n, block, alpha, use, keep, cl)}: field
      significance, a permutation test of every predictor row against the whole field, with
      blocks for autocorrelated series and a \code{"count"} of locally significant rows.
  }
  They compute by the centred order (each pair's means first, then sums of deviations), which
  loses no digits to an offset and gives a row of equal values no correlation, as
  \code{cor()} does; the exact functions below keep their raw sums, bit for bit, and agree
  with the field analysis to rounding on ordinary data (see \code{\link{zelk_arithmetic}}).

  Series functions:
  \itemize{
    \item \code{\link{corC}(x, y)}: the product-moment correlation of two series.
    \item \code{\link{lmC}(x, y)}: the least-squares regression of \code{y} on \code{x}, as six
      unnamed elements (r, intercept, slope, residuals, t of the slope, residual df).
    \item \code{\link{findudC}(x)}: the direction of every step of a series, +1 or -1 (or NA).
    \item \code{\link{iodaC}(x, y)}: the share of steps at which two series move alike.
  }
  Field functions, each with an optional \code{cl} that splits the work over processes:
  \itemize{
    \item \code{\link{predRsquaredSum}(pred, resp, unitVariance, cl = NULL)}: per predictor row,
      its summed squared correlations with all response rows, optionally weighted by each
      response row's sample variance.
    \item \code{\link{respLmParam}(pred, resp, predRow, cl = NULL)}: every response row regressed
      on one predictor row, \code{predRow} counted from 0.
    \item \code{\link{iodaSumC}(pred, resp, cl = NULL)}: per predictor row, its summed
      directional agreement with all response rows.
  }
}
\section{Why the results are reproducible}{
  Every sum starts at 0 and adds its terms in index order, each product rounded to a double
  before it is added; nothing is reordered, compensated, fused (no fused multiply-add; the
  package is built with \code{-ffp-contract=off} and refuses \code{-ffast-math}) or accumulated
  in extended precision. Vectorised and blocked code paths work across rows or pairs, never
  across the terms of one sum. So each value is one particular sequence of rounded operations,
  and any machine with IEEE doubles gives the same bits. Compare results with base
  \code{\link{identical}()}: \code{all.equal()} and testthat's \code{expect_identical()} do
  not tell NA from NaN.

  The exact functions (\code{corC} ... \code{iodaSumC}) raise no error and no warning for NA,
  NaN or infinities: these run through the arithmetic and give the IEEE result, which R
  reports as NA or NaN. \code{corC}, \code{lmC}, \code{iodaC}, \code{respLmParam} and
  \code{iodaSumC} replace nothing, so an NA or NaN makes their results missing (except in
  direction codes, where a step that is NaN but not NA codes -1, as a fall: an NA step is an
  NA code, and an NA agreement makes an \code{iodaSumC} score NA). The
  one exception is \code{\link{predRsquaredSum}}: a term that comes out NaN or NA counts 0,
  so its scores are never missing (a response row holding NA adds 0 to every score). To score
  each pair over the observations both series have, use the field analysis functions with
  \code{use = "pairwise.complete.obs"} or \code{"complete.obs"}.
}
\section{Arguments and failures}{
  \code{x} and \code{y} are numeric vectors: double is used as it is; logical, integer, complex
  and raw are coerced by R (a matrix is read in storage order). \code{pred} and \code{resp} are
  numeric matrices of those types with the same number of columns. \code{unitVariance} is a
  single logical (NA counts as TRUE; other types coerced), \code{predRow} a single integer
  (doubles are truncated).

  Every failure is an R error. The library's own have the classes
  \code{c(<type>, "C++Error", "error", "condition")}, the fields \code{message}, \code{call} and
  \code{cppstack} (always NULL), and can be caught by their first class:
  \tabular{lll}{
    \emph{Cause} \tab \emph{Message} \tab \emph{First class} \cr
    \code{x}, \code{y}, \code{pred} or \code{resp} of another type (NULL, character,
      list, data frame, ...) \tab "not compatible with REALSXP" \tab "Rcpp::not_compatible" \cr
    \code{pred} or \code{resp} without two dimensions that describe its length
      \tab "not a matrix" \tab "Rcpp::not_a_matrix" \cr
    \code{unitVariance} or \code{predRow} not of length 1 \tab "expecting a single value"
      \tab "Rcpp::not_compatible" \cr
    \code{unitVariance} of another type \tab "not compatible with LGLSXP"
      \tab "Rcpp::not_compatible" \cr
    \code{predRow} of another type \tab "not compatible with INTSXP"
      \tab "Rcpp::not_compatible" \cr
    \code{predRow} out of range (with at least one response row) \tab "index out of bounds"
      \tab "Rcpp::index_out_of_bounds" \cr
    series of different lengths, matrices with different column counts (both with rows), a
      \code{y} shorter than \code{x} in \code{iodaC}
      \tab "Input vectors must have equal length!" \tab "Rcpp::exception" \cr
    a native allocation failure \tab its text \tab e.g. "std::bad_alloc"
  }
  Arguments are converted from the last to the first, so with several bad arguments the last
  one's failure is reported. Errors of R itself during a call (an allocation R cannot satisfy,
  a coercion warning under \code{options(warn = 2)}) reach the caller unchanged. After any
  failure the random-number state has been written back and nothing is held. The exact
  functions add no checks of their own; the field analysis functions check everything first
  (\code{\link{zelk_error}}).
}
\section{Options}{
  \describe{
    \item{\code{options(Zelk.threads = n)}}{or, when the option is unset, the environment
      variable \env{ZELK_NUM_THREADS}: \code{predRsquaredSum}, \code{iodaSumC} and
      \code{respLmParam} use up to \code{n} worker threads (never more than the CPUs the
      process may run on, its affinity mask); default 1, and with 1 no thread is started. A
      call too small to gain from threads starts none. Results are \code{identical()} for
      every thread count: the work is cut only where no sum changes its order (a score still
      adds its terms from response row 0 upwards; a regression is one response row's own), and
      the pieces are folded in that order. A value that is not a single positive whole
      number (a double or an integer, names and dimensions allowed; not a factor, whose numbers
      are codes, nor an S4 object, a symbol, a call, a function, an environment or a vector of
      another length) raises an error of class
      \code{c("std::invalid_argument", "C++Error", "error", "condition")} naming the option and
      the value, after the arguments are converted (for example "option Zelk.threads must be
      a single positive whole number, not 2.5", "..., not 4.0000000000000009" for
      \code{4 + 1e-15}, "..., not a factor of length 1", "..., not a double vector of length
      1000000": short vectors are shown with the digits that tell them apart, anything else by
      its kind and length). The field analysis functions (\code{\link{fieldScores}} and the
      others) check the setting after their arguments too, and refuse it as
      \code{\link{zelk_error}}'s \code{zelk_option_error}, with their name and call and the
      advice, "fieldScores(): option Zelk.threads must be a single positive whole number, not
      2.5. For example `options(Zelk.threads = 4)`." Series kernels always run on one thread. When the system refuses to
      start a thread (a limit on processes or on address space), the call goes on with the
      threads it got, down to R's thread alone, with the same result, and says so in one line
      on stderr, "Zelk: the system refused 12 of 15 worker threads (...); the call goes on with
      3", the first time in a session, or every time while \code{Zelk.progress} is on.
      Workers never touch R: R's thread makes every R object (for \code{respLmParam} it builds
      the summaries while the workers compute the next rows), polls for Ctrl-C and prints. A
      long field call, on any thread count, answers Ctrl-C within a fraction of a second with
      R's own interrupt; every worker has stopped by then, and a failure in a worker reaches R
      as the one-thread call's error (of two that fail, the one of the lower task, as on one
      thread). R's garbage collector cannot be interrupted: a call that makes many R objects in
      a session with a large heap (\code{respLmParam} over millions of rows) answers after the
      collection under way, measured up to about 5 s on a heap of 12,000,000 summaries
      (\code{bench/interrupt.R} in the source). No thread outlives a call, so forked children
      (\code{mclapply}) are safe. Starting no threads by default is the safe choice inside R,
      where users also run BLAS threads, \pkg{parallel} workers and forked children, which an
      uninvited thread pool would compete with.}
    \item{\code{options(Zelk.blockMemory = bytes)}}{the size of one block of response rows
      (rows x columns x 8 bytes) when a field is read from a source; default \code{2^28} (256
      MiB). \code{\link{ncdfSource}} cuts its hyperslabs to it; see \code{\link{blockSource}}.
      With \code{cl}, the calling process's value is the one every worker uses.}
    \item{\code{options(Zelk.progress = TRUE)}}{a field call running longer than about 2
      seconds shows a one-line progress display on stderr (share done, time left), cleared at
      the end and before R's own message on Ctrl-C; off by default. \code{TRUE}, \code{FALSE}
      and unset are the values it takes; anything else ("yes", 1, NA, \code{c(TRUE, FALSE)})
      raises an error of class \code{"std::invalid_argument"} such as "option Zelk.progress must
      be TRUE or FALSE, not \"yes\"" in the exact functions, and a \code{zelk_option_error}
      with the function's name and call in the field analysis functions ("fieldTest(): option
      Zelk.progress must be TRUE or FALSE, not \"yes\". For example `options(Zelk.progress =
      TRUE)`.").}
    \item{\code{options(Zelk.clusterWait = seconds)}}{how long a call with \code{cl} waits for
      the late replies an interrupted call left on a worker before it gives up; default 10. See
      \code{\link{resetCluster}}.}
    \item{\code{options(Zelk.testMemory = bytes)}}{the memory budget of a chunk of the draws
      of \code{\link{fieldTest}}, \eqn{2^{28}}{2^28} (256 MB) when unset; the test takes as
      many chunks as it needs, one line of progress covering them all.}
  }
  With \code{cl}, each worker process uses its own options: set them there, for example with
  \code{parallel::clusterEvalQ(cl, options(Zelk.threads = 8))}.
}
\section{Splitting a field over processes and machines}{
  Every score of \code{predRsquaredSum}, \code{iodaSumC} and \code{fieldScores}, and every row
  of \code{fieldCor}, depends on its own predictor row only, every summary of
  \code{respLmParam} and \code{fieldLm} on its own response row only. Given \code{cl}, a
  field function cuts that matrix into one contiguous block of rows per worker, has each worker
  score its block against all of the other matrix, and joins the pieces in order: the result is
  \code{identical()} to the call without \code{cl}.

  \code{cl} is either a cluster of the \pkg{parallel} package (for example
  \code{parallel::makePSOCKcluster(c("hostA", "hostB"))}, which spans machines over SSH, or an
  MPI cluster through \pkg{snow}), whose worker \emph{i} gets block \emph{i}; or the string
  \code{"future"}, which uses the plan set with \code{future::plan()} (multisession, cluster, or
  a scheduler such as Slurm through \pkg{future.batchtools}), through \pkg{future.apply}, one
  block per worker of the plan (\code{future::nbrOfWorkers()}). \pkg{future} and
  \pkg{future.apply} are suggested packages, needed only then (Debian's
  \code{r-cran-future} and \code{r-cran-future.apply}, which the source's set-up commands
  install, with \code{r-cran-future.batchtools} for the scheduler's tests). With
  \code{cl = NULL}, the default, none of this runs and no package beyond \pkg{Rcpp} is loaded.
  A call over the plan leaves R's random-number state as it found it, whatever the plan's own
  machinery draws (\pkg{batchtools} draws random numbers for its own files while it sends and
  polls the jobs), so the draws after
  it, and \code{\link{fieldTest}}'s own, are those of the single call.

  \strong{On a batch scheduler.} Under
  \code{future::plan(future.batchtools::batchtools_slurm, template = ..., workers = k)} each
  block is one Slurm job, a new R process on a node of the cluster, and the call waits for the
  jobs (\pkg{batchtools} polls the scheduler for them): give \code{workers} the number of jobs
  a call may send, since the plan's default is 100. Zelk ships a template
  for it, \code{system.file("batchtools", "slurm.tmpl", package = "Zelk")}, whose resources
  are what a site changes:
  \describe{
    \item{\code{partition}, \code{time}, \code{memory}}{sbatch's \code{--partition},
      \code{--time} and \code{--mem} of each job; the site's defaults when unset.}
    \item{\code{ncpus}}{the CPUs of each job (1 when unset); set
      \code{options(Zelk.threads = n)} on the jobs to match.}
    \item{\code{modules}}{environment modules loaded before R, such as \code{"R/4.3.1"}.}
    \item{\code{r_libs}}{the jobs' library path: the caller's \code{.libPaths()} when unset,
      which a shared file system makes the same library on the nodes. The jobs must find this
      version of Zelk, or the call fails as below.}
    \item{\code{sbatch}}{any other sbatch options, for example \code{"--account=proj42"}.}
  }
  For example
  \code{future::plan(future.batchtools::batchtools_slurm, workers = 8, template = tmpl,
  resources = list(partition = "short", time = "00:30:00", memory = "8G",
  modules = "R/4.3.1"))}. The jobs' files go to \code{getOption("future.cache.path")}
  (\file{.future} in the working folder), which the nodes must see too. The results are
  \code{identical()} to the single call's, as on any other plan; the source's
  \file{tools/slurm-local.sh} starts a one-machine Slurm on which its tests check that.

  Every worker must have Zelk installed in the caller's version. One that cannot load it, or
  has another version, makes the call fail with an error of class
  \code{c("zelk_worker_error", "zelk_cluster_error", "error", "condition")} whose message names
  the worker (its number, host and process) and what it lacks; the fields \code{worker},
  \code{host} and \code{lacks} say the same. A \code{cl} that is none of the above fails with
  class \code{c("zelk_cluster_error", "error", "condition")}.

  Failures come in the order of the single call: first \code{cl} itself (it is the last
  argument); then the conversion of every argument, last to first, done in the calling process
  by the entry points themselves with nothing scored, so message, classes and R warnings are the
  single call's; then an unfit worker; then the first failing block. The predRow test and the
  column-count test fail alike in every block (each block holds rows of the split matrix and all
  of the other one), so they arrive from the workers with the single call's classes, message
  and call. Matrices with no rows to split are answered in the calling process. (The field
  analysis functions check their arguments first, \code{cl} included, and give a failure of
  the split the classes of their own failures too: see \code{\link{zelk_error}}.)

  The same split by hand, with \code{.Call} and forked workers: each score depends only on its
  own predictor row, so scoring a block of predictor rows gives exactly that slice of scoring
  them all.
  \preformatted{blocks <- parallel::splitIndices(nrow(pred), 4)
parts <- parallel::mclapply(blocks, function(rows)
  .Call("Zelk_predRsquaredSum", pred[rows, , drop = FALSE], resp, TRUE, PACKAGE = "Zelk"),
  mc.cores = 4)
identical(unlist(parts), .Call("Zelk_predRsquaredSum", pred, resp, TRUE, PACKAGE = "Zelk"))
#> TRUE}
}
\section{Native interface}{
  The functions call the entry points \code{Zelk_corC}, \code{Zelk_lmC}, \code{Zelk_findudC},
  \code{Zelk_iodaC}, \code{Zelk_predRsquaredSum}, \code{Zelk_respLmParam} and
  \code{Zelk_iodaSumC} by name, as in \code{.Call("Zelk_corC", x, y, PACKAGE = "Zelk")}; the
  library registers no routine table. Each of the seven exact functions calls its entry point
  and returns its value unchanged: same bits, same errors.
  \tabular{ll}{
    \emph{Call} \tab \emph{Returns} \cr
    \code{.Call("Zelk_corC", x, y, PACKAGE = "Zelk")} \tab the correlation of \code{x} and
      \code{y}, a double of length 1 \cr
    \code{.Call("Zelk_lmC", x, y, PACKAGE = "Zelk")} \tab the regression of \code{y} on
      \code{x}: an unnamed list of r, intercept, slope, residuals, t of the slope, residual df
      (integer) \cr
    \code{.Call("Zelk_findudC", x, PACKAGE = "Zelk")} \tab the \code{length(x) - 1} direction
      codes of \code{x}: +1 rise, -1 fall or level step (or a NaN step), NA for an NA step \cr
    \code{.Call("Zelk_iodaC", x, y, PACKAGE = "Zelk")} \tab the share of the steps of
      \code{x} at which \code{x} and \code{y} have the same code (NA if any code is NA; NaN
      for one value) \cr
    \code{.Call("Zelk_predRsquaredSum", pred, resp, unitVariance, PACKAGE = "Zelk")} \tab per
      row of \code{pred}: the sum over the rows of \code{resp} of the squared correlation,
      times the response row's sample variance unless \code{unitVariance}; undefined terms
      count 0 \cr
    \code{.Call("Zelk_respLmParam", pred, resp, predRow, PACKAGE = "Zelk")} \tab the list of
      \code{Zelk_lmC} summaries of every row of \code{resp} regressed on row \code{predRow}
      (counted from 0) of \code{pred} \cr
    \code{.Call("Zelk_iodaSumC", pred, resp, PACKAGE = "Zelk")} \tab per row of \code{pred}:
      the sum over the rows of \code{resp} of their directional agreement
  }
  The arguments are those of \sQuote{Arguments and failures} above: nothing is tested for NA,
  and missing values, NaN and infinities run through the arithmetic (see \sQuote{Why the
  results are reproducible} for what each function makes of them). For other native code the kernels are exported under
  their C++ names, bypassing conversion and error translation:
  \preformatted{double corC(Rcpp::NumericVector x, Rcpp::NumericVector y);
Rcpp::List lmC(Rcpp::NumericVector x, Rcpp::NumericVector y);
Rcpp::NumericVector findudC(Rcpp::NumericVector x);
double iodaC(Rcpp::NumericVector x, Rcpp::NumericVector y);
Rcpp::NumericVector predRsquaredSum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                                    bool unitVariance);
Rcpp::List respLmParam(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp, int predRow);
Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp);}
  (for example \code{_Z4corCN4Rcpp6VectorILi14ENS_15PreserveStorageEEES2_} in the shared
  library).
}
\seealso{
  \code{\link{fieldCor}}, \code{\link{fieldScores}}, \code{\link{fieldLm}},
  \code{\link{fieldScan}}, \code{\link{blockSource}}, \code{\link{ncdfSource}},
  \code{\link{zelk_error}}, \code{\link{corC}}, \code{\link{lmC}}, \code{\link{findudC}},
  \code{\link{iodaC}}, \code{\link{predRsquaredSum}}, \code{\link{respLmParam}}, \code{\link{iodaSumC}}.
  \code{\link{zelk_arithmetic}}: which functions keep raw sums, which are centred, and why.
}
\examples{
pred <- rbind(c(1, 2, 3, 5), c(2, 2, 2, 2))
resp <- rbind(c(2, 4, 6, 9), c(3, 1, 2, 2), c(1, NA, 2, 3))
predRsquaredSum(pred, resp, TRUE)       # the NA row adds 0; the constant row scores 0
iodaSumC(pred, resp)                    # NA NA: the NA row makes every agreement sum NA
iodaSumC(pred, resp[1:2, ])             # 4/3 2/3: agreements 1 and 1/3, 0 and 2/3

# Failures are errors with classes.
tryCatch(corC(1:3, 1:4), `Rcpp::exception` = function(e) conditionMessage(e))

# Over two worker processes on this machine, each given this session's library paths (any
# cluster of the parallel package is used the same way):
cl <- parallel::makePSOCKcluster(2)
invisible(parallel::clusterCall(cl, function(paths) .libPaths(paths), .libPaths()))
identical(predRsquaredSum(pred, resp, TRUE, cl = cl), predRsquaredSum(pred, resp, TRUE))
parallel::stopCluster(cl)

# Through a future plan, here two background sessions:
if (requireNamespace("future.apply", quietly = TRUE)) {
  old_plan <- future::plan(future::multisession, workers = 2)
  print(identical(iodaSumC(pred, resp[1:2, ], cl = "future"), iodaSumC(pred, resp[1:2, ])))
  future::plan(old_plan)
}

\dontrun{
# Not run: these need machines and a scheduler of your own.
# Across two machines (each with this version of Zelk installed):
cl <- parallel::makePSOCKcluster(c("hostA", "hostB"))
identical(predRsquaredSum(pred, resp, TRUE, cl = cl), predRsquaredSum(pred, resp, TRUE))
parallel::stopCluster(cl)

# Through a Slurm scheduler (the package future.batchtools and Zelk's template):
future::plan(future.batchtools::batchtools_slurm, workers = 20,
             template = system.file("batchtools", "slurm.tmpl", package = "Zelk"),
             resources = list(partition = "short", time = "00:30:00", memory = "4G"))
scores <- iodaSumC(pred, resp, cl = "future")     # 20 jobs, one block each
}
}
\keyword{package}
