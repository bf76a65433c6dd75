# The terms of a field score and their fold, apart: what a worker computes from its own slab of
# response rows, and what the running sums do when they reach it.
#
# Callers have checked every argument as for field_scores_values (checks.R, field-values.R):
# `pred` and `resp` are double matrices with the same column count, `score` one of "r2",
# "r2var", "agreement", `use` "everything" or "pairwise.complete.obs".
#
# These bodies are plain R over the exact face's kernels. Native kernels with the same contracts
# will replace them; the contracts below are what both must meet, bit for bit.

# field_terms_values(pred, resp, score, use, threshold = NULL)
#   The unnamed nrow(pred) x nrow(resp) double matrix whose element [i, j] is term(i, j), the
#   term that field_scores_values(pred, resp, score, use) adds for predictor row i and response
#   row j (its contract defines the term of every score under both uses), unchanged: NA and NaN
#   as they come (an "agreement" term under "everything" may be either), never replaced. So for
#   every init of length nrow(pred),
#     field_scores_values(pred, resp, score, use, init) ==
#       fold_terms_values(init, field_terms_values(pred, resp, score, use))    bit for bit.
#   `threshold` is passed on for a score "count" to come; no score here reads it.
field_terms_values <- function(pred, resp, score, use, threshold = NULL) {
  np <- nrow(pred)
  nr <- nrow(resp)
  terms <- matrix(0, np, nr)
  if (np == 0L || nr == 0L) return(terms)
  if (use == "everything") {
    # One response row is a field whose score i is 0 + term(i, j), one rounded addition. That
    # is term(i, j) itself: an r2 term is never NaN and never -0 (NaN counts 0; r * r and the
    # variance are never -0), an agreement term is a share (never -0), NA or NaN, and adding 0
    # to a NaN gives that NaN back, NA included.
    kernel <- field_kernel(score)
    for (j in seq_len(nr)) terms[, j] <- kernel(pred, resp[j, , drop = FALSE])
    return(terms)
  }
  term <- pairwise_term(score)
  for (j in seq_len(nr)) {
    y <- resp[j, ]
    for (i in seq_len(np)) terms[i, j] <- term(pred[i, ], y)
  }
  terms
}

# fold_terms_values(init, terms)
#   An unnamed double vector s of length nrow(terms): s starts at init (a double vector of that
#   length) and adds the columns of terms in order, s = s + terms[, j] for j = 1 .. ncol(terms),
#   one rounded IEEE addition per element with s as the left operand (so NaN + NA is the NaN and
#   NA + NaN the NA, as in the score's own fold). No column: init itself.
fold_terms_values <- function(init, terms) {
  s <- as.double(init)
  for (j in seq_len(ncol(terms))) s <- s + terms[, j]
  s
}

# ---- the pieces ---------------------------------------------------------------------------

# The exact face's field score, as a function of a field.
field_kernel <- function(score) {
  switch(score,
    r2 = function(p, r) .Call("Zelk_predRsquaredSum", p, r, TRUE, PACKAGE = "Zelk"),
    r2var = function(p, r) .Call("Zelk_predRsquaredSum", p, r, FALSE, PACKAGE = "Zelk"),
    agreement = function(p, r) .Call("Zelk_iodaSumC", p, r, PACKAGE = "Zelk"))
}

# The "pairwise.complete.obs" term of one pair, as a function of its two rows.
pairwise_term <- function(score) {
  if (score == "agreement") return(pairwise_agreement)
  unit <- score == "r2"
  function(x, y) {
    ok <- !is.na(x) & !is.na(y)
    # The one-pair field of the compacted series: 0 + its term, which is its term (see above).
    .Call("Zelk_predRsquaredSum", matrix(x[ok], 1L), matrix(y[ok], 1L), unit, PACKAGE = "Zelk")
  }
}

# The share of agreeing steps among those whose four values are present; 0 with no such step.
pairwise_agreement <- function(x, y) {
  m <- length(x)
  if (m < 2L) return(0)
  present <- !is.na(x) & !is.na(y)
  step <- present[-m] & present[-1L]
  steps <- sum(step)
  if (steps == 0L) return(0)
  rises <- function(v) {
    d <- v[-1L] - v[-m]
    !is.na(d) & d > 0
  }
  same <- sum((rises(x) == rises(y))[step])
  as.double(same) / as.double(steps)
}
