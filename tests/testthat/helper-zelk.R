# What the tests share beyond the entry points' own table (helper-entries.R, which defines the
# wrappers zelk_cor, ..., zelk_ioda_sum): expecting a translated failure, and messy inputs.

# The condition a call signals, or NULL when it returns.
caught <- function(expr) tryCatch({ expr; NULL }, error = identity)

# Expect a translated failure: message and the four classes.
expect_zelk_error <- function(expr, message, class) {
  e <- caught(expr)
  expect_s3_class(e, "error")
  expect_identical(conditionMessage(e), message)
  expect_identical(class(e), c(class, "C++Error", "error", "condition"))
}

# Random series with NA, NaN, infinities and -0 mixed in; long enough (> 16 doubles) that R
# gives them pages of their own, where memory checkers can see past-the-end reads.
specials <- c(NA, NaN, Inf, -Inf, -0, 0)
messy <- function(n, p_special = 0.1) {
  x <- round(rnorm(n) * 4, sample(0:3, 1))
  hit <- runif(n) < p_special
  x[hit] <- sample(specials, sum(hit), replace = TRUE)
  x
}
messy_matrix <- function(rows, cols, p_special = 0.05) {
  matrix(messy(rows * cols, p_special), rows, cols)
}
