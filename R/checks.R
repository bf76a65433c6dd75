# The argument checks of the field analysis functions (fieldCor, fieldScores, fieldLm, and the
# families built on them next). Every check runs in R before any native work, so a bad argument
# never reaches a kernel, and every failure is one condition made by zelk_abort():
#
#   classes  c(<kind>, "zelk_argument_error", "zelk_error", "error", "condition")
#   call     the user's call (the `call` of the place, see at_call)
#   message  opens with the function's name, names the argument, says what was given and what
#            to do
#
# Each user function makes its place once, `at <- at_call("fieldCor", sys.call())`, and hands it
# to every check. The function's name is given rather than read from the call, which under
# do.call() holds the function itself.
#
# Checks (each returns the value to use, or raises through the raiser named):
#   check_fields(pred, resp, at)      list(pred, resp): double matrices, one series per row (a
#                                     plain vector is one row), with the same column count.
#                                     abort_type, abort_columns. pred is checked before resp.
#   as_field(x, arg, at)              one such matrix. abort_type.
#   check_choice(x, choices, arg, at) one of the choices, matched as match.arg() does (unique
#                                     abbreviations; the whole default vector is its first).
#                                     abort_choice.
#   check_flag(x, arg, at)            TRUE or FALSE. abort_flag.
#   check_row(x, pred, arg, at)       a row of pred given by number (from 1) or by row name, as
#                                     a 1-based integer. abort_row.
#   check_cl(cl, at)                  NULL, a parallel cluster with workers, or "future".
#                                     abort_cluster.
#   complete_columns(pred, resp, at)  the columns with no missing value (is.na()) in any row of
#                                     either matrix, as a logical vector; at least one when
#                                     there are columns at all. abort_no_observations.
#
# Raisers, one per kind of failure (the kind is the first class):
#   abort_type             zelk_type_error          not a numeric matrix or vector
#   abort_columns          zelk_columns_error       different numbers of observations
#   abort_choice           zelk_choice_error        not one of the allowed words
#   abort_flag             zelk_flag_error          not TRUE or FALSE
#   abort_row              zelk_row_error           no such row
#   abort_cluster          zelk_cluster_error       not a way to split the work
#   abort_no_observations  zelk_observations_error  "complete.obs" leaves no observation
# and their helpers: zelk_abort(message, kind, at, ...) (extra fields go into the condition),
# describe(x) (what was given, in words) and quote_all(x).
#
# Memory the system cannot give is not an argument's fault: the library refuses it with the
# condition c("zelk_memory_error", "zelk_error", "error", "condition") (fields bytes, the need,
# and available, the system's answer; src/entry/analysis_points.cpp), before allocating it.
#   with_memory_face(at, expr)           expr, with such a refusal given the function's name and
#                                        the user's call, from this process or from a worker
#   check_memory(what, bytes, values)    the same check for what R code allocates itself: the
#                                        refusal when `bytes` (or `values` doubles in one
#                                        vector) are more than the system can give

at_call <- function(fn, call) list(fn = fn, call = call)

zelk_abort <- function(message, kind, at, ...) {
  stop(structure(
    class = c(kind, "zelk_argument_error", "zelk_error", "error", "condition"),
    list(message = paste0(at$fn, "(): ", message), call = at$call, ...)))
}

with_memory_face <- function(at, expr) {
  withCallingHandlers(expr, zelk_memory_error = function(e) {
    if (!is.null(e$fn)) return()
    e$fn <- at$fn
    e$message <- paste0(at$fn, "(): ", conditionMessage(e))
    e$call <- at$call
    stop(e)
  })
}

