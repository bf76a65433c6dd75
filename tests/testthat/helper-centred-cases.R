# The cases on which the native centred arithmetic (the analysis entry points with centred =
# TRUE) is held to its oracle (helper-oracle-centred.R) by test-field-bodies-centred.R, and the two
# sides of the comparison: what the native code gives for a case and what the oracle gives.
# Kept apart from the test so that a child R process on another instruction-set path (ZELK_ISA)
# makes the same cases and native results, which the parent compares with the oracle's once.

# A field of `rows` x `cols` around `centre` with spread `sd`, from `seed`.
centred_field <- function(rows, cols, seed, centre = 0, sd = 1) {
  set.seed(seed)
  matrix(stats::rnorm(rows * cols, centre, sd), rows, cols)
}

# Each case: pred, resp, and the count's squared-correlation thresholds, one per df from 1.
centred_case_table <- function() {
  cases <- list()
  add <- function(name, pred, resp) {
    cases[[name]] <<- list(pred = pred, resp = resp,
                           thresholds = seq(0.9, 0.01, length.out = ncol(pred)))
  }
  # Temperatures in kelvin (sd 1.1 K), with a stuck station and a constant 0.1 row.
  p <- centred_field(7, 64, 1, 288.15, 1.1)
  r <- centred_field(21, 64, 2, 288.15, 1.1)
  r[3, ] <- 101325
  p[2, ] <- 0.1
  add("kelvin, constant rows, 64 columns", p, r)
  # rep(101325, 365) and rep(0.1, 365) among ordinary rows, long rows.
  p <- centred_field(5, 365, 3, 1013, 5)
  r <- centred_field(9, 365, 4, 1013, 5)
  p[4, ] <- 101325
  r[7, ] <- 0.1
  add("stuck stations, 365 columns", p, r)
  # Missing values of both kinds and infinities, in scattered places, 63 columns; a row whose
  # present values are equal; a row constant only where its partners are present.
  p <- centred_field(13, 63, 5, 10, 3)
  r <- centred_field(37, 63, 6, -4, 2)
  p[1, c(3, 40)] <- NA
  p[5, 7] <- NaN
  p[6, 11] <- Inf
  r[2, 5] <- NA
  r[4, c(1, 63)] <- NaN
  r[9, 20] <- -Inf
  r[10, c(2, 9)] <- c(Inf, -Inf)
  r[12, ] <- 7
  r[12, c(4, 50)] <- NA
  r[15, ] <- c(rep(3, 60), NA, NA, 5)
  p[9, 62:63] <- NA
  p[9, 1:61] <- 2.5
  p[9, 30] <- 1
  add("NA, NaN and Inf placements, 63 columns", p, r)
  # Gaps: pairs sharing two observations, one, none; 65 columns, response rows past a panel.
  p <- centred_field(6, 65, 7, 100, 0.01)
  r <- centred_field(70, 65, 8, 100, 0.01)
  p[2, 3:65] <- NA
  p[3, 2:65] <- NA
  r[5, ] <- NA
  r[6, 4:65] <- NA
  r[7, c(1:30, 33:65)] <- NA
  for (j in seq(20, 70, by = 3)) r[j, (j %% 60) + 1:4] <- NA
  add("gaps, n = 2 and n < 2, 65 columns", p, r)
  # Tile edges without a missing value: 1, 5, 6, 7, 12, 13 predictor rows against 1 .. 70.
  for (np in c(1, 5, 7, 12, 13)) {
    add(sprintf("%d predictor rows, 64 columns", np),
        centred_field(np, 64, 10 + np, 1, 1e-6), centred_field(np * 5 + 3, 64, 30 + np, 5))
  }
  # Adversarial rows for the test of a row constant at a pair's observations (a bound on the
  # pair's sum of squares, field/bodies/centred_values.cpp's may_be_constant, skips the exact
  # test): equal values whose mean is not themselves (0.1, 1/3), huge ones (1e300, whose
  # squares overflow), subnormal ones (5e-324, 1e-310, the smallest normal), -0 mixed with +0,
  # and beside each a row one unit in the last place away from constant, which has an r. Gaps
  # in the response rows; rows constant only where a partner is present, with 1e300 or 5e-324
  # elsewhere.
  m <- 67
  gaps <- c(5, 17, 40)
  ulp <- function(v) v * (1 + 2^-52)
  p <- rbind(rep(0.1, m), rep(1 / 3, m), rep(1e300, m), rep(5e-324, m), rep(1e-310, m),
             rep(2.2250738585072014e-308, m), rep(c(0, -0), length.out = m),
             c(rep(0.1, m - 1), ulp(0.1)), c(ulp(1 / 3), rep(1 / 3, m - 1)),
             c(rep(1e300, 33), ulp(1e300), rep(1e300, 33)), c(rep(5e-324, m - 1), 1e-323),
             replace(rep(0.1, m), gaps, 1e300), replace(rep(-1 / 3, m), gaps, 5e-324),
             replace(rep(7, m), gaps, c(-0, 1e300, Inf)), centred_field(1, m, 61))
  r <- rbind(replace(centred_field(1, m, 62), gaps, NA), replace(rep(1 / 3, m), gaps, NaN),
             replace(rep(c(-0, 0, 0), length.out = m), gaps[1], NA),
             replace(rep(1e300, m), c(2, 66), c(NA, -1e300)), replace(rep(5e-324, m), gaps, 1),
             replace(rep(0.1, m), gaps, NA), replace(rep(0.1, m), gaps[2], ulp(0.1)),
             centred_field(1, m, 63), replace(centred_field(1, m, 64), c(1, m), NA),
             replace(rep(1e-310, m), 30, NA), c(rep(1e300, m - 2), NA, ulp(1e300)))
  add("constant at the pair's observations, adversarial values, 67 columns", p, r)
  # The same with rows m = 3,001 long, 1% missing in the response rows.
  m <- 3001
  set.seed(65)
  holes <- sort(sample(m, 30))
  p <- rbind(rep(0.1, m), replace(rep(1 / 3, m), holes, 1e300), rep(1e300, m),
             replace(rep(5e-324, m), holes, 2.5), c(rep(0.1, m - 1), ulp(0.1)),
             centred_field(1, m, 66, 288.15, 1.1))
  r <- rbind(replace(centred_field(1, m, 67), holes, NA), replace(rep(0.1, m), holes, NA),
             replace(rep(1e300, m), holes[1:3], NaN), replace(rep(5e-324, m), holes, NA),
             centred_field(1, m, 68, 101325, 1e-9))
  add("constant at the pair's observations, 3001 columns", p, r)
  # Two and three observations.
  add("2 columns", centred_field(3, 2, 51), centred_field(4, 2, 52))
  add("3 columns", centred_field(3, 3, 53), centred_field(5, 3, 54))
  cases
}

