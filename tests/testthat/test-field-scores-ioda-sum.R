# ---- iodaSumC ----------------------------------------------------------------------------

test_that("iodaSumC matches the pair-by-pair reference", {
  oracle_ioda_sum(expect_bits)
})

test_that("iodaSumC matches the reference on the named fields (helper-fields.R)",
          {
  oracle_ioda_sum_rows(expect_bits)
})

test_that("iodaSumC keeps NA apart from NaN in the scores", {
  pred <- rbind(c(1, 2, 3), c(1, 3, 2))
  expect_bits(zelk_ioda_sum(pred, rbind(c(1, NA, 2), 1:3)), c(NA_real_, NA_real_))
  one <- zelk_ioda_sum(matrix(1:2, 2), matrix(3:5, 3))
  expect_true(all(is.nan(one)))
  expect_bits(one, c(NaN, NaN))
  # An NA in a predictor row alone, the response rows clean: that row's score is NA, the
  # others' are numbers; a NaN alone is a fall, not missing.
  pred <- rbind(c(1, NA, 3, 4), c(1, 2, NaN, 4), c(4, 3, 2, 1))
  resp <- rbind(c(1, 2, 3, 4), c(2, 1, 0, 5))
  expect_bits(zelk_ioda_sum(pred, resp), c(NA, 1 / 3 + 1 / 3, 0 + 2 / 3))
  expect_bits(zelk_ioda_sum(pred, resp), ref_ioda_sum(pred, resp))
})

test_that("iodaSumC on the documented example and empty fields", {
  pred <- rbind(c(1, 2, 3), c(1, 3, 2)); resp <- rbind(c(1, 2, 3), c(3, 2, 1), c(5, 5, 6))
  expect_bits(zelk_ioda_sum(pred, resp), c(1.5, 1))
  expect_bits(zelk_ioda_sum(matrix(0, 0, 3), resp), numeric(0))
  expect_bits(zelk_ioda_sum(pred, matrix(0, 0, 3)), c(0, 0))
  expect_bits(zelk_ioda_sum(matrix(0, 0, 2), matrix(0, 0, 9)), numeric(0))
  expect_bits(zelk_ioda_sum(matrix(0, 2, 0), matrix(0, 3, 0)), c(NaN, NaN))
})

test_that("iodaSumC refuses different column counts when both have rows, in either direction", {
  for (pair in list(list(matrix(0, 2, 3), matrix(0, 4, 5)), list(matrix(0, 2, 5), matrix(0, 4, 3)))) {
    expect_zelk_error(zelk_ioda_sum(pair[[1]], pair[[2]]),
                      "Input vectors must have equal length!", "Rcpp::exception")
  }
  expect_bits(zelk_ioda_sum(matrix(0, 0, 3), matrix(0, 4, 5)), numeric(0))
  expect_bits(zelk_ioda_sum(matrix(0, 2, 3), matrix(0, 0, 5)), c(0, 0))
})

test_that("iodaSumC of a block of predictor rows is that slice of the whole", {
  set.seed(31)
  pred <- messy_matrix(15, 70, 0.002); resp <- messy_matrix(2100, 70, 0.0005)
  whole <- zelk_ioda_sum(pred, resp)
  for (rows in list(1:4, 5:15, c(9, 2))) {
    expect_bits(zelk_ioda_sum(pred[rows, , drop = FALSE], resp), whole[rows])
  }
})
