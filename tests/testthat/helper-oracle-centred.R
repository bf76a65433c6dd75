# The centred arithmetic of the field analysis (fieldCor, fieldScores, fieldLm, fieldTest), as
# plain-R loops in its one fixed order, so that native code can be held to it with identical().
# tools/centred-order.md gives the reasons; this file is the order itself. Rows are series,
# columns observations. R's sum() and mean() accumulate in long double, so neither is used:
# every sum starts at 0 and adds its terms one by one in increasing observation index, each
# term rounded to double before it is added, with the sum as the left operand (s <- s + t).
#
# The observations a pair (x = pred[i, ], y = resp[j, ]) uses, K, in increasing index:
#   "everything"             all m; when x or y has a missing value (is.na(): NA and NaN
#                            alike) anywhere, every value of the pair is NA.
#   "complete.obs"           the columns with no missing value in any row of either matrix.
#   "pairwise.complete.obs"  the k where neither x[k] nor y[k] is missing.
# Then, with n = length(K) as a double:
#   1. Means, each from its own values at K:  Sx = sum x[k], mx = Sx / n; Sy, my alike.
#   2. Deviations and their sums, one pass over K:  dx = x[k] - mx, dy = y[k] - my;
#      Sxx = sum dx * dx, Syy = sum dy * dy, Sxy = sum dx * dy.
#   3. r = Sxy / sqrt(Sxx * Syy): the product of the two sums, its root, one division (so a
#      series with itself gives exactly 1: the root of a rounded square is the number squared).
#   4. r is put back into [-1, 1]: r > 1 gives 1, r < -1 gives -1.
# Under complete data (every row without a gap) the means and deviations of a row are the same
# for every pair, so a kernel may centre each row once into a buffer and form Sxy as a dot
# product of two centred rows in index order, with the same bits. A pair without a gap gives
# the same bits under "pairwise.complete.obs" as under "everything".
#
# A pair has no correlation (NA) when it is missing ("everything"), when n < 2, or when the
# values of x at K, or those of y at K, are all equal (tested with ==, not by a rounded sum:
# the mean of equal values need not be that value, so the deviations of a constant row need
# not be 0). Infinite values are kept: they make NaN through the arithmetic.

# ---- the pair: the observations used, the means, the sums of deviations ---------------------

# The observations of a pair as an integer vector of column numbers in increasing order, or
# NULL when the pair is missing ("everything" and a gap). `kept` is the complete.obs columns.
centred_used <- function(x, y, use, kept = NULL) {
  K <- integer(0)
  for (k in seq_along(x)) {
    gap <- is.na(x[k]) || is.na(y[k])
    if (use == "everything" && gap) return(NULL)
    if (use == "complete.obs" && !kept[k]) next
    if (!gap) K[length(K) + 1L] <- k
  }
  K
}

# Whether every value of v at K equals the first one (TRUE for a single value).
centred_constant <- function(v, K) {
  if (length(K) == 0L) return(TRUE)
  for (k in K) if (v[k] != v[K[1L]]) return(FALSE)
  TRUE
}

# Steps 1 and 2 for the pair at K: the means, the deviations (in the places of K) and the three
# sums of deviations, and whether either series is constant at K.
centred_sums <- function(x, y, K) {
  n <- as.double(length(K))
  sx <- 0
  sy <- 0
  for (k in K) {
    sx <- sx + x[k]
    sy <- sy + y[k]
  }
  mx <- sx / n
  my <- sy / n
  dx <- rep(NA_real_, length(x))
  dy <- rep(NA_real_, length(y))
  sxx <- 0
  syy <- 0
  sxy <- 0
  for (k in K) {
    dx[k] <- x[k] - mx
    dy[k] <- y[k] - my
    sxx <- sxx + dx[k] * dx[k]
    syy <- syy + dy[k] * dy[k]
    sxy <- sxy + dx[k] * dy[k]
  }
  list(n = n, mx = mx, my = my, dx = dx, dy = dy, sxx = sxx, syy = syy, sxy = sxy,
       constant = centred_constant(x, K) || centred_constant(y, K))
}

# Steps 3 and 4. NaN (from infinite values) passes the bounds unchanged.
centred_r_of <- function(s) {
  r <- s$sxy / sqrt(s$sxx * s$syy)
  if (!is.na(r) && r > 1) r <- 1
  if (!is.na(r) && r < -1) r <- -1
  r
}

# Whether a pair has a correlation: not missing, two observations or more, neither constant.
centred_defined <- function(s) !is.null(s) && s$n >= 2 && !s$constant

# The pair's sums, or NULL when it is missing.
centred_pair <- function(x, y, use, kept = NULL) {
  K <- centred_used(x, y, use, kept)
  if (is.null(K)) return(NULL)
  s <- centred_sums(x, y, K)
  s$K <- K
  s
}

# The columns with no missing value in any row of either matrix (the complete.obs columns).
centred_kept <- function(pred, resp) {
  keep <- logical(ncol(pred))
  for (k in seq_len(ncol(pred))) {
    keep[k] <- TRUE
    for (i in seq_len(nrow(pred))) if (is.na(pred[i, k])) keep[k] <- FALSE
    for (j in seq_len(nrow(resp))) if (is.na(resp[j, k])) keep[k] <- FALSE
  }
  keep
}