# The columns a complete.obs call keeps: no missing value in any row of either matrix.
centred_kept_columns <- function(pred, resp) {
  !apply(is.na(rbind(pred, resp)), 2, any)
}

# The settings the field entry points take, c(threads, progress), as the R face reads them from
# the options at the call (with_threads() sets them).
native_settings <- function() Zelk:::library_settings(progress = FALSE)

# The field entry points, the score given by name; `centred` picks the arithmetic.
native_cor <- function(p, r, shared, centred = TRUE) {
  .Call("Zelk_fieldCorC", p, r, shared, native_settings(), centred, FALSE, PACKAGE = "Zelk")
}
native_terms <- function(p, r, score, shared, th, centred = TRUE) {
  .Call("Zelk_fieldTermsC", p, r, Zelk:::score_code(score), shared, th, native_settings(),
        centred, PACKAGE = "Zelk")
}
native_scores <- function(p, r, score, shared, init, th, centred = TRUE, na.rm = FALSE) {
  .Call("Zelk_fieldScoresC", p, r, Zelk:::score_code(score), shared, init, th, native_settings(),
        centred, na.rm, FALSE, PACKAGE = "Zelk")
}
native_lm <- function(p, r, row, shared, centred = TRUE) {
  .Call("Zelk_fieldLmC", p, r, row - 1L, shared, TRUE, native_settings(), centred,
        PACKAGE = "Zelk")
}

