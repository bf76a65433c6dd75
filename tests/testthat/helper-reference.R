# Plain-R references for every kernel, written as explicit loops that follow the documented
# arithmetic step by step: sums start at 0 and add in index order, products are formed (and
# rounded) before they are added, formulas are evaluated in their written order. R's sum() and
# mean() accumulate in long double, so they are never used here.

is_na_only <- function(v) is.na(v) && !is.nan(v)

# The operations on two values that can both be non-numbers. When both are, the result carries
# the left operand's NaN, and that NaN decides whether R reads it as NA. R's own arithmetic leaves
# this to the CPU: x86-64 keeps the left operand's, arm64 gives a signalling NaN priority, and R's
# NA is one (R's NaN, and every NaN that has passed through arithmetic, is quiet). So these say it
# themselves: a NaN left operand is the result, quieted by adding 0 as the operation would quiet
# it; otherwise the operation decides, and with one NaN operand every CPU returns that one.
plus <- function(a, b) if (is.na(a)) a + 0 else a + b
minus <- function(a, b) if (is.na(a)) a + 0 else a - b
times <- function(a, b) if (is.na(a)) a + 0 else a * b
over <- function(a, b) if (is.na(a)) a + 0 else a / b

ref_sum <- function(v) {
  s <- 0
  for (i in seq_along(v)) s <- plus(s, v[i])
  s
}

ref_times <- function(a, b) {
  out <- numeric(length(a))
  for (i in seq_along(a)) out[i] <- times(a[i], b[i])
  out
}

# The five raw sums and the two brackets, as corC and lmC both form them.
ref_raw <- function(x, y) {
  if (length(x) != length(y)) stop("Input vectors must have equal length!")
  n <- as.double(length(x))
  sx <- ref_sum(x)
  sy <- ref_sum(y)
  xy <- ref_times(x, y); xx <- ref_times(x, x); yy <- ref_times(y, y)
  sxy <- ref_sum(xy); sxx <- ref_sum(xx); syy <- ref_sum(yy)
  a <- minus(n * sxx, sx * sx)
  b <- minus(n * syy, sy * sy)
  d <- suppressWarnings(sqrt(times(a, b)))
  list(n = n, sx = sx, sy = sy, sxy = sxy, sxx = sxx, syy = syy, d = d)
}

ref_cor <- function(x, y) {
  s <- ref_raw(x, y)
  over(minus(s$n * s$sxy, times(s$sx, s$sy)), s$d)
}

ref_lm <- function(x, y) {
  s <- ref_raw(x, y)
  n <- s$n; sx <- s$sx; sy <- s$sy; sxy <- s$sxy; sxx <- s$sxx; d <- s$d
  q <- minus(n * sxx, sx * sx)
  a <- over(minus(times(sxx, sy), times(sx, sxy)), q)
  b <- over(minus(n * sxy, times(sx, sy)), q)
  fitted <- numeric(length(x))
  for (i in seq_along(x)) fitted[i] <- plus(times(b, x[i]), a)
  residuals <- numeric(length(y))
  for (i in seq_along(y)) residuals[i] <- minus(y[i], fitted[i])
  rss <- 0
  for (i in seq_along(residuals)) rss <- plus(rss, residuals[i] * residuals[i])
  df <- length(y) - 2L
  s <- suppressWarnings(sqrt(rss / as.double(df)))
  mean_x <- sx / n
  sdev <- 0
  for (i in seq_along(x)) sdev <- plus(sdev, times(minus(x[i], mean_x), minus(x[i], mean_x)))
  t <- over(b, over(s, sqrt(sdev)))
  r <- over(minus(n * sxy, times(sx, sy)), d)
  list(r, a, b, residuals, t, df)
}

ref_findud <- function(x) {
  n <- length(x)
  if (n == 0) return(numeric(0))
  steps <- n - 1
  d <- numeric(steps)
  prev <- x[1]
  for (i in seq_len(steps)) {
    d[i] <- minus(x[i + 1], prev)
    prev <- x[i + 1]
  }
  out <- numeric(steps)
  for (i in seq_len(steps)) {
    out[i] <- if (is_na_only(d[i])) NA_real_ else if (isTRUE(d[i] > 0)) 1 else -1
  }
  out
}

ref_ioda <- function(x, y) {
  if (length(y) < length(x)) stop("Input vectors must have equal length!")
  dy <- ref_findud(y)
  dx <- ref_findud(x)
  agree <- numeric(length(dx))
  for (i in seq_along(dx)) {
    agree[i] <- if (is_na_only(dx[i]) || is_na_only(dy[i])) NA_real_
                else if (dx[i] == dy[i]) 1 else 0
  }
  ref_sum(agree) / as.double(length(agree))
}

ref_variance <- function(v) {
  m <- length(v)
  s <- 0
  for (k in seq_len(m)) s <- plus(s, v[k])
  mean <- s / as.double(m)
  q <- 0
  for (k in seq_len(m)) {
    d <- minus(v[k], mean)
    q <- plus(d * d, q)
  }
  q / as.double(m - 1L)
}

ref_rsq_sum <- function(pred, resp, unitVariance) {
  score <- numeric(nrow(pred))
  for (i in seq_len(nrow(pred))) {
    terms <- numeric(nrow(resp))
    for (j in seq_len(nrow(resp))) {
      r <- ref_cor(pred[i, ], resp[j, ])
      term <- r * r
      if (!unitVariance) term <- times(term, ref_variance(resp[j, ]))
      if (is.na(term)) term <- 0
      terms[j] <- term
    }
    score[i] <- ref_sum(terms)
  }
  score
}

ref_resp_lm <- function(pred, resp, predRow) {
  out <- vector("list", nrow(resp))
  for (j in seq_len(nrow(resp))) {
    if (predRow < 0 || predRow >= nrow(pred)) stop("index out of bounds")
    out[[j]] <- ref_lm(pred[predRow + 1, ], resp[j, ])
  }
  out
}

ref_ioda_sum <- function(pred, resp) {
  score <- numeric(nrow(pred))
  for (i in seq_len(nrow(pred))) {
    terms <- numeric(nrow(resp))
    for (j in seq_len(nrow(resp))) terms[j] <- ref_ioda(pred[i, ], resp[j, ])
    score[i] <- ref_sum(terms)
  }
  score
}
