# A 256-bit reference for the centred field analysis (Rmpfr), to prove that the order of
# helper-oracle-centred.R is accurate, and as accurate as cor() and lm(). The doubles given are
# taken as exact (mpfr() converts a double without rounding); every quantity is then formed in
# 256-bit arithmetic, whose roundings (2^-256 relative) are far below any double's, so these
# are the values the doubles define, to well past double precision. The pairs and their
# observations are those of the oracle (centred_used); undefined pairs (centred_defined) are
# NA here too, which the tests compare separately.
#
# Rmpfr holds each number as an R object, so a single operation costs microseconds: each row is
# centred once per call (under complete data) and the pairs then take one product and one sum.

reference_bits <- 256

mp <- function(v) Rmpfr::mpfr(v, reference_bits)

# The mean, the deviations at K and their sum of squares, of one series.
reference_row <- function(v, K) {
  values <- mp(v[K])
  mean <- sum(values) / length(K)
  dev <- values - mean
  list(mean = mean, dev = dev, ss = sum(dev * dev))
}

# The exact fit of y on x from two centred rows over the same K: r, r2, the variance of y,
# r2var, slope, intercept, sigma and t, as mpfr numbers (NA-free: the caller has checked the
# pair is defined); and the natural unit of the error of r, slope, intercept and t (the size of
# the sums each is formed from, see natural_error).
reference_fit_of <- function(rx, ry, n) {
  sxy <- sum(rx$dev * ry$dev)
  r <- sxy / sqrt(rx$ss * ry$ss)
  slope <- sxy / rx$ss
  rss <- ry$ss - sxy * sxy / rx$ss
  v <- ry$ss / (n - 1)
  df <- n - 2
  sigma <- if (df >= 1) sqrt(rss / df) else mp(NA)
  t <- if (df >= 1) slope / (sigma / sqrt(rx$ss)) else mp(NA)
  spread <- sqrt(ry$ss / rx$ss)
  list(r = r, r2 = r * r, var = v, r2var = r * r * v, slope = slope,
       intercept = ry$mean - slope * rx$mean, sigma = sigma, t = t,
       unit_r = mp(1), unit_slope = spread,
       unit_intercept = abs(ry$mean) + spread * abs(rx$mean),
       unit_t = if (df >= 1) sqrt(mp(df)) / (1 - r * r)^1.5 else mp(NA))
}

reference_quantities <- c("r", "r2", "var", "r2var", "slope", "intercept", "sigma", "t",
                          "unit_r", "unit_slope", "unit_intercept", "unit_t")

# The pairs (pred[i, ], resp[j, ]) for the rows (i, j) of `pairs`: a list of mpfr vectors, one
# per quantity, each with one value per pair in the order of `pairs`, NA where the pair is
# undefined. A row used whole (no gap in the pair) is centred once for all its pairs.
reference_pairs <- function(pred, resp, pairs, use = "everything") {
  kept <- centred_kept_for(pred, resp, use)
  np <- nrow(pairs)
  out <- lapply(stats::setNames(reference_quantities, reference_quantities),
                function(q) mp(rep(NA_real_, np)))
  cache <- new.env()
  row_of <- function(side, v, index, K) {
    if (length(K) < length(v) && use == "pairwise.complete.obs") return(reference_row(v, K))
    key <- paste(side, index)
    if (is.null(cache[[key]])) cache[[key]] <- reference_row(v, K)
    cache[[key]]
  }
  for (q in seq_len(np)) {
    i <- pairs[q, 1]
    j <- pairs[q, 2]
    s <- centred_pair(pred[i, ], resp[j, ], use, kept)
    if (!centred_defined(s)) next
    fit <- reference_fit_of(row_of("pred", pred[i, ], i, s$K),
                            row_of("resp", resp[j, ], j, s$K), s$n)
    # The score terms need three observations, as the oracle's do.
    if (s$n < 3) fit$r2 <- fit$r2var <- mp(NA)
    for (k in reference_quantities) if (!is.na(fit[[k]])) out[[k]][q] <- fit[[k]]
  }
  out
}

# Every pair of a field, the predictor row running fastest (as as.vector() of a
# nrow(pred) x nrow(resp) matrix).
reference_field <- function(pred, resp, use = "everything") {
  pairs <- cbind(rep(seq_len(nrow(pred)), nrow(resp)), rep(seq_len(nrow(resp)), each = nrow(pred)))
  reference_pairs(pred, resp, pairs, use)
}

# The score of each of the np predictor rows from a field's reference (reference_field): the
# exact sum of the exact terms of its defined pairs (the terms "r2" or "r2var" of
# centred_term; na.rm = TRUE's score).
reference_scores <- function(ref, np, score) {
  terms <- ref[[score]]
  out <- mp(numeric(np))
  for (i in seq_len(np)) {
    at <- seq(i, length(terms), by = np)
    defined <- at[!is.na(Rmpfr::asNumeric(terms[at]))]
    if (length(defined)) out[i] <- sum(terms[defined])
  }
  out
}

# The relative error of doubles against mpfr values, formed in 256 bits and given as doubles:
# |approx - exact| / |exact|, 0 where both are 0, Inf where only the exact value is 0, NA
# where either is NA or NaN.
relative_error <- function(approx, exact) {
  approx <- as.double(approx)
  d <- abs(mp(approx) - exact)
  e <- abs(exact)
  out <- Rmpfr::asNumeric(d / e)
  out[which(d == 0)] <- 0
  out[which(d != 0 & e == 0)] <- Inf
  out[is.na(approx) | is.na(Rmpfr::asNumeric(e))] <- NA_real_
  out
}

# The error in the natural unit of a quantity, |approx - exact| / unit: for r its absolute
# error (r lies in [-1, 1] and its rounding error is absolute: the sum Sxy cancels to r times
# the size of its terms, so no double sum holds a relative bound as r goes to 0); for the
# slope the same in units of sy / sx; for the intercept my - b * mx in units of its two terms'
# sizes, |my| + (sy / sx) |mx|; for t in units of dt/dr = sqrt(df) / (1 - r^2)^1.5. Centred
# sums of n terms make errors of n * 2^-53 in these units at most, to first order, whatever
# the offset of the data.
natural_error <- function(approx, exact, unit) {
  out <- Rmpfr::asNumeric(abs(mp(as.double(approx)) - exact) / unit)
  out[is.na(as.double(approx)) | is.na(Rmpfr::asNumeric(exact))] <- NA_real_
  out
}

# The largest relative error, 0 when none is defined.
worst_error <- function(approx, exact) {
  e <- relative_error(approx, exact)
  if (all(is.na(e))) 0 else max(e, na.rm = TRUE)
}
