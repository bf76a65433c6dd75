# The comparisons with the plain-R references (helper-reference.R) that every instruction-set
# path must pass. Each takes the expectation to compare with, expect(actual, expected, info):
# the suite passes expect_bits, and a child process run once per path (test-field-isa-paths.R,
# isa-child.R) passes a recorder, so both run the very same cases.

oracle_cor_messy <- function(expect) {
  set.seed(1)
  for (n in c(0, 1, 2, 3, 17, 100, 1001)) {
    for (rep in 1:5) {
      x <- messy(n); y <- messy(n)
      expect(zelk_cor(x, y), ref_cor(x, y), info = paste(n, rep))
    }
  }
}

oracle_lm_messy <- function(expect) {
  set.seed(3)
  for (n in c(0, 1, 2, 3, 17, 200)) {
    for (rep in 1:5) {
      x <- messy(n); y <- messy(n)
      expect(zelk_lm(x, y), ref_lm(x, y), info = paste(n, rep))
    }
  }
}

# Series where NA and NaN meet often; which of the two a result carries is part of its bits.
oracle_cor_lm_nan_soup <- function(expect) {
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
    expect(zelk_cor(x, y), ref_cor(x, y), info = paste("cor", rep))
    expect(zelk_lm(x, y), ref_lm(x, y), info = paste("lm", rep))
  }
}

oracle_rsq_sum <- function(expect) {
  set.seed(10)
  for (shape in field_shapes) {
    pred <- messy_matrix(shape[["np"]], shape[["m"]])
    resp <- messy_matrix(shape[["nr"]], shape[["m"]])
    for (unit in c(TRUE, FALSE)) {
      expect(zelk_rsq_sum(pred, resp, unit), ref_rsq_sum(pred, resp, unit),
             info = paste(c(shape, unit), collapse = " "))
    }
  }
}

# The named fields run on one thread and on several: with threads the response rows are cut
# into chunks of a multiple of 64 rows, so 65, 129 and 2049 rows leave a last chunk of one.
row_threads <- c(1L, 4L)

oracle_rsq_sum_rows <- function(expect) {
  for (case in field_rows()) {
    for (unit in c(TRUE, FALSE)) {
      expected <- ref_rsq_sum(case$pred, case$resp, unit)
      for (threads in row_threads) {
        expect(with_threads(threads, zelk_rsq_sum(case$pred, case$resp, unit)), expected,
               info = paste(case$name, unit, threads, "threads"))
      }
    }
  }
}

oracle_resp_lm <- function(expect) {
  set.seed(20)
  for (shape in field_shapes) {
    pred <- messy_matrix(shape[["np"]], shape[["m"]])
    resp <- messy_matrix(shape[["nr"]], shape[["m"]])
    for (row in unique(c(0L, shape[["np"]] - 1L))) {
      expect(zelk_resp_lm(pred, resp, row), ref_resp_lm(pred, resp, row),
             info = paste(c(shape, row), collapse = " "))
    }
  }
}

oracle_resp_lm_rows <- function(expect) {
  for (case in field_rows()) {
    for (row in unique(c(0L, seq_len(min(nrow(case$pred), 5)) - 1L, nrow(case$pred) - 1L))) {
      expected <- ref_resp_lm(case$pred, case$resp, row)
      for (threads in row_threads) {
        expect(with_threads(threads, zelk_resp_lm(case$pred, case$resp, row)), expected,
               info = paste(case$name, row, threads, "threads"))
      }
    }
  }
}

oracle_ioda_sum <- function(expect) {
  set.seed(30)
  for (shape in field_shapes) {
    for (p_special in c(0, 0.01, 0.2)) {
      pred <- messy_matrix(shape[["np"]], shape[["m"]], p_special)
      resp <- messy_matrix(shape[["nr"]], shape[["m"]], p_special)
      expect(zelk_ioda_sum(pred, resp), ref_ioda_sum(pred, resp),
             info = paste(c(shape, p_special), collapse = " "))
    }
  }
}

oracle_ioda_sum_rows <- function(expect) {
  for (case in field_rows()) {
    expected <- ref_ioda_sum(case$pred, case$resp)
    for (threads in row_threads) {
      expect(with_threads(threads, zelk_ioda_sum(case$pred, case$resp)), expected,
             info = paste(case$name, threads, "threads"))
    }
  }
}

# What a child process runs for each instruction-set path: the field kernels' comparisons, and
# corC's and lmC's, whose sums the field kernels share.
path_oracles <- list(
  cor_messy = oracle_cor_messy, lm_messy = oracle_lm_messy,
  cor_lm_nan_soup = oracle_cor_lm_nan_soup,
  rsq_sum = oracle_rsq_sum, rsq_sum_rows = oracle_rsq_sum_rows,
  resp_lm = oracle_resp_lm, resp_lm_rows = oracle_resp_lm_rows,
  ioda_sum = oracle_ioda_sum, ioda_sum_rows = oracle_ioda_sum_rows
)
