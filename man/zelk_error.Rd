\name{zelk_error}
\alias{zelk_error}
\alias{zelk_argument_error}
\alias{zelk_type_error}
\alias{zelk_columns_error}
\alias{zelk_choice_error}
\alias{zelk_flag_error}
\alias{zelk_row_error}
\alias{zelk_cluster_error}
\alias{zelk_observations_error}
\alias{zelk_block_error}
\alias{zelk_scan_error}
\alias{zelk_source_error}
\alias{zelk_number_error}
\alias{zelk_option_error}
\title{Errors of the Field Analysis Functions}
\description{
  \code{\link{fieldCor}}, \code{\link{fieldScores}} and \code{\link{fieldLm}} check every
  argument in R before any computing. A failure is an R error with the user's call and the
  classes \code{c(<kind>, "zelk_argument_error", "zelk_error", "error", "condition")}; its
  message names the function and the argument, says what was given and what to do. Catch all
  of them by \code{"zelk_error"}, the argument failures by \code{"zelk_argument_error"}, or one
  kind by its first class; the field \code{argument} names the argument where there is one.
  \code{\link{fieldTest}} checks its arguments the same way, and adds the kinds
  \code{zelk_number_error} and \code{zelk_option_error} (the field \code{option} names the
  option).
}
\section{Messages}{
  \code{<fn>} is the function, \code{<arg>} the argument, \code{<given>} what was given, in
  words (\code{NULL}, \code{"a data frame"}, \code{"a character vector of length 26"},
  \code{"a 2 x 4 complex matrix"}, or the value itself: \code{2.5}, \code{"all.obs"}).
  \tabular{ll}{
    \emph{First class} \tab \emph{Message} \cr
    \code{zelk_type_error} \tab \code{<fn>(): `<arg>` must be a numeric matrix (one series per
      row) or a numeric vector (one series), not <given>.} followed by what to do:\cr
    \tab for a data frame: \code{Convert it with `as.matrix(<arg>)`, or
      `t(as.matrix(<arg>))` if its series are columns.} \cr
    \tab for a factor: \code{Convert it with `as.numeric(as.character(<arg>))`.} \cr
    \tab for complex numbers: \code{Take `Re(<arg>)` or `Mod(<arg>)` first.} \cr
    \tab for text: \code{Give the numbers as numbers: `storage.mode(<arg>) <- "double"` keeps
      its shape.} \cr
    \tab for an array of more than two dimensions: \code{Give one matrix, e.g.
      `<arg>[, , 1]`, or one row per series of the whole array.} \cr
    \tab for a list: \code{If it holds one series per element, `do.call(rbind, <arg>)` makes
      the matrix.} \cr
    \tab otherwise (\code{NULL}, a function, ...): \code{Give a numeric matrix with one series
      per row.} \cr
    \code{zelk_columns_error} \tab \code{<fn>(): `pred` has <n> columns but `resp` has <m>
      columns. Series are rows here, one observation per column:} followed by \code{did you
      mean `t(resp)`?} when \code{resp} has as many rows as \code{pred} has columns,
      \code{did you mean `t(pred)`?} in the reverse case, and \code{give both the same
      observations.} otherwise. A vector's length is counted as \code{<n> values}; counts
      are written with a comma every three digits (\code{20,000}). \cr
    \code{zelk_row_error} \tab \code{fieldLm(): `row` is <given> but `pred` has <n> rows.
      Give a number from 1 to <n>, or a row name.} For \code{row = 0}, \code{Rows count from
      1 here (respLmParam() counts from 0).} comes before the advice. \cr
    \tab \code{fieldLm(): `row` must be one row of `pred`, not <given>. Give a number from 1
      to <n>, or a row name.} (not a single whole number or text, or \code{NA}) \cr
    \tab \code{fieldLm(): `row` is "<name>", which is not a row name of `pred`. Give one of
      "<name 1>", ..., or a number from 1 to <n>.} (the first five names, then \code{...}) \cr
    \tab \code{fieldLm(): `row` is "<name>" but `pred` has no row names. Give a number from 1
      to <n>.} \cr
    \tab \code{fieldLm(): `row` is "<name>", which names rows <i>, <k> of `pred`. Give the
      number of the one you mean, a number from 1 to <n>.} \cr
    \tab \code{fieldLm(): `pred` has no rows, so `row` = <given> names none. Give `pred` at
      least one series.} \cr
    \code{zelk_choice_error} \tab \code{<fn>(): `use` must be one of "everything",
      "pairwise.complete.obs", "complete.obs", not <given>.} \cr
    \tab
      \code{fieldScores(): `score` must be one of "r2", "r2var", "agreement", not <given>.} \cr
    \tab
      \code{fieldTest(): `score` must be one of "r2", "r2var", "agreement", "count", not <given>.} \cr
    \code{zelk_flag_error} \tab
      \code{fieldLm(): `residuals` must be TRUE or FALSE, not <given>.} \cr
    \tab \code{fieldTest(): `keep` must be TRUE or FALSE, not <given>.} \cr
    \code{zelk_number_error} \tab \verb{fieldTest(): `n` must be a whole number of random draws, 1 or more, not <given>. Give for example `n = 999`: the p-values then come in steps of 1/1000.} \cr
    \tab \verb{fieldTest(): `block` must be a whole number of observations, 1 or more, not <given>. Blocks of L observations keep the predictor's autocorrelation up to lag L: take L near the lag at which it falls below about 0.2, or 1 for series without it.} \cr
    \tab \verb{fieldTest(): `block` is <L> but the series have <m> observations, so no block is that long. Give a number from 1 to <m>.} followed by the same two sentences on blocks of L. \cr
    \tab \verb{fieldTest(): `block` is 1 but the series have no observations. Give series of at least one observation.} \cr
    \tab \verb{fieldTest(): `block` is <L> but use = "complete.obs" leaves <k> observations (those with no missing value in any row). Give a number from 1 to <k>, or use = "pairwise.complete.obs", which permutes every observation.} \cr
    \tab \verb{fieldTest(): `alpha` must be a number between 0 and 1, not <given>. It is the level of each response row's two-sided correlation test in score "count": give for example `alpha = 0.05`.} \cr
    \code{zelk_option_error} \tab \verb{fieldTest(): option Zelk.testMemory must be a single positive number of bytes, not <given>. For example `options(Zelk.testMemory = 2^30)`.} \cr
    \code{zelk_cluster_error} \tab \code{<fn>(): `cl` must be NULL, a cluster of the parallel
      package (e.g. `parallel::makePSOCKcluster(2)`) or "future", not <given>.} (a cluster
      with no workers is \code{a cluster without workers}); for a single number,
      \code{For threads in this process, set `options(Zelk.threads = <given>)` instead.}
      follows. \cr
    \code{zelk_observations_error} \tab \code{<fn>(): use = "complete.obs" leaves no
      observation: each of the <m> columns has a missing value in some row of `pred` or
      `resp`. Use "pairwise.complete.obs" to score each pair on the observations it has.}
  }
  The arguments are checked in the order of the usage, so with several bad ones the first is
  reported.
}
\section{Messages of the scan and the sources}{
  \code{\link{fieldScan}}, \code{\link{scanBlock}}, \code{\link{scanResult}},
  \code{\link{blockSource}}, \code{\link{ncdfSource}}, and the field functions given a source
  in place of \code{resp}, check as above (\code{fieldScan}'s \code{pred}, \code{score} and
  \code{use}, \code{scanBlock}'s \code{block} give the messages above, \code{<arg>} being
  \code{block}; \code{fieldScan}'s \code{use} is one of \code{"everything"},
  \code{"pairwise.complete.obs"}), and have four kinds of failure of their own, with the same
  classes after the first. \code{<i>} is the number of a block, \code{<n>} a count.
  \tabular{ll}{
    \emph{First class} \tab \emph{Message} \cr
    \code{zelk_scan_error} \tab \code{<fn>(): `scan` must be a scan made by fieldScan(), not
      <given>. Start one with `scan <- fieldScan(pred)`.} \cr
    \tab \code{scanBlock(): the result of the scan was taken with scanResult(), after <n> blocks
      and <n> rows; a scan takes no block after that. Start a new one with fieldScan().} \cr
    \code{zelk_block_error} \tab \code{scanBlock(): `block` has <n> columns but `pred` has
      <m> columns.} followed by \code{Series are rows here, one observation per column: did
      you mean `t(block)`?} when the block has as many rows as \code{pred} has columns, and
      \code{Every block holds whole response rows, with the observations of `pred`.}
      otherwise. \cr
    \tab \code{scanBlock(): `from` is <given> but the scan has taken <n> rows, so the next
      block starts at row <n + 1>. Give the blocks in the order of their rows, each once; this
      one changed nothing.} \cr
    \tab \code{scanBlock(): `from` must be the number of the first response row of the block,
      not <given>. Give a whole number from 1, or leave `from` out to take the block as the
      next rows.} \cr
    \tab \code{<fn>(): block <i> of `resp` has <n> columns but `pred` has <m> columns.}
      followed by \code{Series are rows here, one observation per column: does the reader
      transpose it?} or \code{Every block holds whole response rows, with the observations of
      `pred`.} as above. \cr
    \tab \code{<fn>(): the reader of `resp` gave block <i> as <given>, not a numeric matrix.
      A reader returns the response rows of block i as a numeric matrix (one series per row),
      or NULL after the last block.} \cr
    \tab \code{<fn>(): the reader of `resp` gave NULL for block <i>, but the source has <n>
      blocks. Give blockSource() the number of blocks the reader makes as `blocks`, or NULL to
      read until the reader returns NULL.} \cr
    \code{zelk_source_error} \tab \code{<fn>(): `pred` is a source, which can stand only in
      place of `resp`. Give the predictor rows as a numeric matrix (one series per row).} \cr
    \tab \code{<fn>(): with `cl`, each worker reads its own share of the blocks, so their
      number must be known. Give blockSource() the number of blocks the reader makes as
      `blocks`.} \cr
    \tab \code{<fn>(): `resp` has <n> times per series (netCDF variable "<var>", dimension
      "<time>") but `pred` has <m> columns. Give `pred` one column per time of the file, in the
      order of the file.} \cr
    \tab \code{blockSource(): `fun` must be a function, not <given>. Give a reader:
      `function(i)` that returns the response rows of block i as a numeric matrix, or NULL
      after the last block.} \cr
    \tab \code{blockSource(): `blocks` must be NULL or the number of blocks, not <given>. Give
      the number of blocks the reader makes (0 or more), or NULL if it ends by returning
      NULL.} \cr
    \tab \code{ncdfSource(): reading netCDF needs the package ncdf4, which is not installed.
      Install it (on Debian `apt-get install r-cran-ncdf4`), or read the file with a function
      of your own through blockSource().} \cr
    \tab \code{ncdfSource(): `file` must be the path of a netCDF file, not <given>. Give one
      path as a string.} \cr
    \tab \code{ncdfSource(): `file` is "<path>", which does not exist. Give the path of a
      netCDF file (the working directory is "<dir>").} \cr
    \tab \code{ncdfSource(): `file` "<path>" cannot be opened as netCDF: <what ncdf4 says>.
      Give a netCDF file (classic, 64-bit offset or netCDF-4).} \cr
    \tab \code{ncdfSource(): `var` must be a name, as a string, not <given>. Give the name of
      the variable in the file.} (and \code{`time`}, \code{the name of the time dimension})
      \cr
    \tab \code{ncdfSource(): `var` is "<name>", which is not a variable of the file. Give one
      of "<var 1>", ....} (or \code{The file has no variables.}) \cr
    \tab \code{ncdfSource(): `var` "<name>" holds text (<type>), not numbers. Give a numeric
      variable.} \cr
    \tab \code{ncdfSource(): `time` is "<name>", which is not a dimension of "<var>". Give
      the one of "<dim 1>", ... that counts the observations.} \cr
    \code{zelk_option_error} \tab \code{<fn>(): option Zelk.blockMemory must be a single
      positive number of bytes, not <given>. For example `options(Zelk.blockMemory = 2^30)`.}
  }
  Over workers, a worker that lacks Zelk and a failing slab fail as under \sQuote{Failures
  while splitting} below; an error of a reader itself reaches the caller as the reader raised
  it, in this process or on a worker.
}
\section{Failures while splitting}{
  With \code{cl}, a worker that cannot load Zelk, or has another version of it, fails the call
  with the message of \code{\link{Zelk}} (\sQuote{Splitting a field over processes and
  machines}), for example \code{worker 1 (host 'hostA', process 4242) lacks Zelk: ...;
  install Zelk 0.1.0 there}, and the classes \code{c("zelk_worker_error",
  "zelk_cluster_error", "zelk_error", "error", "condition")}, with the user's call.
  \code{cl = "future"} without the packages \pkg{future} and \pkg{future.apply} fails with
  \code{cl = "future" needs the package '<package>', which is not installed} and the classes
  \code{c("zelk_cluster_error", "zelk_error", "error", "condition")}.

  A value of \code{options(Zelk.threads)} that is not a single positive whole number is
  reported by the native code when it first reads it, as for the other functions (see
  \code{\link{Zelk}}, \sQuote{Options}).
}
\seealso{\code{\link{fieldCor}}, \code{\link{fieldScores}}, \code{\link{fieldLm}},
  \code{\link{fieldScan}}, \code{\link{blockSource}}, \code{\link{ncdfSource}}; the
  errors of the exact functions (\code{\link{corC}} ... \code{\link{iodaSumC}}) are in
  \code{\link{Zelk}}.}
\examples{
e <- tryCatch(fieldCor(data.frame(a = 1:3), matrix(1:6, 2)), error = identity)
class(e)
conditionMessage(e)
tryCatch(fieldLm(matrix(1:8, 2), matrix(1:8, 2), row = 0),
         zelk_row_error = function(e) conditionMessage(e))
}
