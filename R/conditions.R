# Every condition Zelk raises, and the words it describes what was given in: the raisers, the
# describers, and the table of the Zelk.* options with their readers. The rest of the package
# calls these and builds no condition of its own.
#
# A place says where a failure is reported: the function the user called and the call as it
# was written. Each user function makes its place once and hands it to every check:
#   at_call(fn, call)    a field analysis function, the scan, a source: every failure is one
#                        condition with the classes c(<kind>, ..., "zelk_error", "error",
#                        "condition") and the user's call, its message opening with "<fn>(): "
#   at_exact(fn, call)   an exact function (or resetCluster()) with `cl`: their cluster failures
#                        keep the classes c(<kind>, "zelk_cluster_error", "error", "condition")
#                        without "zelk_error" and no call, as they always had; an option read
#                        in R has the call. Without `cl` an exact function is its entry point,
#                        whose failures are the library's own (std::invalid_argument, ...).
# The function's name is given rather than read from the call, which under do.call() holds the
# function itself. Every condition made here also holds it, as the field `fn`.
#
# Argument failures, c(<kind>, "zelk_argument_error", "zelk_error", "error", "condition"):
#   abort_type             zelk_type_error          not a numeric matrix or vector
#   abort_p_type           zelk_type_error          p-values that are not numbers (fieldFdr)
#   abort_columns          zelk_columns_error       different numbers of observations
#   abort_choice           zelk_choice_error        not one of the allowed words
#   abort_flag             zelk_flag_error          not TRUE or FALSE
#   abort_row              zelk_row_error           no such row
#   abort_number           zelk_number_error        a count or a level out of its range
#   abort_conflict         zelk_conflict_error      two arguments that cannot go together
#   abort_plot             zelk_plot_error          a result plot() cannot draw as asked
#   abort_kept             zelk_kept_error          a result that does not hold what a method
#                                                   needs (fitted() without the residuals)
#   abort_values           zelk_values_error        values a method cannot take (missing or
#                                                   infinite, or p-values outside [0, 1])
#   abort_cluster          zelk_cluster_error       not a way to split the work
#   abort_no_observations  zelk_observations_error  "complete.obs" leaves no observation
#   abort_block            zelk_block_error         a block that cannot be scanned
#   abort_early_end        zelk_block_error         a reader that ends before its blocks
#   abort_late_end         zelk_reader_end_error    a reader that gives rows past its blocks
#                          (and zelk_block_error)
#   abort_short            zelk_short_series_error  series of fewer than 3 observations
#   abort_series           zelk_series_error        two series objects whose times cannot be
#                                                   matched (abort_series_frequency, _phase,
#                                                   _apart)
#   abort_scan             zelk_scan_error          not a scan, or one whose result was taken
#   abort_source           zelk_source_error        not a way to read a field
#   abort_source_times     zelk_source_error        `pred` not of a netCDF source's times
#   abort_file_changed     zelk_source_error        a netCDF file changed since it was read
#   abort_option           zelk_option_error        an option (the table below) not usable
#   abort_grid             zelk_grid_error          a result that is not on a grid
#   abort_write            zelk_write_error         a grid result that cannot be written
# Cluster failures, c(<kind>, "zelk_cluster_error", ["zelk_error",] "error", "condition"):
#   cluster_error          the one constructor; worker_unfit, reader_failed, worker_lost,
#                          busy_error, future_failed name what went wrong with a worker
# Warnings, c(<kind>, "zelk_warning", "warning", "condition"), with the user's call, raised by
# the one raiser warn_rows(tally, use, at) at the end of a call, at most one of each kind
# (field-warnings.R counts them):
#   zelk_missing_rows_warning   use = "everything" and response rows with missing values
#   zelk_constant_rows_warning  rows whose present values are all equal (no correlation)
# Memory the system cannot give, c("zelk_memory_error", "zelk_error", "error", "condition"):
# refused by the library (src/entry/analysis_points.cpp) without a name, which
# with_memory_face(at, expr) puts on, from this process or from a worker.
#
# Describers: describe(x) (what was given, in words), describe_setting(x) (a setting's value,
# as the library's messages always showed it), quote_all(x), count(n, one), how_many(n, one),
# row_number(n).

at_call <- function(fn, call) list(fn = fn, call = call)

at_exact <- function(fn, call) list(fn = fn, call = call, exact = TRUE)

