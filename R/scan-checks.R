# The checks of the block-wise scan (fieldScan, scanBlock, scanResult) and of the sources that
# stand in for `resp` (blockSource, ncdfSource), in the pattern of checks.R, raising through
# conditions.R (abort_block, abort_scan, abort_source, abort_option).
# Checks (each returns the value to use, or raises through the raiser named):
#   check_scan(scan, at)                         the scan's state. abort_scan.
#   check_block(block, pred, at, i = NULL)       a block of response rows as a double matrix
#                                                with pred's columns. abort_type when `i` is
#                                                NULL (scanBlock's own argument), else
#                                                abort_block (block i of a source); both for
#                                                the width.
#   block_memory(at)                             getOption("Zelk.blockMemory"), checked
#                                                (the table of options, conditions.R).

# ---- the checks ---------------------------------------------------------------------------

check_scan <- function(scan, at) {
  if (!inherits(scan, "zelk_scan") || !is.environment(scan$state)) {
    abort_scan(sprintf("`scan` must be a scan made by fieldScan(), not %s.", describe(scan)),
               "Start one with `scan <- fieldScan(pred)`.", at)
  }
  scan$state
}

# `i` is the number of a block that a source's reader made; NULL for scanBlock's own argument
# `block`.
check_block <- function(block, pred, at, i = NULL) {
  if (is.null(i)) {
    block <- as_field(block, "block", at)
  } else if (!is_series_data(block)) {
    abort_block(sprintf("the reader of `resp` gave block %s as %s, not a numeric matrix.",
                        row_number(i), describe(block)),
                paste("A reader returns the response rows of block i as a numeric matrix (one",
                      "series per row), or NULL after the last block."), at)
  } else {
    block <- as_field(block, "block", at)
  }
  if (ncol(block) != ncol(pred)) {
    what <- if (is.null(i)) "`block`" else sprintf("block %s of `resp`", row_number(i))
    advice <- if (nrow(block) == ncol(pred)) {
      paste("Series are rows here, one observation per column:",
            if (is.null(i)) "did you mean `t(block)`?" else "does the reader transpose it?")
    } else {
      "Every block holds whole response rows, with the observations of `pred`."
    }
    abort_block(sprintf("%s has %s but `pred` has %s.", what,
                        how_many(ncol(block), "column"), how_many(ncol(pred), "column")),
                advice, at, argument = if (is.null(i)) "block")
  }
  block
}

block_memory <- function(at) option_setting("Zelk.blockMemory", at)
