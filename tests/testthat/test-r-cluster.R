# ---- the field functions split over processes ---------------------------------------------

# A field with NA and NaN in both matrices, a predictor row per worker and then some.
set.seed(41)
cl_pred <- matrix(round(rnorm(5 * 24), 2), 5)
cl_resp <- matrix(round(rnorm(9 * 24), 2), 9)
cl_pred[2, 3] <- NA; cl_pred[4, 7] <- NaN; cl_resp[3, 5] <- NA; cl_resp[6, 1] <- NaN
cl_complex <- cl_resp + 1i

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
  r <- Zelk:::on_worker(cl_pred, "block_call", version = "0.0.1", shared = cl_resp,
                        entry = "Zelk_iodaSumC", by = "pred", extra = list())
  e <- Zelk:::worker_unfit("worker", 2L, r, "0.0.1")
  expect_identical(class(e), c("zelk_worker_error", "zelk_cluster_error", "error", "condition"))
  expect_identical(conditionMessage(e), sprintf(
    "worker 2 (host '%s', process %d) lacks Zelk 0.0.1: it has Zelk %s; install Zelk 0.0.1 there",
    Sys.info()[["nodename"]], Sys.getpid(), packageVersion("Zelk")))
})

# ---- cl: blocks for any number of workers -------------------------------------------------

test_that("cl: clusters of 3 and 5 workers, with more workers than rows, give the single call", {
  # 5 and 9 rows over 3 workers are unequal blocks, 6 over 3 equal ones; 2 rows over 5 workers
  # leave workers without a block.
  cl <- parallel::makePSOCKcluster(5)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  set.seed(42)
  for (workers in c(3L, 5L)) {
    sub <- cl[seq_len(workers)]
    class(sub) <- class(cl)
    for (rows in c(2L, 5L, 6L, 9L)) {
      pred <- messy_matrix(rows, 11, 0.05)
      resp <- messy_matrix(rows + 1L, 11, 0.05)
      label <- sprintf("%d workers, %d rows", workers, rows)
      expect_bits(predRsquaredSum(pred, resp, FALSE, cl = sub), zelk_rsq_sum(pred, resp, FALSE),
                  info = label)
      expect_bits(iodaSumC(pred, resp, cl = sub), zelk_ioda_sum(pred, resp), info = label)
      expect_bits(respLmParam(resp, pred, 1L, cl = sub), zelk_resp_lm(resp, pred, 1L),
                  info = label)
    }
  }
  expect_identical(lengths(Zelk:::row_blocks(9L, 3L)), c(3L, 3L, 3L))
  expect_identical(lengths(Zelk:::row_blocks(10L, 3L)), c(3L, 3L, 4L))
  expect_identical(lengths(Zelk:::row_blocks(2L, 5L)), c(1L, 1L))
})

# ---- cl: a stopped cluster, a dead worker -------------------------------------------------

test_that("cl: a stopped cluster or a killed worker is a zelk_cluster_error naming the worker", {
  skip_on_os("windows")
  cl <- parallel::makePSOCKcluster(2)
  pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  tools::pskill(pids[[2]], tools::SIGKILL)
  Sys.sleep(0.5)
  e <- outcome(iodaSumC(cl_pred, cl_resp, cl = cl))
  expect_identical(class(e), c("zelk_worker_lost", "zelk_cluster_error", "error", "condition"))
  expect_identical(e$worker, 2L)
  expect_match(conditionMessage(e), "^worker 2 \\(host '[^']+'\\) could not be (sent its block|read from): .+ The cluster was stopped or the worker died; start a new cluster$")
  expect_s3_class(e$parent, "error")
  try(parallel::stopCluster(cl), silent = TRUE)
  e <- outcome(predRsquaredSum(cl_pred, cl_resp, TRUE, cl = cl))
  expect_identical(class(e), c("zelk_worker_lost", "zelk_cluster_error", "error", "condition"))
  expect_identical(e$worker, 1L)
  expect_identical(conditionMessage(e$parent), "invalid connection")
})

# ---- cl: an interrupted call leaves no reply behind for the next ---------------------------

