# The face's oracle: fieldCor, fieldScores, fieldLm and the scans as the centred rule gives them
# (helper-oracle-centred.R, tools/centred-order.md), in the shapes the face tests compare with.
# Missing means is.na(): NA and NaN alike. Each takes the whole field and the `use` as the user
# gives it: "complete.obs" keeps its columns itself (and agreement treats the dropped ones as
# gaps).

# The columns with no missing value in any row of either matrix.
ref_complete_columns <- function(pred, resp) centred_kept(pred, resp)

# The term of one pair (as the face's terms matrix holds it).
ref_term <- function(x, y, score, use, kept = NULL, threshold = NULL) {
  centred_term(x, y, score, use, kept, threshold)
}

# The scores from `init` (0 when NULL): the terms of each predictor row added in response-row
# order, na.rm = FALSE (so the first NA or NaN term decides the score).
ref_field_scores <- function(pred, resp, score, use, init = NULL, threshold = NULL) {
  terms <- centred_terms(pred, resp, score, use, threshold)
  s <- if (is.null(init)) numeric(nrow(pred)) else init
  for (i in seq_len(nrow(pred))) {
    for (j in seq_len(nrow(resp))) s[i] <- centred_plus(s[i], terms[i, j])
  }
  s
}

ref_field_cor <- function(pred, resp, use) centred_cor(pred, resp, use)

# fieldLm's values for predictor row `row` (from 1): r, intercept, slope, t, df and the
# residuals in their observations' places (NA where a pair has a gap or no fit).
ref_field_lm <- function(pred, resp, row, use) {
  out <- centred_lm(pred, resp, row, use)
  out$sigma <- NULL
  # Two-sided, from t on df, as summary(lm()) gives it; none without a residual freedom.
  out$p.value <- vapply(seq_along(out$t), function(j) {
    if (is.na(out$t[[j]]) || out$df[[j]] < 1) NA_real_ else 2 * pt(-abs(out$t[[j]]), out$df[[j]])
  }, 0)
  out
}

# The warnings a face call on this field raises, by their first classes, in the order they come
# (the missing rows first): constant rows counted over the columns the call computes with, and
# for fieldLm (`row`) only its predictor row.
ref_face_warnings <- function(pred, resp, use, row = NULL) {
  if (use == "complete.obs") {
    keep <- centred_kept(pred, resp)
    pred <- pred[, keep, drop = FALSE]
    resp <- resp[, keep, drop = FALSE]
  }
  if (!is.null(row)) pred <- pred[row, , drop = FALSE]
  c(if (use == "everything" && length(centred_missing_rows(resp))) "zelk_missing_rows_warning",
    if (length(centred_constant_rows(pred)) + length(centred_constant_rows(resp))) {
      "zelk_constant_rows_warning"
    })
}
