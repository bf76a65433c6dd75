# ---- lmC ---------------------------------------------------------------------------------

test_that("lmC matches the reference on messy series", {
  oracle_lm_messy(expect_bits)
})

test_that("lmC's correlation is corC's, bit for bit", {
  set.seed(4)
  for (rep in 1:50) {
    x <- messy(30); y <- messy(30)
    expect_bits(zelk_lm(x, y)[[1]], zelk_cor(x, y))
  }
})

test_that("lmC returns an unnamed six-element summary with an integer df", {
  s <- zelk_lm(c(1, 2, 3, 4), c(2, 4, 5, 4))
  expect_bits(s, list(0.7181848464596079, 2, 0.7,
                      c(-0.7000000000000002, 0.6000000000000001, 0.9000000000000004,
                        -0.7999999999999998),
                      1.459600898399523, 2L))
  expect_null(attributes(s))
})

# Exact summaries, or the elements of one that `at` names (r, a, b, residuals, t, df), each
# with the reason the case is there.
lm_case <- function(x, y, expected, at = 1:6, why) {
  list(x = x, y = y, expected = expected, at = at, why = why)
}
lm_cases <- list(
  lm_case(1:3, c(2, 4, 6), list(1, 0, 2, c(0, 0, 0), Inf, 1L),
          why = "a perfect fit: s is 0, so t is +Inf, not NaN"),
  lm_case(1:4, 4:1, list(-1, 5, -1, -Inf), at = c(1:3, 5),
          why = "a perfect falling fit: t is -Inf"),
  lm_case(1:2, c(1, 3), list(1, -1, 2, c(0, 0), NaN, 0L),
          why = "two observations: df 0, RSS / 0 with RSS 0 is NaN"),
  lm_case(c(0.1, 0.2), c(0.3, 0.7), list(0.9999999999999986, 0), at = c(1, 5),
          why = "two observations whose residuals round: s is +Inf, t is 0, r misses 1"),
  lm_case(5, 7, list(NaN, NaN, NaN, NaN, NaN, -1L),
          why = "one observation: df -1; a is 0 / 0 because the rounding residue is 0"),
  lm_case(0.1, 0.3, list(Inf), at = 2,
          why = "one observation whose residue is not 0: a is an infinity, not NaN"),
  lm_case(numeric(0), numeric(0), list(NaN, NaN, NaN, numeric(0), NaN, -2L),
          why = "empty: empty residuals, df -2"),
  lm_case(c(2, 2, 2), 1:3, list(NaN, NaN, NaN, rep(NaN, 3), NaN, 1L),
          why = "a constant regressor with exact sums: Q is 0, every value NaN"),
  lm_case(rep(0.1, 6), 1:6, list(2, 16), at = 2:3,
          why = "a constant regressor whose sums round: a and b from rounding residues"),
  lm_case(rep(0.7, 4), 1:4, list(-Inf, -Inf), at = c(1, 3),
          why = "a constant regressor with Q exactly 0 and a nonzero numerator: infinities"),
  lm_case(1e8 + 1:4, c(2, 4, 5, 4), list(0.567774973957669, 0.4375), at = c(1, 3),
          why = "a large common offset: the raw sums lose digits, and must"),
  lm_case(1:5, c(1, 2, NA, 4, 5),
          list(NA_real_, NA_real_, NA_real_, rep(NA_real_, 5), NA_real_, 3L),
          why = "NA in y: every value but df is NA, every residual too, not only the third"),
  lm_case(c(1, NA, 3, NaN, 5), c(1, NA, 3, NaN, 5),
          list(NA_real_, NA_real_, NA_real_, c(NA, NA, NA, NaN, NA), NA_real_, 3L),
          why = paste("NA before NaN: every sum carries the NA; the fourth residual is",
                      "y's NaN minus an NA fitted value, so NaN")),
  lm_case(c(1, 2, 4), c(1, 3, 2), list(3 / 14, 0.34641016151377541), at = c(3, 5),
          why = paste("t from the centred sum of squares Sdev; from Q / n (equal only in exact",
                      "arithmetic) it would be 0.34641016151377552"))
)

test_that("lmC edge cases give the IEEE values", {
  for (case in lm_cases) {
    expect_bits(zelk_lm(case$x, case$y)[case$at], case$expected, info = case$why)
  }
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
