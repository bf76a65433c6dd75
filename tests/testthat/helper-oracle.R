# The comparisons with the plain-R references (helper-reference.R) that every instruction-set
# path must pass. Each takes the expectation to compare with, expect(actual, expected, info):
# the suite passes expect_bits, and a child process run once per path (test-field-paths-isa.R,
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

# Each named field against the reference, on one thread and on several, for each variant the
# field gives (unitVariance, predRow, or none).
oracle_rows <- function(expect, variants, kernel, reference) {
  for (case in field_rows()) {
    for (v in variants(case)) {
      expected <- reference(case, v)
      for (threads in row_threads) {
        expect(with_threads(threads, kernel(case, v)), expected,
               info = paste(case$name, v, threads, "threads"))
      }
    }
  }
}

oracle_rsq_sum_rows <- function(expect) {
  oracle_rows(expect, function(case) c(TRUE, FALSE),
              function(case, unit) zelk_rsq_sum(case$pred, case$resp, unit),
              function(case, unit) ref_rsq_sum(case$pred, case$resp, unit))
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
  rows <- function(case) unique(c(0L, seq_len(min(nrow(case$pred), 5)) - 1L, nrow(case$pred) - 1L))
  oracle_rows(expect, rows, function(case, row) zelk_resp_lm(case$pred, case$resp, row),
              function(case, row) ref_resp_lm(case$pred, case$resp, row))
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
  # One variant, named by nothing in the message.
  oracle_rows(expect, function(case) list(NULL),
              function(case, none) zelk_ioda_sum(case$pred, case$resp),
              function(case, none) ref_ioda_sum(case$pred, case$resp))
}

# What a child process runs for each instruction-set path: the field kernels' comparisons, and
# corC's and lmC's, whose sums the field kernels share.
path_oracles <- list(
  cor_messy = oracle_cor_messy, lm_messy = oracle_lm_messy,
  cor_lm_nan_soup = oracle_cor_lm_nan_soup,
  rsq_sum = oracle_rsq_sum, rsq_sum_rows = oracle_rsq_sum_rows,
  resp_lm = oracle_resp_lm, resp_lm_rows = oracle_resp_lm_rows,
  ioda_sum = oracle_ioda_sum, ioda_sum_rows = oracle_ioda_sum_rows,
  direction_agreement = oracle_direction_agreement
)