is_exact <- function(at) is.null(at) || isTRUE(at$exact)

zelk_abort <- function(message, kind, at, ..., named = TRUE) {
  if (named && !is.null(at$fn)) message <- paste0(at$fn, "(): ", message)
  stop(structure(
    class = c(kind, "zelk_argument_error", "zelk_error", "error", "condition"),
    c(list(message = message, call = at$call, ...), named_by(at))))
}

# The field that names the function of the place, when there is one.
named_by <- function(at) if (!is.null(at$fn)) list(fn = at$fn)

with_memory_face <- function(at, expr) {
  withCallingHandlers(expr, zelk_memory_error = function(e) {
    if (!is.null(e$fn)) return()
    e$fn <- at$fn
    e$message <- paste0(at$fn, "(): ", conditionMessage(e))
    e$call <- at$call
    stop(e)
  })
}

# ---- what was given, in words -------------------------------------------------------------

describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.data.frame(x)) return("a data frame")
  if (is.factor(x)) return("a factor")
  if (is.function(x)) return("a function")
  if (is.atomic(x) && length(x) == 1L && is.null(dim(x))) {
    if (is.character(x) && !is.na(x)) return(encodeString(x, quote = "\""))
    return(format(x, digits = 15L))
  }
  if (is.array(x)) {
    shape <- paste(dim(x), collapse = " x ")
    kind <- if (length(dim(x)) == 2L) "matrix" else "array"
    return(sprintf("a %s %s %s", shape, typeof(x), kind))
  }
  if (is.list(x)) return(sprintf("a list of length %d", length(x)))
  if (is.atomic(x)) return(sprintf("a %s vector of length %d", typeof(x), length(x)))
  sprintf("an object of type %s", typeof(x))
}

# A setting's value: faithfully for a short vector (as R code, without its attributes, with 17
# digits where 15 would show 4 + 1e-15 as 4, cut at 80 characters), and briefly, by its kind,
# for anything else (a long vector's elements would make a message of megabytes).
describe_setting <- function(x) {
  if (isS4(x)) return("an S4 object")
  if (is.symbol(x)) return("a symbol")
  if (is.call(x)) return("a call")
  if (is.function(x)) return("a function")
  if (is.environment(x)) return("an environment")
  type <- typeof(x)
  if (!type %in% c("logical", "integer", "double", "complex", "character", "raw", "list")) {
    return(paste("an object of type", type))
  }
  bare <- x
  attributes(bare) <- NULL
  n <- sprintf("%.0f", as.double(length(bare)))
  if (type == "integer" && inherits(x, "factor")) return(paste("a factor of length", n))
  if (type == "list") return(paste("a list of length", n))
  if (length(bare) > 5L) {
    return(sprintf("%s %s vector of length %s", if (type == "integer") "an" else "a", type, n))
  }
  finite <- if (type == "double") bare[is.finite(bare)] else numeric()
  exact <- any(as.double(sprintf("%.15g", finite)) != finite)
  control <- c("keepNA", "keepInteger", "niceNames", "showAttributes", if (exact) "digits17")
  out <- paste(deparse(bare, width.cutoff = 500L, control = control), collapse = " ")
  bytes <- charToRaw(out)
  if (length(bytes) > 80L) out <- paste0(rawToChar(bytes[1:77]), "...")
  out
}

quote_all <- function(x) paste(encodeString(x, quote = "\""), collapse = ", ")

count <- function(n, one, many = paste0(one, "s")) {
  paste(format(n, big.mark = ","), if (n == 1) one else many)
}

# count() without scientific notation: a scan's rows run into the millions.
how_many <- function(n, one, several = paste0(one, "s")) {
  paste(row_number(n), if (n == 1) one else several)
}

row_number <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)

# ---- the warnings ------------------------------------------------------------------------

