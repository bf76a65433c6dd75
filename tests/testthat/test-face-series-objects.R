# ---- series objects: ts and mts read the R way, short series refused, over-long readers -----
#
# A table of numbered cases, each a call and what it must give: a value (identical() to the
# same field given the Zelk way, one series per row) or an error (message, classes and the
# user's call, exactly). Every case runs in this process and, for the functions that take
# `cl`, over a PSOCK cluster of two with `cl = cl` added to the call.

so_a <- EuStockMarkets[, 1:2]
so_b <- EuStockMarkets[, 3:4]
so_a10 <- window(so_a, end = time(so_a)[10])
# Two windows of different tsp that overlap from 1993(1) to 1995(1).
so_early <- window(so_a, end = c(1995, 1))
so_late <- window(so_b, start = c(1993, 1))
so_common <- ts.intersect(so_early, so_late)
so_monthly <- ts(matrix(1:60, 30, 2), frequency = 12, start = 1993)
so_apart <- window(so_b, start = c(1997, 1))
so_early_end <- window(so_a, end = c(1992, 1))
so_offset <- ts(1:10, start = 1.5)
so_nile <- Nile
so_nile_late <- window(Nile, start = 1900)
so_plain <- rbind(x = as.numeric(Nile) * 2, y = rev(as.numeric(Nile)))
so_columns <- t(unclass(EuStockMarkets))
so_two <- unclass(EuStockMarkets)[, 1:2]
so_wide <- unclass(EuStockMarkets)[, 1:4]
so_rows <- matrix(round(sin(1:60), 2), 6, 10)
so_pred <- matrix(round(cos(1:30), 2), 3, 10)
so_reader <- function(i) if (i <= 3) so_rows[2 * i - 1:0, , drop = FALSE]
so_long_source <- blockSource(so_reader, blocks = 2)
so_source <- blockSource(so_reader, blocks = 3)
so_na <- function(x) { x[5, 2] <- NA; x }

so_classes <- c("zelk_argument_error", "zelk_error", "error", "condition")