centred_kept_for <- function(pred, resp, use) {
  if (use == "complete.obs") centred_kept(pred, resp) else NULL
}

# ---- fieldCor ------------------------------------------------------------------------------

# The correlation of one pair of series.
centred_pair_cor <- function(x, y, use = "everything", kept = NULL) {
  s <- centred_pair(x, y, use, kept)
  if (!centred_defined(s)) return(NA_real_)
  centred_r_of(s)
}

# fieldCor: the nrow(pred) x nrow(resp) matrix of r.
centred_cor <- function(pred, resp, use = "everything") {
  kept <- centred_kept_for(pred, resp, use)
  out <- matrix(NA_real_, nrow(pred), nrow(resp))
  for (i in seq_len(nrow(pred))) {
    for (j in seq_len(nrow(resp))) out[i, j] <- centred_pair_cor(pred[i, ], resp[j, ], use, kept)
  }
  out
}

# ---- directional agreement -----------------------------------------------------------------

# The agreement of x and y. A step is observation k to k + 1 of the columns as given (a
# dropped complete.obs column is a gap, never joined over). A step counts when both of its
# ends are used (present in both series, and kept) and both series move: each difference,
# later minus earlier, is > 0 (a rise) or < 0 (a fall); a level step (difference 0) and a
# NaN difference (Inf - Inf) are no direction. The term is the number of counted steps whose
# two series move the same way over the number of counted steps, one division of two whole
# numbers. NA when the pair is missing ("everything" and a gap), when it uses fewer than 3
# observations, or when no step counts (so a flat series has no agreement, as it has no
# correlation).
centred_agreement <- function(x, y, use = "everything", kept = NULL) {
  K <- centred_used(x, y, use, kept)
  if (is.null(K) || length(K) < 3L) return(NA_real_)
  used <- logical(length(x))
  used[K] <- TRUE
  steps <- 0
  same <- 0
  for (k in seq_len(max(0L, length(x) - 1L))) {
    if (!used[k] || !used[k + 1L]) next
    ddx <- x[k + 1L] - x[k]
    ddy <- y[k + 1L] - y[k]
    if (is.na(ddx) || is.na(ddy) || ddx == 0 || ddy == 0) next
    steps <- steps + 1
    if ((ddx > 0) == (ddy > 0)) same <- same + 1
  }
  if (steps == 0) return(NA_real_)
  same / steps
}

# ---- the scores: terms and their sum -------------------------------------------------------

# The term of one pair for a score:
#   "r2"        r * r, r the pair's correlation as fieldCor gives it (so fieldCor()^2 term
#               by term, the same bits).
#   "r2var"     (r * r) * v, v = Syy / (n - 1), the sample variance of y at K from the pair's
#               own sums (under complete data, the response row's, formed once per row).
#   "count"     1 when r * r > threshold[n - 2] (the squared-correlation threshold of the
#               two-sided t test at n - 2 degrees of freedom, as cor.test() on the pair's
#               observations), else 0.
#   "agreement" centred_agreement().
# A term is NA when the pair has no correlation or uses fewer than 3 observations (as
# cor.test() needs 3); NaN from infinite values is kept ("count" then gives NA).
centred_term <- function(x, y, score, use = "everything", kept = NULL, threshold = NULL) {
  if (score == "agreement") return(centred_agreement(x, y, use, kept))
  s <- centred_pair(x, y, use, kept)
  if (!centred_defined(s) || s$n < 3) return(NA_real_)
  r <- centred_r_of(s)
  r2 <- r * r
  if (score == "r2") return(r2)
  if (score == "r2var") return(r2 * (s$syy / (s$n - 1)))
  if (score == "count") {
    if (is.na(r2)) return(NA_real_)
    return(if (r2 > threshold[s$n - 2]) 1 else 0)
  }
  stop("unknown score ", score)
}

# The nrow(pred) x nrow(resp) matrix of terms.
centred_terms <- function(pred, resp, score, use = "everything", threshold = NULL) {
  kept <- centred_kept_for(pred, resp, use)
  out <- matrix(NA_real_, nrow(pred), nrow(resp))
  for (i in seq_len(nrow(pred))) {
    for (j in seq_len(nrow(resp))) {
      out[i, j] <- centred_term(pred[i, ], resp[j, ], score, use, kept, threshold)
    }
  }
  out
}

# s + t with s the left operand, the NaN it carries pinned down: when both are NaN the result
# is s's (NA stays NA, NaN stays NaN), which R's own `+` leaves to the CPU.
centred_plus <- function(s, t) if (is.na(s)) s + 0 else s + t

