# The argument checks of the field analysis functions (fieldCor, fieldScores, fieldLm,
# fieldTest, the scan). Every check runs in R before any native work, so a bad argument never
# reaches a kernel, and every failure is raised by a raiser of conditions.R at the place the
# user function made (at_call). Each returns the value to use:
#   check_fields(pred, resp, at)      list(pred, resp): double matrices, one series per row (a
#                                     plain vector is one row), with the same column count, of
#                                     3 or more; a ts or mts turned, two of them cut to their
#                                     common times (series-checks.R). abort_type, abort_short,
#                                     abort_series, abort_columns. pred is checked before resp.
#   as_field(x, arg, at)              one such matrix; a SpatRaster or stars object read
#                                     whole (raster_matrix(), field-raster.R). abort_type.
#   check_choice(x, choices, arg, at) one of the choices, matched as match.arg() does (unique
#                                     abbreviations; the whole default vector is its first).
#                                     abort_choice.
#   check_use(use, at, choices)       `use`, matched once for every function: use_choices, or
#                                     scan_use_choices for fieldScan. abort_choice.
#   check_score(score, at, choices)   `score`: score_choices, or test_score_choices for
#                                     fieldTest. abort_choice. The library gets its code.
#   check_flag(x, arg, at)            TRUE or FALSE. abort_flag.
#   check_row(x, pred, arg, at)       a row of pred given by number (from 1) or by row name, as
#                                     a 1-based integer. abort_row.
#   check_cl(cl, at)                  NULL, a parallel cluster with workers, or "future".
#                                     abort_cluster.
#   complete_columns(pred, resp, at)  the columns with no missing value (is.na()) in any row of
#                                     either matrix, as a logical vector; at least one when
#                                     there are columns at all. abort_no_observations.
#   check_memory(what, bytes, values) what R code allocates itself: the refusal
#                                     (zelk_memory_error) when `bytes` (or `values` doubles in
#                                     one vector) are more than the system can give.

use_choices <- c("everything", "pairwise.complete.obs", "complete.obs")
scan_use_choices <- c("everything", "pairwise.complete.obs")
score_choices <- c("r2", "r2var", "agreement")
test_score_choices <- c("r2", "r2var", "agreement", "count")

check_memory <- function(what, bytes, values) {
  invisible(.Call("Zelk_checkMemoryC", what, as.double(bytes), as.double(values),
                  PACKAGE = "Zelk"))
}

check_use <- function(use, at, choices = use_choices) check_choice(use, choices, "use", at)

check_score <- function(score, at, choices = score_choices) {
  check_choice(score, choices, "score", at)
}

# ---- the checks ---------------------------------------------------------------------------

is_series_data <- function(x) {
  (is.double(x) || is.integer(x) || is.logical(x)) && !is.factor(x) && length(dim(x)) <= 2L
}

as_field <- function(x, arg, at) {
  if (is_raster(x)) return(raster_matrix(x, arg, at))
  if (!is_series_data(x)) abort_type(x, arg, at)
  if (is.null(dim(x))) return(matrix(as.double(x), nrow = 1L))
  # A plain double matrix is used as it is; anything else (integer, logical, a classed matrix
  # such as a ts) becomes one, with its dimnames.
  if (is.double(x) && is.null(oldClass(x))) return(x)
  matrix(as.double(x), nrow(x), ncol(x), dimnames = dimnames(x))
}

check_fields <- function(pred, resp, at) {
  p <- check_length(series_side(pred, "pred", at), "pred", at)
  r <- check_length(series_side(resp, "resp", at), "resp", at)
  sides <- align_series(p, r, at)
  p <- check_length(sides[[1L]], "pred", at)
  r <- sides[[2L]]
  if (ncol(p$field) != ncol(r$field)) abort_columns(p, r, at)
  list(pred = p$field, resp = r$field)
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
