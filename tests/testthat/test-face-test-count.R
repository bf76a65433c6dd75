# ---- "count": the classic field-significance statistic -------------------------------------

test_that("field_scores_values counts a pair as its r, df and threshold say", {
  thr <- function(m, alpha = 0.05) {
    vapply(seq_len(max(0, m - 2)), function(df) ref_count_threshold(alpha, df), 0)
  }
  cases <- list(
    # (name, x, y, use, count)
    list("r = 1", c(1, 2, 3, 4), c(2, 4, 6, 8), "everything", 1),
    list("r = -1 on three points, df = 1", c(1, 2, 3), c(3, 2, 1), "everything", 1),
    # Fewer than 3 observations, a constant series or a missing pair: no term (NA), as
    # cor.test() has none, where the raw rule counted 0.
    list("two observations: df = 0, no test", c(1, 2), c(2, 1), "everything", NA_real_),
    list("one observation", 1, 2, "everything", NA_real_),
    list("no observation", numeric(0), numeric(0), "everything", NA_real_),
    list("a constant series: no correlation", c(2, 2, 2, 2), c(1, 3, 2, 4), "everything",
         NA_real_),
    list("an NA", c(1, NA, 3, 4), c(1, 2, 3, 4.1), "everything", NA_real_),
    list("an NA under pairwise: df = 1", c(1, NA, 3, 4), c(1, 2, 3, 4.1),
         "pairwise.complete.obs", 1),
    list("pairwise with two left: df = 0, no test", c(1, NA, 3, NaN), c(1, 2, 3, 5),
         "pairwise.complete.obs", NA_real_),
    list("a weak r", c(1, 2, 3, 4, 5, 6), c(2, 1, 2, 1, 2, 1), "everything", 0),
    # Equal values whose raw sums round (A was 0 and the numerator not, so r was -Inf and
    # counted): the values are equal, so no correlation.
    list("equal values that raw sums missed", c(0.7, 0.7, 0.7, 0.7), c(1, 2, 3, 4),
         "everything", NA_real_)
  )
  for (case in cases) {
    x <- matrix(case[[2]], 1)
    y <- matrix(case[[3]], 1)
    got <- Zelk:::field_scores_values(x, y, "count", case[[4]], threshold = thr(ncol(x)))
    expect_bits(got, case[[5]], info = case[[1]])
    expect_bits(got, ref_count_term(case[[2]], case[[3]], case[[4]], 0.05), info = case[[1]])
  }
})

test_that("field_scores_values folds count onto init in response-row order", {
  f <- face_field()
  threshold <- vapply(1:(ncol(f$pred) - 2), function(df) ref_count_threshold(0.3, df), 0)
  init <- c(0.5, -0, 1e16, NA)
  for (use in face_uses[1:2]) {
    got <- Zelk:::field_scores_values(f$pred, f$resp, "count", use, init = init,
                                      threshold = threshold)
    want <- init
    for (i in seq_len(nrow(f$pred))) {
      for (j in seq_len(nrow(f$resp))) {
        want[i] <- centred_plus(want[i], ref_count_term(f$pred[i, ], f$resp[j, ], use, 0.3))
      }
    }
    expect_bits(got, want, info = use)
    first <- Zelk:::field_scores_values(f$pred, f$resp[1:3, ], "count", use,
                                        threshold = threshold)
    expect_bits(Zelk:::field_scores_values(f$pred, f$resp[4:7, ], "count", use, init = first,
                                           threshold = threshold),
                Zelk:::field_scores_values(f$pred, f$resp, "count", use, threshold = threshold),
                info = use)
  }
  # No response rows: init itself; with rows but fewer than 3 observations, every term is NA
  # (no test), and so is every sum over them.
  expect_bits(Zelk:::field_scores_values(f$pred, f$resp[0, ], "count", "everything",
                                         init = init, threshold = threshold), init)
  expect_bits(Zelk:::field_scores_values(f$pred[, 1:2], f$resp[, 1:2], "count", "everything",
                                         init = init, threshold = numeric(0)),
              vapply(init, centred_plus, 0, NA_real_))
})

