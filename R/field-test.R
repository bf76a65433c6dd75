# fieldTest: does a predictor row explain more of the field than chance would? Each predictor
# row is scored against the field as fieldScores scores it, then n random versions of it (its
# observations permuted one by one or in circular blocks, field-test-draws.R; or, with
# method = "phase", surrogates with its own amplitude spectrum and random phases,
# field-test-phase.R), and its p-value is read off those null scores: (1 + the null scores at
# or above the observed) / (n + 1).
#
# The draws are R's own, made on R's thread chunk by chunk, each chunk just before it is scored.
# No native call draws a random number or moves R's random-number state (the entry points read
# it and write it back as it was), and a draw takes the same random numbers wherever the chunks
# are cut, so set.seed() fixes every bit of the result for any chunk size, thread count or cl.
#
# A chunk is the stack of its draws' permuted predictor rows, scored as predictor rows by one
# field_scores_values call: the field kernels' speed, with memory bounded by the budget
# getOption("Zelk.testMemory") (chunk_draws), whatever n is. A chunk also holds at most a
# twentieth of the draws, so that the progress line, one for the whole test, moves in steps of
# 5% at most. With cl, the draws are made here, a round at a time (as many as the budget holds
# as indices, which is all of them in most tests), and each worker gets its block of them with
# the predictor rows, and stacks and scores its chunks itself (field_test_null). Phase-randomised
# draws are made whole here, surrogates and all, and sent as their rows (field_test_stacked):
# their bits are then this process's, whatever R the workers run.

# The least number of chunks of a test in this process (when it has that many draws).
test_steps <- 20L

fieldTest <- function(pred, resp, score = c("r2", "r2var", "agreement", "count"), n = 999L,
                      block = 1L, alpha = 0.05, use = "everything", na.rm = FALSE, keep = FALSE,
                      cl = NULL, method = c("permutation", "phase")) {
  at <- at_call("fieldTest", sys.call())
  block_given <- !missing(block)
  with_memory_face(at, {
    field <- check_fields(pred, resp, at)
    score <- check_score(score, at, test_score_choices)
    n <- check_draws(n, at)
    block <- check_block_length(block, ncol(field$pred), at)
    alpha <- check_alpha(alpha, at)
    use <- check_use(use, at)
    na.rm <- check_flag(na.rm, "na.rm", at)
    keep <- check_flag(keep, "keep", at)
    check_cl(cl, at)
    method <- check_choice(method, test_method_choices, "method", at)
    if (method == "phase") {
      if (block_given) abort_block_with_phase(at)
      check_phase_pred(field$pred, at)
      block <- NA_integer_
    }
    budget <- test_memory(at)
    gaps <- use == "complete.obs" && score == "agreement"
    # The surrogates are made from the whole predictor rows, before complete.obs cuts them.
    if (method == "phase") field$spectra <- row_spectra(field$pred)
    if (use == "complete.obs") {
      complete <- complete_columns(field$pred, field$resp, at)
      if (!all(complete)) {
        field$pred <- cut_columns(field$pred, complete, gaps)
        field$resp <- cut_columns(field$resp, complete, gaps)
        field$complete <- complete
        field$gaps <- gaps
        # Agreement keeps the dropped columns as gaps (plan.R, cut_columns): the draws permute
        # the kept observations among the kept places, and the gaps stay where they are.
        if (gaps) field$places <- which(complete)
      }
    }
    if (method == "permutation") check_block_kept(block, draw_width(field), at)
    if (keep) {
      # The null scores of every draw: the chunks kept, and the matrix they are joined into.
      np <- as.double(nrow(field$pred))
      check_memory(sprintf("the %s x %s null scores kept", row_number(n), row_number(np)),
                   16 * n * np, as.double(n) * np)
    }
    values <- list(score = score, use = value_use(use, gaps),
                   threshold = if (score == "count") count_thresholds(alpha, ncol(field$pred)),
                   na.rm = na.rm)

    # The settings, read where the first call reads them, and one progress line for the whole
    # test, so the calls inside draw none of their own.
    settings <- library_settings(at)
    line <- test_progress(settings[[2L]] == 1, n)
    on.exit(line$clear(), add = TRUE)
    settings[[2L]] <- 0

    observed <- do.call(field_scores_values, c(list(field$pred, field$resp), values,
                                               list(settings = settings, codes = TRUE)))
    resp_rows <- resp_tally(observed, field$resp, settings)
    observed <- drop_codes(observed)
    tally <- null_tally(observed, keep)
    # Phase-randomised draws of no predictor row have nothing to send to a worker.
    if (is.null(cl) || (method == "phase" && nrow(field$pred) == 0L)) {
      null_here(field, n, block, values, budget, tally, line, settings)
    } else {
      null_split(field, n, block, values, budget, runner(cl, at), tally, line, at)
    }
    warn_rows(tally_join(row_tally(field$pred, "pred", settings), resp_rows), use, at)
    test_result(observed, tally$result(), n, rownames(field$pred),
                list(score = score, n = n, block = block, alpha = alpha, use = use,
                     na.rm = na.rm, method = method))
  })
}

