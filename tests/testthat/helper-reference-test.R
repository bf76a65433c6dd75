# Plain-R references for fieldTest, written as explicit loops on top of helper-reference-face.R
# (ref_pair, ref_term) and helper-face-fields.R (ref_use_field): the draws as ?fieldTest defines
# them (one sample.int(m) per draw; or a rotation, then an order of the blocks), each predictor
# row permuted place by place, the "count" term with the t test's threshold on r^2, and the
# p-values counted draw by draw.

# The observation order of one draw, place by place.
ref_draw <- function(m, block) {
  m <- as.integer(m)
  if (block == 1L) return(sample.int(m))
  rot <- sample.int(m, 1L) - 1L
  laid <- sample.int(ceiling(m / block))
  perm <- integer(0)
  for (b in laid) {
    for (q in ((b - 1L) * block):(min(b * block, m) - 1L)) {
      perm[length(perm) + 1L] <- (q + rot) %% m + 1L
    }
  }
  perm
}

ref_permute <- function(x, perm) {
  out <- numeric(length(perm))
  for (k in seq_along(perm)) out[k] <- x[perm[k]]
  out
}

# The r^2 above which the two-sided t test of r with df degrees of freedom rejects at alpha:
# |t| > q is r^2 df / (1 - r^2) > q^2, that is r^2 > q^2 / (q^2 + df). That is below 1 for
# every alpha > 0 (an r^2 of 1 has an infinite t and a p-value of 0, which passes), so where it
# rounds to 1 the threshold is the largest double below 1.
ref_count_threshold <- function(alpha, df) {
  q <- qt(alpha / 2, df, lower.tail = FALSE)
  below_one <- 1 - 2^-53
  if (is.infinite(q * q)) return(below_one)
  min((q * q) / (q * q + df), below_one)
}

ref_count_term <- function(x, y, use, alpha) {
  p <- ref_pair(x, y, use)
  df <- length(p$x) - 2
  if (df < 1) return(0)
  r <- ref_cor(p$x, p$y)
  if (!is.na(r * r) && r * r > ref_count_threshold(alpha, df)) 1 else 0
}

# One predictor row's score against the whole field, each term added in response-row order.
ref_row_score <- function(x, resp, score, use, alpha) {
  s <- 0
  for (j in seq_len(nrow(resp))) {
    term <- if (score == "count") ref_count_term(x, resp[j, ], use, alpha)
            else ref_term(x, resp[j, ], score, use)
    s <- s + term
  }
  s
}

# fieldTest's numbers: set.seed(seed), then the observed scores, the n draws each scored for
# every predictor row, and the p-values. Returns list(score, p.value, null).
ref_field_test <- function(pred, resp, score, n, block, alpha, use, seed) {
  u <- ref_use_field(list(pred = pred, resp = resp), use)
  np <- nrow(u$pred)
  m <- ncol(u$pred)
  set.seed(seed)
  observed <- numeric(np)
  for (i in seq_len(np)) observed[i] <- ref_row_score(u$pred[i, ], u$resp, score, u$use, alpha)
  null <- matrix(0, n, np)
  for (d in seq_len(n)) {
    perm <- ref_draw(m, block)
    for (i in seq_len(np)) {
      null[d, i] <- ref_row_score(ref_permute(u$pred[i, ], perm), u$resp, score, u$use, alpha)
    }
  }
  p <- numeric(np)
  for (i in seq_len(np)) {
    above <- 0
    missing <- is.na(observed[i])
    for (d in seq_len(n)) {
      if (is.na(null[d, i])) missing <- TRUE
      else if (!missing && null[d, i] >= observed[i]) above <- above + 1
    }
    p[i] <- if (missing) NA_real_ else (1 + above) / (n + 1)
  }
  list(score = observed, p.value = p, null = null)
}
