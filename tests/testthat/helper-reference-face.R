# Plain-R references for the field analysis functions (fieldCor, fieldScores, fieldLm), written
# as explicit loops over the observations, on top of ref_cor, ref_lm, ref_variance and
# ref_ioda from helper-reference.R. Missing means is.na(): NA and NaN alike. Under
# "pairwise.complete.obs" a pair is scored on its compacted series, the observations where
# both are present; agreement counts only the steps with all four values present.

ref_present <- function(x, y) {
  ok <- logical(length(x))
  for (k in seq_along(x)) ok[k] <- !is.na(x[k]) && !is.na(y[k])
  ok
}

ref_compact <- function(v, ok) {
  out <- numeric(0)
  for (k in seq_along(v)) if (ok[k]) out[length(out) + 1L] <- v[k]
  out
}

# The pair as the formulas see it: whole under "everything", compacted under "pairwise".
ref_pair <- function(x, y, use) {
  if (use == "everything") return(list(x = x, y = y))
  ok <- ref_present(x, y)
  list(x = ref_compact(x, ok), y = ref_compact(y, ok), ok = ok)
}

ref_code <- function(d) if (!is.na(d) && d > 0) 1 else -1

ref_agreement_pairwise <- function(x, y) {
  steps <- 0
  same <- 0
  if (length(x) >= 2L) {
    for (k in seq_len(length(x) - 1L)) {
      if (is.na(x[k]) || is.na(x[k + 1L]) || is.na(y[k]) || is.na(y[k + 1L])) next
      steps <- steps + 1
      if (ref_code(x[k + 1L] - x[k]) == ref_code(y[k + 1L] - y[k])) same <- same + 1
    }
  }
  if (steps == 0) 0 else same / steps
}

ref_term <- function(x, y, score, use) {
  if (score == "agreement") {
    if (use == "everything") return(ref_ioda(x, y))
    return(ref_agreement_pairwise(x, y))
  }
  p <- ref_pair(x, y, use)
  r <- ref_cor(p$x, p$y)
  term <- r * r
  if (score == "r2var") term <- term * ref_variance(p$y)
  if (is.na(term)) 0 else term
}

ref_field_scores <- function(pred, resp, score, use, init = NULL) {
  s <- if (is.null(init)) numeric(nrow(pred)) else init
  for (i in seq_len(nrow(pred))) {
    for (j in seq_len(nrow(resp))) s[i] <- plus(s[i], ref_term(pred[i, ], resp[j, ], score, use))
  }
  s
}

ref_field_cor <- function(pred, resp, use) {
  out <- matrix(0, nrow(pred), nrow(resp))
  for (i in seq_len(nrow(pred))) {
    for (j in seq_len(nrow(resp))) {
      p <- ref_pair(pred[i, ], resp[j, ], use)
      out[i, j] <- ref_cor(p$x, p$y)
    }
  }
  out
}

# The values of fieldLm for predictor row `row` (from 1): the lmC elements per response row,
# and the residuals in their observations' places, NA where the pair had a gap.
ref_field_lm <- function(pred, resp, row, use) {
  n <- nrow(resp)
  out <- list(r = numeric(n), intercept = numeric(n), slope = numeric(n), t = numeric(n),
              df = integer(n), residuals = matrix(NA_real_, n, ncol(resp)))
  for (j in seq_len(n)) {
    p <- ref_pair(pred[row, ], resp[j, ], use)
    fit <- ref_lm(p$x, p$y)
    out$r[j] <- fit[[1]]; out$intercept[j] <- fit[[2]]; out$slope[j] <- fit[[3]]
    out$t[j] <- fit[[5]]; out$df[j] <- fit[[6]]
    places <- if (is.null(p$ok)) seq_len(ncol(resp)) else which(p$ok)
    for (k in seq_along(places)) out$residuals[j, places[k]] <- fit[[4]][k]
  }
  out
}

# The columns with no missing value in any row of either matrix.
ref_complete_columns <- function(pred, resp) {
  keep <- logical(ncol(pred))
  for (k in seq_len(ncol(pred))) {
    keep[k] <- TRUE
    for (i in seq_len(nrow(pred))) if (is.na(pred[i, k])) keep[k] <- FALSE
    for (j in seq_len(nrow(resp))) if (is.na(resp[j, k])) keep[k] <- FALSE
  }
  keep
}