print.zelk_test <- function(x, ...) {
  about <- attr(x, "test")
  if (!is.null(about)) cat(test_heading(about), "\n", sep = "")
  table <- x
  attr(table, "test") <- NULL
  class(table) <- "data.frame"
  shown <- 20L
  if (nrow(table) > shown) {
    print(table[seq_len(shown), , drop = FALSE], ...)
    cat(sprintf("(%s not shown; `as.data.frame()` has them all)\n",
                count(nrow(table) - shown, "more row")))
  } else {
    print(table, ...)
  }
  invisible(x)
}

print.zelk_test_null <- function(x, ...) {
  print(x$summary, ...)
  cat(sprintf(paste("Null scores: a %d x %d matrix, one row per draw, one column per predictor",
                    "row (`$null`)\n"), nrow(x$null), ncol(x$null)))
  invisible(x)
}

as.data.frame.zelk_test_null <- function(x, ...) as.data.frame(x$summary, ...)

# ---- the pieces ---------------------------------------------------------------------------

# The r^2 above which a pair's two-sided t test of r is significant at level alpha, for
# df = 1 .. m - 2: t^2 / (t^2 + df) with t the Student quantile. The upper tail is asked for
# directly, which keeps t exact for small alpha, where 1 - alpha / 2 would round to 1. For every
# alpha > 0 the threshold is below 1, and an r^2 of 1 (an infinite t, a p-value of 0) passes;
# where it rounds to 1 (alpha below about 1e-16 at df 1 or 2, or a t too large to square) it is
# the largest double below 1 instead, so that r^2 = 1 still counts and nothing below 1 does.
count_thresholds <- function(alpha, m) {
  df <- seq_len(max(0L, m - 2L))
  t <- stats::qt(alpha / 2, df, lower.tail = FALSE)
  t2 <- t * t
  pmin(ifelse(is.infinite(t2), 1, t2 / (t2 + df)), 1 - 2^-53)
}

# The observations a draw permutes: every column, or the kept places of field$places.
draw_width <- function(field) {
  if (is.null(field$places)) ncol(field$pred) else length(field$places)
}

# Draws of the kept observations as orders of the whole width: a dropped column stays in its
# place (centred_permute_kept in the tests' oracle).
draw_orders <- function(field, k, block) {
  perms <- draw_permutations(k, draw_width(field), block)
  places <- field$places
  if (is.null(places)) return(perms)
  whole <- matrix(seq_len(ncol(field$pred)), k, ncol(field$pred), byrow = TRUE)
  whole[, places] <- places[perms]
  whole
}

null_here <- function(field, n, block, values, budget, tally, line, settings) {
  per_chunk <- min(draws_in(field, budget), ceiling(n / test_steps))
  done <- 0
  while (done < n) {
    k <- min(per_chunk, n - done)
    if (is.null(field$spectra)) {
      perms <- draw_orders(field, k, block)
      tally$add(do.call(score_draws, c(list(perms, field$pred, field$resp), values,
                                       list(settings = settings))))
    } else {
      tally$add(do.call(score_stack, c(list(surrogates(field, k), k, field$resp), values,
                                       list(settings = settings))))
    }
    done <- done + k
    line$show(done)
  }
}

# How many draws a chunk of `budget` bytes holds.
draws_in <- function(field, budget) {
  if (is.null(field$spectra)) return(chunk_draws(budget, ncol(field$pred), nrow(field$pred)))
  phase_chunk_draws(budget, nrow(field$spectra), nrow(field$pred))
}

# The stack of k new phase-randomised draws of every predictor row, cut as complete.obs cut
# the rows themselves.
surrogates <- function(field, k) {
  stack <- phase_stack(field$spectra, phase_draws(k, nrow(field$spectra)))
  if (is.null(field$complete)) return(stack)
  cut_columns(stack, field$complete, field$gaps)
}

