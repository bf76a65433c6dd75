# What the field analysis warns about, counted as the values are computed: the response rows
# that hold missing values (use = "everything" makes every value that pairs with them NA) and
# the rows whose present values are all equal (no correlation, as cor()'s "the standard
# deviation is zero"). The call raises them once, at its end (warn_rows(), conditions.R),
# whatever the blocks, threads, workers of `cl` or blocks of a scan it was computed in.
#
# A tally is the count of one or more runs of rows:
#   rows      the response rows counted so far (the offset of the next run's row numbers)
#   missing   response rows with a missing value (is.na(): NA and NaN alike)
#   constant  c(pred, resp): the rows whose present values are all equal (tested with ==; a row
#             with one present value is one of them; a row with none, such as a masked
#             cell of a grid, is not: it is missing), over the columns the call
#             computes with (the kept columns under "complete.obs")
#   side, index, name
#             the first shown_rows of those rows, in order (pred first): their side, their row
#             number in the run (from 1; a response row's moves by the rows before it when runs
#             are joined) and their name ("" when the rows are unnamed)
# The flags come from the library, with no logical matrix of the field's size: where it centres
# the response rows whole for the values (r2 and r2var scores, correlations), from that pass
# (resp_tally); elsewhere from a pass of their own over the matrix (Zelk_rowFlagsC), on the
# threads of the call's settings. A source's blocks are counted where they are read, on the
# workers too, and the tallies travel back with the values.

shown_rows <- 5L

empty_tally <- function() {
  list(rows = 0, missing = 0, constant = c(pred = 0, resp = 0), side = character(),
       index = numeric(), name = character())
}

# The tally of the rows of a double matrix v, one side of the call ("pred" or "resp").
row_tally <- function(v, side, settings = library_settings(progress = FALSE)) {
  codes_tally(.Call("Zelk_rowFlagsC", v, settings, PACKAGE = "Zelk"), rownames(v), side)
}

# The tally of rows from their codes (Zelk_rowFlagsC's: 1 a missing value, plus 2 all present
# values equal) and their names (NULL when unnamed).
codes_tally <- function(flags, names, side) {
  out <- empty_tally()
  constant <- which(flags >= 2L)
  out$constant[[side]] <- length(constant)
  shown <- constant[seq_len(min(shown_rows, length(constant)))]
  out$side <- rep(side, length(shown))
  out$index <- as.double(shown)
  out$name <- if (is.null(names)) rep("", length(shown)) else names[shown]
  if (side == "resp") {
    out$rows <- as.double(length(flags))
    out$missing <- as.double(sum(flags %% 2L == 1L))
  }
  out
}

# The tally of the response rows `resp` whose values the library computed as `v`: from the
# codes it formed on the way (attribute "rowCodes", field_scores_values' `codes`), or, where it
# formed none, counted here.
resp_tally <- function(v, resp, settings) {
  codes <- attr(v, "rowCodes", exact = TRUE)
  if (is.null(codes)) return(row_tally(resp, "resp", settings))
  codes_tally(codes, rownames(resp), "resp")
}

# v without the codes of resp_tally.
drop_codes <- function(v) {
  attr(v, "rowCodes") <- NULL
  v
}

# Two tallies as one, b's rows after a's. NULL stands for no rows.
tally_join <- function(a, b) {
  if (is.null(a)) return(b)
  if (is.null(b)) return(a)
  index <- ifelse(b$side == "resp", b$index + a$rows, b$index)
  keep <- seq_len(min(shown_rows, length(a$side) + length(b$side)))
  list(rows = a$rows + b$rows, missing = a$missing + b$missing,
       constant = a$constant + b$constant,
       side = c(a$side, b$side)[keep], index = c(a$index, index)[keep],
       name = c(a$name, b$name)[keep])
}
