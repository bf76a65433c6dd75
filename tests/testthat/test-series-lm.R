# ---- lmC ---------------------------------------------------------------------------------

test_that("lmC matches the reference on messy series", {
  set.seed(3)
  for (n in c(0, 1, 2, 3, 17, 200)) {
    for (rep in 1:5) {
      x <- messy(n); y <- messy(n)
      expect_identical(zelk_lm(x, y), ref_lm(x, y), info = paste(n, rep))
    }
  }
})

test_that("lmC's correlation is corC's, bit for bit", {
  set.seed(4)
  for (rep in 1:50) {
    x <- messy(30); y <- messy(30)
    expect_identical(zelk_lm(x, y)[[1]], zelk_cor(x, y))
  }
})

test_that("lmC returns an unnamed six-element summary with an integer df", {
  s <- zelk_lm(c(1, 2, 3, 4), c(2, 4, 5, 4))
  expect_identical(s, list(0.7181848464596079, 2, 0.7,
                           c(-0.7000000000000002, 0.6000000000000001, 0.9000000000000004,
                             -0.7999999999999998),
                           1.459600898399523, 2L))
  expect_null(attributes(s))
})

test_that("lmC edge cases give the IEEE values", {
  expect_identical(zelk_lm(1:3, c(2, 4, 6)), list(1, 0, 2, c(0, 0, 0), Inf, 1L))
  expect_identical(zelk_lm(1:4, 4:1)[c(1:3, 5)], list(-1, 5, -1, -Inf))
  expect_identical(zelk_lm(1:2, c(1, 3)), list(1, -1, 2, c(0, 0), NaN, 0L))
  two <- zelk_lm(c(0.1, 0.2), c(0.3, 0.7))
  expect_identical(two[[5]], 0)
  expect_identical(two[[1]], 0.9999999999999986)
  expect_identical(zelk_lm(5, 7), list(NaN, NaN, NaN, NaN, NaN, -1L))
  expect_identical(zelk_lm(0.1, 0.3)[[2]], Inf)
  expect_identical(zelk_lm(numeric(0), numeric(0)), list(NaN, NaN, NaN, numeric(0), NaN, -2L))
  expect_identical(zelk_lm(c(2, 2, 2), 1:3), list(NaN, NaN, NaN, rep(NaN, 3), NaN, 1L))
  expect_identical(zelk_lm(rep(0.1, 6), 1:6)[2:3], list(2, 16))
  expect_identical(zelk_lm(rep(0.7, 4), 1:4)[c(1, 3)], list(-Inf, -Inf))
  expect_identical(zelk_lm(1e8 + 1:4, c(2, 4, 5, 4))[c(1, 3)], list(0.567774973957669, 0.4375))
  withna <- zelk_lm(1:5, c(1, 2, NA, 4, 5))
  expect_true(all(is.na(unlist(withna[1:5]))))
  expect_identical(withna[[6]], 3L)
})

test_that("lmC refuses series of different lengths", {
  expect_zelk_error(zelk_lm(1:3, 1:4), "Input vectors must have equal length!", "Rcpp::exception")
})

test_that("lmC agrees with lm() and summary() on well-conditioned data", {
  set.seed(5)
  x <- rnorm(300, 10, 2); y <- 3 - 0.5 * x + rnorm(300)
  s <- zelk_lm(x, y)
  fit <- lm(y ~ x)
  co <- summary(fit)$coefficients
  # lm() works by QR on centred-free columns, we by raw sums: for data of this scale the two
  # agree to about 1e-12 relative; 1e-9 leaves room without hiding a wrong formula.
  expect_equal(s[[2]], unname(coef(fit)[1]), tolerance = 1e-9)
  expect_equal(s[[3]], unname(coef(fit)[2]), tolerance = 1e-9)
  expect_equal(s[[4]], unname(residuals(fit)), tolerance = 1e-9)
  expect_equal(s[[5]], co["x", "t value"], tolerance = 1e-9)
  expect_identical(s[[6]], fit$df.residual)
  expect_equal(s[[1]]^2, summary(fit)$r.squared, tolerance = 1e-9)
})