# A child that interrupts a long split call (the parent sends SIGINT), then makes two calls of
# other kernels and shapes on the same workers, and writes for each whether it equals the single
# call ("same"), differs ("DIFFERENT": the fault this guards against) or failed (its class).
# Then it interrupts another, lets the next call's wait run out, resets the cluster and calls
# again. The field is long to score and short to send, so that the interrupt lands while the
# workers compute; one that lands while a message is on its way cuts that worker's connection,
# which the calls after it report as such. The wait for the late replies is long because the
# interrupted call's work goes on on the workers: under AddressSanitizer, on a busy machine, it
# ran past 60 s; a wait ends as soon as the replies are in.
stale_child <- function(engine) {
  c("options(Zelk.clusterWait = 300)",
    "start <- function() {",
    if (engine == "cluster") c(
      "  cl <- parallel::makePSOCKcluster(2)",
      "  parallel::clusterCall(cl, function(p) invisible(.libPaths(p)), .libPaths())",
      "  cl")
    else c("  future::plan(future::multisession, workers = 2)", "  'future'"),
    "}",
    "cl <- start()",
    "library(Zelk)",
    "set.seed(3)",
    "P <- matrix(stats::runif(40000 * 200), 40000); R <- matrix(stats::runif(8000 * 200), 8000)",
    "p <- matrix(stats::runif(4 * 200), 4); r <- R[1:200, ]; q <- matrix(stats::runif(7 * 200), 7)",
    "long <- function() tryCatch({ predRsquaredSum(P, R, TRUE, cl = cl); 'finished' },",
    "                            interrupt = function(e) 'interrupted')",
    "same <- function(split, single) tryCatch(",
    "  if (identical(split(), single)) 'same' else 'DIFFERENT',",
    "  error = function(e) class(e)[[1]])",
    "writeLines('started', MARK)",
    "first <- long()",
    "a <- same(function() iodaSumC(p, r, cl = cl), iodaSumC(p, r))",
    "b <- same(function() predRsquaredSum(q, r, FALSE, cl = cl), predRsquaredSum(q, r, FALSE))",
    "out <- c(first, a, b)",
    if (engine == "cluster") c(
      "if ('zelk_cluster_cut' %in% out) { try(parallel::stopCluster(cl), silent = TRUE); cl <- start() }",
      "writeLines(c(out, 'again'), MARK)",
      "second <- long()",
      "options(Zelk.clusterWait = 0.2)",
      "busy <- same(function() iodaSumC(p, r, cl = cl), iodaSumC(p, r))",
      "if (busy == 'zelk_cluster_cut') { try(parallel::stopCluster(cl), silent = TRUE); cl <- start() }",
      "if (busy == 'zelk_cluster_busy') resetCluster(cl)",
      "c2 <- same(function() respLmParam(q, r, 2L, cl = cl), respLmParam(q, r, 2L))",
      "out <- c(out, second, busy, c2)"),
    "writeLines(c(out, 'done'), MARK)")
}

marks <- function(child) {
  if (file.exists(child$mark)) readLines(child$mark, warn = FALSE) else character()
}

interrupt_when <- function(child, line, after) {
  deadline <- Sys.time() + 900
  while (Sys.time() < deadline && !identical(utils::tail(marks(child), 1), line)) {
    Sys.sleep(0.05)
  }
  Sys.sleep(after)
  tools::pskill(as.integer(child$process), tools::SIGINT)
}

read_report <- function(child, seconds) {
  deadline <- Sys.time() + seconds
  report <- character()
  while (Sys.time() < deadline && !identical(utils::tail(report, 1), "done")) {
    Sys.sleep(0.1)
    report <- marks(child)
  }
  report
}

test_that("cl: after an interrupted call, the next calls on the cluster get their own results", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  child <- start_child(stale_child("cluster"))
  on.exit(stop_child(child))
  interrupt_when(child, "started", 1.5)
  interrupt_when(child, "again", 1.5)
  report <- read_report(child, 900)
  err <- paste(c(paste("report:", paste(report, collapse = ", ")),
                 readLines(child$err, warn = FALSE)), collapse = "\n")
  expect_length(report, 7)
  expect_identical(report[c(1, 4, 7)], c("interrupted", "interrupted", "done"), info = err)
  # Never another call's numbers: the two calls after the first interrupt get their own, or
  # (the interrupt having cut a message in half) say that the cluster must be started anew.
  expect_true(all(report[2:3] %in% c("same", "zelk_cluster_cut")), info = err)
  expect_true(report[5] %in% c("zelk_cluster_busy", "zelk_cluster_cut"), info = err)
  expect_identical(report[6], "same", info = err)
  if (report[2] == "same") {
    expect_match(err, "Zelk: worker [12] still owes the reply to an earlier call that did not finish; waiting up to 300 s")
  }
})

test_that("cl = \"future\": after an interrupted call, the next calls get their own results", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  child <- start_child(stale_child("future"))
  on.exit(stop_child(child))
  interrupt_when(child, "started", 2)
  expect_identical(read_report(child, 900), c("interrupted", "same", "same", "done"))
})

test_that("cl: a reply that carries another request's tag is never taken for a result", {
  # What an interrupted call leaves behind: a reply in the worker's stream that nobody read.
  cl <- parallel::makePSOCKcluster(1)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  late <- list(type = "EXEC", data = list(fun = function() 99, args = list(), return = TRUE,
                                          tag = "Zelk:0:0"), tag = NULL)
  utils::getFromNamespace("sendData", "parallel")(cl[[1]], late)
  expect_bits(iodaSumC(cl_pred, cl_resp, cl = cl), zelk_ioda_sum(cl_pred, cl_resp))
  expect_bits(predRsquaredSum(cl_pred, cl_resp, TRUE, cl = cl), zelk_rsq_sum(cl_pred, cl_resp, TRUE))
  expect_identical(resetCluster(cl), 0L)
  e <- outcome(resetCluster(list()))
  expect_identical(class(e), c("zelk_cluster_error", "error", "condition"))
})

test_that("cl: a worker whose message was cut by an interrupt is refused until a new cluster", {
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  # What an interrupt in the middle of a message leaves: the worker marked as cut.
  Zelk:::set_state(cl[[2]], cut = TRUE)
  e <- outcome(iodaSumC(cl_pred, cl_resp, cl = cl))
  expect_identical(class(e), c("zelk_cluster_cut", "zelk_cluster_error", "error", "condition"))
  expect_identical(e$worker, 2L)
  expect_match(conditionMessage(e), "^worker 2's connection was cut in the middle of a message")
  expect_identical(class(outcome(resetCluster(cl)))[[1]], "zelk_cluster_cut")
  Zelk:::set_state(cl[[2]], cut = FALSE)
  expect_bits(iodaSumC(cl_pred, cl_resp, cl = cl), zelk_ioda_sum(cl_pred, cl_resp))
})
