# ---- predRsquaredSum ---------------------------------------------------------------------

test_that("predRsquaredSum matches the pair-by-pair reference in both modes",
          {
  oracle_rsq_sum(expect_bits)
})

test_that("predRsquaredSum matches the reference on the named fields (helper-fields.R)",
          {
  oracle_rsq_sum_rows(expect_bits)
})

test_that("predRsquaredSum scores NA against NaN and either alone as 0", {
  x <- c(1, NA, 3, NaN, 5); x2 <- c(1, NaN, 3, NA, 5)
  # corC gives NA for (x, x) and NaN for (x2, x2): both terms count 0, in both modes.
  for (unit in c(TRUE, FALSE)) {
    expect_bits(zelk_rsq_sum(rbind(x, x2), rbind(x, x2, 1:5), unit), c(0, 0))
    expect_bits(zelk_rsq_sum(rbind(1:5), rbind(x, 1:5, x2), unit), if (unit) 1 else 2.5)
  }
})

test_that("predRsquaredSum on the documented example", {
  pred <- rbind(c(1, 2, 3), c(2, 2, 2)); resp <- rbind(c(2, 4, 6), c(3, 1, 2))
  expect_bits(zelk_rsq_sum(pred, resp, TRUE), c(1.25, 0))
  expect_bits(zelk_rsq_sum(pred, resp, FALSE), c(4.25, 0))
})

test_that("predRsquaredSum empty and degenerate fields", {
  some <- matrix(1:6, 2)
  expect_bits(zelk_rsq_sum(matrix(0, 0, 3), some, TRUE), numeric(0))
  expect_bits(zelk_rsq_sum(matrix(0, 0, 5), some, FALSE), numeric(0))
  expect_bits(zelk_rsq_sum(some, matrix(0, 0, 7), FALSE), c(0, 0))
  expect_bits(zelk_rsq_sum(matrix(1:3, 3, 1), matrix(4:5, 2, 1), FALSE), c(0, 0, 0))
  expect_bits(zelk_rsq_sum(matrix(0, 3, 0), matrix(0, 2, 0), TRUE), c(0, 0, 0))
  nas <- rbind(c(1, NA, 3), c(1, 2, 4)); resp <- rbind(c(2, 4, 7), c(1, NaN, 1), c(3, 1, 2))
  out <- zelk_rsq_sum(nas, resp, FALSE)
  expect_bits(out[1], 0)
  expect_bits(out, ref_rsq_sum(nas, resp, FALSE))
  expect_false(anyNA(zelk_rsq_sum(messy_matrix(6, 30, 0.3), messy_matrix(8, 30, 0.3), TRUE)))
})

test_that("predRsquaredSum refuses different column counts when both have rows", {
  for (pair in list(list(matrix(0, 2, 3), matrix(0, 4, 5)), list(matrix(0, 1, 5), matrix(0, 1, 3)))) {
    expect_zelk_error(zelk_rsq_sum(pair[[1]], pair[[2]], TRUE),
                      "Input vectors must have equal length!", "Rcpp::exception")
  }
})

test_that("predRsquaredSum of a block of predictor rows is that slice of the whole", {
  set.seed(11)
  pred <- messy_matrix(23, 40); resp <- messy_matrix(700, 40)
  whole <- zelk_rsq_sum(pred, resp, FALSE)
  for (rows in list(1:5, 6:23, 7, c(3, 19, 4))) {
    expect_bits(zelk_rsq_sum(pred[rows, , drop = FALSE], resp, FALSE), whole[rows])
  }
})

test_that("predRsquaredSum agrees with cor() on well-conditioned data", {
  set.seed(12)
  pred <- matrix(rnorm(6 * 50), 6); resp <- matrix(rnorm(9 * 50), 9)
  # Raw-sum correlations of unit-scale data differ from cor()'s centred ones by ~1e-14.
  expect_equal(zelk_rsq_sum(pred, resp, TRUE), rowSums(cor(t(pred), t(resp))^2),
               tolerance = 1e-10)
  expect_equal(zelk_rsq_sum(pred, resp, FALSE),
               drop(cor(t(pred), t(resp))^2 %*% apply(resp, 1, var)), tolerance = 1e-10)
})
