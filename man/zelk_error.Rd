\name{zelk_error}
\alias{zelk_error}
\alias{zelk_argument_error}
\alias{zelk_type_error}
\alias{zelk_columns_error}
\alias{zelk_short_series_error}
\alias{zelk_series_error}
\alias{zelk_choice_error}
\alias{zelk_flag_error}
\alias{zelk_row_error}
\alias{zelk_number_error}
\alias{zelk_observations_error}
\alias{zelk_conflict_error}
\alias{zelk_values_error}
\alias{zelk_plot_error}
\alias{zelk_kept_error}
\alias{zelk_scan_error}
\alias{zelk_block_error}
\alias{zelk_reader_end_error}
\alias{zelk_source_error}
\alias{zelk_option_error}
\alias{zelk_grid_error}
\alias{zelk_write_error}
\alias{zelk_memory_error}
\alias{zelk_cluster_error}
\alias{zelk_worker_error}
\alias{zelk_worker_lost}
\alias{zelk_cluster_cut}
\alias{zelk_cluster_busy}
\alias{zelk_cluster_forked}
\alias{zelk_cluster_duplicate}
\alias{zelk_worker_interrupted}
\alias{zelk_future_error}
\alias{zelk_warning}
\alias{zelk_missing_rows_warning}
\alias{zelk_constant_rows_warning}
\title{Errors of the Field Analysis Functions}
\description{
  \code{\link{fieldCor}}, \code{\link{fieldScores}}, \code{\link{fieldLm}},
  \code{\link{fieldTest}}, \code{\link{fieldFdr}}, \code{plot()} of a field test, the scan (\code{\link{fieldScan}}) and the sources
  (\code{\link{blockSource}}, \code{\link{ncdfSource}}) check every argument in R before any
  computing. A failure is an R error with the user's call and the classes
  \code{c(<kind>, "zelk_argument_error", "zelk_error", "error", "condition")}; its message
  names the function and the argument, says what was given and what to do. Catch all of them
  by \code{"zelk_error"}, the argument failures by \code{"zelk_argument_error"}, or one kind by
  its first class; the field \code{argument} names the argument where there is one, the field
  \code{option} the option. A failure while the work is split over a cluster has the classes
  \code{c(<kind>, "zelk_cluster_error", "zelk_error", "error", "condition")} instead.
}
\section{Classes}{
  Every class Zelk gives its failures, what it means and what to do. The exact messages
  follow in the sections below.
  \describe{
    \item{\code{zelk_error}}{any failure of the field analysis functions, the scan and the
      sources: catch this one to catch them all.}
    \item{\code{zelk_argument_error}}{an argument or an option failed its check before
      anything was computed; the call changed nothing. Correct the argument the message
      names, as it says.}
    \item{\code{zelk_type_error}}{\code{pred}, \code{resp} or a block is not a numeric matrix
      or vector (a data frame, a factor, text, complex numbers, a list, an array, \code{NULL},
      ...), or \code{fieldFdr()}'s \code{p} is not numbers. Convert it as the message shows.}
    \item{\code{zelk_columns_error}}{\code{pred} and \code{resp} have different numbers of
      observations (columns). Series are rows: transpose the one given with series as
      columns (the message says which when it can tell), or give both the same observations.}
    \item{\code{zelk_short_series_error}}{the series of \code{pred} or \code{resp} have
      fewer than 3 observations (a plain matrix of fewer than 3 columns, a shorter vector or
      time series, or two time series that share fewer than 3 times), which is what a matrix
      with its series in columns looks like. Give \code{t()} of it, or longer series.}
    \item{\code{zelk_series_error}}{two time series (\code{ts}, \code{mts}) whose times
      cannot be matched: different frequencies, times that fall between each other's, or no
      time in common. Give series of one frequency that overlap in time.}
    \item{\code{zelk_choice_error}}{\code{use}, \code{score} or \code{method} is not one of the
      words allowed.
      Give one of those the message lists.}
    \item{\code{zelk_flag_error}}{\code{residuals}, \code{keep} or \code{na.rm} is not
      \code{TRUE} or \code{FALSE}. Give one of the two.}
    \item{\code{zelk_row_error}}{\code{fieldLm()}'s \code{row} names no row of \code{pred}.
      Give a number from 1 to \code{nrow(pred)} or a row name.}
    \item{\code{zelk_number_error}}{\code{fieldTest()}'s \code{n}, \code{block} or
      \code{alpha}, \code{fieldFdr()}'s \code{alpha}, or the \code{limit} of a field test's
      plot is not a number in its range. Give one in the range the message states.}
    \item{\code{zelk_conflict_error}}{two arguments that cannot go together:
      \code{fieldTest()}'s \code{block} with \code{method = "phase"}. Leave one out, as the
      message says.}
    \item{\code{zelk_values_error}}{values the method cannot take: \code{pred} with missing
      or infinite values under \code{fieldTest(method = "phase")}, or p-values outside
      \eqn{[0, 1]} given to \code{fieldFdr()}. The message says where the first one is.}
    \item{\code{zelk_plot_error}}{\code{plot()} of a field test result cannot draw what was
      asked: a table without null scores (call \code{fieldTest(keep = TRUE)}), a result of
      no predictor rows, or \code{which} naming no row of it.}
    \item{\code{zelk_kept_error}}{a \code{fieldLm()} result does not hold what a method
      needs: \code{fitted()} or \code{residuals()} of a fit made without
      \code{residuals = TRUE}.}
    \item{\code{zelk_observations_error}}{\code{use = "complete.obs"} leaves no observation.
      Use \code{"pairwise.complete.obs"}.}
    \item{\code{zelk_scan_error}}{\code{scan} is not a scan made by \code{fieldScan()}, or its
      result has been taken already. Start a new scan with \code{fieldScan()}.}
    \item{\code{zelk_block_error}}{a block of response rows cannot be scanned: the wrong
      number of columns, out of order, not a matrix, or a reader that ended before the blocks
      it announced. Give whole response rows with the observations of \code{pred}, in order.}
    \item{\code{zelk_reader_end_error}}{the reader of a \code{\link{blockSource}} still gives
      rows for the block after the number it announced (\code{blocks}), so part of the field
      would not be scored; its classes go on with \code{"zelk_block_error"}. Give the number
      of blocks the reader makes, or \code{blocks = NULL}.}
    \item{\code{zelk_source_error}}{a source cannot be read as one: a reader that is not a
      function, a netCDF file, variable or dimension that is not there, a source where a
      matrix must be, a source of unknown length with \code{cl}; or a file that changed or
      was cut short since the source was made or while it was read, so that what is read is
      no longer one field. Correct the source as the message says; for a file that changed,
      make the source again once the file is complete and repeat the call.}
    \item{\code{zelk_grid_error}}{\code{\link{writeField}()} was given a result that is
      not on a grid: a plain matrix or data frame, or a part of a grid result taken with
      \code{[}. Give the whole result of \code{fieldCor()} or \code{fieldLm()} over an
      \code{\link{ncdfSource}()}. Or \code{plot()} was given a grid of other than two
      dimensions: draw a part of it with \code{image()}.}
    \item{\code{zelk_write_error}}{\code{writeField()} cannot write the file as asked: a
      \code{file} that is not a path, exists already, is a folder or is in a folder that does
      not exist; \code{names} that are not netCDF names, repeat or name a dimension; ncdf4
      not installed, or a failure of the netCDF library while writing. Correct the argument
      the message names.}
    \item{\code{zelk_option_error}}{an option the call reads is not a usable value:
      \code{Zelk.threads} (a positive whole number; or, when it is unset, the environment
      variable \env{ZELK_NUM_THREADS}), \code{Zelk.progress} (\code{TRUE} or \code{FALSE}),
      \code{Zelk.blockMemory} or \code{Zelk.testMemory} (a positive number of bytes),
      \code{Zelk.clusterWait} (a number of seconds, 0 or more). The field \code{option}
      names it; set it as the message shows, or unset it for the default. The thread and
      progress settings are checked after every argument, where the call starts computing.}
    \item{\code{zelk_memory_error}}{the memory the call needs (its result, or the scratch of
      its work) cannot be had, so the call is refused before it starts rather than fail
      half-way. The message says how much it needs; score a smaller part of the field at a
      time, read the field from a source with a smaller \code{Zelk.blockMemory} or
      \code{Zelk.testMemory}, or split it over a cluster.}
    \item{\code{zelk_cluster_error}}{the work cannot be split as asked, or a worker failed:
      \code{cl} is not \code{NULL}, a cluster or \code{"future"} (an argument's failure too);
      \code{"future"} without its packages; \code{resetCluster()} given what it cannot
      reset. The more specific failures of a cluster have their own first class, below. What to do
      after an interrupted call is in \code{\link{resetCluster}}.}
    \item{\code{zelk_cluster_forked}}{\code{cl} is used from a forked child
      (\code{parallel::mcparallel()}, \code{mclapply()}) of the process that made it, whose
      connections it shares. Use it from the process that made it, or make a cluster in the
      child.}
    \item{\code{zelk_cluster_duplicate}}{\code{cl} holds the same worker more than once; the
      field \code{workers} holds its positions. Give every worker once
      (\code{cl[!duplicated(cl)]}).}
    \item{\code{zelk_worker_error}}{a worker cannot load Zelk or has another version of it,
      its share of the work failed there, or the reader of a source failed there. The fields
      \code{worker} (its number) and, where known, \code{host} name it; \code{parent} holds
      the reader's own condition. Install the caller's version of Zelk on that worker, or
      correct what the worker's message says.}
    \item{\code{zelk_worker_interrupted}}{a worker dropped its block twice, interrupted by a
      Ctrl-C or SIGINT that reached it alone. Call again.}
    \item{\code{zelk_worker_lost}}{a worker could not be reached: the cluster was stopped or
      the worker died. Start a new cluster. The field \code{parent} holds \pkg{parallel}'s own
      condition.}
    \item{\code{zelk_cluster_cut}}{an interrupt (Ctrl-C) cut a message to or from a worker in
      half, so what it sends next cannot be read. Start a new cluster
      (\code{parallel::stopCluster(cl)}, then \code{parallel::makeCluster()}).}
    \item{\code{zelk_cluster_busy}}{a worker is still computing (an interrupted call's work,
      or the user's own) after \code{getOption("Zelk.clusterWait")} seconds (the \code{wait}
      of \code{resetCluster()}). Wait for it with \code{\link{resetCluster}(cl)}, or start a
      new cluster.}
    \item{\code{zelk_future_error}}{the workers of the future plan failed, perhaps left out of
      step by an interrupted call; Zelk has set the plan again, which starts them anew. The
      field \code{parent} holds \pkg{future}'s condition. Call again.}
  }
  The exact functions (\code{\link{corC}} ... \code{\link{iodaSumC}}) give the library's own
  classes, and \code{zelk_cluster_error} and its kinds without \code{"zelk_error"} (as
  \code{\link{resetCluster}} does; see \sQuote{Failures while splitting}); see
  \code{\link{Zelk}}, \sQuote{Arguments and failures}.
}
\section{Messages}{
  \code{<fn>} is the function, \code{<arg>} the argument, \code{<given>} what was given, in
  words (\code{NULL}, \code{"a data frame"}, \code{"a character vector of length 26"},
  \code{"a 2 x 4 complex matrix"}, or the value itself: \code{2.5}, \code{"all.obs"}). By
  first class:
  \describe{
    \item{\code{zelk_type_error}}{\code{<fn>(): `<arg>` must be a numeric matrix (one series
      per row) or a numeric vector (one series), not <given>.} followed by what to do:
      \itemize{
        \item for a data frame: \code{Convert it with `as.matrix(<arg>)`, or
          `t(as.matrix(<arg>))` if its series are columns.}
        \item for a factor: \code{Convert it with `as.numeric(as.character(<arg>))`.}
        \item for complex numbers: \code{Take `Re(<arg>)` or `Mod(<arg>)` first.}
        \item for text: \code{Give the numbers as numbers: `storage.mode(<arg>) <- "double"`
          keeps its shape.}
        \item for an array of more than two dimensions: \code{Give one matrix,
          e.g. `<arg>[, , 1]`, or one row per series of the whole array.}
        \item for a list: \code{If it holds one series per element, `do.call(rbind, <arg>)`
          makes the matrix.}
        \item otherwise (\code{NULL}, a function, ...): \code{Give a numeric matrix with one
          series per row.}
      }}
    \item{\code{zelk_columns_error}}{\code{<fn>(): `pred` has <n> columns but `resp` has <m>
      columns. Series are rows here, one observation per column:} followed by \code{did you
      mean `t(resp)`?} when \code{resp} has as many rows as \code{pred} has columns,
      \code{did you mean `t(pred)`?} in the reverse case, and \code{give both the same
      observations.} otherwise. A vector's length is counted as \code{<n> values}, a time
      series' as \code{<n> times (a time series, one per column)} (and no \code{t()} is
      suggested for it); counts are written with a comma every three digits
      (\code{20,000}).}
    \item{\code{zelk_short_series_error}}{\itemize{
      \item \code{<fn>(): `<arg>` has <m> observations per series (columns) in <n> series
        (rows), and a series needs at least 3. Zelk reads one series per row: if your series
        are in columns, give `t(<arg>)`.} (\code{1 observation per series (column)},
        \code{1 series (row)} in the singular)
      \item \code{<fn>(): `<arg>` is one series (a vector) of <m> values, and a series needs
        at least 3. Give a series of 3 observations or more.}
      \item \code{<fn>(): `<arg>` is a time series of <m> times, and a series needs at least
        3. Give a longer series.}
      \item \code{<fn>(): `pred` and `resp` share <m> times (their common window, from <t1>
        to <t2>), and a series needs at least 3. Give series that overlap in 3 times or
        more.}
    }
      \code{<arg>} is \code{pred} or \code{resp}, held in the field \code{argument}; a time
      \code{<t>} is written as \code{start()} and \code{window()} take it,
      \code{c(<year>, <period>)}, or the time alone at frequency 1.}
    \item{\code{zelk_series_error}}{\itemize{
      \item \code{<fn>(): `pred` is a time series of frequency <f> but `resp` one of
        frequency <g>, so their times cannot be matched. Give both at the same frequency.}
        When one frequency is a whole multiple of the other, \code{, e.g.
        `aggregate(<arg>, nfrequency = <lower>)`} comes before the full stop, \code{<arg>}
        the one of the higher frequency.
      \item \code{<fn>(): `pred` runs from <t1> to <t2> and `resp` from <t3> to <t4>, so they
        share no time. Give series that overlap in time: their common window is what is
        scored.}
      \item \code{<fn>(): the times of `pred` (from <t1> to <t2>) fall between those of
        `resp` (from <t3> to <t4>), so no time is shared. Give series whose times match,
        e.g. made with the same `start` and `frequency`.}
    }}
    \item{\code{zelk_row_error}}{\itemize{
      \item \code{fieldLm(): `row` is <given> but `pred` has <n> rows. Give a number from 1 to
        <n>, or a row name.} For \code{row = 0}, \code{Rows count from 1 here (respLmParam()
        counts from 0).} comes before the advice.
      \item \code{fieldLm(): `row` must be one row of `pred`, not <given>. Give a number from
        1 to <n>, or a row name.} (not a single whole number or text, or \code{NA})
      \item \code{fieldLm(): `row` is "<name>", which is not a row name of `pred`. Give one of
        "<name 1>", ..., or a number from 1 to <n>.} (the first five names, then \code{...})
      \item \code{fieldLm(): `row` is "<name>" but `pred` has no row names. Give a number from
        1 to <n>.}
      \item \code{fieldLm(): `row` is "<name>", which names rows <i>, <k> of `pred`. Give the
        number of the one you mean, a number from 1 to <n>.}
      \item \code{fieldLm(): `pred` has no rows, so `row` = <given> names none. Give `pred` at
        least one series.}
    }}
    \item{\code{zelk_choice_error}}{\itemize{
      \item \code{<fn>(): `use` must be one of "everything", "pairwise.complete.obs",
        "complete.obs", not <given>.}
      \item \code{fieldScores(): `score` must be one of "r2", "r2var", "agreement", not
        <given>.}
      \item \code{fieldTest(): `score` must be one of "r2", "r2var", "agreement", "count", not
        <given>.}
      \item \code{fieldTest(): `method` must be one of "permutation", "phase", not <given>.}
      \item \code{fieldFdr(): `method` must be one of "wilks", "BH", not <given>.}
    }}
    \item{\code{zelk_conflict_error}}{\samp{fieldTest(): `block` has no meaning with method =
      "phase": each surrogate keeps the autocorrelation of the whole predictor series through
      its spectrum. Leave `block` out, or give method = "permutation" for circular blocks.}}
    \item{\code{zelk_values_error}}{\itemize{
      \item \samp{fieldTest(): method = "phase" needs `pred` without missing or infinite
        values, but <k> rows have some (the first, a missing value, in row <i> at observation
        <j>). Each surrogate is made from the Fourier transform of a whole series: fill the
        gaps first, or give method = "permutation", which permutes the observations as they
        are.} (\code{an infinite value} when the first is one; \code{1 row has some} in the
        singular)
      \item \samp{fieldFdr(): `p` must hold p-values, from 0 to 1 or NA, but <k> values are
        outside (the first, <value>, at position <i>). Give the p-values themselves: not test
        statistics, percentages or their logarithms.}
    }}
    \item{\code{zelk_plot_error}}{the messages of \code{plot()} of a field test result, in
      \code{\link{fieldTest}}'s section \sQuote{Plots}.}
    \item{\code{zelk_kept_error}}{\code{fitted(): `fitted()` needs the residuals, which this
      fieldLm() result does not keep. Call fieldLm(..., residuals = TRUE) to keep them.}
      (and \code{residuals()} alike)}
    \item{\code{zelk_flag_error}}{\itemize{
      \item \code{fieldLm(): `residuals` must be TRUE or FALSE, not <given>.}
      \item \code{fieldScores(): `na.rm` must be TRUE or FALSE, not <given>.} (and
        \code{fieldTest()}, \code{fieldScan()} alike)
      \item \code{fieldTest(): `keep` must be TRUE or FALSE, not <given>.}
    }}
    \item{\code{zelk_number_error}}{\itemize{
      \item \code{fieldTest(): `n` must be a whole number of random draws, 1 or more, not
        <given>. Give for example `n = 999`: the p-values then come in steps of 1/1000.}
      \item \samp{fieldTest(): `block` must be a whole number of observations, 1 or more, not
        <given>. Blocks of L observations keep the predictor's autocorrelation up to lag L
        only, so the test stays liberal for a smooth predictor: method = "phase" holds its
        level far better (?fieldTest has a table), and 1 suits series without
        autocorrelation.}
      \item \code{fieldTest(): `block` is <L> but the series have <m> observations, so no
        block is that long. Give a number from 1 to <m>.} followed by the same two sentences
        on blocks of L.
      \item \code{fieldTest(): `block` is 1 but the series have no observations. Give series
        of at least one observation.}
      \item \code{fieldTest(): `block` is <L> but use = "complete.obs" leaves <k> observations
        (those with no missing value in any row). Give a number from 1 to <k>, or use =
        "pairwise.complete.obs", which permutes every observation.}
      \item \samp{fieldTest(): `alpha` must be a number between 0 and 1, not <given>. It is
        the level of each response row's two-sided correlation test in score "count": give
        for example `alpha = 0.05`.}
      \item \code{fieldFdr()}'s \code{alpha} and the plots' \code{limit}: their pages
        (\code{\link{fieldFdr}}, \code{\link{fieldTest}}) list the messages.
    }}
    \item{\code{zelk_option_error}}{\code{fieldTest(): option Zelk.testMemory must be a single
      positive number of bytes, not <given>. For example `options(Zelk.testMemory = 2^30)`.};
      and for every field analysis function, \code{<fn>(): option Zelk.threads must be a
      single positive whole number, not <value>. For example `options(Zelk.threads = 4)`.},
      \code{<fn>(): environment variable ZELK_NUM_THREADS must be a single positive whole
      number, not "<text>". For example `Sys.setenv(ZELK_NUM_THREADS = 4)`.} and
      \code{<fn>(): option Zelk.progress must be TRUE or FALSE, not <value>. For example
      `options(Zelk.progress = TRUE)`.}, <value> shown as the exact functions show it (see
      \code{\link{Zelk}}, \sQuote{Options}).}
    \item{\code{zelk_cluster_error}}{\code{<fn>(): `cl` must be NULL, a cluster of the
      parallel package (e.g. `parallel::makePSOCKcluster(2)`) or "future", not <given>.} (a
      cluster with no workers is \code{a cluster without workers}); for a single number,
      \code{For threads in this process, set `options(Zelk.threads = <given>)` instead.}
      follows.}
    \item{\code{zelk_observations_error}}{\code{<fn>(): use = "complete.obs" leaves no
      observation: each of the <m> columns has a missing value in some row of `pred` or
      `resp`. Use "pairwise.complete.obs" to score each pair on the observations it has.}}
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
  classes after the first. \code{<i>} is the number of a block, \code{<n>} a count. By first
  class:
  \describe{
    \item{\code{zelk_scan_error}}{\itemize{
      \item \code{<fn>(): `scan` must be a scan made by fieldScan(), not <given>. Start one
        with `scan <- fieldScan(pred)`.}
      \item \code{scanBlock(): the result of the scan was taken with scanResult(), after <n>
        blocks and <n> rows; a scan takes no block after that. Start a new one with
        fieldScan().}
    }}
    \item{\code{zelk_block_error}}{\itemize{
      \item \code{scanBlock(): `block` has <n> columns but `pred` has <m> columns.} followed
        by \code{Series are rows here, one observation per column: did you mean `t(block)`?}
        when the block has as many rows as \code{pred} has columns, and \code{Every block
        holds whole response rows, with the observations of `pred`.} otherwise.
      \item \code{scanBlock(): `from` is <given> but the scan has taken <n> rows, so the next
        block starts at row <n + 1>. Give the blocks in the order of their rows, each once;
        this one changed nothing.}
      \item \code{scanBlock(): `from` must be the number of the first response row of the
        block, not <given>. Give a whole number from 1, or leave `from` out to take the block
        as the next rows.}
      \item \code{<fn>(): block <i> of `resp` has <n> columns but `pred` has <m> columns.}
        followed by \code{Series are rows here, one observation per column: does the reader
        transpose it?} or \code{Every block holds whole response rows, with the observations
        of `pred`.} as above.
      \item \code{<fn>(): the reader of `resp` gave block <i> as <given>, not a numeric
        matrix. A reader returns the response rows of block i as a numeric matrix (one series
        per row), or NULL after the last block.}
      \item \code{<fn>(): the reader of `resp` gave NULL for block <i>, but the source has <n>
        blocks. Give blockSource() the number of blocks the reader makes as `blocks`, or NULL
        to read until the reader returns NULL.}
    }}
    \item{\code{zelk_reader_end_error}}{\code{<fn>(): the reader of `resp` gave <k> rows for
      block <n + 1>, but the source has <n> blocks, so part of the field would not be scored.
      Give blockSource() the number of blocks the reader makes as `blocks`, or NULL to read
      until the reader returns NULL.} (a plain vector counts as 1 row); its classes are
      \code{c("zelk_reader_end_error", "zelk_block_error", "zelk_argument_error",
      "zelk_error", "error", "condition")}.}
    \item{\code{zelk_source_error}}{\itemize{
      \item \code{<fn>(): `pred` is a source, which can stand only in place of `resp`. Give
        the predictor rows as a numeric matrix (one series per row).}
      \item \code{<fn>(): with `cl`, each worker reads its own share of the blocks, so their
        number must be known. Give blockSource() the number of blocks the reader makes as
        `blocks`.}
      \item \code{<fn>(): `resp` has <n> times per series (netCDF variable "<var>", dimension
        "<time>") but `pred` has <m> columns. Give `pred` one column per time of the file, in
        the order of the file.}
        For a source of several files or with a window: \verb{<fn>(): `resp` has <n> times per
        series (netCDF variable "<var>", dimension "<time>"; of <k> files, kept by `window` =
        <start> to <end>: <first> to <last>) but `pred` has <m> columns. Give `pred` one column
        per time kept, in time order (the source's `dates` or `times` list them).} (either
        part of \code{of <k> files, kept by `window` = ...} alone when only it applies)
      \item \code{blockSource(): `fun` must be a function, not <given>. Give a reader:
        `function(i)` that returns the response rows of block i as a numeric matrix, or NULL
        after the last block.}
      \item \code{blockSource(): `blocks` must be NULL or the number of blocks, not
        <given>. Give the number of blocks the reader makes (0 or more), or NULL if it ends by
        returning NULL.}
      \item \code{ncdfSource(): reading netCDF needs the package ncdf4, which is not
        installed. Install it (on Debian `apt-get install r-cran-ncdf4`), or read the file
        with a function of your own through blockSource().}
      \item \code{ncdfSource(): `file` must be the path of a netCDF file, or the paths of
        several, not <given>. Give one path as a string, or the files of one variable as a
        character vector.}
      \item \code{ncdfSource(): `file` is "<path>", which does not exist. Give the path of a
        netCDF file (the working directory is "<dir>").}
      \item \code{ncdfSource(): `file` "<path>" is cut short: it has <n> bytes but <what>
        describes <m>. Give the whole file (copy or download it again).} (\code{it has <n>
        bytes and <what> runs past them} when the file ends inside that part), \code{<what>}
        being \code{the header of this classic netCDF file} (or \code{64-bit offset},
        \code{CDF-5} in place of \code{classic}) or \code{the superblock of this netCDF-4
        (HDF5) file}. It is checked before the netCDF library reads the file, which takes
        the values past the end of a classic file cut short for zeros.
      \item \code{ncdfSource(): `file` "<path>" cannot be opened as netCDF: <what ncdf4
        says>. Give a netCDF file (classic, 64-bit offset or netCDF-4).}
      \item \code{ncdfSource(): `var` must be a name, as a string, not <given>. Give the name
        of the variable in the file.} (and \code{`time`}, \code{the name of the time
        dimension})
      \item \code{ncdfSource(): `var` is "<name>", which is not a variable of the file. Give
        one of "<var 1>", ....} (or \code{The file has no variables.})
      \item \code{ncdfSource(): `var` "<name>" holds text (<type>), not numbers. Give a
        numeric variable.}
      \item \code{ncdfSource(): `time` is "<name>", which is not a dimension of "<var>". Give
        the one of "<dim 1>", ... that counts the observations.}
      \item \code{ncdfSource(): `file` gives "<path>" twice. Give each file of the variable
        once.}
      \item \code{ncdfSource(): `file` "<path 1>" and "<path 2>" are not one variable on one
        grid: <what differs>. Give the files of one variable, on one grid and written the same
        way (type, missing values and packing).} \code{<what differs>} is one of
        \code{"<var>" has the dimensions (<dims>) in <path 1> and (<dims>) in <path 2>},
        \code{its dimension "<dim>" has <n> values in <path 1> and <m> in <path 2>},
        \code{the coordinates of "<dim>" differ: its value <k> is <x> in <path 1> and <y> in
        <path 2>}, \code{"<var>" is <type> in <path 1> and <type> in <path 2>}, \code{its
        missing values (the fill value, then missing_value) are <values> in <path 1> and
        <values> in <path 2>}, \code{its scale_factor is ...} or \code{its add_offset is ...}
        (\code{none} where a file has none). With several files, \code{`var` is "<name>",
        which is not a variable of "<path>"} and \code{`time` is ... not a dimension of
        "<var>" in "<path>"} name the file.
      \item \verb{ncdfSource(): `file` "<path>" has no coordinate values for its time
        dimension "<time>", so its times cannot be placed among the other files'. Give files
        whose time dimension has its coordinate variable, or one file at a time.}
      \item \verb{ncdfSource(): `file` "<path 1>" and "<path 2>" count time differently:
        "<units>" (calendar <calendar>) and "<units>" (calendar <calendar>). Give files whose
        times are in the same units and calendar (CDO's setreftime can make them so), or one
        file at a time.}
      \item \code{ncdfSource(): `file` "<path>" has times that do not increase: its time <k>
        (<time>) is not after its time <k - 1> (<time>). Give files whose times increase, each
        time once, or one file at a time.}
      \item \code{ncdfSource(): `file` "<path 1>" and "<path 2>" overlap in time: the first
        runs from <time> to <time>, the second from <time> to <time>. Give files whose times do
        not overlap or repeat: each time in one file only.} Times are dates where the calendar
        has them (with the time of day when some time has one), else the file's numbers.
      \item \verb{ncdfSource(): `window` must be the first and last times to keep, not
        <given>. Give two Dates, e.g. `as.Date(c("1981-01-01", "2010-12-31"))`, or two numbers
        in the file's own time units.}
      \item \code{ncdfSource(): `window` starts after it ends: <start> is after <end>. Give the
        first time to keep, then the last.}
      \item \code{ncdfSource(): `window` needs the times of the file, but "<path>" has no
        coordinate variable "<time>". Give a file whose time dimension has its values, or leave
        `window` NULL.}
      \item \verb{ncdfSource(): `window` is given as dates, but the times of "<path>" have
        none: <why>. Give `window` as two numbers in the file's own time units ("<units>").}
        \code{<why>} is \verb{its calendar is "<calendar>", whose days R's Dates do not count},
        \code{its time has no units}, \code{its time units "<units>" are not "<unit> since
        <date>"}, \code{the origin of its time units "<units>" is no day of the <calendar>
        calendar}, \code{its time units "<units>" count months, which have no fixed length,
        and <x> is not a whole number of them} or \code{its time units "<units>" count months
        from day <d> of a month, which not every month has} (\code{years} for "years since").
      \item \code{ncdfSource(): `window` keeps no time: it runs from <start> to <end>, and the
        times of "<path>" from <time> to <time> (<n> times). Give a window that overlaps them.}
        (\code{the <n> files} for several files)
      \item \code{<fn>(): the netCDF file of `resp`, "<path>", has changed since
        ncdfSource() read it: <changes>. Make the source again with ncdfSource() once the file
        is complete, and leave the file as it is while it is read.} The source records the
        file's size, modification time, inode and the variable's layout; the file is compared
        with them when it is opened and before and after every block is read, in this process
        or on a worker. \code{<changes>} are one or more of these, joined by \code{"; "}:
        \itemize{
          \item \code{it had <n> bytes and now has <m>}
          \item \code{another file has been put in its place (its inode is another)}
          \item \code{it was last modified at <time>, and now at <time>} (a time to the
            second, \code{2027-01-02 14:05:09}, or to the nanosecond when both are in the
            same second)
          \item \code{it is no longer there, or cannot be read}
          \item \code{it no longer has the variable "<var>"}
          \item \code{its variable "<var>" was <type> (<dim> = <n>, ...) and is now <type>
            (<dim> = <n>, ...)}
          \item \code{its dimensions were <dim> = <n>, ... and are now <dim> = <n>, ...}
        }
        On a worker of another host than the one that made the source (where only the size,
        the whole seconds of the time and the layout are compared), \code{as host '<host>'
        sees it} follows \code{"<path>"}, and the advice ends \code{; with `cl`, every worker
        must see this same file, on a shared file system or as a copy that keeps its size and
        modification time (as `cp -p` or `rsync -a` make).}
      \item \code{<fn>(): the netCDF file of `resp`, "<path>", is cut short: it has <n> bytes
        but <what> describes <m>. Give the whole file (copy or download it again), and make
        the source again with ncdfSource().} (or \code{runs past them}, with \code{<what>}, as
        for \code{ncdfSource()} above): the same check, made again when the file is opened to be
        read.
    }
    In the messages of \code{ncdfSource()} the field \code{argument} is \code{"file"},
    \code{"var"} or \code{"time"} (none when ncdf4 is missing), and \code{<path>} is the file
    as given; in those of a
    file that changed or was cut short, \code{argument} is \code{"resp"}, \code{<path>} and
    the field \code{file} are the full path the source holds, and the field \code{block} is
    the number of the block being read (1 when the file is opened; a file cut short has no
    \code{block}).}
    \item{\code{zelk_option_error}}{\code{<fn>(): option Zelk.blockMemory must be a single
      positive number of bytes, not <given>. For example `options(Zelk.blockMemory =
      2^30)`.}}
  }
  Of \code{\link{writeField}()} and \code{plot()} of a result on the grid
  (\code{\link{zelk_grid}}):
  \describe{
    \item{\code{zelk_grid_error}}{\itemize{
      \item \code{writeField(): `x` is <given>, which is not on a grid. writeField() writes
        what fieldCor() and fieldLm() return over a netCDF variable (ncdfSource()), which
        carries its grid; a part of one taken with `[` is a plain array, so give the whole
        result.}
      \item \code{plot(): the grid of `x` has <k> dimensions (<names>), and plot() draws a
        map over two. Draw one level with `image(x[1, , , 1])`.} (the index as the grid's
        dimensions need it), and for one dimension \code{... has 1 dimension (<name>), ...
        Draw its values with `plot(c(x))`.}
    }}
    \item{\code{zelk_row_error}}{\code{plot(): `which` is <given> but `x` has <n> predictor
      rows. Give a number from 1 to <n> or one of <names>.}}
    \item{\code{zelk_write_error}}{\itemize{
      \item \code{writeField(): writing netCDF needs the package ncdf4, which is not
        installed. Install it (on Debian `apt-get install r-cran-ncdf4`).}
      \item \code{writeField(): `file` must be the path of the netCDF file to write, not
        <given>. Give one path as a string.}
      \item \code{writeField(): `names` must be <k> strings, one for each variable written,
        not <given>. Give NULL for the names <names>, or names of your own.} (\code{a string}
        for one variable)
      \item \code{writeField(): `names` <names> is not a netCDF name. Give names of a letter
        or an underscore first, then letters, digits and the characters _.@+-.} (\code{are}
        for several)
      \item \code{writeField(): `names` repeats <names>. Give each variable a name of its
        own.}
      \item \code{writeField(): `names` <names> would be the name of a dimension too. Give
        each variable a name apart from the dimensions' (<dims>).}
      \item \code{writeField(): `file` is <path>, in a folder that does not exist. Make the
        folder first, or give another path.}
      \item \code{writeField(): `file` <path> exists already. Give `overwrite = TRUE` to
        replace it, or another path.}
      \item \code{writeField(): `file` <path> is a folder. Give the path of a file in it.}
      \item \code{writeField(): `file` <path> could not be written: <the netCDF library's
        words>. Give a path in a folder you can write to.}
    }
      The field \code{argument} is \code{"x"}, \code{"file"} or \code{"names"}. An
      \code{overwrite} that is not \code{TRUE} or \code{FALSE} is a \code{zelk_flag_error},
      a \code{compression} that is not \code{NA} or 1 to 9 a \code{zelk_number_error}:
      \code{writeField(): `compression` must be NA or a zlib level from 1 to 9, not <given>.
      Give NA for a classic netCDF file, or a level for a compressed netCDF-4 one.}}
  }
  Over workers, a worker that lacks Zelk and a failing slab fail as under \sQuote{Failures
  while splitting} below: Zelk's own failures of a slab (those above) reach the caller as
  they do from this process. An error of a reader itself reaches the caller as the reader
  raised it in this process, and as a \code{zelk_worker_error} (below) from a worker.
}
\section{Warnings}{
  Two things make values \code{NA} without being an error; \code{\link{fieldCor}},
  \code{\link{fieldScores}}, \code{\link{fieldLm}}, \code{\link{fieldTest}} and the scan say
  so with a warning, each at most once per call whatever the blocks, threads, workers of
  \code{cl} or blocks of a source the call was computed in (a scan warns once, at
  \code{scanResult()}, over all its blocks). A warning has the user's call and the classes
  \code{c(<kind>, "zelk_warning", "warning", "condition")}; the field \code{rows} holds the
  count.
  \describe{
    \item{\code{zelk_missing_rows_warning}}{under \code{use = "everything"}, response rows hold
      missing values (\code{NA} or \code{NaN}), so every value that pairs with them is
      \code{NA}, as in \code{cor()}. Message:
      \code{<fn>(): <n> response rows hold missing values, so under use = "everything" every
      value that pairs with them is NA. Give use = "pairwise.complete.obs" to use the
      observations each pair has.}}
    \item{\code{zelk_constant_rows_warning}}{rows of \code{pred} or \code{resp} (for
      \code{fieldLm()}, its predictor row \code{row}) whose present values are all equal
      (tested with \code{==}, over the columns kept under \code{use = "complete.obs"}; a row
      with no value at all, such as a masked cell of a grid, is missing, not equal): they
      have no correlation, so their correlations, terms and fits are \code{NA}, as
      \code{cor()}'s "the standard deviation is zero". \code{rows} holds the counts of
      \code{pred} and \code{resp}. Message, naming the first five such rows (by name, or by
      number from 1 when the rows are unnamed):
      \code{<fn>(): the standard deviation is zero: <n> rows have all their values equal, so
      they have no correlation (NA): `pred` row "stuck"; `resp` rows 4, 9 and 2 more.}
      Under \code{use = "pairwise.complete.obs"} a pair whose rows are equal only over the
      observations the two share is \code{NA} too, without this warning.}
  }
  Catch them with \code{withCallingHandlers(..., zelk_warning = ...)}, or one kind by its
  first class.
}
\section{Failures while splitting}{
  With \code{cl}, the failures of the split have the classes
  \code{c(<kind>, "zelk_cluster_error", "zelk_error", "error", "condition")} and the user's
  call. \code{<i>} is the number of the worker in \code{cl} (with \code{"future"}, of the
  future, in the order of the blocks), held in the field \code{worker}, and \code{<host>} its
  host, held in the field \code{host} where there is one (\code{unknown} when not
  known). What to do after an interrupted call is in \code{\link{resetCluster}}. By first class:
  \describe{
    \item{\code{zelk_worker_error}}{\itemize{
      \item \samp{<label> <i> (host '<host>', process <pid>) lacks <what>: <why>; install Zelk
        <version> there}, \code{<label>} being \code{worker}, or \code{future} with
        \code{cl = "future"}, and \code{<what>} \code{Zelk} (\code{<why>} what loading it
        says) or \code{Zelk <version>} (\code{<why>} \code{it has Zelk <other version>}); the
        field \code{lacks} holds \code{<what>}. See also \code{\link{Zelk}}, \sQuote{Splitting a
        field over processes and machines}.
      \item \samp{<label> <i> (host '<host>', process <pid>) failed reading its slab of the
        source: <the reader's message>} when the reader of a source fails on a worker; the
        field \code{parent} holds the reader's condition.
      \item \code{worker <i> failed: <its message>} when the work sent fails on the worker
        outside Zelk's own handling of it, for example \code{this worker holds no terms of the
        call (it was reset or restarted during the call)} for a worker reset or restarted
        while it held the terms of its slab (the scores of a source over \code{cl}).
    }}
    \item{\code{zelk_worker_interrupted}}{\samp{worker <i> (host '<host>') was interrupted
      twice and dropped its block (a Ctrl-C or SIGINT reached it alone): call again} (a
      worker that drops its block once is sent it again); no field \code{host}.}
    \item{\code{zelk_worker_lost}}{\samp{worker <i> (host '<host>') could not be read from:
      <parallel's message>. The cluster was stopped or the worker died; start a new cluster}
      (\code{sent its block} in place of \code{read from} when the request could not be
      sent); the field \code{parent} holds \pkg{parallel}'s condition.}
    \item{\code{zelk_cluster_cut}}{\samp{worker <i>'s connection was cut in the middle of a
      message by an interrupt, so what it sends next cannot be read: start a new cluster
      (parallel::stopCluster(cl), then parallel::makeCluster())}; no field \code{host}.}
    \item{\code{zelk_cluster_busy}}{\samp{worker <i> (host '<host>') is still computing after
      <s> s (an interrupted call's work, or your own): wait for it with resetCluster(cl), or
      start a new cluster}, \code{<s>} being \code{getOption("Zelk.clusterWait")} (10 when
      unset). A worker that still owes the replies of an earlier call and does not answer
      within a second is first said on stderr: \samp{Zelk: worker <i> still owes the reply to
      an earlier call that did not finish; waiting up to <s> s}.}
    \item{\code{zelk_cluster_forked}}{\samp{`cl` cannot be used from a forked child process
      (parallel::mcparallel(), mclapply()): its workers' connections are shared with the
      process it was forked from, and two processes using them at once mix up their
      messages. Use `cl` from the process that made it, or make a cluster in the child}; no
      fields.}
    \item{\code{zelk_cluster_duplicate}}{\code{`cl` holds one worker more than once: workers
      <i> and <k> of `cl` are the same worker. Give each worker once,
      e.g. `cl[!duplicated(cl)]`} (every position of that worker, joined by \code{" and "}), the
      positions held in the field \code{workers}.}
    \item{\code{zelk_future_error}}{\samp{the future plan's workers failed: <future's
      message>. An interrupted call may have left them out of step; Zelk has set the plan
      again, which starts them anew (resetCluster("future") does the same): call again}; the
      field \code{parent} holds \pkg{future}'s condition.}
    \item{\code{zelk_cluster_error}}{\code{cl = "future" needs the package '<package>', which
      is not installed} (\code{future} or \code{future.apply}).}
    \item{\code{zelk_option_error}}{\code{option Zelk.clusterWait must be a single number of
      seconds, 0 or more, not <given>. For example `options(Zelk.clusterWait = 10)`.}, not a
      failure of the cluster: its classes are \code{c("zelk_option_error",
      "zelk_argument_error", "zelk_error", "error", "condition")}, with the user's call and
      the field \code{option} (\code{"Zelk.clusterWait"}), before any worker is used.}
  }
  A call over the future plan whose workers fail sets the plan again (its
  \code{zelk_future_error} says so); one that is interrupted does the same and says on stderr
  \samp{Zelk: the call over the future plan was interrupted; the plan was set again
  (future::plan()), which starts its workers anew}.

  \code{\link{resetCluster}(cl)} fails as above when a worker is cut, lost, or still
  computing after its \code{wait} (without the line on stderr), and refuses a forked child's
  or a duplicated worker's cluster; and it has three messages of its own, of class
  \code{zelk_cluster_error}:
  \itemize{
    \item \code{`cl` must be a cluster from the parallel package, or "future"}
    \item \code{`wait` must be a single number of seconds, 0 or more, not <given>}
    \item \code{resetCluster("future") needs the package 'future', which is not installed}
  }
  Its failures, like those of the exact functions with \code{cl} (\code{\link{predRsquaredSum}},
  \code{\link{respLmParam}}, \code{\link{iodaSumC}}), have the classes
  \code{c(<kind>, "zelk_cluster_error", "error", "condition")}, without \code{"zelk_error"},
  and no call. The exact functions refuse a \code{cl} that is not \code{NULL}, a cluster or
  \code{"future"} with \code{`cl` must be NULL, a cluster from the parallel package, or
  "future"}, and a cluster without workers with \code{`cl` is a cluster without workers}.

  A refusal of memory on a worker reaches the caller as it is, with the class
  \code{zelk_memory_error} (below), not as a worker's failure.

  A value of \code{options(Zelk.threads)} that is not a single positive whole number is
  reported by the exact functions as the library's \code{std::invalid_argument} when they
  first read it (see \code{\link{Zelk}}, \sQuote{Options}); with \code{cl}, each worker reads
  its own.
}
\section{Memory the system cannot give}{
  Before it allocates them, a call counts the values its result and the scratch of its work
  need, and compares their bytes with what the system can still give this process. A need
  of more than that is refused with the classes
  \code{c("zelk_memory_error", "zelk_error", "error", "condition")} (not an argument's
  failure) and the user's call; the field \code{bytes} holds the need and \code{available}
  what the system could give (\code{NA} where it was not asked). A refusal on a worker of
  \code{cl} says what the worker's system has. The messages:
  \itemize{
    \item \code{<fn>(): <what> need <size>, but this process can have <size> more
      (<where>). <advice>}
    \item \code{<fn>(): <what> are <count> values, more than one R vector can hold
      (4,503,599,627,370,496). <advice>} whatever the system has (\code{available} is
      \code{NA}).
    \item \code{<fn>(): <what> need about <size>, and the system did not give the memory
      (std::bad_alloc). <advice>} when the system refused an allocation all the same
      (\code{available} is \code{NA}), or \code{<fn>(): <what> could not be made: the system
      did not give the memory (std::bad_alloc). <advice>} when that came before any need was
      counted (\code{bytes} is \code{NA} too).
  }
  where
  \itemize{
    \item \code{<what>} is what was asked for: \code{the <np> x <nr> correlations},
      \code{the <np> x <nr> correlations joined from the workers of `cl`}, \code{the scores
      of <np> predictor rows against <nr> response rows}, \code{the <np> x <nr> terms} (of a
      source's blocks on a worker), \code{the regressions of <nr> response rows} (followed by
      \code{and their residuals} with \code{residuals = TRUE}), \code{the residuals of <nr>
      response rows}, \code{the <n> x <np> null scores kept} (\code{fieldTest()} with
      \code{keep = TRUE}); \code{<np>}, \code{<nr>} are the rows of \code{pred} (in
      \code{fieldTest()}'s scores, those of a chunk of draws) and of \code{resp} or the
      block, \code{<n>} the draws.
    \item \code{<size>} is in binary units with the bytes, \code{7.5 GiB (8,053,063,680
      bytes)} (under 1 KiB the bytes alone); \code{<count>} a whole number up to
      \eqn{2^{53}}{2^53}, \code{about 4.61e+18} beyond.
    \item \code{<where>} is the smallest of the system's answers: on Linux \code{the memory
      available on the system}, \code{what the address-space limit leaves} or \code{what the
      data-size limit leaves} (of \code{ulimit -v} and \code{ulimit -d}); on Windows
      \code{the physical memory available on the system} or \code{the address space this
      process has left}; elsewhere \code{the address-space limit}.
    \item \code{<advice>} is always \code{Free memory, or ask for less at a time: fewer
      predictor rows, `cl` to split the call over processes, or a scan that reads the
      response rows block by block (`resp = blockSource(...)`, or fieldScan() and
      scanBlock()), with smaller blocks under a smaller `options(Zelk.blockMemory =
      bytes)`.}
  }
  For example, under \code{ulimit -v}: \code{fieldCor(): the 9,000 x 9,000 correlations
  need 1.2 GiB (1,332,382,720 bytes), but this process can have 256.0 MiB (268,431,360
  bytes) more (what the address-space limit leaves). Free memory, ...}
}
\seealso{\code{\link{fieldCor}}, \code{\link{fieldScores}}, \code{\link{fieldLm}},
  \code{\link{fieldScan}}, \code{\link{blockSource}}, \code{\link{ncdfSource}}; the
  errors of the exact functions (\code{\link{corC}} ... \code{\link{iodaSumC}}) are in
  \code{\link{Zelk}}.}
\examples{
e <- tryCatch(fieldCor(data.frame(a = 1:3), matrix(1:6, 2)),
              error = identity)
class(e)
conditionMessage(e)
tryCatch(fieldLm(matrix(1:8, 2), matrix(1:8, 2), row = 0),
         zelk_row_error = function(e) conditionMessage(e))
}
