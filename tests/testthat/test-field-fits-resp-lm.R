# ---- respLmParam -------------------------------------------------------------------------

test_that("respLmParam matches the reference row by row", {
  oracle_resp_lm(expect_bits)
})

test_that("respLmParam matches the reference on the named fields (helper-fields.R)",
          {
  oracle_resp_lm_rows(expect_bits)
})

test_that("respLmParam keeps NA apart from NaN in the summaries", {
  x <- c(1, NA, 3, NaN, 5); x2 <- c(1, NaN, 3, NA, 5)
  na <- list(NA_real_, NA_real_, NA_real_, c(NA, NA, NA, NaN, NA), NA_real_, 3L)
  nan <- list(NaN, NaN, NaN, c(NaN, NaN, NaN, NA, NaN), NaN, 3L)
  expect_bits(zelk_resp_lm(rbind(x, x2), rbind(x, x2), 0L)[[1]], na)
  expect_bits(zelk_resp_lm(rbind(x, x2), rbind(x2, x), 1L)[[1]], nan)
  both <- rbind(x, x2)
  expect_bits(zelk_resp_lm(both, both, 0L), ref_resp_lm(both, both, 0L))
})

test_that("respLmParam gives lmC's summary for every response row, in order, unnamed", {
  pred <- rbind(c(1, 2, 3, 4), c(4, 1, 3, 2)); resp <- rbind(c(2, 4, 5, 4), c(1, 1, 2, 9), 1:4)
  out <- zelk_resp_lm(pred, resp, 1L)
  expect_length(out, 3)
  expect_null(attributes(out))
  for (j in 1:3) expect_bits(out[[j]], zelk_lm(pred[2, ], resp[j, ]))
})

test_that("respLmParam errors and their precedence", {
  pred <- matrix(1:6, 2); resp <- matrix(1:8, 2)
  cases <- list(
    list(pred, matrix(1:6, 2), -1L, "index out of bounds", "Rcpp::index_out_of_bounds"),
    list(pred, matrix(1:6, 2), 2L, "index out of bounds", "Rcpp::index_out_of_bounds"),
    list(matrix(0, 0, 3), matrix(1:6, 2), 0L, "index out of bounds", "Rcpp::index_out_of_bounds"),
    list(pred, resp, 5L, "index out of bounds", "Rcpp::index_out_of_bounds"),
    list(pred, resp, 1L, "Input vectors must have equal length!", "Rcpp::exception")
  )
  for (case in cases) {
    expect_zelk_error(zelk_resp_lm(case[[1]], case[[2]], case[[3]]), case[[4]], case[[5]])
  }
  expect_bits(zelk_resp_lm(matrix(1:6, 2), matrix(0, 2, 3), 1L)[[2]][[6]], 1L)
})

test_that("respLmParam with no response rows is an empty list, predRow untested", {
  for (row in list(0L, -5L, NA_integer_)) {
    expect_identical(zelk_resp_lm(matrix(0, 0, 2), matrix(0, 0, 7), row), list())
  }
})

test_that("respLmParam agrees with lm() on well-conditioned data", {
  set.seed(21)
  pred <- matrix(rnorm(3 * 60, 5), 3); resp <- matrix(rnorm(4 * 60), 4)
  out <- zelk_resp_lm(pred, resp, 2L)
  for (j in 1:4) {
    fit <- lm(resp[j, ] ~ pred[3, ])
    # Raw sums against lm()'s QR: ~1e-12 relative at this scale; 1e-9 hides no wrong formula.
    expect_equal(c(out[[j]][[2]], out[[j]][[3]]), unname(coef(fit)), tolerance = 1e-9)
    expect_equal(out[[j]][[4]], unname(residuals(fit)), tolerance = 1e-9)
    expect_equal(out[[j]][[5]], summary(fit)$coefficients[2, 3], tolerance = 1e-9)
  }
})