# (number, call, what it gives: `value`, a call giving the same field the Zelk way, or
# `message` and `class`, the error's first classes).
so_cases <- list(
  list(1, quote(fieldCor(so_a, so_b)),
       value = quote(fieldCor(t(so_a), t(so_b)))),
  list(2, quote(fieldScores(so_a, so_b, "r2var")),
       value = quote(fieldScores(t(so_a), t(so_b), "r2var"))),
  list(3, quote(fieldLm(so_a, so_b, row = "SMI", residuals = TRUE)),
       value = quote(fieldLm(t(so_a), t(so_b), row = "SMI", residuals = TRUE))),
  list(4, quote(fieldCor(so_nile, so_plain)),
       value = quote(fieldCor(as.numeric(so_nile), so_plain))),
  list(5, quote(fieldLm(so_nile, so_nile_late)),
       value = quote(fieldLm(as.numeric(window(so_nile, start = 1900)),
                             as.numeric(so_nile_late)))),
  list(6, quote(fieldCor(so_early, so_late)),
       value = quote(named(fieldCor(t(so_common[, 1:2]), t(so_common[, 3:4])),
                           list(c("DAX", "SMI"), c("CAC", "FTSE"))))),
  list(7, quote(fieldCor(so_early, so_late, use = "complete.obs")),
       value = quote(named(fieldCor(t(so_common[, 1:2]), t(so_common[, 3:4])),
                           list(c("DAX", "SMI"), c("CAC", "FTSE"))))),
  list(8, quote(fieldScores(so_a10, so_source)),
       value = quote(fieldScores(t(so_a10), so_rows))),
  list(9, quote(fieldCor(so_a, so_monthly)),
       message = "fieldCor(): `pred` is a time series of frequency 260 but `resp` one of frequency 12, so their times cannot be matched. Give both at the same frequency.",
       class = "zelk_series_error"),
  list(10, quote(fieldScores(so_nile, AirPassengers)),
       message = "fieldScores(): `pred` is a time series of frequency 1 but `resp` one of frequency 12, so their times cannot be matched. Give both at the same frequency, e.g. `aggregate(resp, nfrequency = 1)`.",
       class = "zelk_series_error"),
  list(11, quote(fieldCor(so_early_end, so_apart)),
       message = "fieldCor(): `pred` runs from c(1991, 130) to c(1992, 1) and `resp` from c(1997, 1) to c(1998, 169), so they share no time. Give series that overlap in time: their common window is what is scored.",
       class = "zelk_series_error"),
  list(12, quote(fieldLm(so_offset, ts(1:10))),
       message = "fieldLm(): the times of `pred` (from 1.5 to 10.5) fall between those of `resp` (from 1 to 10), so no time is shared. Give series whose times match, e.g. made with the same `start` and `frequency`.",
       class = "zelk_series_error"),
  list(13, quote(fieldCor(window(so_nile, end = 1880), window(so_nile, start = 1879))),
       message = "fieldCor(): `pred` and `resp` share 2 times (their common window, from 1879 to 1880), and a series needs at least 3. Give series that overlap in 3 times or more.",
       class = "zelk_short_series_error"),
  list(14, quote(fieldCor(so_two, so_two)),
       message = "fieldCor(): `pred` has 2 observations per series (columns) in 1,860 series (rows), and a series needs at least 3. Zelk reads one series per row: if your series are in columns, give `t(pred)`.",
       class = "zelk_short_series_error"),
  list(15, quote(fieldScores(so_pred, so_two)),
       message = "fieldScores(): `resp` has 2 observations per series (columns) in 1,860 series (rows), and a series needs at least 3. Zelk reads one series per row: if your series are in columns, give `t(resp)`.",
       class = "zelk_short_series_error"),
  list(16, quote(fieldLm(1:2, so_two)),
       message = "fieldLm(): `pred` is one series (a vector) of 2 values, and a series needs at least 3. Give a series of 3 observations or more.",
       class = "zelk_short_series_error"),
  list(17, quote(fieldCor(matrix(0, 4, 1), so_source)),
       message = "fieldCor(): `pred` has 1 observation per series (column) in 4 series (rows), and a series needs at least 3. Zelk reads one series per row: if your series are in columns, give `t(pred)`.",
       class = "zelk_short_series_error"),
  list(18, quote(fieldCor(ts(1:2), ts(1:2))),
       message = "fieldCor(): `pred` is a time series of 2 times, and a series needs at least 3. Give a longer series.",
       class = "zelk_short_series_error"),
  list(19, quote(fieldCor(so_a, so_wide)),
       message = "fieldCor(): `pred` has 1,860 times (a time series, one per column) but `resp` has 4 columns. Series are rows here, one observation per column: did you mean `t(resp)`?",
       class = "zelk_columns_error"),
  list(20, quote(fieldCor(so_plain, so_a)),
       message = "fieldCor(): `pred` has 100 columns but `resp` has 1,860 times (a time series, one per column). Series are rows here, one observation per column: give both the same observations.",
       class = "zelk_columns_error"),
  list(21, quote(fieldScores(so_pred, so_long_source)),
       message = "fieldScores(): the reader of `resp` gave 2 rows for block 3, but the source has 2 blocks, so part of the field would not be scored. Give blockSource() the number of blocks the reader makes as `blocks`, or NULL to read until the reader returns NULL.",
       class = c("zelk_reader_end_error", "zelk_block_error")),
  list(22, quote(fieldCor(so_pred, so_long_source, use = "complete.obs")),
       message = "fieldCor(): the reader of `resp` gave 2 rows for block 3, but the source has 2 blocks, so part of the field would not be scored. Give blockSource() the number of blocks the reader makes as `blocks`, or NULL to read until the reader returns NULL.",
       class = c("zelk_reader_end_error", "zelk_block_error")),
  list(23, quote(fieldLm(so_pred, so_long_source, residuals = TRUE)),
       message = "fieldLm(): the reader of `resp` gave 2 rows for block 3, but the source has 2 blocks, so part of the field would not be scored. Give blockSource() the number of blocks the reader makes as `blocks`, or NULL to read until the reader returns NULL.",
       class = c("zelk_reader_end_error", "zelk_block_error")),
  list(24, quote(fieldTest(so_two, so_two)),
       message = "fieldTest(): `pred` has 2 observations per series (columns) in 1,860 series (rows), and a series needs at least 3. Zelk reads one series per row: if your series are in columns, give `t(pred)`.",
       class = "zelk_short_series_error"),
  list(25, quote(fieldTest(so_a, so_monthly)),
       message = "fieldTest(): `pred` is a time series of frequency 260 but `resp` one of frequency 12, so their times cannot be matched. Give both at the same frequency.",
       class = "zelk_series_error")
)

named <- function(x, names) {
  dimnames(x) <- names
  x
}

# The call with `cl = cl` added.
with_cl <- function(call) {
  call$cl <- quote(cl)
  call
}

