# ---- fieldTest under a true null: the p-values it promises -----------------------------------
# Statistical checks, made deterministic by a fixed seed (the draws are R's, so each run of these
# tests sees the same numbers) and loose enough that the seed is no lucky one.

# The p-values of `tests` tests, each of a fresh predictor row against a fresh field, both made
# by `series`. Scores are continuous, so under the null p is uniform on 1 / (n + 1), ...,
# (n + 1) / (n + 1).
null_p_values <- function(tests, n, series, block = 1L, score = "r2", nr = 6, m = 30) {
  vapply(seq_len(tests), function(k) {
    pred <- series(1, m)
    resp <- series(nr, m)
    fieldTest(pred, resp, score, n = n, block = block)$p.value
  }, numeric(1))
}

white <- function(rows, m) matrix(rnorm(rows * m), rows, m)

# AR(1) series with coefficient 0.9: smooth, as many climate series are.
smooth <- function(rows, m) {
  out <- matrix(0, rows, m)
  out[, 1] <- rnorm(rows)
  for (k in 2:m) out[, k] <- 0.9 * out[, k - 1] + rnorm(rows, sd = sqrt(1 - 0.81))
  out
}

# The largest distance between the share of p-values at or below each step and the step.
ks_distance <- function(p, n) {
  steps <- seq_len(n + 1) / (n + 1)
  max(vapply(steps, function(s) abs(mean(p <= s + 1e-12) - s), numeric(1)))
}

test_that("under a true null with independent series the p-values are about uniform", {
  set.seed(2024)
  for (score in c("r2", "r2var")) {
    p <- null_p_values(200, 99, white, score = score)
    # Loose: the Kolmogorov-Smirnov 1% critical value for 200 p-values is 0.115, and 0.15 is
    # passed by chance once in some 3,000 runs; over seeds these come out at 0.05 to 0.11.
    expect_lt(ks_distance(p, 99), 0.15, label = score)
    expect_true(all(p >= 1 / 100 & p <= 1), label = score)
  }
  # Block permutations are a valid null for independent series too.
  p <- null_p_values(200, 99, white, block = 5L)
  expect_lt(ks_distance(p, 99), 0.15)
})

test_that("with ties (agreement, count) the test stays valid: never more rejections than alpha", {
  set.seed(2025)
  for (score in c("agreement", "count")) {
    p <- null_p_values(200, 99, white, score = score)
    for (level in c(0.05, 0.1, 0.25)) {
      # 200 tests at a rate of at most `level`: three binomial standard deviations above it.
      expect_lte(mean(p <= level), level + 3 * sqrt(level * (1 - level) / 200),
                 label = paste(score, level))
    }
  }
})

test_that("smooth series: single permutations are too liberal, blocks much less so", {
  set.seed(2026)
  single <- null_p_values(200, 99, smooth, m = 60)
  blocks <- null_p_values(200, 99, smooth, block = 10L, m = 60)
  # Independent smooth series: the test should reject 5% of the time. Permuting single
  # observations destroys the predictor's autocorrelation and rejects most of the time (about
  # 87% here); blocks of 10 keep most of it (about 15%; over seeds 12% to 19%).
  expect_gt(mean(single <= 0.05), 0.5)
  expect_lt(mean(blocks <= 0.05), mean(single <= 0.05) / 3)
})