check_memory <- function(what, bytes, values) {
  invisible(.Call("Zelk_checkMemoryC", what, as.double(bytes), as.double(values),
                  PACKAGE = "Zelk"))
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

quote_all <- function(x) paste(encodeString(x, quote = "\""), collapse = ", ")

count <- function(n, one, many = paste0(one, "s")) {
  paste(format(n, big.mark = ","), if (n == 1) one else many)
}

# ---- the raisers --------------------------------------------------------------------------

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

abort_columns <- function(pred, resp, pred_vector, resp_vector, at) {
  size <- function(m, vector) count(ncol(m), if (vector) "value" else "column")
  advice <- if (nrow(resp) == ncol(pred) && !resp_vector) {
    "Series are rows here, one observation per column: did you mean `t(resp)`?"
  } else if (nrow(pred) == ncol(resp) && !pred_vector) {
    "Series are rows here, one observation per column: did you mean `t(pred)`?"
  } else {
    "Series are rows here, one observation per column: give both the same observations."
  }
  zelk_abort(sprintf("`pred` has %s but `resp` has %s. %s",
                     size(pred, pred_vector), size(resp, resp_vector), advice),
             "zelk_columns_error", at)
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

# ---- the checks ---------------------------------------------------------------------------

is_series_data <- function(x) {
  (is.double(x) || is.integer(x) || is.logical(x)) && !is.factor(x) && length(dim(x)) <= 2L
}

as_field <- function(x, arg, at) {
  if (!is_series_data(x)) abort_type(x, arg, at)
  if (is.null(dim(x))) return(matrix(as.double(x), nrow = 1L))
  # A plain double matrix is used as it is; anything else (integer, logical, a classed matrix
  # such as a ts) becomes one, with its dimnames.
  if (is.double(x) && is.null(oldClass(x))) return(x)
  matrix(as.double(x), nrow(x), ncol(x), dimnames = dimnames(x))
}

check_fields <- function(pred, resp, at) {
  p <- as_field(pred, "pred", at)
  r <- as_field(resp, "resp", at)
  if (ncol(p) != ncol(r)) abort_columns(p, r, is.null(dim(pred)), is.null(dim(resp)), at)
  list(pred = p, resp = r)
}

check_choice <- function(x, choices, arg, at) {
  if (identical(x, choices)) return(choices[[1L]])
  if (!is.character(x) || length(x) != 1L || is.na(x)) abort_choice(x, choices, arg, at)
  i <- pmatch(x, choices)
  if (is.na(i)) abort_choice(x, choices, arg, at)
  choices[[i]]
}

check_flag <- function(x, arg, at) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) abort_flag(x, arg, at)
  x
}

check_row <- function(x, pred, arg, at) {
  n <- nrow(pred)
  names <- rownames(pred)
  if (n == 0L) {
    abort_row(sprintf("`pred` has no rows, so `%s` = %s names none.", arg, describe(x)),
              "Give `pred` at least one series.", arg, at)
  }
  range <- sprintf("a number from 1 to %d", n)
  if (is.character(x) && length(x) == 1L && !is.na(x)) {
    if (is.null(names)) {
      abort_row(sprintf("`%s` is %s but `pred` has no row names.", arg, describe(x)),
                sprintf("Give %s.", range), arg, at)
    }
    hits <- which(names == x)
    if (length(hits) == 0L) {
      shown <- quote_all(names[seq_len(min(5L, n))])
      if (length(names) > 5L) shown <- paste0(shown, ", ...")
      abort_row(sprintf("`%s` is %s, which is not a row name of `pred`.", arg, describe(x)),
                sprintf("Give one of %s, or %s.", shown, range), arg, at)
    }
    if (length(hits) > 1L) {
      abort_row(sprintf("`%s` is %s, which names rows %s of `pred`.", arg, describe(x),
                        paste(hits, collapse = ", ")),
                sprintf("Give the number of the one you mean, %s.", range), arg, at)
    }
    return(hits)
  }
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != round(x)) {
    abort_row(sprintf("`%s` must be one row of `pred`, not %s.", arg, describe(x)),
              sprintf("Give %s, or a row name.", range), arg, at)
  }
  if (x < 1 || x > n) {
    zero <- if (x == 0) " Rows count from 1 here (respLmParam() counts from 0)." else ""
    abort_row(sprintf("`%s` is %s but `pred` has %s.%s", arg, describe(x), count(n, "row"), zero),
              sprintf("Give %s, or a row name.", range), arg, at)
  }
  as.integer(x)
}

check_cl <- function(cl, at) {
  ok <- is.null(cl) || identical(cl, "future") || (inherits(cl, "cluster") && length(cl) > 0L)
  if (!ok) abort_cluster(cl, at)
  cl
}

complete_columns <- function(pred, resp, at) {
  keep <- colSums(is.na(pred)) == 0 & colSums(is.na(resp)) == 0
  if (length(keep) > 0L && !any(keep)) abort_no_observations(length(keep), at)
  keep
}