# The warnings a tally (field-warnings.R) calls for, each once, missing values first. Under
# "everything" a response row with a missing value makes every value that pairs with it NA; a
# row whose present values are all equal has no correlation, so its values are NA under every
# use.
warn_rows <- function(tally, use, at) {
  if (is.null(tally)) return(invisible())
  if (use == "everything" && tally$missing > 0) {
    n <- tally$missing
    zelk_warn(sprintf(paste("%s %s missing values, so under use = \"everything\" every value",
                            "that pairs with %s is NA. Give use = \"pairwise.complete.obs\" to",
                            "use the observations each pair has."),
                      how_many(n, "response row"), if (n == 1) "holds" else "hold",
                      if (n == 1) "it" else "them"),
              "zelk_missing_rows_warning", at, rows = n)
  }
  n <- sum(tally$constant)
  if (n > 0) {
    zelk_warn(sprintf(paste("the standard deviation is zero: %s %s all %s values equal, so %s",
                            "no correlation (NA): %s."),
                      how_many(n, "row"), if (n == 1) "has" else "have",
                      if (n == 1) "its" else "their", if (n == 1) "it has" else "they have",
                      shown_rows_text(tally, n)),
              "zelk_constant_rows_warning", at, rows = tally$constant)
  }
  invisible()
}

# "`pred` row 2, `resp` rows \"a\", \"b\" and 3 more": the rows shown, by side, named or
# numbered from 1.
shown_rows_text <- function(tally, n) {
  parts <- character()
  for (side in c("pred", "resp")) {
    on <- tally$side == side
    if (!any(on)) next
    label <- ifelse(nzchar(tally$name[on]), encodeString(tally$name[on], quote = "\""),
                    row_number(tally$index[on]))
    parts <- c(parts, sprintf("`%s` %s %s", side, if (sum(on) == 1) "row" else "rows",
                              paste(label, collapse = ", ")))
  }
  more <- n - length(tally$side)
  paste0(paste(parts, collapse = "; "), if (more > 0) sprintf(" and %s more", row_number(more)))
}

zelk_warn <- function(message, kind, at, ...) {
  if (!is.null(at$fn)) message <- paste0(at$fn, "(): ", message)
  warning(structure(
    class = c(kind, "zelk_warning", "warning", "condition"),
    c(list(message = message, call = at$call, ...), named_by(at))))
}

# ---- the argument failures ----------------------------------------------------------------

abort_type <- function(x, arg, at) {
  advice <- if (is.data.frame(x)) {
    sprintf("Convert it with `as.matrix(%s)`, or `t(as.matrix(%s))` if its series are columns.",
            arg, arg)
  } else if (is.factor(x)) {
    sprintf("Convert it with `as.numeric(as.character(%s))`.", arg)
  } else if (is.complex(x)) {
    sprintf("Take `Re(%s)` or `Mod(%s)` first.", arg, arg)
  } else if (is.character(x)) {
    sprintf("Give the numbers as numbers: `storage.mode(%s) <- \"double\"` keeps its shape.", arg)
  } else if (is.array(x) && length(dim(x)) > 2L) {
    sprintf("Give one matrix, e.g. `%s[, , 1]`, or one row per series of the whole array.", arg)
  } else if (is.list(x)) {
    sprintf("If it holds one series per element, `do.call(rbind, %s)` makes the matrix.", arg)
  } else {
    "Give a numeric matrix with one series per row."
  }
  zelk_abort(sprintf(paste("`%s` must be a numeric matrix (one series per row) or a numeric",
                           "vector (one series), not %s. %s"), arg, describe(x), advice),
             "zelk_type_error", at, argument = arg)
}

# `pred` and `resp` are the sides of check_fields (series_side(), series-checks.R): the field,
# whether it was a plain vector, and a series object's times.
abort_columns <- function(pred, resp, at) {
  size <- function(side) {
    m <- ncol(side$field)
    if (!is.null(side$tsp)) return(paste(count(m, "time"), "(a time series, one per column)"))
    count(m, if (side$vector) "value" else "column")
  }
  plain <- function(side) is.null(side$tsp) && !side$vector
  advice <- if (nrow(resp$field) == ncol(pred$field) && plain(resp)) {
    "Series are rows here, one observation per column: did you mean `t(resp)`?"
  } else if (nrow(pred$field) == ncol(resp$field) && plain(pred)) {
    "Series are rows here, one observation per column: did you mean `t(pred)`?"
  } else {
    "Series are rows here, one observation per column: give both the same observations."
  }
  zelk_abort(sprintf("`pred` has %s but `resp` has %s. %s", size(pred), size(resp), advice),
             "zelk_columns_error", at)
}

