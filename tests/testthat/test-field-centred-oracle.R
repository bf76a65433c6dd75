# The centred order of the field analysis (helper-oracle-centred.R) proved accurate against the
# 256-bit reference (helper-reference-mpfr.R): on the offset cases of issue 28, and against
# cor() and lm() on every data set of `datasets` that holds series (helper-cases-centred.R).
# The native field functions will be held to the oracle bit for bit; this file holds the oracle
# to the numbers. tools/centred-order.md gives the order and the tables these tests sample.
#
# The file runs after test-entry-frame.R (files run in name order): Rmpfr, once loaded, keeps
# about 4 MB in use for the rest of the run, and that file's test of a failed allocation sets
# R's limit just above the trigger of the moment, which leaves room for its 48 MB when more is
# in use.

u <- 2^-53

# ---- the oracle's own rules ------------------------------------------------------------------

test_that("centred_cor gives a series with itself exactly 1, and a constant row NA", {
  set.seed(281)
  x <- 288.15 + rnorm(365)
  # The mean of 365 copies of 0.1 is not 0.1, so its deviations are not 0: only == sees it.
  stuck <- rep(0.1, 365)
  got <- centred_cor(rbind(x, -x, stuck), rbind(x, stuck))
  expect_identical(got[1, 1], 1)
  expect_identical(got[2, 1], -1)
  expect_identical(got[, 2], rep(NA_real_, 3))
  expect_identical(got[3, 1], NA_real_)
  s <- centred_sums(stuck, stuck, seq_along(stuck))
  expect_true(s$sxx > 0)
})

test_that("centred_cor under pairwise is the same bits as everything where a pair has no gap", {
  set.seed(282)
  pred <- matrix(round(rnorm(4 * 30, 300, 2), 1), 4)
  resp <- matrix(round(rnorm(6 * 30, 300, 2), 1), 6)
  resp[2, 5] <- NA
  resp[4, 9] <- NaN
  every <- centred_cor(pred, resp)
  pair <- centred_cor(pred, resp, "pairwise.complete.obs")
  expect_true(identical(every[, -c(2, 4)], pair[, -c(2, 4)]))
  expect_true(all(is.na(every[, c(2, 4)])) && !any(is.na(pair)))
  # A gap's pair is the compacted pair, centred on its own means.
  expect_true(identical(pair[1, 2], centred_cor(pred[1, -5, drop = FALSE],
                                               resp[2, -5, drop = FALSE])[1, 1]))
})

test_that("centred_terms' r2 is centred_cor squared, term by term, and NA needs 3 observations", {
  set.seed(283)
  pred <- matrix(rnorm(3 * 8), 3)
  resp <- matrix(rnorm(5 * 8), 5)
  resp[1, 1:6] <- NA
  r <- centred_cor(pred, resp, "pairwise.complete.obs")
  r2 <- centred_terms(pred, resp, "r2", "pairwise.complete.obs")
  expect_true(identical(r2[, -1], r[, -1] * r[, -1]))
  # Two shared observations: r is +-1 (to rounding), as cor() gives, but no term.
  expect_true(all(abs(abs(r[, 1]) - 1) < 1e-15) && all(is.na(r2[, 1])))
})

test_that("centred_scores: NA terms make NA scores, or are left out and counted with na.rm", {
  pred <- rbind(a = c(1, 2, 3, 5), flat = c(2, 2, 2, 2))
  resp <- rbind(c(2, 4, 5, 4), c(1, 3, NA, 5), c(7, 7, 7, 7))
  expect_true(identical(centred_scores(pred, resp), c(NA_real_, NA_real_)))
  got <- centred_scores(pred, resp, na.rm = TRUE)
  r <- centred_cor(pred, resp)[1, 1]
  expect_true(identical(as.vector(got), c(r * r, 0)))
  expect_identical(attr(got, "terms"), c(1, 0))
  expect_identical(centred_constant_rows(resp), 3L)
  expect_identical(centred_missing_rows(resp), 2L)
})

test_that("centred_agreement counts only steps where both series move, and never joins a gap", {
  x <- c(1, 2, 2, 3, 1)
  y <- c(5, 6, 7, 8, 9)
  # Steps 1 and 3 agree (both rise), 4 does not (x falls, y rises); 2 is level in x.
  expect_identical(centred_agreement(x, y), 2 / 3)
  expect_identical(centred_agreement(c(4, 4, 4, 4), y), NA_real_)
  expect_identical(centred_agreement(replace(x, 2, NaN), y), NA_real_)
  # Pairwise and complete.obs drop the same steps: those with an end in a gap.
  pred <- rbind(x = c(1, 3, 2, 5, 4, 6), other = c(1, 2, 3, 4, 5, 6))
  resp <- rbind(c(2, 1, NA, 6, 5, 7))
  pair <- centred_terms(pred, resp, "agreement", "pairwise.complete.obs")
  complete <- centred_terms(pred, resp, "agreement", "complete.obs")
  expect_true(identical(pair, complete))
  # Steps 1, 4 and 5 count (2 and 3 touch the gap): 1 disagrees, 4 and 5 agree.
  expect_identical(pair[1, 1], 2 / 3)
  # A NaN difference between present values (Inf - Inf) is no direction: steps 1 (a rise to
  # Inf) and 3 (a fall from it) count.
  expect_identical(centred_agreement(c(1, Inf, Inf, 2), c(1, 2, 3, 4),
                                     "pairwise.complete.obs"), 1 / 2)
})