# The draws of a round cut into one block per worker, each block's null scores computed there
# against all of resp (block_call, runner.R) and joined in order. A permutation is sent as its
# observation order, which the worker applies; a phase-randomised draw as its surrogate rows,
# made here, so that their bits are this process's whatever the workers' R.
null_split <- function(field, n, block, values, budget, run, tally, line, at) {
  m <- ncol(field$pred)
  n_p <- nrow(field$pred)
  phase <- !is.null(field$spectra)
  per_round <- if (phase) draws_in(field, budget) else {
    max(1, floor(budget / (4 * m + 8 * n_p)))
  }
  done <- 0
  while (done < n) {
    k <- min(per_round, n - done)
    blocks <- row_blocks(k, run$workers)
    if (phase) {
      stack <- surrogates(field, k)
      parts <- lapply(blocks, function(rows) {
        take_rows(stack, rep((rows - 1) * n_p, each = n_p) + seq_len(n_p))
      })
      entry <- "field_test_stacked"
      extra <- c(list(n_p), values, list(budget))
    } else {
      perms <- draw_orders(field, k, block)
      parts <- lapply(blocks, function(rows) take_rows(perms, rows))
      entry <- "field_test_null"
      extra <- c(list(field$pred), values, list(budget))
    }
    tally$add(do.call(rbind, run$map(parts, "block_call",
                                     list(shared = field$resp, entry = entry, by = "pred",
                                          extra = extra, at = at),
                                     quiet = TRUE)))
    done <- done + k
    line$show(done)
  }
}

# What a worker runs on its block of draws: the matrix of their null scores, one row per draw,
# scored chunk by chunk within the caller's budget.
field_test_null <- function(perms, resp, pred, score, use, threshold, budget, na.rm = FALSE,
                            settings = library_settings()) {
  per_chunk <- chunk_draws(budget, ncol(pred), nrow(pred))
  out <- matrix(0, nrow(perms), nrow(pred))
  for (first in seq.int(1, nrow(perms), by = per_chunk)) {
    rows <- seq.int(first, min(first + per_chunk - 1, nrow(perms)))
    out[rows, ] <- score_draws(perms[rows, , drop = FALSE], pred, resp, score, use, threshold,
                               settings, na.rm)
  }
  out
}

# The same for a block of surrogate rows made by the caller, n_p rows a draw.
field_test_stacked <- function(stack, resp, n_p, score, use, threshold, budget, na.rm = FALSE,
                               settings = library_settings()) {
  k <- nrow(stack) %/% n_p
  per_chunk <- chunk_draws(budget, ncol(stack), n_p)
  out <- matrix(0, k, n_p)
  for (first in seq.int(1, k, by = per_chunk)) {
    draws <- seq.int(first, min(first + per_chunk - 1, k))
    rows <- rep((draws - 1) * n_p, each = n_p) + seq_len(n_p)
    out[draws, ] <- score_stack(stack[rows, , drop = FALSE], length(draws), resp, score, use,
                                threshold, settings, na.rm)
  }
  out
}

# Counts, per predictor row, the null scores at or above the observed, and whether any was NA;
# with `keep`, the chunks' scores themselves.
null_tally <- function(observed, keep) {
  above <- numeric(length(observed))
  missing <- logical(length(observed))
  chunks <- list()
  add <- function(scores) {
    beaten <- scores >= rep(observed, each = nrow(scores))
    above <<- above + colSums(beaten, na.rm = TRUE)
    missing <<- missing | colSums(is.na(scores)) > 0
    if (keep) chunks[[length(chunks) + 1L]] <<- scores
  }
  result <- function() {
    null <- if (keep) do.call(rbind, chunks)
    list(above = above, missing = missing, null = null)
  }
  list(add = add, result = result)
}

test_result <- function(observed, tally, n, names, about) {
  terms <- attr(observed, "terms", exact = TRUE)
  attributes(observed) <- NULL
  p <- (1 + tally$above) / (n + 1)
  p[tally$missing | is.na(observed)] <- NA_real_
  table <- data.frame(score = observed, p.value = p, n = rep(n, length(observed)))
  # With na.rm, the number of terms each observed score added, beside it.
  if (isTRUE(about$na.rm)) table <- data.frame(table["score"], terms = terms, table[-1L])
  summary <- named_rows(table, names)
  attr(summary, "test") <- about
  class(summary) <- c("zelk_test", "data.frame")
  if (is.null(tally$null)) return(summary)
  null <- tally$null
  dimnames(null) <- list(NULL, names)
  structure(list(summary = summary, null = null), class = "zelk_test_null")
}

test_heading <- function(about) {
  score <- if (about$score == "count") {
    sprintf("\"count\" at alpha = %s", format(about$alpha))
  } else {
    sprintf("\"%s\"", about$score)
  }
  how <- if (identical(about$method, "phase")) "phase-randomised surrogates" else
    if (about$block == 1L) "observations permuted one by one" else {
    sprintf("circular blocks of %d observations permuted", about$block)
  }
  use <- if (about$use == "everything") "" else sprintf(", use = \"%s\"", about$use)
  if (isTRUE(about$na.rm)) use <- paste0(use, ", na.rm = TRUE")
  sprintf("fieldTest: score %s, %s, %s%s", score, count(about$n, "draw"), how, use)
}