# Series of fewer than least_observations (series-checks.R): `side` as series_side() made it,
# `m` its observations, `n` its series.
abort_short <- function(side, m, n, arg, at) {
  need <- sprintf("and a series needs at least %d", least_observations)
  message <- if (isTRUE(side$window)) {
    sprintf(paste("`pred` and `resp` share %s (their common window, from %s to %s), %s.",
                  "Give series that overlap in %d times or more."),
            count(m, "time"), series_time(side$tsp[[1L]], side$tsp[[3L]]),
            series_time(side$tsp[[2L]], side$tsp[[3L]]), need, least_observations)
  } else if (!is.null(side$tsp)) {
    sprintf("`%s` is a time series of %s, %s. Give a longer series.", arg, count(m, "time"),
            need)
  } else if (side$vector) {
    sprintf(paste("`%s` is one series (a vector) of %s, %s. Give a series of %d observations",
                  "or more."), arg, count(m, "value"), need, least_observations)
  } else {
    sprintf(paste("`%s` has %s per series (%s) in %s (%s), %s. Zelk reads one series per row:",
                  "if your series are in columns, give `t(%s)`."),
            arg, count(m, "observation"), if (m == 1) "column" else "columns",
            count(n, "series", "series"), if (n == 1) "row" else "rows", need, arg)
  }
  zelk_abort(message, "zelk_short_series_error", at, argument = arg)
}

# A time as start() and window() take it: c(year, period), or the time alone at frequency 1.
series_time <- function(t, f) {
  if (f == 1) return(format(t, digits = 15L))
  cycle <- floor(t + getOption("ts.eps"))
  sprintf("c(%s, %s)", format(cycle, digits = 15L),
          format(round((t - cycle) * f) + 1, digits = 15L))
}

series_span <- function(tsp) {
  sprintf("from %s to %s", series_time(tsp[[1L]], tsp[[3L]]), series_time(tsp[[2L]], tsp[[3L]]))
}

abort_series <- function(problem, advice, at) {
  zelk_abort(paste(problem, advice), "zelk_series_error", at)
}

abort_series_frequency <- function(fp, fr, at) {
  hi <- max(fp, fr)
  lo <- min(fp, fr)
  whole <- abs(hi / lo - round(hi / lo)) < getOption("ts.eps")
  advice <- if (whole) {
    sprintf("Give both at the same frequency, e.g. `aggregate(%s, nfrequency = %s)`.",
            if (fp > fr) "pred" else "resp", format(lo, digits = 15L))
  } else {
    "Give both at the same frequency."
  }
  abort_series(sprintf(paste("`pred` is a time series of frequency %s but `resp` one of",
                             "frequency %s, so their times cannot be matched."),
                       format(fp, digits = 15L), format(fr, digits = 15L)), advice, at)
}

abort_series_phase <- function(tp, tr, at) {
  abort_series(sprintf(paste("the times of `pred` (%s) fall between those of `resp` (%s),",
                             "so no time is shared."), series_span(tp), series_span(tr)),
               paste("Give series whose times match, e.g. made with the same `start` and",
                     "`frequency`."), at)
}

abort_series_apart <- function(tp, tr, at) {
  abort_series(sprintf("`pred` runs %s and `resp` %s, so they share no time.",
                       series_span(tp), series_span(tr)),
               "Give series that overlap in time: their common window is what is scored.", at)
}

abort_choice <- function(x, choices, arg, at) {
  zelk_abort(sprintf("`%s` must be one of %s, not %s.", arg, quote_all(choices), describe(x)),
             "zelk_choice_error", at, argument = arg)
}

abort_flag <- function(x, arg, at) {
  zelk_abort(sprintf("`%s` must be TRUE or FALSE, not %s.", arg, describe(x)),
             "zelk_flag_error", at, argument = arg)
}

abort_row <- function(problem, advice, arg, at) {
  zelk_abort(paste0(problem, " ", advice), "zelk_row_error", at, argument = arg)
}

abort_number <- function(problem, advice, arg, at) {
  zelk_abort(paste(problem, advice), "zelk_number_error", at, argument = arg)
}

# p-values that are not numbers (fieldFdr).
abort_p_type <- function(p, at) {
  zelk_abort(sprintf(paste("`p` must be numeric p-values (a vector, matrix or array), not %s.",
                           "Give for example `fieldTest(...)$p.value`, or a matrix of",
                           "p-values per cell."), describe(p)),
             "zelk_type_error", at, argument = "p")
}

abort_plot <- function(problem, advice, arg, at) {
  zelk_abort(paste(problem, advice), "zelk_plot_error", at, argument = arg)
}

abort_kept <- function(problem, advice, at) {
  zelk_abort(paste(problem, advice), "zelk_kept_error", at)
}

