# The face's pipeline: check, then plan, then runner, then shaper. fieldScores, fieldCor and
# fieldLm are each those four steps (field-analysis.R):
#
#   plan <- plan_fields(pred, resp, at)          pred and resp checked (checks.R); resp a matrix
#                                                or a source (blockSource, ncdfSource, a
#                                                SpatRaster or stars object: field-raster.R)
#   ... the function's own arguments ...
#   plan <- plan_use(plan, use, cl, at)          use and cl checked, then what they decide: the
#                                                columns kept, the use the values are computed
#                                                under, the runner (runner.R), and for a source
#                                                its blocks and the progress line
#   v <- run_values(plan, kind, extra)           the values, by the runner
#   shape_scores(v, ...), shape_cor(), shape_lm() (shapers.R)
#   end_plan(plan)                               on every way out: the progress line cleared
#
# A field is a source of row blocks whichever way it comes. A matrix is cut into one block of
# rows per worker (of pred for the scores and correlations, of resp for the regressions, since
# each value depends on its own row of that matrix alone), and each block goes with all of the
# other matrix (block_call, runner.R); in this process it is one block. A source's blocks are
# its own response rows, read where they are scored: one contiguous range of them per worker
# (slab_work below), or all of them here, block by block. Scores fold over the response rows
# (the runner's chain); correlations and regressions belong to their own response row, so
# their parts simply join in order. Under "complete.obs" a source is read twice: once to find
# the columns complete in every row, once to score them.
#
# Names: a source's response rows are named when every block with rows has row names
# (fieldCor's columns, fieldLm's rows; a block of no rows has no row names and needs none);
# fieldLm's residuals take their column names from the first block.
#
# The settings of the calls in this process are read and checked once, at the first of them
# (so after every argument), with the progress line of a source's read in place of their own.

plan_fields <- function(pred, resp, at) {
  if (is_raster(resp)) resp <- raster_source(resp, check_scan_pred(pred, at), at)
  if (!is_source(resp)) {
    field <- check_fields(pred, resp, at)
    return(list(at = at, full = field$pred, pred = field$pred, resp = field$resp,
                resp_full = field$resp, source = NULL,
                progress = new.env(parent = emptyenv())))
  }
  pred <- check_scan_pred(pred, at)
  times <- source_times(resp)
  if (!is.na(times) && times != ncol(pred)) {
    abort_source_times(resp, ncol(pred), at)
  }
  list(at = at, full = pred, pred = pred, source = resp, progress = new.env(parent = emptyenv()))
}

plan_use <- function(plan, use, cl, at, gaps = FALSE) {
  check_cl(cl, at)
  plan$asked <- use
  plan$use <- value_use(use, gaps)
  plan$gaps <- gaps && use == "complete.obs"
  plan$columns <- seq_len(ncol(plan$full))
  if (is.null(plan$source)) {
    if (use == "complete.obs") {
      keep <- complete_columns(plan$pred, plan$resp, at)
      plan <- keep_columns(plan, keep)
      if (!all(keep)) plan$resp <- cut_columns(plan$resp, keep, plan$gaps)
    }
    plan$cl <- cl
    plan$settings <- settings_once(at, progress = TRUE)
    return(plan)
  }
  plan$budget <- block_memory(at)
  plan$blocks <- source_blocks(plan$source, plan$budget)
  if (!is.null(cl) && is.na(plan$blocks)) {
    abort_source("with `cl`, each worker reads its own share of the blocks, so their number must be known.",
                 "Give blockSource() the number of blocks the reader makes as `blocks`.", at,
                 argument = "resp")
  }
  # Nothing to read: answered here, as a matrix without rows is.
  plan$cl <- if (!identical(plan$blocks, 0)) cl
  plan$run <- runner(plan$cl, at)
  twice <- use == "complete.obs"
  if (plan$run$here) {
    line <- source_progress(wants_progress(),
                            plan$blocks * if (twice) 2 else 1)
    plan$progress$line <- line
    plan$settings <- settings_once(at, progress = FALSE)
  }
  if (twice) {
    keep <- colSums(is.na(plan$full)) == 0
    plan$run$map(source_parts(plan), "slab_work", list(job = slab_job(plan, "columns")),
                 each = function(k) keep <<- keep & k)
    # The first pass has counted the blocks of a reader that did not say.
    if (plan$run$here) line$known(2 * line$done())
    if (length(keep) > 0L && !any(keep)) abort_no_observations(length(keep), at)
    plan <- keep_columns(plan, keep)
  }
  plan
}

