# The field kernels. Without `cl` each function is its entry point and nothing more; with `cl`
# the same call is split over processes (split_exact below, on the face's runner, runner.R).

predRsquaredSum <- function(pred, resp, unitVariance, cl = NULL) {
  if (is.null(cl)) {
    return(.Call("Zelk_predRsquaredSum", pred, resp, unitVariance, PACKAGE = "Zelk"))
  }
  split_exact("Zelk_predRsquaredSum", pred, resp, list(unitVariance), "pred", cl,
              at_exact("predRsquaredSum", sys.call()))
}

respLmParam <- function(pred, resp, predRow, cl = NULL) {
  if (is.null(cl)) {
    return(.Call("Zelk_respLmParam", pred, resp, predRow, PACKAGE = "Zelk"))
  }
  split_exact("Zelk_respLmParam", pred, resp, list(predRow), "resp", cl,
              at_exact("respLmParam", sys.call()))
}

iodaSumC <- function(pred, resp, cl = NULL) {
  if (is.null(cl)) {
    return(.Call("Zelk_iodaSumC", pred, resp, PACKAGE = "Zelk"))
  }
  split_exact("Zelk_iodaSumC", pred, resp, list(), "pred", cl, at_exact("iodaSumC", sys.call()))
}

# One exact call split over `cl`: the matrix `by` cut into one block of rows per worker, each
# scored there by the entry point itself against all of the other matrix, and joined in order.
# Failures are reported in the order the single call would report them:
#   1. `cl` itself: it is the last argument, and the entry points convert the last one first.
#   2. The conversion of every argument, last to first, done here by the library's own
#      conversions of that entry point (Zelk_convertC), which score nothing and read no setting:
#      the same message, classes and R warnings as the single call. Only matrices that passed
#      are cut into blocks.
#   3. A worker that cannot load Zelk, or has another version of it: the first such worker.
#   4. The first failing block, in block order. Its failure is the single call's: the row-number
#      test of respLmParam and the column-count test fail alike in every block, since each block
#      holds at least one row of the matrix that is split and all of the other one.
split_exact <- function(entry, pred, resp, extra, by, cl, at) {
  run <- runner(cl, at)
  .Call("Zelk_convertC", entry, c(list(pred, resp), extra), PACKAGE = "Zelk")
  split <- if (by == "pred") pred else resp
  n <- attr(split, "dim")[1L]
  if (n == 0L) {
    # Nothing to split; the single call returns at once, before pairing any rows.
    return(block_call(split, if (by == "pred") resp else pred, entry, by, extra))
  }
  parts <- lapply(row_blocks(n, run$workers), function(rows) take_rows(split, rows))
  values <- run$map(parts, "block_call", list(shared = if (by == "pred") resp else pred,
                                              entry = entry, by = by, extra = extra),
                    quiet = TRUE)
  if (by == "pred") unlist(values, use.names = FALSE)
  else unlist(values, recursive = FALSE, use.names = FALSE)
}
