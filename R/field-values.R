# The numbers behind fieldScores, fieldCor and fieldLm, before any name or shape is put on them.
#
# Callers have checked every argument (checks.R): `pred` and `resp` are double matrices with the
# same column count m, one series per row; `use` is "everything" or "pairwise.complete.obs"
# ("complete.obs" is the caller's: it drops columns and passes "everything", or, for agreement,
# makes them NA and passes "pairwise.complete.obs", plan.R's cut_columns). Under
# "pairwise.complete.obs" a pair uses the observations k where neither x[k] nor y[k] is missing
# (is.na(), so NA and NaN alike).
#
# Each is one call of the library's field doors (src/field/scores.h, pairs.h, fits.h), which
# run under `settings`, c(threads, progress) as library_settings() reads and checks them in this
# process (conditions.R), and which count what they will allocate before they allocate it
# (src/entry/analysis_points.cpp): a need the system cannot meet fails as zelk_memory_error
# (conditions.R), without a function's name until the user's function puts its own on
# (with_memory_face). The score goes to the library as its code (score_code()), and the last
# argument, TRUE, asks for the centred arithmetic (the exact functions keep the raw sums). The
# contracts below are what those kernels meet, bit for bit; the tests hold them against the
# plain-R loops of tests/testthat/helper-oracle-centred.R.

# field_scores_values(pred, resp, score, use, init = NULL, threshold = NULL)
#   An unnamed double vector s of length nrow(pred). s[i] starts at init[i] (0 when init is NULL)
#   and adds term(i, j) for j = 1 .. nrow(resp) in that order, one rounded addition each
#   (s = s + term), every term added: an undefined (NA) term makes the score NA. The terms are
#   the centred rule's (tools/centred-order.md, section 3; the oracle centred_term() in
#   tests/testthat/helper-oracle-centred.R), bit for bit:
#     "r2"        r * r, r the pair's centred correlation (fieldCor's value);
#     "r2var"     (r * r) * (Syy / (n - 1)), the response row's sample variance at the pair's
#                 observations, from the pair's own centred sums;
#     "agreement" the counted steps (both ends used, both series move) where the two move the
#                 same way over the counted steps; a step never joins over a gap;
#     "count"     1 where r * r > threshold[n - 2], else 0.
#   A term is NA when the pair has no correlation (a missing value under "everything", a row
#   whose values are all equal at the pair's observations), when the pair has fewer than 3
#   observations, and for agreement when no step counts.
#   na.rm = TRUE: a NA or NaN term is left out (nothing is added for it, not even 0), the
#   others are added in the same order, and s carries attribute "terms", a double vector of
#   length nrow(pred): the terms added to s[i], those of init's own attribute "terms" (when it
#   has one: a running count handed in with the running sums) plus this call's. Counts are
#   whole numbers, so their sums are exact however the blocks are cut. No term: 0, count 0.
#   codes = TRUE: s may also carry attribute "rowCodes", resp's rows as Zelk_rowFlagsC codes
#   them (field-warnings.R), formed by the library as it centres the rows (the r2 and r2var
#   scores, whose rows it forms whole); none where it does not form them.
field_scores_values <- function(pred, resp, score, use, init = NULL, threshold = NULL,
                                settings = library_settings(), na.rm = FALSE, codes = FALSE) {
  s <- .Call("Zelk_fieldScoresC", pred, resp, score_code(score), use == "pairwise.complete.obs",
             init, threshold, settings, TRUE, na.rm, codes,
             PACKAGE = "Zelk")
  running_terms(s, init, na.rm)
}

# The counts of a na.rm fold: the library's, for this call alone, plus those handed in with the
# running sums `init` (none when it has no attribute "terms").
running_terms <- function(s, init, na.rm) {
  if (!na.rm) return(s)
  before <- attr(init, "terms", exact = TRUE)
  if (!is.null(before)) attr(s, "terms") <- before + attr(s, "terms", exact = TRUE)
  s
}

# The code of a score for the library: its place among the scores of fieldTest.
score_code <- function(score) match(score, test_score_choices)

# field_cor_values(pred, resp, use)
#   The unnamed nrow(pred) x nrow(resp) double matrix of the centred correlations
#   (tools/centred-order.md, section 2; centred_cor() in the tests' oracle): each pair's means
#   first, then the sums of deviations, r = Sxy / sqrt(Sxx * Syy) put back into [-1, 1]; NA
#   when the pair is missing ("everything"), has fewer than 2 observations, or either row's
#   values at them are all equal.
#   codes = TRUE: the matrix may also carry attribute "rowCodes", as field_scores_values'.
field_cor_values <- function(pred, resp, use, settings = library_settings(), codes = FALSE) {
  .Call("Zelk_fieldCorC", pred, resp, use == "pairwise.complete.obs", settings, TRUE, codes,
        PACKAGE = "Zelk")
}

# field_lm_values(pred, resp, row, use, residuals)
#   `row` is a valid 1-based row of pred, `residuals` TRUE or FALSE. Returns
#   list(r, intercept, slope, t, df, residuals): for each response row j, in order, the centred
#   fit of resp[j, ] on pred[row, ] (tools/centred-order.md, section 4; centred_lm() in the
#   tests' oracle): r, intercept, slope and t as double vectors of length nrow(resp), NA where
#   the pair has no correlation; df (an integer vector) the observations used less 2, kept
#   whatever the fit; residuals NULL, or the nrow(resp) x ncol(resp) double matrix whose row j
#   holds the residuals from the deviations in the places of the observations used, NA
#   elsewhere.
field_lm_values <- function(pred, resp, row, use, residuals, settings = library_settings()) {
  .Call("Zelk_fieldLmC", pred, resp, row - 1L, use == "pairwise.complete.obs", residuals,
        settings, TRUE, PACKAGE = "Zelk")
}