# On every way out of the call, an error or an interrupt included.
end_plan <- function(plan) {
  progress <- plan$progress
  if (!is.null(progress$line)) progress$line$clear()
  rm(list = ls(progress, all.names = TRUE), envir = progress)
}

keep_columns <- function(plan, keep) {
  plan$columns <- which(keep)
  if (!all(keep)) plan$pred <- cut_columns(plan$full, keep, plan$gaps)
  plan
}

# The columns `keep` of v: the others dropped, or, with `gaps`, left in their places as NA in
# every row. Directional agreement needs the gaps: a step never joins over a dropped column
# (src/field/bodies/agreement.h), so it is computed under the pairwise rule on the whole width;
# every other value is the same on the compacted columns (the same observations, in order).
cut_columns <- function(v, keep, gaps) {
  if (!gaps) return(v[, keep, drop = FALSE])
  v[, !keep] <- NA_real_
  v
}

# What the values are computed under once complete.obs has dropped its columns (or, with
# `gaps`, made them NA).
value_use <- function(use, gaps = FALSE) {
  if (use != "complete.obs") return(use)
  if (gaps) "pairwise.complete.obs" else "everything"
}

# The warnings of the call (warn_rows(), conditions.R): a matrix field's rows are counted here,
# a source's as its blocks are read (got$tally of run_values) and pred's here. fieldLm fits on
# one predictor row, `row`: only that one counts.
#
# A matrix field's `got` is the values themselves, whose codes (resp_tally) spare the count.
plan_warnings <- function(plan, got = NULL, row = NULL) {
  pred <- if (is.null(row)) plan$pred else plan$pred[row, , drop = FALSE]
  settings <- plan_settings(plan)
  tally <- row_tally(pred, "pred", settings)
  if (!is.null(row)) tally$index[] <- row
  resp <- if (is.null(plan$source)) resp_tally(got, plan$resp, settings) else got$tally
  warn_rows(tally_join(tally, resp), plan$asked, plan$at)
}

# The settings of this process's calls, read and checked at the first of them, then the same
# for every other (each fieldTest chunk, each block of a source).
settings_once <- function(at, progress) {
  settings <- NULL
  function() {
    if (is.null(settings)) settings <<- library_settings(at, progress)
    settings
  }
}

plan_settings <- function(plan) {
  if (is.null(plan$settings)) library_settings(plan$at) else plan$settings()
}

# ---- the values ---------------------------------------------------------------------------