test_that("fieldTest's count is the number of response rows whose cor.test rejects at alpha", {
  set.seed(21)
  x <- rnorm(14)
  resp <- rbind(t(replicate(30, rnorm(14))), t(replicate(10, x + rnorm(14))))
  resp[3, 2] <- NA
  resp[35, c(1, 7, 9)] <- NA
  pred <- rbind(x = x, other = rnorm(14))
  for (alpha in c(0.01, 0.05, 0.3)) {
    want <- numeric(2)
    for (i in 1:2) {
      for (j in seq_len(nrow(resp))) {
        ok <- !is.na(pred[i, ]) & !is.na(resp[j, ])
        if (cor.test(pred[i, ok], resp[j, ok])$p.value < alpha) want[i] <- want[i] + 1
      }
    }
    got <- fieldTest(pred, resp, "count", n = 1, alpha = alpha, use = "pairwise.complete.obs")
    expect_bits(got$score, want, info = alpha)
    # Under "everything" the two rows with gaps have no term, so the count is NA, as cor()
    # would have it, and the call says so; without them it is cor.test()'s count.
    clean <- resp[-c(3, 35), ]
    want_clean <- numeric(2)
    for (i in 1:2) {
      for (j in seq_len(nrow(clean))) {
        if (cor.test(pred[i, ], clean[j, ])$p.value < alpha) want_clean[i] <- want_clean[i] + 1
      }
    }
    gapped <- expect_face_warnings(fieldTest(pred, resp, "count", n = 1, alpha = alpha),
                                   "zelk_missing_rows_warning", info = alpha)
    expect_true(all(is.na(gapped$score) & !is.nan(gapped$score)), info = alpha)
    expect_bits(fieldTest(pred, clean, "count", n = 1, alpha = alpha)$score, want_clean,
                info = alpha)
  }
})

test_that("fieldTest's count at extreme alphas is the reference's and cor.test's", {
  # Rows that cor.test rejects at any alpha (r = 1 or -1 exactly: t infinite, p-value 0), rows
  # close to them, and others; gaps give the pairs under "pairwise" df down to 1 and 2, where
  # the threshold for alpha below about 1e-16 rounds to 1.
  x <- c(1, 2, 4, 5, 7, 8)
  resp <- rbind(2 * x, 3 - x, x + c(0, 1e-9, 0, 0, 0, 0), x + c(0.1, -0.2, 0, 0.3, 0, 0),
                c(3, 1, 4, 1, 5, 9), c(NA, 2 * x[-1]), c(NA, NA, -x[3:6]),
                c(NA, NA, NA, x[4:6]), c(1, NA, 2, NA, 3, 5))
  pred <- rbind(x = x, y = c(2, 1, 5, 4, 8, 7))
  alphas <- c(1e-17, 1e-300, .Machine$double.xmin, 5e-324, 0.5, 1 - 2^-53)
  for (use in c("everything", "pairwise.complete.obs")) {
    for (alpha in alphas) {
      info <- paste(use, format(alpha))
      set.seed(11)
      got <- expect_face_warnings(
        fieldTest(pred, resp, "count", n = 9, alpha = alpha, use = use, keep = TRUE),
        ref_face_warnings(pred, resp, use), info = info)
      want <- ref_field_test(pred, resp, "count", 9, 1, alpha, use, seed = 11)
      expect_bits(got$summary$score, want$score, info = info)
      expect_bits(got$summary$p.value, want$p.value, info = info)
      expect_bits(unname(got$null), want$null, info = info)
      # Under "everything" the rows with a gap have no term, so the count is NA (the raw rule
      # counted them 0).
      if (use == "everything") {
        expect_true(all(is.na(got$summary$score)), info = info)
        next
      }
      # The observed count is the number of rows whose cor.test rejects. Below alpha = 1e-16
      # the threshold at df 1 and 2 is the largest double below 1, so only an r^2 of exactly 1
      # counts there, and cor.test's own rounding of a t near infinity decides otherwise for
      # the pair off by 1e-9: the comparison holds where the threshold is below that.
      if (alpha < 1e-16) next
      tested <- numeric(2)
      for (i in 1:2) {
        for (j in seq_len(nrow(resp))) {
          ok <- !is.na(pred[i, ]) & !is.na(resp[j, ])
          if (sum(ok) >= 3 && cor.test(pred[i, ok], resp[j, ok])$p.value < alpha) {
            tested[i] <- tested[i] + 1
          }
        }
      }
      expect_bits(got$summary$score, tested, info = info)
    }
  }
  # The rows with r = 1 or -1 count at every alpha, however small.
  exact <- resp[c(1, 2, 6, 7), ]
  for (alpha in alphas) {
    expect_bits(fieldTest(x, exact, "count", n = 1, alpha = alpha,
                          use = "pairwise.complete.obs")$score, 4, info = format(alpha))
  }
})
