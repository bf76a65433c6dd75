# fieldScores, fieldCor and fieldLm with a source in place of `resp`: the same checks, in the
# order of the usage, then the source read block by block, here or on the workers of `cl`
# (scan-workers.R), and the same result as the call on the whole matrix.
#
# Scores fold each block into running sums (field-scan.R). Correlations and regressions belong
# to their own response row, so their blocks simply concatenate. Under "complete.obs" the source
# is read twice: once to find the columns complete in every row, once to score them.
#
# Names: the response rows are named when every block with rows has row names (fieldCor's
# columns, fieldLm's rows; a block of no rows has no row names and needs none); fieldLm's
# residuals take their column names from the first block.

scan_scores <- function(pred, resp, score, use, cl, at) {
  plan <- scan_plan(pred, resp, at)
  on.exit(scan_progress_end(plan))
  score <- check_choice(score, score_choices, "score", at)
  plan <- scan_use(plan, use, cl, at)
  values <- if (is.null(plan$cl)) {
    state <- new_scan_state(plan$pred, score, plan$use)
    scan_read(plan, function(block) scan_take(state, block))
    scan_sums(state)
  } else {
    chain_scores(plan, score)
  }
  names(values) <- rownames(plan$pred)
  values
}

scan_cor <- function(pred, resp, use, cl, at) {
  plan <- scan_plan(pred, resp, at)
  on.exit(scan_progress_end(plan))
  plan <- scan_use(plan, use, cl, at)
  got <- scan_rows(plan, "field_cor_values", list(plan$use), function(parts) {
    do.call(cbind, c(list(matrix(0, nrow(plan$pred), 0L)), parts))
  }, ncol)
  values <- got$values
  names <- list(rownames(plan$pred), got$names)
  if (!all(vapply(names, is.null, logical(1)))) dimnames(values) <- names
  values
}

scan_lm <- function(pred, resp, row, residuals, use, cl, at) {
  plan <- scan_plan(pred, resp, at)
  on.exit(scan_progress_end(plan))
  row <- check_row(row, plan$full, "row", at)
  residuals <- check_flag(residuals, "residuals", at)
  plan <- scan_use(plan, use, cl, at)
  extra <- list(row, plan$use, residuals)
  got <- scan_rows(plan, "field_lm_values", extra, function(parts) {
    if (length(parts)) return(join_lm_values(parts))
    field_lm_values(plan$pred, plan$pred[0L, , drop = FALSE], row, plan$use, residuals)
  }, function(part) length(part$r))
  v <- got$values
  summary <- data.frame(r = v$r, intercept = v$intercept, slope = v$slope, t = v$t, df = v$df)
  row_names <- got$names
  # As fieldLm: a data frame's row names must be unique and not NA; a matrix's need be neither.
  if (!is.null(row_names)) {
    shown <- row_names
    shown[is.na(shown)] <- "NA"
    row.names(summary) <- make.unique(shown)
  }
  if (!residuals) return(summary)
  spread <- matrix(NA_real_, length(v$r), ncol(plan$full))
  if (!is.null(row_names) || !is.null(got$columns)) dimnames(spread) <- list(row_names, got$columns)
  spread[, plan$columns] <- v$residuals
  structure(list(summary = summary, residuals = spread), class = "zelk_lm")
}

# ---- the plan of a scan -------------------------------------------------------------------

# The checks up to `resp`: pred, and that the source can be read with pred's columns.
scan_plan <- function(pred, resp, at) {
  pred <- check_scan_pred(pred, at)
  times <- source_times(resp)
  if (!is.na(times) && times != ncol(pred)) {
    abort_source(sprintf("`resp` has %s per series (netCDF variable \"%s\", dimension \"%s\") but `pred` has %s.",
                         how_many(times, "time"), resp$var, resp$time,
                         how_many(ncol(pred), "column")),
                 "Give `pred` one column per time of the file, in the order of the file.", at,
                 argument = "resp")
  }
  list(full = pred, pred = pred, source = resp, at = at, progress = new.env(parent = emptyenv()))
}