# The values of `kind` ("scores", "cor" or "lm") under the plan, with the extra arguments of the
# values function (field-values.R) that come after pred and resp: the scores joined into one
# vector, the correlations into the np x nr matrix, the regressions into one list of
# field_lm_values(); for a source also the response rows' names and the first block's column
# names, as list(values, names, columns).
run_values <- function(plan, kind, extra) {
  values <- c(scores = "field_scores_values", cor = "field_cor_values",
              lm = "field_lm_values")[[kind]]
  if (is.null(plan$source)) {
    by <- if (kind == "lm") "resp" else "pred"
    # In this process, the codes of the response rows come with the values (plan_warnings).
    if (kind != "lm" && is.null(plan$cl)) extra <- c(extra, list(codes = TRUE))
    return(map_blocks(plan, values, extra, by, joiner(kind)))
  }
  if (kind == "scores") {
    s <- plan$run$chain(source_parts(plan),
                        slab_job(plan, "terms", score = extra[[1L]], na.rm = extra[["na.rm"]]),
                        NULL)
    return(list(values = s$sums, tally = s$tally))
  }
  got <- list(parts = list(), names = list(), columns = NULL, tally = NULL)
  plan$run$map(source_parts(plan), "slab_work",
               list(job = slab_job(plan, "rows", values = values, extra = extra)),
               each = function(r) {
                 if (!length(got$parts)) got$columns <<- r$columns
                 got$parts <<- c(got$parts, r$parts)
                 got$names <<- c(got$names, r$names)
                 got$tally <<- tally_join(got$tally, r$tally)
               })
  rows <- vapply(got$parts, function(part) if (kind == "lm") length(part$r) else ncol(part), 0)
  list(values = source_join(plan, kind, got$parts, extra), names = join_names(got$names, rows),
       columns = got$columns, tally = got$tally)
}

# A matrix field's values: in this process one call; over `cl` the matrix `by` cut into one
# block of rows per worker, each scored there against all of the other, and joined in order. A
# matrix without rows to cut is answered here.
map_blocks <- function(plan, values, extra, by, join) {
  pred <- plan$pred
  resp <- plan$resp
  split <- if (by == "pred") pred else resp
  if (!is.null(plan$cl)) run <- runner(plan$cl, plan$at)
  if (is.null(plan$cl) || nrow(split) == 0L) {
    return(do.call(values, c(list(pred, resp), extra, list(settings = plan_settings(plan)))))
  }
  parts <- lapply(row_blocks(nrow(split), run$workers), function(rows) take_rows(split, rows))
  join(run$map(parts, "block_call",
               list(shared = if (by == "pred") resp else pred, entry = values, by = by,
                    extra = extra, at = plan$at), quiet = TRUE))
}

joiner <- function(kind) {
  switch(kind,
         scores = join_scores,
         cor = function(parts) do.call(rbind, parts),
         lm = join_lm_values)
}

# The scores of blocks of predictor rows, in order; their counts of terms (na.rm) likewise.
join_scores <- function(parts) {
  s <- unlist(parts, use.names = FALSE)
  if (length(parts) && !is.null(attr(parts[[1L]], "terms", exact = TRUE))) {
    attr(s, "terms") <- unlist(lapply(parts, attr, "terms", exact = TRUE), use.names = FALSE)
  }
  s
}

# The parts of a source joined: the correlations side by side, the regressions as one.
source_join <- function(plan, kind, parts, extra) {
  if (kind == "cor") return(do.call(cbind, c(list(matrix(0, nrow(plan$pred), 0L)), parts)))
  if (length(parts)) return(join_lm_values(parts))
  do.call(field_lm_values, c(list(plan$pred, plan$pred[0L, , drop = FALSE]), extra,
                             list(settings = plan_settings(plan))))
}

join_lm_values <- function(parts) {
  joined <- lapply(c(r = "r", intercept = "intercept", slope = "slope", t = "t", df = "df"),
                   function(k) unlist(lapply(parts, `[[`, k), use.names = FALSE))
  joined["residuals"] <- list(if (!is.null(parts[[1L]]$residuals)) {
    do.call(rbind, lapply(parts, `[[`, "residuals"))
  })
  joined
}

# The rows' names, when every block has them: a block without rows has no row names, and needs
# none, so it counts as named (the names do not depend on where the blocks are cut). `rows` are
# the blocks' numbers of rows.
join_names <- function(names, rows) {
  names <- names[rows > 0]
  if (!length(names) || any(vapply(names, is.null, logical(1)))) return(NULL)
  unlist(names, use.names = FALSE)
}

# ---- a source's slabs ---------------------------------------------------------------------

# One contiguous range of blocks per worker; in this process, every block to the reader's end.
source_parts <- function(plan) {
  if (plan$run$here) return(list(c(1, NA)))
  row_blocks(plan$blocks, plan$run$workers)
}

