# A field scored block by block: fieldScan() keeps the predictor rows and one running sum per
# predictor row; scanBlock() folds a block of consecutive response rows into the sums;
# scanResult() gives the scores, and raises the scan's warnings (missing values under
# "everything", rows with all values equal) once, over every block.
#
# Why the bits survive: a score is the fold s = s + term(i, j) over the response rows in order,
# so a block that starts from the sums the blocks before it left adds the very terms, in the
# very order, of one call on the whole field; adding per-block subtotals instead would change
# the order of the additions, and with it the bits (and which NaN a score ends with).
#
# The scan is a reference object: scanBlock() changes the scan it is given and returns it, so
# `scan <- scanBlock(scan, block)` and `scanBlock(scan, block)` do the same, and a scan whose
# result was taken refuses further blocks whichever copy they come through. A block changes
# nothing unless it is taken whole (checked, then folded), so after an error or an interrupt
# the scan stands where it stood and the same block can be given again.

fieldScan <- function(pred, score = c("r2", "r2var", "agreement"), use = "everything",
                      na.rm = FALSE) {
  at <- at_call("fieldScan", sys.call())
  pred <- check_scan_pred(pred, at)
  score <- check_score(score, at)
  use <- check_use(use, at, scan_use_choices)
  na.rm <- check_flag(na.rm, "na.rm", at)
  structure(list(state = new_scan_state(pred, score, use, na.rm)), class = "zelk_scan")
}

scanBlock <- function(scan, block, from = NULL) {
  at <- at_call("scanBlock", sys.call())
  state <- check_scan(scan, at)
  if (state$done) {
    abort_scan(sprintf("the result of the scan was taken with scanResult(), after %s and %s;",
                       how_many(state$blocks, "block"), how_many(state$rows, "row")),
               "a scan takes no block after that. Start a new one with fieldScan().", at)
  }
  block <- check_block(block, state$pred, at)
  if (!is.null(from)) check_from(from, state, at)
  with_memory_face(at, scan_take(state, block, at))
  invisible(scan)
}

scanResult <- function(scan) {
  at <- at_call("scanResult", sys.call())
  state <- check_scan(scan, at)
  if (!state$done) {
    state$result <- with_memory_face(at, scan_sums(state, at))
    names(state$result) <- rownames(state$pred)
    state$done <- TRUE
    # The warnings of the whole scan, once, here: a block alone cannot say how many rows of
    # the field hold missing values, and a scan warns once as one call does.
    warn_rows(tally_join(row_tally(state$pred, "pred"), state$tally), state$use, at)
  }
  state$result
}

print.zelk_scan <- function(x, ...) {
  s <- x$state
  cat(sprintf("<field scan: %s, score \"%s\", use \"%s\"%s>\n",
              how_many(nrow(s$pred), "predictor row"), s$score, s$use,
              if (isTRUE(s$na.rm)) ", na.rm = TRUE" else ""))
  taken <- sprintf("%s in %s", how_many(s$rows, "response row"), how_many(s$blocks, "block"))
  if (s$done) {
    cat(sprintf("  result taken after %s\n", taken))
  } else {
    cat(sprintf("  %s so far; the next block starts at row %s\n", taken,
                row_number(s$rows + 1)))
  }
  invisible(x)
}

# ---- the state ----------------------------------------------------------------------------

# pred, score, use and na.rm as checked; sums NULL until the first block (the fold then starts
# from 0, as one call does; with na.rm they carry the running counts of terms as their
# attribute "terms", field_scores_values); rows and blocks taken so far, and their tally for
# the warnings (field-warnings.R), NULL before the first; done once the result is out.
new_scan_state <- function(pred, score, use, na.rm = FALSE) {
  state <- new.env(parent = emptyenv())
  state$pred <- pred
  state$score <- score
  state$use <- use
  state$na.rm <- na.rm
  state$sums <- NULL
  state$tally <- NULL
  state$rows <- 0
  state$blocks <- 0
  state$done <- FALSE
  state
}

# Folds a checked block into the sums. The state changes only once the fold is done.
scan_take <- function(state, block, at) {
  settings <- library_settings(at)
  sums <- field_scores_values(state$pred, block, state$score, state$use, init = state$sums,
                              settings = settings, na.rm = state$na.rm, codes = TRUE)
  tally <- resp_tally(sums, block, settings)
  state$sums <- drop_codes(sums)
  state$tally <- tally_join(state$tally, tally)
  state$rows <- state$rows + nrow(block)
  state$blocks <- state$blocks + 1
  invisible(state)
}

# The sums so far; before any block, those of a field without response rows (all 0).
scan_sums <- function(state, at) {
  if (!is.null(state$sums)) return(state$sums)
  field_scores_values(state$pred, state$pred[0L, , drop = FALSE], state$score, state$use,
                      settings = library_settings(at), na.rm = state$na.rm)
}

# ---- checks of the scan's own -------------------------------------------------------------

# pred as check_fields takes it (a ts or mts turned, 3 observations or more); a source here is
# the wrong argument, not an odd list.
check_scan_pred <- function(pred, at) {
  if (is_source(pred)) {
    abort_source("`pred` is a source, which can stand only in place of `resp`.",
                 "Give the predictor rows as a numeric matrix (one series per row).", at,
                 argument = "pred")
  }
  check_length(series_side(pred, "pred", at), "pred", at)$field
}

check_from <- function(from, state, at) {
  if (!is.numeric(from) || length(from) != 1L || is.na(from) || from < 1 ||
      from != round(from)) {
    abort_block(sprintf("`from` must be the number of the first response row of the block, not %s.",
                        describe(from)),
                "Give a whole number from 1, or leave `from` out to take the block as the next rows.",
                at, argument = "from")
  }
  nxt <- state$rows + 1
  if (from != nxt) {
    abort_block(sprintf("`from` is %s but the scan has taken %s, so the next block starts at row %s.",
                        describe(from), how_many(state$rows, "row"), row_number(nxt)),
                paste("Give the blocks in the order of their rows, each once; this one changed",
                      "nothing."), at, argument = "from")
  }
}
