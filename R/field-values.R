# The numbers behind fieldScores, fieldCor and fieldLm, before any name or shape is put on them.
#
# Callers have checked every argument (checks.R): `pred` and `resp` are double matrices with the
# same column count m, one series per row; `use` is "everything" or "pairwise.complete.obs"
# ("complete.obs" is the caller's: it drops columns and passes "everything"). For a pair of a
# predictor row x and a response row y under "pairwise.complete.obs", ok = the observations k
# where neither x[k] nor y[k] is missing (is.na(), so NA and NaN alike), and x[ok], y[ok] are the
# compacted series.
#
# These bodies are plain R over the exact face's kernels: exact, and slow wherever a field
# kernel of the exact face does not already give the value. Native kernels with the same
# contracts will replace them; the contracts below are what both must meet, bit for bit.

# field_scores_values(pred, resp, score, use, init = NULL, threshold = NULL)
#   An unnamed double vector s of length nrow(pred). s[i] starts at init[i] (0 when init is NULL)
#   and adds term(i, j) for j = 1 .. nrow(resp) in that order, one rounded addition each
#   (s = s + term). With x = pred[i, ], y = resp[j, ]:
#     "r2"        r * r, where r = corC(x, y) ("everything") or corC(x[ok], y[ok]) ("pairwise");
#                 NaN (NA included) counts 0, infinities are kept.
#     "r2var"     (r * r) * v, v the two-pass sample variance of y (or of y[ok]) as
#                 predRsquaredSum forms it: mean = (sum in column order) / length, then the
#                 squared deviations added as q = d * d + q, divided by (length - 1); NaN counts 0.
#     "agreement" "everything": iodaC(x, y), unchanged (NA and NaN carry into the score).
#                 "pairwise": over the steps k (observation k to k + 1) at which x[k], x[k + 1],
#                 y[k] and y[k + 1] are all present, the number of steps whose direction codes
#                 agree divided by the number of those steps (one division of two whole
#                 numbers); a code is +1 when the later value minus the earlier is > 0 and -1
#                 otherwise, a NaN difference (Inf - Inf) included. No such step: the term is 0.
#     "count"     1 when r * r > threshold[df] and 0 otherwise, where r is the r of "r2",
#                 before any NaN is replaced, and df = (the number of observations r is formed
#                 on) - 2: ncol(pred) - 2 ("everything"), sum(ok) - 2 ("pairwise"). A pair
#                 with df < 1 counts 0, and so does one whose r is NaN (NA included); an
#                 infinite r counts 1. `threshold` is a double vector with an element above 0
#                 for every df = 1 .. ncol(pred) - 2 (the caller's r^2 cut-offs: fieldTest's
#                 are those of a two-sided t test of r at level alpha, t^2 / (t^2 + df)); only
#                 "count" reads it.
#   Under "everything" with init NULL, "r2", "r2var" and "agreement" are exactly
#   predRsquaredSum(pred, resp, TRUE), predRsquaredSum(pred, resp, FALSE) and
#   iodaSumC(pred, resp), which it calls.
field_scores_values <- function(pred, resp, score, use, init = NULL, threshold = NULL) {
  if (score == "count" && use == "everything") {
    return(count_everything(pred, resp, init, threshold))
  }
  if (use == "everything" && is.null(init)) {
    return(switch(score,
      r2 = .Call("Zelk_predRsquaredSum", pred, resp, TRUE, PACKAGE = "Zelk"),
      r2var = .Call("Zelk_predRsquaredSum", pred, resp, FALSE, PACKAGE = "Zelk"),
      agreement = .Call("Zelk_iodaSumC", pred, resp, PACKAGE = "Zelk")))
  }
  term <- score_term(score, use, threshold)
  s <- if (is.null(init)) numeric(nrow(pred)) else as.double(init)
  for (i in seq_len(nrow(pred))) {
    x <- pred[i, ]
    for (j in seq_len(nrow(resp))) s[i] <- s[i] + term(x, resp[j, ])
  }
  s
}

# field_cor_values(pred, resp, use)
#   The unnamed nrow(pred) x nrow(resp) double matrix whose element [i, j] is
#   corC(pred[i, ], resp[j, ]) under "everything" and corC(x[ok], y[ok]) under "pairwise",
#   unchanged (NA, NaN and values outside [-1, 1] as the formula gives them).
field_cor_values <- function(pred, resp, use) {
  out <- matrix(NA_real_, nrow(pred), nrow(resp))
  for (i in seq_len(nrow(pred))) {
    x <- pred[i, ]
    for (j in seq_len(nrow(resp))) {
      y <- resp[j, ]
      if (use == "pairwise.complete.obs") {
        ok <- both_present(x, y)
        out[i, j] <- .Call("Zelk_corC", x[ok], y[ok], PACKAGE = "Zelk")
      } else {
        out[i, j] <- .Call("Zelk_corC", x, y, PACKAGE = "Zelk")
      }
    }
  }
  out
}

