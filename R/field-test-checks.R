# The checks of fieldTest beyond those of checks.R, in its pattern, raising through
# conditions.R (abort_number, abort_option).
# Checks (each returns the value to use, or raises through the raiser named):
#   check_draws(n, at)                 a whole number 1 or more, as an integer. abort_number.
#   check_block_length(block, m, at)   a whole number from 1 to m, the observations of every
#                                      series, as an integer. abort_number.
#   check_block_kept(block, m, at)     under "complete.obs": block no longer than the m
#                                      observations kept. abort_number.
#   check_alpha(alpha, at)             a number strictly between 0 and 1. abort_number.
#   check_choice(method, test_method_choices, "method", at)
#                                      "permutation" or "phase" (checks.R). abort_choice.
#   abort_block_with_phase(at)         `block` given with method = "phase". abort_conflict.
#   check_phase_pred(pred, at)         method = "phase": every value of pred finite (the
#                                      Fourier transform takes whole series). abort_values.
#   test_memory(at)                    getOption("Zelk.testMemory"), bytes, 2^28 when unset.
#                                      abort_option.

test_method_choices <- c("permutation", "phase")

# The advice on a block length, where every message about it ends.
block_advice <- paste("Blocks of L observations keep the predictor's autocorrelation up to lag",
                      "L only, so the test stays liberal for a smooth predictor: method =",
                      "\"phase\" holds its level far better (?fieldTest has a table), and 1",
                      "suits series without autocorrelation.")

check_draws <- function(n, at) {
  if (!is_one_number(n, whole = TRUE) || n < 1 || n > .Machine$integer.max) {
    abort_number(sprintf("`n` must be a whole number of random draws, 1 or more, not %s.",
                         describe(n)),
                 "Give for example `n = 999`: the p-values then come in steps of 1/1000.",
                 "n", at)
  }
  as.integer(n)
}

check_block_length <- function(block, m, at) {
  if (!is_one_number(block, whole = TRUE) || block < 1) {
    abort_number(sprintf("`block` must be a whole number of observations, 1 or more, not %s.",
                         describe(block)), block_advice, "block", at)
  }
  if (block > m) {
    if (m == 0) {
      abort_number(sprintf("`block` is %s but the series have no observations.",
                           describe(block)),
                   "Give series of at least one observation.", "block", at)
    }
    abort_number(sprintf("`block` is %s but the series have %s, so no block is that long.",
                         describe(block), count(m, "observation")),
                 sprintf("Give a number from 1 to %d. %s", m, block_advice), "block", at)
  }
  as.integer(block)
}

check_block_kept <- function(block, m, at) {
  if (block > m) {
    abort_number(sprintf(paste("`block` is %d but use = \"complete.obs\" leaves %s (those with",
                               "no missing value in any row)."), block, count(m, "observation")),
                 sprintf(paste("Give a number from 1 to %d, or use = \"pairwise.complete.obs\",",
                               "which permutes every observation."), m),
                 "block", at)
  }
  block
}

check_alpha <- function(alpha, at) {
  if (!is_one_number(alpha) || !(alpha > 0 && alpha < 1)) {
    abort_number(sprintf("`alpha` must be a number between 0 and 1, not %s.", describe(alpha)),
                 paste("It is the level of each response row's two-sided correlation test in",
                       "score \"count\": give for example `alpha = 0.05`."), "alpha", at)
  }
  as.double(alpha)
}

abort_block_with_phase <- function(at) {
  abort_conflict(paste("`block` has no meaning with method = \"phase\": each surrogate keeps the",
                       "autocorrelation of the whole predictor series through its spectrum."),
                 "Leave `block` out, or give method = \"permutation\" for circular blocks.",
                 "block", at)
}

check_phase_pred <- function(pred, at) {
  bad <- !is.finite(pred)
  if (!any(bad)) return(invisible(pred))
  first <- which(bad, arr.ind = TRUE)
  first <- first[order(first[, 1L], first[, 2L]), , drop = FALSE][1L, ]
  kind <- if (is.na(pred[first[[1L]], first[[2L]]])) "a missing value" else "an infinite value"
  rows <- sum(rowSums(bad) > 0)
  abort_values(sprintf(paste("method = \"phase\" needs `pred` without missing or infinite values,",
                             "but %s %s (the first, %s, in row %d at observation %d)."),
                       how_many(rows, "row"), if (rows == 1) "has some" else "have some",
                       kind, first[[1L]], first[[2L]]),
               paste("Each surrogate is made from the Fourier transform of a whole series: fill",
                     "the gaps first, or give method = \"permutation\", which permutes the",
                     "observations as they are."),
               "pred", at)
}

test_memory <- function(at) option_setting("Zelk.testMemory", at)
