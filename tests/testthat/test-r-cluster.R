# ---- the field functions split over processes ---------------------------------------------

# A field with NA and NaN in both matrices, a predictor row per worker and then some.
set.seed(41)
cl_pred <- matrix(round(rnorm(5 * 24), 2), 5)
cl_resp <- matrix(round(rnorm(9 * 24), 2), 9)
cl_pred[2, 3] <- NA; cl_pred[4, 7] <- NaN; cl_resp[3, 5] <- NA; cl_resp[6, 1] <- NaN
cl_complex <- cl_resp + 1i

outcome <- function(expr) tryCatch(expr, error = identity)

# Each case calls one field function with the given cl; successes, the failures that conversion
# decides on the caller, and those that the workers' own calls raise (column counts, predRow).
split_cases <- list(
  rsq_unit = function(cl) predRsquaredSum(cl_pred, cl_resp, TRUE, cl = cl),
  rsq_weighted = function(cl) predRsquaredSum(cl_pred, cl_resp, FALSE, cl = cl),
  rsq_one_row = function(cl) predRsquaredSum(cl_pred[1, , drop = FALSE], cl_resp, NA, cl = cl),
  rsq_no_row = function(cl) predRsquaredSum(cl_pred[0, , drop = FALSE], cl_resp[, -1], 1, cl = cl),
  rsq_integer = function(cl) predRsquaredSum(cl_pred > 0, round(cl_resp), TRUE, cl = cl),
  rsq_columns = function(cl) predRsquaredSum(cl_pred, cl_resp[, -1], TRUE, cl = cl),
  rsq_flag_first = function(cl) predRsquaredSum(1:3, letters, c(TRUE, FALSE), cl = cl),
  rsq_not_matrix = function(cl) predRsquaredSum(1:3, cl_resp, TRUE, cl = cl),
  lm_rows = function(cl) respLmParam(cl_pred, cl_resp, 3, cl = cl),
  lm_out_of_bounds = function(cl) respLmParam(cl_pred, cl_resp[, -1], 5L, cl = cl),
  lm_columns = function(cl) respLmParam(cl_pred, cl_resp[, -1], 0L, cl = cl),
  lm_row_type = function(cl) respLmParam(cl_pred, "a", "b", cl = cl),
  ioda = function(cl) iodaSumC(cl_pred, cl_resp, cl = cl),
  ioda_columns = function(cl) iodaSumC(cl_pred, cl_resp[, -1], cl = cl),
  ioda_resp_type = function(cl) iodaSumC(data.frame(a = 1), list(1), cl = cl)
)

expect_split_matches_single <- function(cl) {
  for (name in names(split_cases)) {
    f <- split_cases[[name]]
    expect_true(identical(outcome(f(cl)), outcome(f(NULL))), label = name)
  }
  # The column-count failure comes from the workers with the single call's classes.
  e <- outcome(iodaSumC(cl_pred, cl_resp[, -1], cl = cl))
  expect_identical(class(e), c("Rcpp::exception", "C++Error", "error", "condition"))
  # A coercion warning is given once, by the caller's conversion, as in the single call.
  warned <- character()
  value <- withCallingHandlers(iodaSumC(cl_pred, cl_complex, cl = cl), warning = function(w) {
    warned <<- c(warned, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_identical(warned, "imaginary parts discarded in coercion")
  expect_true(identical(value, suppressWarnings(iodaSumC(cl_pred, cl_complex))))
}

test_that("cl: a PSOCK cluster of two gives the single call's values and failures", {
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  expect_split_matches_single(cl)
})

test_that("cl = \"future\": a multisession plan of two gives the single call's values and failures", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_split_matches_single("future")
})

test_that("cl: anything but NULL, a cluster or \"future\" fails first, as the last argument", {
  for (cl in list(3, "futures", list(), structure(list(), class = "cluster"))) {
    e <- outcome(predRsquaredSum(1:3, letters, NULL, cl = cl))
    expect_identical(class(e), c("zelk_cluster_error", "error", "condition"))
  }
})

test_that("cl: a worker without Zelk gives an error naming the worker and what it lacks", {
  empty <- tempfile("no-zelk-")
  dir.create(empty)
  vars <- c("R_LIBS", "R_LIBS_USER", "R_LIBS_SITE")
  saved <- Sys.getenv(vars, unset = NA)
  on.exit({
    for (v in vars) if (is.na(saved[[v]])) Sys.unsetenv(v) else do.call(Sys.setenv, as.list(saved[v]))
    unlink(empty, recursive = TRUE)
  }, add = TRUE)
  Sys.setenv(R_LIBS = empty, R_LIBS_USER = empty, R_LIBS_SITE = empty)
  cl <- parallel::makePSOCKcluster(1)
  on.exit(parallel::stopCluster(cl), add = TRUE, after = FALSE)
  hide_zelk(cl)
  if (parallel::clusterCall(cl, function() nzchar(system.file(package = "Zelk")))[[1]]) {
    skip("a library that every R process reads holds Zelk")
  }
  e <- outcome(iodaSumC(cl_pred, cl_resp, cl = cl))
  expect_identical(class(e), c("zelk_worker_error", "zelk_cluster_error", "error", "condition"))
  expect_match(conditionMessage(e), paste0(
    "^worker 1 \\(host '[^']+', process [0-9]+\\) lacks Zelk: .*Zelk.*; install Zelk ",
    gsub(".", "\\.", as.character(packageVersion("Zelk")), fixed = TRUE), " there$"))
  expect_identical(e$worker, 1L)
})

test_that("cl: a worker with another version of Zelk is named with both versions", {
  r <- Zelk:::run_block(cl_pred, cl_resp, "Zelk_iodaSumC", "pred", list(), version = "0.0.1")
  e <- Zelk:::worker_unfit("worker", 2L, r, "0.0.1")
  expect_identical(class(e), c("zelk_worker_error", "zelk_cluster_error", "error", "condition"))
  expect_identical(conditionMessage(e), sprintf(
    "worker 2 (host '%s', process %d) lacks Zelk 0.0.1: it has Zelk %s; install Zelk 0.0.1 there",
    Sys.info()[["nodename"]], Sys.getpid(), packageVersion("Zelk")))
})