abort_conflict <- function(problem, advice, arg, at) {
  zelk_abort(paste(problem, advice), "zelk_conflict_error", at, argument = arg)
}

abort_values <- function(problem, advice, arg, at) {
  zelk_abort(paste(problem, advice), "zelk_values_error", at, argument = arg)
}

abort_cluster <- function(cl, at) {
  advice <- if (is.numeric(cl) && length(cl) == 1L) {
    sprintf(" For threads in this process, set `options(Zelk.threads = %s)` instead.", describe(cl))
  } else ""
  what <- if (inherits(cl, "cluster")) "a cluster without workers" else describe(cl)
  zelk_abort(sprintf(paste("`cl` must be NULL, a cluster of the parallel package",
                           "(e.g. `parallel::makePSOCKcluster(2)`) or \"future\", not %s.%s"),
                     what, advice),
             "zelk_cluster_error", at, argument = "cl")
}

abort_no_observations <- function(m, at) {
  zelk_abort(sprintf(paste("use = \"complete.obs\" leaves no observation: each of the %s has a",
                           "missing value in some row of `pred` or `resp`. Use",
                           "\"pairwise.complete.obs\" to score each pair on the observations",
                           "it has."), count(m, "column")),
             "zelk_observations_error", at)
}

abort_block <- function(problem, advice, at, ...) {
  zelk_abort(paste(problem, advice), "zelk_block_error", at, ...)
}

abort_early_end <- function(i, announced, at) {
  abort_block(sprintf("the reader of `resp` gave NULL for block %s, but the source has %s.",
                      row_number(i), how_many(announced, "block")),
              paste("Give blockSource() the number of blocks the reader makes as `blocks`, or",
                    "NULL to read until the reader returns NULL."), at)
}

# A reader that still gives rows at block announced + 1: the source would be scored in part.
abort_late_end <- function(announced, rows, at) {
  zelk_abort(sprintf(paste("the reader of `resp` gave %s for block %s, but the source has %s,",
                           "so part of the field would not be scored. Give blockSource() the",
                           "number of blocks the reader makes as `blocks`, or NULL to read",
                           "until the reader returns NULL."),
                     how_many(rows, "row"), row_number(announced + 1),
                     how_many(announced, "block")),
             c("zelk_reader_end_error", "zelk_block_error"), at, argument = "resp")
}

abort_scan <- function(problem, advice, at) {
  zelk_abort(paste(problem, advice), "zelk_scan_error", at, argument = "scan")
}

abort_source <- function(problem, advice, at, ...) {
  zelk_abort(paste(problem, advice), "zelk_source_error", at, ...)
}

abort_grid <- function(problem, advice, at, ...) {
  zelk_abort(paste(problem, advice), "zelk_grid_error", at, ...)
}

abort_write <- function(problem, advice, at, ...) {
  zelk_abort(paste(problem, advice), "zelk_write_error", at, ...)
}

# A `pred` whose columns are not the times of the netCDF source `src`; a source of several
# files or a window says which times it kept (source_kept_words(), field-ncdf-time.R).
abort_source_times <- function(src, columns, at) {
  kept <- source_kept_words(src)
  abort_source(sprintf("`resp` has %s per series (netCDF variable \"%s\", dimension \"%s\"%s) but `pred` has %s.",
                       how_many(src$dims[[src$time_pos]], "time"), src$var, src$time,
                       if (is.null(kept)) "" else paste(";", kept),
                       how_many(columns, "column")),
               if (is.null(kept)) "Give `pred` one column per time of the file, in the order of the file."
               else "Give `pred` one column per time kept, in time order (the source's `dates` or `times` list them).",
               at, argument = "resp")
}

# `now` is the file's identity as read now (file_identity()), `changes` its differences in words.
abort_file_changed <- function(src, changes, now, at, i) {
  there <- !is.null(now) && !is.null(src$identity) && !identical(now$host, src$identity$host)
  abort_source(sprintf(paste("the netCDF file of `resp`, %s%s, has changed since ncdfSource()",
                             "read it: %s."),
                       encodeString(src$file, quote = "\""),
                       if (there) sprintf(" as host '%s' sees it", now$host) else "",
                       paste(changes, collapse = "; ")),
               paste0("Make the source again with ncdfSource() once the file is complete, and ",
                      "leave the file as it is while it is read",
                      if (there) paste0("; with `cl`, every worker must see this same file, on ",
                                        "a shared file system or as a copy that keeps its size ",
                                        "and modification time (as `cp -p` or `rsync -a` make)"),
                      "."),
               at, argument = "resp", file = src$file, block = i)
}