# What reading a slab needs. In this process it also holds the progress line and the settings
# (sent to no worker, which reads its own).
slab_job <- function(plan, kind, ...) {
  here <- is.null(plan$run) || plan$run$here
  c(list(kind = kind, source = plan$source, full = plan$full, pred = plan$pred,
         columns = plan$columns, use = plan$use, gaps = isTRUE(plan$gaps),
         budget = plan$budget, at = plan$at, keep = TRUE),
    if (here) list(line = plan$progress$line, settings = plan$settings),
    list(...))
}

# Blocks range[1] .. range[length(range)] of the source (to the reader's end when the last is
# NA), by the job's kind: their complete columns ("columns"); their terms ("terms"), kept here
# under the call's key (list(terms = their number, tally)) or returned (list(terms, tally));
# the running sums, each block folded into them ("sums", from job$init, NULL for 0, with
# job$na.rm the undefined terms left out, the running counts travelling with the sums as their
# attribute "terms"; list(sums, tally)); or their values with the rows' names ("rows", with the
# tally). The tally (field-warnings.R) counts the blocks' rows as they are read, for the call's
# warnings.
slab_work <- function(range, job) {
  first <- range[[1L]]
  last <- range[[length(range)]]
  cut <- length(job$columns) < ncol(job$full)
  keep <- seq_len(ncol(job$full)) %in% job$columns
  tally <- NULL
  # Read at the first call, after the first block: a worker reads its own.
  settings <- function() if (is.null(job$settings)) library_settings(job$at) else job$settings()
  # each(block, names) returns the block's values, whose codes (resp_tally) count its rows.
  read <- function(each) {
    read_source(job$source, job$full, job$budget, job$at, function(block) {
      names <- colnames(block)
      if (cut) block <- cut_columns(block, keep, isTRUE(job$gaps))
      v <- each(block, names)
      # After the block's values, so that their failures come first, as in one call.
      tally <<- tally_join(tally, resp_tally(v, block, settings()))
    }, first, last, line = job$line)
  }
  if (job$kind == "columns") {
    return(source_complete_columns(job$source, job$full, job$budget, job$at, first, last,
                                   line = job$line))
  }
  if (job$kind == "sums") {
    s <- job$init
    na.rm <- isTRUE(job[["na.rm"]])
    read(function(block, names) {
      v <- field_scores_values(job$pred, block, job$score, job$use, init = s,
                               settings = settings(), na.rm = na.rm, codes = TRUE)
      s <<- drop_codes(v)
      v
    })
    if (is.null(s)) {
      s <- field_scores_values(job$pred, job$pred[0L, , drop = FALSE], job$score, job$use,
                               settings = settings(), na.rm = na.rm)
    }
    return(list(sums = s, tally = tally))
  }
  if (job$kind == "terms") {
    # Whatever an interrupted call left here goes before this slab is read.
    rm(list = ls(worker_slabs, all.names = TRUE), envir = worker_slabs)
    terms <- list()
    read(function(block, names) {
      terms[[length(terms) + 1L]] <<- field_terms_values(job$pred, block, job$score, job$use,
                                                         settings = settings())
      NULL
    })
    if (!job$keep) return(list(terms = terms, tally = tally))
    assign(job$key, terms, envir = worker_slabs)
    return(list(terms = length(terms), tally = tally))
  }
  got <- list(parts = list(), names = list(), columns = NULL)
  fun <- get(job$values)
  codes <- if (job$values == "field_cor_values") list(codes = TRUE)
  read(function(block, names) {
    if (!length(got$parts)) got$columns <<- names
    v <- do.call(fun, c(list(job$pred, block), job$extra, codes, list(settings = settings())))
    got$parts[[length(got$parts) + 1L]] <<- drop_codes(v)
    got$names[length(got$names) + 1L] <<- list(rownames(block))
    v
  })
  got$tally <- tally
  got
}
