# The field analysis's directional agreement (the door rule `centred`): a step counts only where
# both series move, never over a gap, and the term is NA where no step counts or the pair uses
# fewer than 3 observations. Held bit for bit to centred_agreement() (helper-oracle-centred.R)
# over the fields of helper-cases-directions.R, on one thread and several, with the smallest
# tasks; test-field-paths-isa.R runs the same comparisons on every instruction-set path.

test_that("the directions counted match the oracle on every field, use and thread setting", {
  oracle_direction_agreement(expect_bits)
})

test_that("a flat predictor has no agreement with rain, and scores NA", {
  rain <- direction_rain()
  for (use in direction_uses) {
    terms <- direction_terms(rain$pred, rain$resp, use)
    expect_true(all(is.na(terms[1, ]) & !is.nan(terms[1, ])), label = use)
    expect_true(!anyNA(terms[-1, ]), label = use)
    scores <- direction_scores(rain$pred, rain$resp, use)
    expect_bits(scores[1], NA_real_, info = use)
  }
  # The exact coding (a level step is a fall) scored it above every other predictor.
  exact <- native_scores(rain$pred, rain$resp, "agreement", FALSE, NULL, NULL, centred = FALSE)
  expect_identical(exact, iodaSumC(rain$pred, rain$resp))
  expect_true(exact[1] > max(exact[-1]))
})

test_that("pairwise and complete.obs count the same steps of airquality's Temp and Ozone", {
  aq <- datasets::airquality
  temp <- rbind(as.double(aq$Temp))
  ozone <- rbind(as.double(aq$Ozone))
  pairwise <- direction_terms(temp, ozone, "pairwise.complete.obs")
  expect_bits(direction_terms(temp, ozone, "complete.obs"), pairwise)
  expect_bits(pairwise, centred_terms(temp, ozone, "agreement", "pairwise.complete.obs"))
  expect_equal(round(pairwise[1, 1], 3), 0.663)
  # Everything: Ozone has gaps, so the term is NA.
  expect_bits(direction_terms(temp, ozone, "everything"), matrix(NA_real_, 1, 1))
})

test_that("a step counts only where both move, and never joins over a gap", {
  one <- function(x, y, use = "pairwise.complete.obs") {
    direction_terms(rbind(x), rbind(y), use)[1, 1]
  }
  # Steps 1 and 3 count (2 is level in x), both the same way; step 4 is level in y.
  expect_identical(one(c(1, 2, 2, 3, 4), c(1, 2, 3, 4, 4)), 1)
  # A NaN value is missing as NA is: the steps beside it do not count, under pairwise.
  x <- c(1, 2, 3, 4, 3, 4)
  y <- c(1, 2, 3, 4, 5, 6)
  expect_identical(one(replace(x, 3, NaN), y), one(replace(x, 3, NA), y))
  expect_identical(one(replace(x, 3, NA), y), 2 / 3)
  expect_identical(one(replace(x, 3, NaN), y, "everything"), NA_real_)
  # Inf - Inf is no direction; Inf - 2 a fall.
  expect_identical(one(c(1, Inf, Inf, 2, 3), c(1, 2, 3, 4, 5)), 2 / 3)
  # Two observations shared: NA, even with a counted step; three: the one step decides.
  expect_identical(one(c(1, 2, NA, NA, 4), c(1, 3, 4, NA, NA)), NA_real_)
  expect_identical(one(c(1, 2, NA, 5, 5), c(1, 3, 4, NA, 7)), 1)
})

test_that("the centred flag is converted first and must be one logical value", {
  p <- matrix(as.double(1:6), 2)
  expect_error(.Call("Zelk_fieldTermsC", p, p, 9L, TRUE, NULL, "no settings", c(TRUE, FALSE),
                     PACKAGE = "Zelk"), "expecting a single value")
  expect_error(.Call("Zelk_fieldScoresC", p, p, 9L, TRUE, NULL, NULL, "no settings", logical(0),
                     FALSE, FALSE, PACKAGE = "Zelk"), "expecting a single value")
})

test_that("scores start from the sums they are given and add the terms in response-row order", {
  for (case in direction_cases()[c(1, 3, 6, 14)]) {
    for (use in c("everything", "pairwise.complete.obs")) {
      init <- seq_len(nrow(case$pred)) / 3
      got <- native_scores(case$pred, case$resp, "agreement", use != "everything", init, NULL)
      terms <- centred_terms(case$pred, case$resp, "agreement", use)
      want <- init
      for (j in seq_len(ncol(terms))) {
        for (i in seq_along(want)) want[i] <- centred_plus(want[i], terms[i, j])
      }
      expect_bits(got, want, info = paste(case$name, use))
    }
  }
})
