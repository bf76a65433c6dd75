# The terms of a field score and their fold, apart: what a worker computes from its own slab of
# response rows, and what the running sums do when they reach it.
#
# Callers have checked every argument as for field_scores_values (checks.R, field-values.R):
# `pred` and `resp` are double matrices with the same column count, `score` one of "r2",
# "r2var", "agreement", `use` "everything" or "pairwise.complete.obs".
#
# Each is one call of the library's field doors (src/field/pairs.h for the terms, which are the
# pair values of the score's rule, and src/field/scores.h for the fold); the contracts below are
# what they meet, bit for bit.

# field_terms_values(pred, resp, score, use, threshold = NULL)
#   The unnamed nrow(pred) x nrow(resp) double matrix whose element [i, j] is term(i, j), the
#   term that field_scores_values(pred, resp, score, use) adds for predictor row i and response
#   row j (its contract defines the term of every score under both uses), unchanged: NA and NaN
#   as they come (an "agreement" term under "everything" may be either), never replaced. So for
#   every init of length nrow(pred),
#     field_scores_values(pred, resp, score, use, init) ==
#       fold_terms_values(init, field_terms_values(pred, resp, score, use))    bit for bit.
#   `threshold` is the "count" score's, as there.
field_terms_values <- function(pred, resp, score, use, threshold = NULL,
                               settings = library_settings()) {
  .Call("Zelk_fieldTermsC", pred, resp, score_code(score), use == "pairwise.complete.obs",
        threshold, settings, TRUE, PACKAGE = "Zelk")
}

# fold_terms_values(init, terms)
#   An unnamed double vector s of length nrow(terms): s starts at init (a double vector of that
#   length) and adds the columns of terms in order, s = s + terms[, j] for j = 1 .. ncol(terms),
#   one rounded IEEE addition per element with s as the left operand (so NaN + NA is the NaN and
#   NA + NaN the NA, as in the score's own fold). No column: init itself.
#   na.rm = TRUE: NA and NaN terms are left out, and s carries attribute "terms" as
#   field_scores_values(na.rm = TRUE) gives it (init's counts plus this fold's), so that
#     field_scores_values(pred, resp, score, use, init, na.rm = TRUE) ==
#       fold_terms_values(init, field_terms_values(pred, resp, score, use), TRUE)  bit for bit.
fold_terms_values <- function(init, terms, na.rm = FALSE) {
  running_terms(.Call("Zelk_foldC", as.double(init), terms, na.rm, PACKAGE = "Zelk"), init,
                na.rm)
}