# One native call of the centred arithmetic per value, under use "everything" and
# "pairwise.complete.obs" (shared = FALSE, TRUE) and complete.obs (the kept columns, under
# everything, as the R side calls it).
centred_native_values <- function(case) {
  out <- list()
  run <- function(p, r, shared, tag) {
    th <- case$thresholds
    out[[paste(tag, "cor")]] <<- native_cor(p, r, shared)
    for (score in c("r2", "r2var", "count")) {
      out[[paste(tag, score, "terms")]] <<-
        native_terms(p, r, score, shared, th)
      out[[paste(tag, score, "scores")]] <<-
        native_scores(p, r, score, shared, NULL, th)
    }
    init <- seq_len(nrow(p)) / 8
    init[1] <- NA
    out[[paste(tag, "r2 scores from init")]] <<-
      native_scores(p, r, "r2", shared, init, th)
    for (row in seq_len(nrow(p))) {
      out[[paste(tag, "lm", row)]] <<-
        native_lm(p, r, row, shared)
    }
  }
  run(case$pred, case$resp, FALSE, "everything")
  run(case$pred, case$resp, TRUE, "pairwise")
  kept <- centred_kept_columns(case$pred, case$resp)
  if (sum(kept) >= 1) {
    run(case$pred[, kept, drop = FALSE], case$resp[, kept, drop = FALSE], FALSE, "complete")
  }
  out
}

# The same values from the oracle, in the native results' shape (a fit's residuals under
# complete.obs in the kept columns only).
centred_oracle_values <- function(case) {
  out <- list()
  p <- case$pred
  r <- case$resp
  th <- case$thresholds
  kept <- centred_kept_columns(p, r)
  uses <- c(everything = "everything", pairwise = "pairwise.complete.obs",
            complete = "complete.obs")
  for (tag in names(uses)) {
    use <- uses[[tag]]
    if (tag == "complete" && sum(kept) < 1) next
    out[[paste(tag, "cor")]] <- centred_cor(p, r, use)
    for (score in c("r2", "r2var", "count")) {
      out[[paste(tag, score, "terms")]] <- centred_terms(p, r, score, use, th)
      out[[paste(tag, score, "scores")]] <- centred_scores(p, r, score, use, FALSE, th)
    }
    init <- seq_len(nrow(p)) / 8
    init[1] <- NA
    terms <- out[[paste(tag, "r2 terms")]]
    s <- init
    for (i in seq_len(nrow(p))) for (j in seq_len(nrow(r))) s[i] <- centred_plus(s[i], terms[i, j])
    out[[paste(tag, "r2 scores from init")]] <- s
    for (row in seq_len(nrow(p))) {
      fit <- centred_lm(p, r, row, use)
      fit$sigma <- NULL
      if (tag == "complete") fit$residuals <- fit$residuals[, kept, drop = FALSE]
      out[[paste(tag, "lm", row)]] <- fit
    }
  }
  out
}

# A native fit in the oracle's shape: its columns by name, residuals unnamed.
centred_fit_shape <- function(fit) {
  list(r = fit$r, intercept = fit$intercept, slope = fit$slope, t = fit$t, df = fit$df,
       residuals = unname(fit$residuals))
}

# The names of the values whose bits differ between native results and the oracle's.
centred_differences <- function(native, oracle) {
  bad <- setdiff(names(oracle), names(native))
  for (name in intersect(names(oracle), names(native))) {
    got <- native[[name]]
    if (grepl(" lm ", name)) got <- centred_fit_shape(got)
    if (!identical(got, oracle[[name]], num.eq = FALSE)) bad <- c(bad, name)
  }
  bad
}