# ---- the options --------------------------------------------------------------------------

# A single number that is not NA; whole when asked.
is_one_number <- function(x, whole = FALSE) {
  ok <- (is.double(x) || is.integer(x)) && !is.object(x) && length(x) == 1L && !is.na(x)
  ok && (!whole || (is.finite(x) && x == round(x)))
}

# A thread count: a double or an integer (names, dimensions and other attributes allowed; not a
# factor, whose numbers are codes, nor an S4 object), whole and 1 or more.
is_thread_count <- function(x) {
  if (isS4(x) || !typeof(x) %in% c("integer", "double") || inherits(x, "factor")) return(FALSE)
  v <- unclass(x)
  length(v) == 1L && !is.na(v) && is.finite(v) && v >= 1 && floor(v) == v
}

is_setting_flag <- function(x) {
  if (isS4(x) || typeof(x) != "logical") return(FALSE)
  v <- unclass(x)
  length(v) == 1L && !is.na(v)
}

# The Zelk.* options: what each must be (the message's words), how its value is told, the
# example of the message's advice, its default, and whether its message opens with the
# function's name (Zelk.clusterWait's never did, and is the same for every caller).
zelk_options <- list(
  Zelk.threads = list(
    valid = is_thread_count, must = "a single positive whole number",
    shown = describe_setting, example = "4", default = NULL, named = TRUE),
  Zelk.progress = list(
    valid = is_setting_flag, must = "TRUE or FALSE",
    shown = describe_setting, example = "TRUE", default = FALSE, named = TRUE),
  Zelk.blockMemory = list(
    valid = function(x) is.numeric(x) && length(x) == 1L && !is.na(x) && x > 0,
    must = "a single positive number of bytes",
    shown = describe, example = "2^30", default = 2^28, named = TRUE),
  Zelk.testMemory = list(
    valid = function(x) is_one_number(x) && x > 0, must = "a single positive number of bytes",
    shown = describe, example = "2^30", default = 2^28, named = TRUE),
  Zelk.clusterWait = list(
    valid = function(x) is_one_number(x) && x >= 0, must = "a single number of seconds, 0 or more",
    shown = describe, example = "10", default = 10, named = FALSE)
)

# What is wrong with a setting, in the library's words ("option Zelk.threads must be a single
# positive whole number, not 0"); `source` says where it was read.
setting_problem <- function(name, value, source = paste("option", name)) {
  row <- zelk_options[[name]]
  sprintf("%s must be %s, not %s", source, row$must, row$shown(value))
}

abort_option <- function(name, value, at, source = paste("option", name),
                         advice = sprintf("options(%s = %s)", name, zelk_options[[name]]$example)) {
  zelk_abort(sprintf("%s. For example `%s`.", setting_problem(name, value, source), advice),
             "zelk_option_error", at, option = name, named = zelk_options[[name]]$named)
}

# The value of option `name`, checked: its default when unset, else the value as a double.
option_setting <- function(name, at) {
  row <- zelk_options[[name]]
  value <- getOption(name)
  if (is.null(value)) return(row$default)
  if (!row$valid(value)) abort_option(name, value, at)
  as.double(value)
}

# The settings of a field call, for the library: list(threads, progress), or a refusal,
# list(problem, name, value, source). The thread count is options(Zelk.threads), or when that is
# unset the environment variable ZELK_NUM_THREADS (decimal digits, blanks around allowed), or 1;
# the library then runs no more threads than the CPUs it may use. Threads are read first.
run_settings <- function() {
  threads <- getOption("Zelk.threads")
  if (!is.null(threads)) {
    if (!is_thread_count(threads)) return(refusal("Zelk.threads", threads))
    threads <- as.double(unclass(threads))
  } else {
    text <- Sys.getenv("ZELK_NUM_THREADS")
    threads <- if (!nzchar(text)) 1 else {
      n <- if (grepl("^ *[0-9]+ *$", text)) as.double(text) else NA
      if (is.na(n) || !is.finite(n) || n < 1) {
        return(refusal("Zelk.threads", text, "environment variable ZELK_NUM_THREADS",
                       paste0("\"", text, "\"")))
      }
      n
    }
  }
  progress <- getOption("Zelk.progress")
  if (!is.null(progress) && !is_setting_flag(progress)) return(refusal("Zelk.progress", progress))
  list(threads = threads, progress = isTRUE(as.vector(unclass(progress))))
}