# field_lm_values(pred, resp, row, use, residuals)
#   `row` is a valid 1-based row of pred, `residuals` TRUE or FALSE. Returns
#   list(r, intercept, slope, t, df, residuals): for each response row j, in order, the elements
#   of lmC(pred[row, ], resp[j, ]) ("everything", so exactly respLmParam(pred, resp, row - 1L),
#   which it calls) or of lmC(x[ok], y[ok]) ("pairwise"): r, intercept, slope and t as double
#   vectors of length nrow(resp), df as an integer vector; residuals NULL, or the
#   nrow(resp) x ncol(resp) double matrix whose row j holds lmC's residuals ("everything"), or
#   those of the compacted pair in the places ok and NA elsewhere ("pairwise").
field_lm_values <- function(pred, resp, row, use, residuals) {
  x <- pred[row, ]
  fits <- if (use == "everything") {
    .Call("Zelk_respLmParam", pred, resp, row - 1L, PACKAGE = "Zelk")
  } else {
    lapply(seq_len(nrow(resp)), function(j) {
      y <- resp[j, ]
      ok <- both_present(x, y)
      fit <- .Call("Zelk_lmC", x[ok], y[ok], PACKAGE = "Zelk")
      spread <- rep(NA_real_, length(y))
      spread[ok] <- fit[[4L]]
      fit[[4L]] <- spread
      fit
    })
  }
  element <- function(k, type) vapply(fits, function(f) f[[k]], type)
  list(r = element(1L, double(1)), intercept = element(2L, double(1)),
       slope = element(3L, double(1)), t = element(5L, double(1)),
       df = element(6L, integer(1)),
       residuals = if (residuals) {
         matrix(as.double(unlist(lapply(fits, `[[`, 4L))), nrow(resp), ncol(resp), byrow = TRUE)
       })
}

# ---- the pieces ---------------------------------------------------------------------------

both_present <- function(x, y) !is.na(x) & !is.na(y)

# The term of one pair, as a function of its two rows.
score_term <- function(score, use, threshold = NULL) {
  pairwise <- use == "pairwise.complete.obs"
  if (score == "count") return(function(x, y) count_term(x, y, pairwise, threshold))
  if (score == "agreement") {
    if (pairwise) return(agreement_pairwise)
    return(function(x, y) .Call("Zelk_iodaC", x, y, PACKAGE = "Zelk"))
  }
  unit <- score == "r2"
  if (pairwise) {
    return(function(x, y) {
      ok <- both_present(x, y)
      squared_term(x[ok], y[ok], unit)
    })
  }
  function(x, y) squared_term(x, y, unit)
}

# A field of one predictor row and one response row scores 0 plus its only term, which is that
# term: never NaN and never -0, so adding it to 0 changes no bit.
squared_term <- function(x, y, unit) {
  .Call("Zelk_predRsquaredSum", matrix(x, 1L), matrix(y, 1L), unit, PACKAGE = "Zelk")
}

agreement_pairwise <- function(x, y) {
  m <- length(x)
  if (m < 2L) return(0)
  present <- both_present(x, y)
  step <- present[-m] & present[-1L]
  steps <- sum(step)
  if (steps == 0L) return(0)
  code <- function(v) {
    d <- v[-1L] - v[-m]
    ifelse(!is.na(d) & d > 0, 1, -1)
  }
  same <- sum((code(x) == code(y))[step])
  as.double(same) / as.double(steps)
}

count_term <- function(x, y, pairwise, threshold) {
  if (pairwise) {
    ok <- both_present(x, y)
    x <- x[ok]
    y <- y[ok]
  }
  df <- length(x) - 2L
  if (df < 1L) return(0)
  r <- .Call("Zelk_corC", x, y, PACKAGE = "Zelk")
  if (isTRUE(r * r > threshold[[df]])) 1 else 0
}

# "count" under "everything", one response row at a time across all predictor rows: a field of
# one response row scores 0 + r * r, which is r * r itself (see squared_term), with a NaN r
# already 0, which no threshold is below. Every response row is still added, as 0 when df < 1,
# so that init is folded exactly as the other scores fold it (-0 + 0 is 0).
count_everything <- function(pred, resp, init, threshold) {
  s <- if (is.null(init)) numeric(nrow(pred)) else as.double(init)
  df <- ncol(pred) - 2L
  for (j in seq_len(nrow(resp))) {
    if (df < 1L) {
      s <- s + 0
      next
    }
    r2 <- .Call("Zelk_predRsquaredSum", pred, resp[j, , drop = FALSE], TRUE, PACKAGE = "Zelk")
    s <- s + as.double(r2 > threshold[[df]])
  }
  s
}