check_so_case <- function(case, call, where) {
  label <- sprintf("case %d%s: %s", case[[1]], where, deparse(call, width.cutoff = 500L))
  env <- parent.frame()
  got <- outcome(eval(call, env))
  if (!is.null(case$value)) {
    expect_false(inherits(got, "error"), label = label)
    expect_true(identical(got, eval(case$value, env)), label = label)
    return(invisible())
  }
  expect_true(inherits(got, "error"), label = label)
  if (!inherits(got, "error")) return(invisible())
  expect_identical(conditionMessage(got), case$message, label = label)
  expect_identical(class(got), c(case$class, so_classes), label = label)
  expect_identical(conditionCall(got), call, label = label)
}

test_that("series objects: every case gives its value or its error in this process", {
  for (case in so_cases) check_so_case(case, case[[2]], "")
})

test_that("series objects: an mts gives cor()'s shape and names, the values of its transpose", {
  got <- fieldCor(EuStockMarkets[, 1:2], EuStockMarkets[, 3:4])
  want <- cor(EuStockMarkets[, 1:2], EuStockMarkets[, 3:4])
  expect_identical(dimnames(got), dimnames(want))
  expect_true(all(abs(got - want) < 1e-12))
  expect_true(identical(got, fieldCor(t(EuStockMarkets[, 1:2]), t(EuStockMarkets[, 3:4]))))
  # A plain ts is one series; an integer ts is read as doubles.
  expect_true(identical(fieldScores(ts(1:10), ts(c(1:5, 5:1))),
                        fieldScores(as.double(1:10), as.double(c(1:5, 5:1)))))
  # The common window is what ts.intersect() keeps, missing values included.
  early <- so_na(so_early)
  expect_true(identical(fieldCor(early, so_late, use = "pairwise.complete.obs"),
                        named(fieldCor(t(ts.intersect(early, so_late)[, 1:2]),
                                       t(so_common[, 3:4]), use = "pairwise.complete.obs"),
                              list(c("DAX", "SMI"), c("CAC", "FTSE")))))
})

test_that("series objects: fieldTest and the scans read series objects as the other functions", {
  set.seed(8)
  got <- fieldTest(so_early, so_late, n = 19)
  set.seed(8)
  want <- fieldTest(t(so_common[, 1:2]), t(so_common[, 3:4]), n = 19)
  rownames(want) <- c("DAX", "SMI")
  expect_true(identical(got, want))
  scan <- fieldScan(so_a)
  scanBlock(scan, so_columns)
  expect_true(identical(scanResult(scan), fieldScores(t(so_a), so_columns)))
  e <- outcome(fieldScan(so_two))
  expect_identical(conditionMessage(e), "fieldScan(): `pred` has 2 observations per series (columns) in 1,860 series (rows), and a series needs at least 3. Zelk reads one series per row: if your series are in columns, give `t(pred)`.")
  expect_identical(class(e), c("zelk_short_series_error", so_classes))
  expect_identical(conditionCall(e), quote(fieldScan(so_two)))
})

test_that("series objects: a reader that ends where its source says passes the check", {
  # Past its blocks the reader returns NULL, fails, or gives no rows: all count as the end.
  fails <- blockSource(function(i) so_rows[2 * i - 1:0, , drop = FALSE], blocks = 3)
  empty <- blockSource(function(i) so_rows[intersect(2 * i - 1:0, 1:6), , drop = FALSE],
                       blocks = 3)
  for (src in list(so_source, fails, empty)) {
    expect_true(identical(fieldScores(so_pred, src), fieldScores(so_pred, so_rows)))
  }
  # With no blocks announced, the first read must end.
  e <- outcome(fieldScores(so_pred, blockSource(so_reader, blocks = 0)))
  expect_identical(conditionMessage(e), "fieldScores(): the reader of `resp` gave 2 rows for block 1, but the source has 0 blocks, so part of the field would not be scored. Give blockSource() the number of blocks the reader makes as `blocks`, or NULL to read until the reader returns NULL.")
  expect_identical(class(e), c("zelk_reader_end_error", "zelk_block_error", so_classes))
})

test_that("series objects: every case gives the same over a PSOCK cluster of two", {
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  for (case in so_cases) check_so_case(case, with_cl(case[[2]]), " with cl")
  # The check of the reader's end is the worker's that reads the last slab.
  e <- outcome(fieldCor(so_pred, blockSource(so_reader, blocks = 1), cl = cl))
  expect_identical(conditionMessage(e), "fieldCor(): the reader of `resp` gave 2 rows for block 2, but the source has 1 block, so part of the field would not be scored. Give blockSource() the number of blocks the reader makes as `blocks`, or NULL to read until the reader returns NULL.")
  set.seed(8)
  got <- fieldTest(so_early, so_late, n = 19, cl = cl)
  set.seed(8)
  want <- fieldTest(so_early, so_late, n = 19)
  expect_true(identical(got, want))
})