test_that("centred_lm gives a constant row NA with its df kept, and n - 2 degrees of freedom", {
  pred <- rbind(time = 1:31 + 2000, flat = rep(3, 31))
  resp <- rbind(a = sin(1:31), gap = c(NA, cos(2:31)))
  fit <- centred_lm(pred, resp, 2L)
  expect_identical(fit$df, c(29L, 29L))
  expect_true(all(is.na(c(fit$r, fit$slope, fit$intercept, fit$t, fit$residuals))))
  fit <- centred_lm(pred, resp, 1L, "pairwise.complete.obs")
  expect_identical(fit$df, c(29L, 28L))
  expect_true(is.na(fit$residuals[2, 1]) && !anyNA(fit$residuals[, -1]))
  fit <- centred_lm(pred, resp, 1L)
  expect_identical(fit$df, c(29L, 29L))
  expect_true(is.na(fit$slope[2]) && !is.na(fit$slope[1]))
})

# ---- the accuracy of the order ---------------------------------------------------------------

test_that("centred_lm_values is summary(lm())'s arithmetic", {
  set.seed(284)
  x <- rnorm(40, 1970, 5)
  y <- 3 * x + rnorm(40)
  s <- summary(stats::lm(y ~ x))
  want <- c(intercept = s$coefficients[1, 1], slope = s$coefficients[2, 1], sigma = s$sigma,
            t = s$coefficients[2, 3])
  expect_true(identical(centred_lm_values(x, y), want))
})

test_that("the centred order is within 1e-13 of 256 bits on the offset cases", {
  skip_if_not_installed("Rmpfr")
  for (case in centred_offset_cases()) {
    ref <- reference_field(case$pred, case$resp)
    r <- centred_cor(case$pred, case$resp)
    # Stuck stations: NA where cor() is NA, and nowhere else.
    base <- unname(suppressWarnings(stats::cor(t(case$pred), t(case$resp))))
    expect_identical(is.na(r), is.na(base), info = case$name)
    expect_lt(worst_error(r, ref$r), 1e-13)
    expect_lt(worst_error(centred_terms(case$pred, case$resp, "r2var"), ref$r2var), 1e-13)
    for (score in c("r2", "r2var")) {
      got <- centred_scores(case$pred, case$resp, score, na.rm = TRUE)
      expect_lt(worst_error(got, reference_scores(ref, nrow(case$pred), score)), 1e-13)
    }
    np <- nrow(case$pred)
    for (i in seq_len(np)) {
      fit <- centred_lm(case$pred, case$resp, i)
      at <- seq(i, by = np, length.out = nrow(case$resp))
      for (q in c("r", "slope", "intercept", "t", "sigma")) {
        expect_lt(worst_error(fit[[q]], ref[[q]][at]), 1e-13)
        expect_identical(is.na(fit[[q]]), is.na(base[i, ]), info = paste(case$name, q))
      }
      expect_identical(fit$df, rep(ncol(case$pred) - 2L, nrow(case$resp)))
    }
  }
})

test_that("the centred order is as close as cor() and lm() on every data set, to n * 2^-53", {
  skip_if_not_installed("Rmpfr")
  sets <- centred_datasets(most = 6)
  expect_gte(length(sets), 75L)
  use <- "pairwise.complete.obs"
  for (d in sets) {
    rows <- d$rows
    ref <- reference_pairs(rows, rows, d$pairs, use)
    np <- nrow(d$pairs)
    mine <- list(r = numeric(np), slope = numeric(np), intercept = numeric(np), t = numeric(np))
    theirs <- mine
    n <- numeric(np)
    for (q in seq_len(np)) {
      x <- rows[d$pairs[q, 1], ]
      y <- rows[d$pairs[q, 2], ]
      ok <- !is.na(x) & !is.na(y)
      n[q] <- sum(ok)
      fit <- centred_pair_fit(x, y, use)
      for (k in names(mine)) mine[[k]][q] <- fit[[k]]
      theirs$r[q] <- suppressWarnings(stats::cor(x[ok], y[ok]))
      v <- if (is.na(fit$r)) c(intercept = NA, slope = NA, t = NA) else
        centred_lm_values(x[ok], y[ok])
      for (k in c("slope", "intercept", "t")) theirs[[k]][q] <- v[[k]]
    }
    # Undefined where cor() is undefined.
    expect_identical(is.na(mine$r), is.na(theirs$r), info = d$name)
    # Within 1e-13 of r, relative, where |r| is 1e-3 or more.
    big <- which(abs(Rmpfr::asNumeric(ref$r)) >= 1e-3)
    expect_lt(worst_error(mine$r[big], ref$r[big]), 1e-13)
    # Every error in its natural unit within n * 2^-53 of cor()'s and lm()'s, or below them.
    allowance <- max(n) * u
    for (k in names(mine)) {
      unit <- ref[[paste0("unit_", k)]]
      e_mine <- natural_error(mine[[k]], ref[[k]], unit)
      e_theirs <- natural_error(theirs[[k]], ref[[k]], unit)
      if (all(is.na(e_mine))) next
      expect_lte(max(e_mine, na.rm = TRUE), max(c(e_theirs, 0), na.rm = TRUE) + allowance,
                 label = paste(d$name, k))
    }
    # And r within its first-order bound, 2 (n + 3) 2^-53, whatever the offset.
    e_r <- natural_error(mine$r, ref$r, ref$unit_r)
    expect_true(all(is.na(e_r) | e_r <= 2 * (n + 3) * u), info = d$name)
  }
})
