# The field analysis's directional agreement (the door rule `centred`, field/bodies/agreement.h's
# DirectionAgreement) against its oracle, centred_agreement() in helper-oracle-centred.R: the
# fields it is held to, and the comparison that test-field-bodies-agreement.R runs and that
# every instruction-set path runs again (path_oracles, helper-oracle.R).

# The native terms and scores of the rule, through the entry points with centred = TRUE. Under
# "complete.obs" the door takes the whole field, shared, with the dropped columns missing in
# every row: each pair then uses the kept columns in their places, and no step joins over a
# dropped column.
direction_field <- function(pred, resp, use) {
  if (use == "complete.obs") {
    kept <- centred_kept(pred, resp)
    pred[, !kept] <- NA
    resp[, !kept] <- NA
  }
  list(pred = pred, resp = resp, shared = use != "everything")
}

direction_terms <- function(pred, resp, use) {
  f <- direction_field(pred, resp, use)
  native_terms(f$pred, f$resp, "agreement", f$shared, NULL)
}

direction_scores <- function(pred, resp, use) {
  f <- direction_field(pred, resp, use)
  native_scores(f$pred, f$resp, "agreement", f$shared, NULL, NULL)
}

direction_uses <- c("everything", "pairwise.complete.obs", "complete.obs")

# Rain on 365 days, 70% of them dry: a flat all-zero predictor (no step moves: NA, where the
# exact coding, a level step a fall, scored it above the signal), the rain's own signal, white
# noise and a predictor dry on the same days as the first rain row.
direction_rain <- function() {
  set.seed(2801)
  m <- 365
  wet <- function() runif(m) < 0.3
  signal <- as.numeric(stats::filter(rnorm(m), 0.6, method = "recursive"))
  rain <- t(sapply(1:6, function(i) {
    w <- wet()
    ifelse(w, round(exp(signal + rnorm(m, sd = 0.5)), 1), 0)
  }))
  pred <- rbind(flat = rep(0, m), signal = signal, noise = rnorm(m),
                same_days = ifelse(rain[1, ] > 0, 1 + round(runif(m), 1), 0))
  list(pred = pred, resp = rain)
}

# A field of few values, so that level steps are common, with NA and NaN at `p_missing` of the
# places and +-Inf at `p_inf`.
direction_messy <- function(rows, m, p_missing = 0.1, p_inf = 0.03) {
  v <- matrix(sample(c(0, 1, 1, 2, 3, -1.5), rows * m, replace = TRUE), rows, m)
  u <- runif(rows * m)
  v[u < p_missing] <- sample(c(NA, NaN), sum(u < p_missing), replace = TRUE)
  hit <- u >= p_missing & u < p_missing + p_inf
  v[hit] <- sample(c(Inf, -Inf), sum(hit), replace = TRUE)
  v
}

# Every field of the table: list(name, pred, resp). Each runs under every use.
direction_cases <- function() {
  set.seed(2802)
  rain <- direction_rain()
  a <- c(1, 2, 2, 3, 1, 1, 4, 4, 4, 2)
  placed <- rbind(
    start = c(NA, a[-1]), end = c(a[-10], NaN), middle = replace(a, 5, NA),
    adjacent = replace(a, 4:5, c(NA, NaN)), alternating = replace(a, c(2, 4, 6, 8), NA),
    both = replace(a, c(3, 7), c(NaN, NA)), none = a, level = rep(2, 10),
    one_move = c(2, 2, 2, 3, 3, 3, 3, 3, 3, 3))
  infinite <- rbind(
    c(1, Inf, Inf, 2, -Inf, -Inf, 3, Inf, NA, Inf),
    c(Inf, 1, 2, 3, 4, -Inf, 5, 6, 7, 8),
    c(-Inf, -Inf, -Inf, 1, 2, Inf, NaN, Inf, 0, 0),
    c(1, 2, 3, 4, 5, 6, 7, 8, 9, 10))
  # Pairs of few observations: K = {1, 2} (one counted step, two observations: NA), K = {1, 2, 5}
  # (one counted step, three observations), a complete row against a row with two values.
  few_p <- rbind(c(1, 2, NA, NA, 4), c(1, 2, NA, 5, 5), c(1, 2, 3, 4, 5), c(1, 1, 1, 1, 2))
  few_r <- rbind(c(1, 3, 4, NA, 7), c(1, 2, NA, NA, NA), c(5, 4, 3, 2, 1), c(NA, 1, 2, NA, 9))
  aq <- datasets::airquality
  # Under complete.obs a column is dropped when any row has a gap there: here the third row
  # drops columns that the first two share.
  gappy_p <- rbind(c(1, 3, 2, 5, 4, 6, 8, 7, 9, 10), c(2, 1, 4, 3, 6, 5, 8, 7, 10, 9))
  gappy_r <- rbind(c(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), c(10, 8, 9, 6, 7, 4, 5, 2, 3, 1),
                   c(1, NA, 3, 4, NA, NA, 7, 8, 9, NaN))
  cases <- list(
    list(name = "rain, 70% dry days", pred = rain$pred, resp = rain$resp),
    list(name = "level steps", pred = direction_messy(5, 40, 0, 0),
         resp = direction_messy(7, 40, 0, 0)),
    list(name = "NA and NaN placed", pred = placed, resp = placed),
    list(name = "infinite values", pred = infinite, resp = rbind(infinite, a)),
    list(name = "fewer than 3 observations", pred = few_p, resp = few_r),
    list(name = "complete.obs drops columns a pair shares", pred = gappy_p, resp = gappy_r),
    list(name = "airquality Temp and Ozone", pred = rbind(Temp = as.double(aq$Temp)),
         resp = rbind(Ozone = as.double(aq$Ozone), Solar.R = as.double(aq$Solar.R))),
    list(name = "messy, 33 x 9", pred = direction_messy(9, 33), resp = direction_messy(11, 33)))
  for (m in 0:3) {
    cases[[length(cases) + 1]] <- list(name = paste(m, "columns"),
                                       pred = direction_messy(3, m, 0.2),
                                       resp = direction_messy(4, m, 0.2))
  }
  # Word boundaries of the step bits (m - 1 steps) and of the presence bits (m values); response
  # rows past a multiple of the vector lanes and of 64.
  for (m in c(63, 64, 65, 128, 130)) {
    cases[[length(cases) + 1]] <- list(name = paste(m, "columns"),
                                       pred = direction_messy(5, m, 0.02),
                                       resp = direction_messy(67, m, 0.02))
  }
  cases
}

# Thread settings each case runs under: one thread, several, and several with the smallest tasks.
direction_settings <- list(list(threads = 1L, tiny = FALSE), list(threads = 4L, tiny = FALSE),
                           list(threads = 4L, tiny = TRUE))

oracle_direction_agreement <- function(expect) {
  for (case in direction_cases()) {
    for (use in direction_uses) {
      terms <- centred_terms(case$pred, case$resp, "agreement", use)
      scores <- centred_scores(case$pred, case$resp, "agreement", use)
      for (s in direction_settings) {
        info <- paste(case$name, use, s$threads, "threads", if (s$tiny) "tiny tasks")
        expect(with_threads(s$threads, direction_terms(case$pred, case$resp, use), s$tiny),
               terms, info = paste(info, "terms"))
        expect(with_threads(s$threads, direction_scores(case$pred, case$resp, use), s$tiny),
               scores, info = paste(info, "scores"))
      }
    }
  }
}
