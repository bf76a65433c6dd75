# ---- complete.obs when a block of rows is as long as the columns it keeps ---------------------
#
# Under "complete.obs" the columns kept are fewer than the observations, and a block of response
# rows (a source's block, a worker's share of the rows) cut to them may be square: as many rows
# as kept columns. Blocks one row shorter and one longer, and blocks as long as all the columns,
# go with it, so that a block read or cut along the wrong dimension shows.

# 9 observations, 5 kept: pred misses column 8; resp misses 2 and 5 in one row each, and 9 in
# the last row only, so that the last block decides one column. Named rows and columns.
kept_field <- function(seed = 41, np = 3, nr = 23) {
  set.seed(seed)
  m <- 9
  pred <- matrix(round(rnorm(np * m), 2), np, m,
                 dimnames = list(paste0("p", seq_len(np)), paste0("t", seq_len(m))))
  resp <- matrix(round(rnorm(nr * m), 2), nr, m,
                 dimnames = list(paste0("r", seq_len(nr)), paste0("t", seq_len(m))))
  pred[min(2, np), 8] <- NA
  resp[3, 2] <- NaN
  resp[min(11, nr), 5] <- NA
  resp[nr, 9] <- NaN
  list(pred = pred, resp = resp)
}

kept_columns <- 5

test_that("the boundary field keeps the columns the blocks are sized by", {
  f <- kept_field()
  expect_identical(which(ref_complete_columns(f$pred, f$resp)), c(1L, 3L, 4L, 6L, 7L))
  expect_length(which(ref_complete_columns(f$pred, f$resp)), kept_columns)
})

test_that("a blockSource under complete.obs with blocks as long as the kept columns, and one off", {
  f <- kept_field()
  k <- kept_columns
  # Blocks of k - 1, k and k + 1 rows, of all 9 columns' length, and unequal ones with a block
  # of k rows first, last and between.
  sizes <- list(k - 1, k, k + 1, 9, c(k, 1, k, k + 1, k - 1, 2), c(1, k, k, k, k, 2))
  expect_sources_match(f, sizes, known = TRUE)
  expect_sources_match(f, sizes[c(2, 5)], known = FALSE)
  # A field of exactly k response rows: one block of k, or blocks of k - 1 and 1.
  square <- kept_field(nr = k)
  expect_sources_match(square, list(k, c(k - 1, 1), k + 1), known = TRUE)
})

test_that("complete.obs on a field with as many rows as kept columns matches the reference", {
  k <- kept_columns
  plans <- list(one = list(1L, FALSE), three = list(3L, TRUE))
  for (np in c(1, k)) {
    for (nr in c(k - 1, k, k + 1)) {
      f <- kept_field(seed = 40 + nr, np = np, nr = nr)
      u <- ref_use_field(f, "complete.obs")
      expect_identical(sum(u$keep), as.integer(k))
      lm_want <- lapply(seq_len(np), function(row) {
        ref_field_lm(u$pred, u$resp, row, "complete.obs")
      })
      for (plan in names(plans)) {
        p <- plans[[plan]]
        with_threads(p[[1]], tiny = p[[2]], {
          info <- paste(np, "x", nr, plan)
          for (score in face_scores) {
            expect_bits(unname(fieldScores(f$pred, f$resp, score, use = "complete.obs")),
                        ref_field_scores(u$pred, u$resp, score, "complete.obs"),
                        info = paste(info, score))
          }
          expect_bits(unname(fieldCor(f$pred, f$resp, use = "complete.obs")),
                      ref_field_cor(u$pred, u$resp, "complete.obs"), info = info)
          for (row in seq_len(np)) {
            fit <- fieldLm(f$pred, f$resp, row, residuals = TRUE, use = "complete.obs")
            for (col in c("r", "intercept", "slope", "t", "df")) {
              expect_bits(fit$summary[[col]], lm_want[[row]][[col]],
                          info = paste(info, row, col))
            }
            expect_bits(unname(fit$residuals), lm_want[[row]]$residuals, info = paste(info, row))
          }
        })
      }
    }
  }
})

test_that("a netCDF variable under complete.obs, in blocks as long as the kept columns or not", {
  skip_if_not_installed("ncdf4")
  fx <- ncdf_fixture()
  on.exit(unlink(fx$file))
  # "deep": 12 cells x 5 times and nothing missing; pred misses time 2, so 4 times are kept. A
  # budget of b cells a block gives blocks of 2 rows (b = 3), of 4 and 2 (b = 4, 5) and of 6
  # (b = 6).
  # "tas": 12 cells x 6 times, missing at times 1, 3 and 5; with pred missing time 2, 2 are
  # kept, and budgets of 1, 2 and 3 cells give blocks of 1, 2, and 3 and 1 rows.
  set.seed(42)
  cases <- ncdf_cases(fx)
  for (case in list(list(case = cases$deep, cells = 3:6), list(case = cases$tas, cells = 1:3))) {
    want <- case$case$want
    f <- list(pred = matrix(round(rnorm(3 * ncol(want)), 2), 3), resp = want)
    f$pred[2, 2] <- NA
    src <- ncdfSource(fx$file, case$case$var, case$case$time)
    for (cells in case$cells) {
      old <- options(Zelk.blockMemory = 8 * ncol(want) * cells)
      for (call in names(source_calls)) {
        expect_bits(off_grid(source_calls[[call]](f, src, "complete.obs", NULL)),
                    source_calls[[call]](f, f$resp, "complete.obs", NULL),
                    info = paste(case$case$var, cells, call))
      }
      options(old)
    }
  }
})

test_that("complete.obs split over a cluster of 2 into shares as long as the kept columns", {
  skip_without_child_r()
  k <- kept_columns
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  # Each worker's share of the rows split (pred's for scores and fieldCor, resp's for fieldLm)
  # is k rows, or k and k - 1, or k + 1 and k.
  for (n in c(2 * k, 2 * k - 1, 2 * k + 1)) {
    f <- kept_field(seed = 50 + n, np = n, nr = n)
    for (call in names(source_calls)) {
      expect_bits(source_calls[[call]](f, f$resp, "complete.obs", cl),
                  source_calls[[call]](f, f$resp, "complete.obs", NULL), info = paste(n, call))
    }
    # A source of blocks of k rows read by the two workers, each a share of the blocks.
    reader <- matrix_reader(f$resp, k)
    src <- blockSource(reader, blocks = length(environment(reader)$ends))
    for (call in names(source_calls)) {
      expect_bits(source_calls[[call]](f, src, "complete.obs", cl),
                  source_calls[[call]](f, f$resp, "complete.obs", NULL),
                  info = paste(n, call, "source"))
    }
  }
})
