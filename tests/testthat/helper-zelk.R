# Thin wrappers over the entry points, as the package's R code calls them.
zelk_cor <- function(x, y) .Call("Zelk_corC", x, y, PACKAGE = "Zelk")
zelk_lm <- function(x, y) .Call("Zelk_lmC", x, y, PACKAGE = "Zelk")
zelk_findud <- function(x) .Call("Zelk_findudC", x, PACKAGE = "Zelk")
zelk_ioda <- function(x, y) .Call("Zelk_iodaC", x, y, PACKAGE = "Zelk")
zelk_rsq_sum <- function(pred, resp, unitVariance) {
  .Call("Zelk_predRsquaredSum", pred, resp, unitVariance, PACKAGE = "Zelk")
}
zelk_resp_lm <- function(pred, resp, predRow) {
  .Call("Zelk_respLmParam", pred, resp, predRow, PACKAGE = "Zelk")
}
zelk_ioda_sum <- function(pred, resp) .Call("Zelk_iodaSumC", pred, resp, PACKAGE = "Zelk")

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