# fieldScores (and fieldTest's observed score): score i adds the terms of predictor row i in
# response-row order, from 0, one rounded addition each.
#   na.rm = FALSE  every term is added, so one NA (or NaN) term makes the score NA (or NaN),
#                  as rowSums(cor(...)^2) does; the first such term decides which.
#   na.rm = TRUE   the terms that are NA or NaN are left out; attribute "terms" holds, per
#                  predictor row, how many were added (a double; 0 terms give the score 0).
centred_scores <- function(pred, resp, score = "r2", use = "everything", na.rm = FALSE,
                           threshold = NULL) {
  terms <- centred_terms(pred, resp, score, use, threshold)
  s <- numeric(nrow(pred))
  added <- numeric(nrow(pred))
  for (i in seq_len(nrow(pred))) {
    for (j in seq_len(nrow(resp))) {
      t <- terms[i, j]
      if (!na.rm) {
        s[i] <- centred_plus(s[i], t)
      } else if (!is.na(t)) {
        s[i] <- s[i] + t
        added[i] <- added[i] + 1
      }
    }
  }
  if (na.rm) attr(s, "terms") <- added
  s
}

# fieldTest's draws under complete.obs: the kept observations are permuted among the kept
# places (perm a permutation of 1 .. sum(kept)); a dropped column stays where it is, a gap.
centred_permute_kept <- function(pred, kept, perm) {
  places <- which(kept)
  out <- pred
  out[, places] <- pred[, places[perm], drop = FALSE]
  out
}

# ---- fieldLm -------------------------------------------------------------------------------

# The fit of y on x over K, from the pair's centred sums:
#   r          as fieldCor.
#   slope      b = Sxy / Sxx.
#   intercept  a = my - b * mx.
#   residuals  e[k] = dy[k] - b * dx[k] for k in K (not y[k] - (a + b * x[k]), which loses the
#              offset's digits); NA elsewhere.
#   rss        sum e[k] * e[k] over K.
#   df         n - 2 (an integer), kept whatever the fit gives.
#   sigma      sqrt(rss / df), the residual standard deviation (summary.lm's sigma).
#   t          b / (sigma / sx), the slope over its standard error, as lm()'s summary.
# The fit is NA (r, slope, intercept, sigma, t and every residual) when the pair has no
# correlation (missing, n < 2, x or y constant at K); with n = 2 the line is fitted and sigma
# and t are NA (no residual degree of freedom).
centred_pair_fit <- function(x, y, use = "everything", kept = NULL) {
  m <- length(x)
  K <- centred_used(x, y, use, kept)
  n <- if (is.null(K)) {
    if (use == "complete.obs") sum(kept) else m
  } else {
    length(K)
  }
  fit <- list(r = NA_real_, intercept = NA_real_, slope = NA_real_, t = NA_real_,
              df = as.integer(n) - 2L, sigma = NA_real_, residuals = rep(NA_real_, m))
  if (is.null(K)) return(fit)
  s <- centred_sums(x, y, K)
  if (!centred_defined(s)) return(fit)
  sx <- sqrt(s$sxx)
  b <- s$sxy / s$sxx
  fit$r <- centred_r_of(s)
  fit$slope <- b
  fit$intercept <- s$my - b * s$mx
  rss <- 0
  for (k in K) {
    fit$residuals[k] <- s$dy[k] - b * s$dx[k]
    rss <- rss + fit$residuals[k] * fit$residuals[k]
  }
  if (fit$df >= 1L) {
    fit$sigma <- sqrt(rss / as.double(fit$df))
    fit$t <- b / (fit$sigma / sx)
  }
  fit
}

# fieldLm: every response row on predictor row `row` (from 1). The summary columns of fieldLm
# (r, intercept, slope, t, df), sigma beside them, and the residuals matrix in the places of
# the observations (NA where a pair has a gap, and in complete.obs's dropped columns).
centred_lm <- function(pred, resp, row = 1L, use = "everything") {
  kept <- centred_kept_for(pred, resp, use)
  nr <- nrow(resp)
  out <- list(r = numeric(nr), intercept = numeric(nr), slope = numeric(nr), t = numeric(nr),
              df = integer(nr), sigma = numeric(nr),
              residuals = matrix(NA_real_, nr, ncol(resp)))
  for (j in seq_len(nr)) {
    fit <- centred_pair_fit(pred[row, ], resp[j, ], use, kept)
    for (k in c("r", "intercept", "slope", "t", "df", "sigma")) out[[k]][j] <- fit[[k]]
    out$residuals[j, ] <- fit$residuals
  }
  out
}

# ---- what the warnings count ---------------------------------------------------------------

# The rows of a matrix whose present values are all equal (one present value, or none,
# included): the rows the "standard deviation is zero" warning counts and names.
centred_constant_rows <- function(v) {
  out <- integer(0)
  for (i in seq_len(nrow(v))) {
    K <- integer(0)
    for (k in seq_len(ncol(v))) if (!is.na(v[i, k])) K[length(K) + 1L] <- k
    # A row with no present value is missing, not equal.
    if (length(K) && centred_constant(v[i, ], K)) out[length(out) + 1L] <- i
  }
  out
}

# The response rows with a missing value: the rows the "everything" warning counts.
centred_missing_rows <- function(v) {
  out <- integer(0)
  for (i in seq_len(nrow(v))) {
    gap <- FALSE
    for (k in seq_len(ncol(v))) if (is.na(v[i, k])) gap <- TRUE
    if (gap) out[length(out) + 1L] <- i
  }
  out
}
