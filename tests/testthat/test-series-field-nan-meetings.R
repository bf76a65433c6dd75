# Where NA meets another NaN in one operation, the result carries the left operand's NaN, and
# that decides NA against NaN. The CPUs differ here: x86-64 keeps the left operand's NaN, arm64
# gives a signalling NaN priority wherever it stands, and R's NA is signalling (R's NaN, and every
# NaN that has passed through arithmetic, is quiet). So a result that is right on one CPU by luck
# is wrong on the other; these cases put NA on the right of a NaN, where arm64 would pick NA.

# Series in which NA and R's NaN meet, in both orders, next to each other and apart.
meeting_series <- list(
  c(NA, NaN), c(NaN, NA), c(1, NA, NaN, 2), c(1, NaN, NA, 2), c(NaN, 1, NA, 3),
  c(NA, 1, NaN, 3), c(NaN, NaN, NA, NA), c(2, NaN, 1, NA, NaN, NA, 5)
)

# ---- the oracle's own operations -----------------------------------------------------------

test_that("the reference operations keep the left operand's NaN whatever the CPU prefers", {
  ops <- list(plus = plus, minus = minus, times = times, over = over)
  for (name in names(ops)) {
    op <- ops[[name]]
    expect_true(is.nan(op(NaN, NA_real_)), info = name)
    expect_true(is_na_only(op(NA_real_, NaN)), info = name)
    expect_true(is.nan(op(NaN, 1)), info = name)
    expect_true(is_na_only(op(1, NA_real_)), info = name)
  }
})

# ---- findudC and iodaC ---------------------------------------------------------------------

test_that("findudC codes a step by the later value's NaN when both values are NaN", {
  cases <- list(
    list(c(1, NA, NaN, 2), c(NA, -1, -1)),
    list(c(1, NaN, NA, 2), c(-1, NA, NA)),
    list(c(NaN, NaN, NA, NA), c(-1, NA, NA)),
    list(c(NA, NA, NaN, NaN), c(NA, -1, -1))
  )
  for (case in cases) {
    expect_bits(zelk_findud(case[[1]]), case[[2]], info = deparse(case[[1]]))
  }
  for (x in meeting_series) expect_bits(zelk_findud(x), ref_findud(x), info = deparse(x))
})

test_that("iodaC is NA only where a step's difference is NA", {
  cases <- list(
    list(c(NA, NaN, 1), c(1, 2, 3), 0), list(c(1, 2, 3), c(NA, NaN, 1), 0),
    list(c(NA, NaN, 1), c(3, 2, 1), 1), list(c(NaN, NA, 1), c(3, 2, 1), NA_real_)
  )
  for (case in cases) {
    expect_bits(zelk_ioda(case[[1]], case[[2]]), case[[3]], info = deparse(case[[1]]))
  }
  for (x in meeting_series) {
    for (y in meeting_series[lengths(meeting_series) == length(x)]) {
      expect_bits(zelk_ioda(x, y), ref_ioda(x, y), info = paste(deparse(x), deparse(y)))
    }
  }
})

# ---- corC and lmC --------------------------------------------------------------------------

test_that("corC and lmC carry the left operand's NaN where NA meets NaN", {
  # b is NaN (the first NaN among the products x * y) and meets x[2] = NA in b * x[2].
  fit <- zelk_lm(c(1, NA, 3), c(NaN, 1, 2))
  expect_bits(fit[[4]], c(NaN, NaN, NaN))
  expect_bits(zelk_cor(c(NaN, NA, 1), c(1, 2, 3)), NaN)
  expect_bits(zelk_cor(c(NA, NaN, 1), c(1, 2, 3)), NA_real_)
  ramp <- function(n) seq_len(n) / 4
  for (x in meeting_series) {
    for (y in list(ramp(length(x)), rev(x))) {
      info <- paste(deparse(x), deparse(y))
      expect_bits(zelk_cor(x, y), ref_cor(x, y), info = info)
      expect_bits(zelk_cor(y, x), ref_cor(y, x), info = info)
      expect_bits(zelk_lm(x, y), ref_lm(x, y), info = info)
      expect_bits(zelk_lm(y, x), ref_lm(y, x), info = info)
    }
  }
})

# ---- the field kernels ---------------------------------------------------------------------

# Rows of 7 values, more than any vector width, each with NA and NaN meeting at its own columns.
meeting_field <- function(rows, seed) {
  set.seed(seed)
  m <- matrix(round(runif(rows * 7) * 8), rows, 7)
  for (r in seq_len(rows)) {
    k <- (r %% 6) + 1
    m[r, k:(k + 1)] <- if (r %% 2 == 0) c(NA, NaN) else c(NaN, NA)
  }
  m
}

test_that("iodaSumC marks a row NA only where a step's difference is NA", {
  pred <- rbind(c(NA, NaN, 1, 2), c(1, 2, 3, 4))
  resp <- rbind(c(1, 2, 3, 4), c(NA, NaN, 3, 2))
  expect_bits(zelk_ioda_sum(pred, resp), c(1 / 3 + 2 / 3, 1))
  expect_bits(zelk_ioda_sum(resp, pred), c(1 / 3 + 1, 2 / 3))
  pred <- meeting_field(19, 1); resp <- meeting_field(23, 2)
  expect_bits(zelk_ioda_sum(pred, resp), ref_ioda_sum(pred, resp))
  expect_bits(zelk_ioda_sum(resp, pred), ref_ioda_sum(resp, pred))
})

test_that("respLmParam and predRsquaredSum where NA meets NaN in the rows", {
  pred <- meeting_field(5, 3); resp <- meeting_field(17, 4)
  for (row in 0:4) {
    expect_bits(zelk_resp_lm(pred, resp, row), ref_resp_lm(pred, resp, row), info = row)
  }
  for (unit in c(TRUE, FALSE)) {
    expect_bits(zelk_rsq_sum(pred, resp, unit), ref_rsq_sum(pred, resp, unit), info = unit)
  }
})