# The checks from `use` on, and what they decide: the columns kept, the use the values are
# computed under, the cluster, the block budget.
scan_use <- function(plan, use, cl, at) {
  use <- check_choice(use, use_choices, "use", at)
  check_cl(cl, at)
  plan$cl <- cl
  plan$budget <- block_memory(at)
  plan$blocks <- source_blocks(plan$source, plan$budget)
  if (!is.null(cl) && is.na(plan$blocks)) {
    abort_source("with `cl`, each worker reads its own share of the blocks, so their number must be known.",
                 "Give blockSource() the number of blocks the reader makes as `blocks`.", at,
                 argument = "resp")
  }
  # Nothing to read: answered here, as a matrix without rows is.
  if (identical(plan$blocks, 0)) plan$cl <- NULL
  plan$use <- value_use(use)
  plan$columns <- seq_len(ncol(plan$full))
  twice <- use == "complete.obs"
  if (is.null(plan$cl)) scan_progress_start(plan, if (twice) 2 else 1)
  if (twice) {
    keep <- if (is.null(plan$cl)) {
      line <- plan$progress$line
      keep <- source_complete_columns(plan$source, plan$full, plan$budget, at, line = line)
      # The first pass has counted the blocks of a reader that did not say.
      line$known(2 * line$done())
      keep
    } else {
      chain_complete_columns(plan)
    }
    if (length(keep) > 0L && !any(keep)) abort_no_observations(length(keep), at)
    plan$columns <- which(keep)
    plan$pred <- plan$full[, keep, drop = FALSE]
  }
  plan
}

# Reads the whole source in this process, each block cut to the plan's columns.
scan_read <- function(plan, each) {
  columns <- if (length(plan$columns) < ncol(plan$full)) plan$columns
  read_source(plan$source, plan$full, plan$budget, plan$at, each, columns = columns,
              line = plan$progress$line)
}

# The values of a function that gives one value per response row (fieldCor's, fieldLm's), block
# by block, here or on the workers, joined in order; with the rows' names and the first block's
# column names. rows(part) is the number of response rows of a block's values.
scan_rows <- function(plan, values, extra, join, rows) {
  if (!is.null(plan$cl)) {
    got <- chain_rows(plan, values, extra)
  } else {
    got <- list(parts = list(), names = list(), columns = NULL)
    fun <- get(values)
    scan_read_named(plan, function(block, names) {
      got$parts[[length(got$parts) + 1L]] <<- do.call(fun, c(list(plan$pred, block), extra))
      got$names[length(got$names) + 1L] <<- list(rownames(block))
      if (length(got$parts) == 1L) got$columns <<- names
    })
  }
  list(values = join(got$parts), names = join_names(got$names, vapply(got$parts, rows, 0)),
       columns = got$columns)
}

# As scan_read, with the block's column names as they were before the columns were cut.
scan_read_named <- function(plan, each) {
  cut <- length(plan$columns) < ncol(plan$full)
  read_source(plan$source, plan$full, plan$budget, plan$at, function(block) {
    names <- colnames(block)
    if (cut) block <- block[, plan$columns, drop = FALSE]
    each(block, names)
  }, line = plan$progress$line)
}

# The progress line of a scan in this process (source_progress()), over `passes` reads of the
# source. The field calls inside the scan draw none of their own; a setting other than TRUE or
# FALSE is left in place, for the first of them to refuse it as every field call does.
scan_progress_start <- function(plan, passes) {
  setting <- getOption("Zelk.progress")
  plan$progress$line <- source_progress(isTRUE(setting), plan$blocks * passes)
  if (is.null(setting) || isTRUE(setting) || isFALSE(setting)) {
    plan$progress$old <- options(Zelk.progress = FALSE)
  }
}

# On every way out of the call, an error or an interrupt included.
scan_progress_end <- function(plan) {
  progress <- plan$progress
  if (!is.null(progress$line)) progress$line$clear()
  if (!is.null(progress$old)) options(progress$old)
  rm(list = ls(progress, all.names = TRUE), envir = progress)
}

# The rows' names, when every block has them: a block without rows has no row names, and needs
# none, so it counts as named (the names do not depend on where the blocks are cut). `rows` are
# the blocks' numbers of rows.
join_names <- function(names, rows) {
  names <- names[rows > 0]
  if (!length(names) || any(vapply(names, is.null, logical(1)))) return(NULL)
  unlist(names, use.names = FALSE)
}