refusal <- function(name, value, source = paste("option", name), shown = NULL) {
  problem <- if (is.null(shown)) setting_problem(name, value, source) else {
    sprintf("%s must be %s, not %s", source, zelk_options[[name]]$must, shown)
  }
  list(problem = problem, name = name, value = value, source = source)
}

# The settings as the field analysis entry points take them, c(threads, progress), for a call
# reported at `at`: a bad one is a zelk_option_error with the function's name and call.
# `progress = FALSE` for the calls of work that draws one line of its own (fieldTest, a scan).
library_settings <- function(at = NULL, progress = TRUE) {
  s <- run_settings()
  if (!is.null(s$problem)) {
    env <- startsWith(s$source, "environment")
    zelk_abort(paste0(s$problem, ". For example `",
                      if (env) "Sys.setenv(ZELK_NUM_THREADS = 4)" else
                        sprintf("options(%s = %s)", s$name, zelk_options[[s$name]]$example),
                      "`."),
               "zelk_option_error", at, option = if (env) "ZELK_NUM_THREADS" else s$name)
  }
  c(s$threads, as.double(progress && s$progress))
}

# Whether the settings ask for a progress line, before they are checked: a bad one is refused
# where the first call reads them.
wants_progress <- function() isTRUE(run_settings()$progress)

# The exact entry points' settings (src/entry/run_settings.cpp calls this on R's thread, after
# their conversions): c(threads, progress), or the text of the refusal, which the library
# raises as its own std::invalid_argument, as it always has.
exact_settings <- function() {
  s <- run_settings()
  if (!is.null(s$problem)) return(s$problem)
  c(s$threads, as.double(s$progress))
}

# ---- the failures of a split over processes -----------------------------------------------

# The one constructor of a cluster failure, reported at `at`: with "zelk_error" and the user's
# call for a field function, without either for an exact function or resetCluster() (at NULL or
# at_exact()).
cluster_error <- function(message, class = character(), ..., at = NULL) {
  exact <- is_exact(at)
  structure(class = c(class, "zelk_cluster_error", if (!exact) "zelk_error", "error",
                      "condition"),
            c(list(message = message, call = if (!exact) at$call, ...), named_by(at)))
}

worker_unfit <- function(label, i, r, version, at = NULL) {
  what <- sprintf("%s %d (host '%s', process %d)", label, i, r[["host"]], r[["pid"]])
  cluster_error(sprintf("%s lacks %s: %s; install Zelk %s there", what, r[["lacks"]], r[["why"]],
                        version),
                "zelk_worker_error", worker = i, host = r[["host"]], lacks = r[["lacks"]],
                at = at)
}

reader_failed <- function(label, i, r, e, at = NULL) {
  cluster_error(sprintf("%s %d (host '%s', process %d) failed reading its slab of the source: %s",
                        label, i, r[["host"]], r[["pid"]], conditionMessage(e)),
                "zelk_worker_error", worker = i, host = r[["host"]], parent = e, at = at)
}

# What the call was doing with worker i when its connection failed: a stopped cluster, or a
# worker that died. parallel's own condition is kept as `parent`.
worker_lost <- function(i, host, doing, e, at = NULL) {
  cluster_error(sprintf(paste("worker %d (host '%s') could not be %s: %s. The cluster was",
                              "stopped or the worker died; start a new cluster"),
                        i, host, doing, conditionMessage(e)),
                "zelk_worker_lost", worker = i, host = host, parent = e, at = at)
}

busy_error <- function(i, host, wait, at = NULL) {
  cluster_error(sprintf(paste(
    "worker %d (host '%s') is still computing after %s s (an interrupted call's work, or your",
    "own): wait for it with resetCluster(cl), or start a new cluster"), i, host, format(wait)),
    "zelk_cluster_busy", worker = i, host = host, at = at)
}

future_failed <- function(e, at = NULL) {
  cluster_error(sprintf(paste(
    "the future plan's workers failed: %s. An interrupted call may have left them out of",
    "step; Zelk has set the plan again, which starts them anew (resetCluster(\"future\") does",
    "the same): call again"), conditionMessage(e)), "zelk_future_error", parent = e, at = at)
}
