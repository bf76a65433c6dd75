# ---- corC --------------------------------------------------------------------------------

test_that("corC matches the reference on messy series", {
  set.seed(1)
  for (n in c(0, 1, 2, 3, 17, 100, 1001)) {
    for (rep in 1:5) {
      x <- messy(n); y <- messy(n)
      expect_identical(zelk_cor(x, y), ref_cor(x, y), info = paste(n, rep))
    }
  }
})

test_that("corC keeps NA apart from NaN where the two meet", {
  skip_unless_left_nan()
  cases <- list(c(1, NA, 3, NaN, 5), c(1, NaN, 3, NA, 5), c(NA, 2, 3, 4, 5), c(NaN, 2, 3, 4, 5))
  for (x in cases) for (y in cases) expect_identical(zelk_cor(x, y), ref_cor(x, y))
  expect_true(is.na(zelk_cor(c(1, NA, 3), 1:3)))
  expect_true(is.nan(zelk_cor(c(1, NaN, 3), 1:3)))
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
    expect_identical(zelk_cor(case[[1]], case[[2]]), case[[3]], info = deparse(case[[1]]))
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
  a <- 1 + 2^-52; b <- 1 - 2^-52
  # Sxy = a*b rounds to 1 - 2^-104 -> 1; fused it would keep -2^-104 in the numerator.
  expect_identical(zelk_cor(c(a, 0), c(b, 0)), ref_cor(c(a, 0), c(b, 0)))
})

test_that("corC and lmC carry the left operand's NaN wherever NA and NaN meet", {
  skip_unless_left_nan()
  set.seed(8)
  nan_soup <- function(n) {
    x <- rnorm(n)
    hit <- runif(n) < 0.3
    x[hit] <- sample(c(NA, NaN), sum(hit), replace = TRUE)
    x
  }
  for (rep in 1:200) {
    n <- sample(1:40, 1)
    x <- nan_soup(n); y <- nan_soup(n)
    expect_identical(zelk_cor(x, y), ref_cor(x, y))
    expect_identical(zelk_lm(x, y), ref_lm(x, y))
  }
})
