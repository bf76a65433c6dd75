# The numbers behind fieldScores, fieldCor and fieldLm, before any name or shape is put on them.
#
# Callers have checked every argument (checks.R): `pred` and `resp` are double matrices with the
# same column count m, one series per row; `use` is "everything" or "pairwise.complete.obs"
# ("complete.obs" is the caller's: it drops columns and passes "everything"). For a pair of a
# predictor row x and a response row y under "pairwise.complete.obs", ok = the observations k
# where neither x[k] nor y[k] is missing (is.na(), so NA and NaN alike), and x[ok], y[ok] are the
# compacted series.
#
# Each is one call of the library's field doors (src/field/scores.h, pairs.h, fits.h), which
# run under `settings`, c(threads, progress) as library_settings() reads and checks them in this
# process (conditions.R), and which count what they will allocate before they allocate it
# (src/entry/analysis_points.cpp): a need the system cannot meet fails as zelk_memory_error
# (conditions.R), without a function's name until the user's function puts its own on
# (with_memory_face). The score goes to the library as its code (score_code()). The contracts
# below are what those kernels meet, bit for bit; the tests hold them against plain-R loops
# (tests/testthat/helper-reference-face.R).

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
#     "count"     1 where r * r > threshold[df], df the pair's degrees of freedom (its number of
#                 observations, all m under "everything" and those of x[ok] under "pairwise",
#                 less 2), for df = 1 .. length(threshold); 0 where df is outside that range or
#                 r is NaN.
#   Under "everything" with init NULL this is exactly predRsquaredSum(pred, resp, TRUE),
#   predRsquaredSum(pred, resp, FALSE) or iodaSumC(pred, resp).
#   The field analysis calls it with the centred terms (tools/centred-order.md section 3:
#   centred_term() of tests/testthat/helper-oracle-centred.R), which are NA where the pair has
#   no correlation or fewer than 3 observations (agreement also where no step counts), NaN from
#   infinite values, and otherwise as above; the fold is the same.
#   na.rm = TRUE: a NA or NaN term is left out (nothing is added for it, not even 0), the
#   others are added in the same order, and s carries attribute "terms", a double vector of
#   length nrow(pred): the terms added to s[i], those of init's own attribute "terms" (when it
#   has one: a running count handed in with the running sums) plus this call's. Counts are
#   whole numbers, so their sums are exact however the blocks are cut. No term: 0, count 0.
field_scores_values <- function(pred, resp, score, use, init = NULL, threshold = NULL,
                                settings = library_settings(), na.rm = FALSE) {
  s <- .Call("Zelk_fieldScoresC", pred, resp, score_code(score), use == "pairwise.complete.obs",
             init, threshold, settings, TRUE, na.rm,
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
#   The unnamed nrow(pred) x nrow(resp) double matrix whose element [i, j] is
#   corC(pred[i, ], resp[j, ]) under "everything" and corC(x[ok], y[ok]) under "pairwise",
#   unchanged (NA, NaN and values outside [-1, 1] as the formula gives them).
field_cor_values <- function(pred, resp, use, settings = library_settings()) {
  .Call("Zelk_fieldCorC", pred, resp, use == "pairwise.complete.obs", settings, TRUE,
        PACKAGE = "Zelk")
}

# field_lm_values(pred, resp, row, use, residuals)
#   `row` is a valid 1-based row of pred, `residuals` TRUE or FALSE. Returns
#   list(r, intercept, slope, t, df, residuals): for each response row j, in order, the elements
#   of lmC(pred[row, ], resp[j, ]) ("everything", so exactly respLmParam(pred, resp, row - 1L),
#   which it calls) or of lmC(x[ok], y[ok]) ("pairwise"): r, intercept, slope and t as double
#   vectors of length nrow(resp), df as an integer vector; residuals NULL, or the
#   nrow(resp) x ncol(resp) double matrix whose row j holds lmC's residuals ("everything"), or
#   those of the compacted pair in the places ok and NA elsewhere ("pairwise").
field_lm_values <- function(pred, resp, row, use, residuals, settings = library_settings()) {
  .Call("Zelk_fieldLmC", pred, resp, row - 1L, use == "pairwise.complete.obs", residuals,
        settings, TRUE, PACKAGE = "Zelk")
}
