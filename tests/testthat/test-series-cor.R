# ---- corC --------------------------------------------------------------------------------

test_that("corC matches the reference on messy series", {
  oracle_cor_messy(expect_bits)
})

test_that("corC keeps NA apart from NaN where the two meet", {
  cases <- list(c(1, NA, 3, NaN, 5), c(1, NaN, 3, NA, 5), c(NA, 2, 3, 4, 5), c(NaN, 2, 3, 4, 5))
  for (x in cases) for (y in cases) expect_bits(zelk_cor(x, y), ref_cor(x, y))
  # Rows where only NA against NaN is wrong: every sum meets the NA before the NaN, so each
  # carries the NA, and so does r.
  expect_bits(zelk_cor(c(1, NA, 3, NaN, 5), c(1, NA, 3, NaN, 5)), NA_real_)
  expect_bits(zelk_cor(c(1, NaN, 3, NA, 5), c(1, NaN, 3, NA, 5)), NaN)
  expect_bits(zelk_cor(c(1, NA, 3), 1:3), NA_real_)
  expect_bits(zelk_cor(c(1, NaN, 3), 1:3), NaN)
})

test_that("corC edge values are exact", {
  cases <- list(
    list(c(1, 2, 3, 4), c(2, 4, 5, 4), 0.7181848464596079),
    list(1:3, 1:3, 1), list(1:3, 3:1, -1),
    list(numeric(0), numeric(0), NaN), list(5, 7, NaN),
    list(c(2, 2, 2), 1:3, NaN),
    list(rep(0.3, 3), 1:3, 0), list(rep(1.3, 3), 1:3, NaN), list(rep(0.7, 4), 1:4, -Inf),
    list(1e8 + 1:4, c(2, 4, 5, 4), 0.567774973957669),
    list(c(1, Inf, 3), 1:3, NaN)
  )
  for (case in cases) {
    expect_bits(zelk_cor(case[[1]], case[[2]]), case[[3]], info = deparse(case[[1]]))
  }
})

test_that("corC refuses series of different lengths", {
  for (lengths in list(c(3, 4), c(0, 1), c(1, 0))) {
    expect_zelk_error(zelk_cor(seq_len(lengths[1]), seq_len(lengths[2])),
                      "Input vectors must have equal length!", "Rcpp::exception")
  }
})

test_that("corC agrees with stats::cor on well-conditioned data", {
  set.seed(2)
  x <- rnorm(500); y <- x + rnorm(500)
  # Raw sums lose a few digits against a centred algorithm; 1e-10 is far above that loss for
  # unit-scale data and far below any real fault.
  expect_equal(zelk_cor(x, y), cor(x, y), tolerance = 1e-10)
})

test_that("corC is computed without fused multiply-add", {
  # With a = 1 + 2^-52 and b = 1 - 2^-52, a*b is 1 - 2^-104, which rounds to 1. Sxy adds
  # 3 - 3 = 0, then a*b, then -a*b: rounded first, the last product cancels to exactly 0; fused
  # into the addition it leaves 1 - (1 - 2^-104) = 2^-104. Sx is exactly 0 and every other sum
  # is exact, so the numerator n*Sxy - Sx*Sy is 0, and r exactly 0, only without contraction
  # (fused, r is 2^-106). tools/check-builds.sh builds with contraction forced on and expects
  # this test to fail there.
  a <- 1 + 2^-52; b <- 1 - 2^-52
  x <- c(1, -1, a, -a); y <- c(3, 3, b, b)
  expect_bits(ref_cor(x, y), 0)
  expect_bits(zelk_cor(x, y), 0)
  expect_bits(zelk_lm(x, y)[[1]], 0)
})

test_that("corC and lmC carry the left operand's NaN wherever NA and NaN meet", {
  oracle_cor_lm_nan_soup(expect_bits)
})
