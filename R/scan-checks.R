# The checks of the block-wise scan (fieldScan, scanBlock, scanResult) and of the sources that
# stand in for `resp` (blockSource, ncdfSource), in the pattern of checks.R: every failure is
# one condition made by zelk_abort(), with the classes
# c(<kind>, "zelk_argument_error", "zelk_error", "error", "condition"), the user's call and a
# message that names the function, says what was given and what to do.
#
# Raisers, one per kind of failure (the kind is the first class):
#   abort_block    zelk_block_error   a block that cannot be scanned: not a numeric matrix,
#                                     the wrong number of columns, not the next rows, or a
#                                     reader that ends before the blocks it announced
#   abort_scan     zelk_scan_error    not a scan, or a scan whose result was taken
#   abort_source   zelk_source_error  not a way to read a field: a bad reader, a netCDF file,
#                                     variable or dimension that is not there, a source
#                                     where a matrix must be
#   abort_option   zelk_option_error  an option of the scan that is not a usable value
# Checks (each returns the value to use, or raises through the raiser named):
#   check_scan(scan, at)                         the scan's state. abort_scan.
#   check_block(block, pred, at, i = NULL)       a block of response rows as a double matrix
#                                                with pred's columns. abort_type when `i` is
#                                                NULL (scanBlock's own argument), else
#                                                abort_block (block i of a source); both for
#                                                the width.
#   block_memory(at)                             getOption("Zelk.blockMemory"), checked.
#                                                abort_option.

abort_block <- function(problem, advice, at, ...) {
  zelk_abort(paste(problem, advice), "zelk_block_error", at, ...)
}

abort_scan <- function(problem, advice, at) {
  zelk_abort(paste(problem, advice), "zelk_scan_error", at, argument = "scan")
}

abort_source <- function(problem, advice, at, ...) {
  zelk_abort(paste(problem, advice), "zelk_source_error", at, ...)
}

abort_option <- function(option, given, example, at) {
  zelk_abort(sprintf("option %s must be %s, not %s. For example `options(%s = %s)`.", option,
                     "a single positive number of bytes", describe(given), option, example),
             "zelk_option_error", at, option = option)
}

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

block_memory <- function(at) {
  bytes <- getOption("Zelk.blockMemory", 2^28)
  if (!is.numeric(bytes) || length(bytes) != 1L || is.na(bytes) || bytes <= 0) {
    abort_option("Zelk.blockMemory", bytes, "2^30", at)
  }
  as.double(bytes)
}

# count() of checks.R, without scientific notation: a scan's rows run into the millions.
how_many <- function(n, one, several = paste0(one, "s")) {
  paste(row_number(n), if (n == 1) one else several)
}

row_number <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)
