# ---- findudC -----------------------------------------------------------------------------

test_that("findudC matches the reference on messy series", {
  set.seed(6)
  for (n in c(1, 2, 3, 17, 500)) {
    for (rep in 1:5) {
      x <- messy(n, 0.2)
      expect_bits(zelk_findud(x), ref_findud(x), info = paste(n, rep))
    }
  }
})

test_that("findudC codes rises, falls, level steps, infinities, NA and NaN", {
  cases <- list(
    list(5, numeric(0)), list(c(1, 2), 1),
    list(c(1, 2, 2, 1, 3), c(1, -1, -1, 1)),
    list(rep(4, 5), rep(-1, 4)),
    list(c(0, -0, 0), c(-1, -1)),
    list(c(1, Inf, 2, -Inf, 3), c(1, -1, -1, 1)),
    list(c(Inf, Inf, -Inf, -Inf), c(-1, -1, -1)),
    list(c(1, NaN, 3), c(-1, -1)),
    list(c(1, NA, 3), c(NA_real_, NA_real_)),
    list(c(NA, 1, 2), c(NA_real_, 1)), list(c(1, 2, NA), c(1, NA)),
    list(c(NA, NaN), -1), list(c(NaN, NA), NA_real_)
  )
  for (case in cases) {
    expect_bits(zelk_findud(case[[1]]), case[[2]], info = deparse(case[[1]]))
  }
})

test_that("findudC of an empty series is an empty numeric vector", {
  expect_bits(zelk_findud(numeric(0)), numeric(0))
  expect_bits(zelk_findud(integer(0)), numeric(0))
})

# ---- iodaC -------------------------------------------------------------------------------

test_that("iodaC matches the reference on messy series", {
  set.seed(7)
  for (n in c(1, 2, 3, 17, 500)) {
    for (rep in 1:8) {
      x <- messy(n, 0.02); y <- messy(n, 0.02)
      expect_bits(zelk_ioda(x, y), ref_ioda(x, y), info = paste(n, rep))
    }
  }
})

test_that("iodaC edge cases", {
  cases <- list(
    list(1:5, 1:5, 1), list(3, 4, NaN), list(1:4, 4:1, 0),
    list(rep(1, 4), 4:1, 1), list(rep(1, 4), 1:4, 0),
    list(c(1, 2, 3, 2), c(5, 6, 6, 7), 1 / 3),
    list(c(1, NA, 3), 1:3, NA_real_), list(1:3, c(1, 2, NA), NA_real_),
    list(c(1, NaN, 3), c(3, 2, 1), 1),
    list(numeric(0), numeric(0), NaN),
    list(c(1, 2, 3), c(1, 2, 3, NA, 1), 1)
  )
  for (case in cases) {
    expect_bits(zelk_ioda(case[[1]], case[[2]]), case[[3]], info = deparse(case[[1]]))
  }
})

test_that("iodaC refuses a y shorter than x", {
  for (y in list(1:2, numeric(0))) {
    expect_zelk_error(zelk_ioda(1:3, y), "Input vectors must have equal length!",
                      "Rcpp::exception")
  }
})
