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
  deadline <- Sys.time() + 60
  while (tools::pskill(pids[[2]], 0L) && Sys.time() < deadline) Sys.sleep(0.05)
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
  # stopCluster() stopped at the killed worker, whose socket it left open: closed here, not by
  # the garbage collector at the end of the suite ("closing unused connection").
  try(close(cl[[2]]$con), silent = TRUE)
})

# ---- cl: an interrupted call leaves no reply behind for the next ---------------------------

# A call held on the workers by the gate, interrupted as `kill -INT` does it (the child alone) or
# as a terminal's Ctrl-C does (the child and its workers, one process group). Afterwards, before
# the gate opens, the user's own plain parallel call gets its own result (the interrupted call's
# workers were stopped and drained, not left held); then the next Zelk calls get theirs. Never
# another call's numbers, never a cut connection, never a wait for an idle worker.
held_calls <- c(field = "predRsquaredSum(p, r, TRUE, cl = cl)",
                chain = "fieldScores(p, src, 'r2', cl = cl)")

test_that("cl: after an interrupted call, the next calls, Zelk's and the user's own, get their own results", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  for (call in names(held_calls)) {
    for (group in c(FALSE, TRUE)) {
      info <- sprintf("%s, %s", call, if (group) "the process group" else "the one process")
      got <- run_held_child("cluster", held_calls[[call]], group,
                            after = "mark(resetCluster(cl))", lines = 8L)
      expect_true(got$started, info = info)
      expect_identical(got$report, c("ready", "interrupted", "own", "0", "same", "same", "own",
                                     "done"), info = paste(info, got$err, sep = "\n"))
    }
  }
})

test_that("cl = \"future\": after an interrupted call, the plan's workers are restarted and the next calls get their own results", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  # The workers' process ids before and after: an interrupt in the middle of one of future's
  # messages leaves the plan's workers out of step (every later call then blocks or fails), so
  # the plan is set anew.
  pids <- "sort(unlist(future.apply::future_lapply(1:4, function(i) Sys.getpid())))"
  for (group in c(FALSE, TRUE)) {
    info <- if (group) "the process group" else "the one process"
    call <- c(sprintf("before <<- %s", pids), held_calls[["field"]])
    got <- run_held_child("future", call, group, lines = 8L,
                          after = sprintf("mark(if (any(%s %%in%% before)) 'kept' else 'restarted')",
                                          pids))
    expect_true(got$started, info = info)
    expect_identical(got$report, c("ready", "interrupted", "own", "restarted", "same", "same",
                                   "own", "done"), info = paste(info, got$err, sep = "\n"))
  }
})

test_that("resetCluster(\"future\") sets the plan again, which starts its workers anew", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  pids <- function() unlist(future.apply::future_lapply(1:4, function(i) Sys.getpid()))
  before <- pids()
  expect_identical(resetCluster("future"), 0L)
  expect_false(any(pids() %in% before))
  expect_true(future::nbrOfWorkers() == 2)
})

test_that("cl: an interrupt while a large block is being sent is held until the message is whole", {
  # Rounds alternate between the one process and its process group. The workers are held by the
  # gate, so that every call is still in progress when its interrupt comes.
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  rounds <- 6L
  gate <- tempfile("zelk-gate-")
  on.exit(unlink(c(gate, paste0(gate, ".started"))), add = TRUE)
  child <- start_child(sending_child(gate, rounds), group = TRUE)
  on.exit(stop_child(child), add = TRUE)
  for (k in seq_len(rounds)) {
    if (length(wait_for_marks(child, 3L * k - 2L, 120)) < 3L * k - 2L) break
    interrupt_child(child, group = k %% 2L == 0L)
    wait_for_marks(child, 3L * k, 120)
  }
  report <- wait_for_marks(child, 3L * rounds + 1L, 120)
  want <- c(as.vector(rbind(paste("round", seq_len(rounds)), "interrupted", "same")), "done")
  expect_identical(report, want, info = child_stderr(child))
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

# ---- cl: dropped requests, busy workers, resetCluster -------------------------------------

# A function for the workers whose environment is the global one: one made here would carry
# this file's environment (under R CMD check, the package's namespace) to the worker.
in_global <- function(fun) {
  environment(fun) <- globalenv()
  fun
}

test_that("resetCluster: requests a worker dropped are forgotten at once; only a computing worker is busy", {
  skip_on_os("windows")
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  expect_bits(iodaSumC(cl_pred, cl_resp, cl = cl), zelk_ioda_sum(cl_pred, cl_resp))
  # Worker 1 owes the replies to two requests it dropped, as parallel's worker drops the request
  # a Ctrl-C reaches it in; worker 2 computes, held by the gate.
  Zelk:::set_state(cl[[1]], owed = c("Zelk:0:1", "Zelk:0:2"))
  gate <- tempfile("zelk-gate-")
  on.exit(unlink(c(gate, paste0(gate, ".started"))), add = TRUE)
  writeLines("0", gate)
  parallel::clusterCall(cl[2], Sys.setenv, ZELK_TEST_GATE = gate)
  held <- in_global(function(p, r) .Call("Zelk_iodaSumC", p, r, PACKAGE = "Zelk"))
  Zelk:::send_request(cl[[2]], 2L, list(fun = Zelk:::at_work, args = list(held, cl_pred, cl_resp),
                                        return = TRUE, tag = Zelk:::new_tag()))
  expect_false(is.na(wait_for_file(paste0(gate, ".started"), 60)))
  old <- options(Zelk.clusterWait = 0.5)
  on.exit(options(old), add = TRUE)
  expect_message(e <- outcome(iodaSumC(cl_pred, cl_resp, cl = cl)), paste(
    "^Zelk: worker 2 still owes the reply to an earlier call that did not finish; waiting up to",
    "0.5 s"))
  expect_identical(class(e), c("zelk_cluster_busy", "zelk_cluster_error", "error", "condition"))
  expect_identical(e$worker, 2L)
  expect_match(conditionMessage(e), paste(
    "^worker 2 \\(host '[^']+'\\) is still computing after 0.5 s \\(an interrupted call's work,",
    "or your own\\): wait for it with resetCluster\\(cl\\), or start a new cluster$"))
  expect_length(Zelk:::owed_tags(cl[[1]]), 0L)
  # resetCluster() stops the local worker's held call and returns; the wait is bounded by default.
  options(Zelk.clusterWait = 300)
  expect_identical(resetCluster(cl), 1L)
  expect_true(is.finite(eval(formals(resetCluster)$wait)))
  writeLines("1000000000", gate)
  expect_identical(parallel::clusterEvalQ(cl, "options set"), list("options set", "options set"))
  expect_bits(iodaSumC(cl_pred, cl_resp, cl = cl), zelk_ioda_sum(cl_pred, cl_resp))
  # Dropped requests alone: resetCluster() knows them at once.
  Zelk:::set_state(cl[[2]], owed = "Zelk:0:3")
  expect_identical(resetCluster(cl), 1L)
  expect_identical(parallel::clusterEvalQ(cl, "options set"), list("options set", "options set"))
})

test_that("cl: a Ctrl-C that reaches a worker while it reads a request leaves it alive and in step", {
  # SIGINT sent to the worker over and over while it reads a large request of the user's own:
  # once Zelk has used a worker, it holds SIGINT while it reads, so the request is read whole
  # (parallel's worker, interrupted in the middle of a request, reads the rest as a new one and
  # dies).
  skip_on_os("windows")
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(1)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  expect_bits(iodaSumC(cl_pred, cl_resp, cl = cl), zelk_ioda_sum(cl_pred, cl_resp))
  pid <- parallel::clusterCall(cl, Sys.getpid)[[1]]
  loop <- tempfile("zelk-sigint-")
  on.exit(unlink(loop), add = TRUE)
  system2("sh", c("-c", shQuote(sprintf(
    "echo $$ > %s; while kill -INT %d 2> /dev/null; do sleep 0.002; done", loop, pid))),
    wait = FALSE)
  looper <- as.integer(wait_for_file(loop, 30))
  big <- as.double(seq_len(2e6))
  # A closure: setting the environment of the primitive sum() would change sum() itself.
  total <- in_global(function(x) sum(x))
  got <- lapply(1:3, function(k) tryCatch(parallel::clusterCall(cl, total, big),
                                          error = conditionMessage))
  tools::pskill(looper, tools::SIGKILL)
  expect_identical(got, rep(list(list(sum(big))), 3))
  expect_bits(iodaSumC(cl_pred, cl_resp, cl = cl), zelk_ioda_sum(cl_pred, cl_resp))
})

test_that("cl: a forked child is refused a PSOCK cluster at once, and the cluster works on", {
  # Two children of one process using its cluster at once: a worker died and a child never
  # returned. A forked child cannot know whether another process uses the connections it shares.
  skip_on_os("windows")
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  expect_bits(iodaSumC(cl_pred, cl_resp, cl = cl), zelk_ioda_sum(cl_pred, cl_resp))
  jobs <- lapply(1:2, function(k) {
    parallel::mcparallel(list(ioda = outcome(iodaSumC(cl_pred, cl_resp, cl = cl)),
                              reset = outcome(resetCluster(cl))))
  })
  got <- list()
  deadline <- Sys.time() + 120
  while (length(jobs) && Sys.time() < deadline) {
    done <- parallel::mccollect(jobs, wait = FALSE, timeout = 1)
    got <- c(got, done)
    jobs <- Filter(function(j) !(as.character(j$pid) %in% names(done)), jobs)
  }
  expect_length(got, 2L)
  for (g in got) {
    for (e in g) {
      expect_identical(class(e), c("zelk_cluster_forked", "zelk_cluster_error", "error",
                                   "condition"))
      expect_match(conditionMessage(e),
                   "^`cl` cannot be used from a forked child process \\(parallel::mcparallel")
    }
  }
  expect_bits(iodaSumC(cl_pred, cl_resp, cl = cl), zelk_ioda_sum(cl_pred, cl_resp))
  expect_identical(parallel::clusterEvalQ(cl, "options set"), list("options set", "options set"))
})

# ---- cl: errors that say what to do -------------------------------------------------------

test_that("cl: a bad Zelk.clusterWait is refused as the other options are, echoing the value", {
  cl <- parallel::makePSOCKcluster(1)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  cases <- list(list("10", "\"10\""), list(-1, "-1"), list(NA_real_, "NA"),
                list(c(1, 2), "a double vector of length 2"), list(TRUE, "TRUE"))
  for (case in cases) {
    old <- options(Zelk.clusterWait = case[[1]])
    e <- outcome(iodaSumC(cl_pred, cl_resp, cl = cl))
    f <- outcome(fieldCor(cl_pred, cl_resp, cl = cl))
    options(old)
    for (got in list(e, f)) {
      expect_identical(class(got), c("zelk_option_error", "zelk_argument_error", "zelk_error",
                                     "error", "condition"), info = case[[2]])
      expect_identical(conditionMessage(got), sprintf(paste(
        "option Zelk.clusterWait must be a single number of seconds, 0 or more, not %s. For",
        "example `options(Zelk.clusterWait = 10)`."), case[[2]]))
      expect_identical(got$option, "Zelk.clusterWait")
    }
    expect_identical(conditionCall(e), quote(iodaSumC(cl_pred, cl_resp, cl = cl)))
    expect_identical(conditionCall(f), quote(fieldCor(cl_pred, cl_resp, cl = cl)))
  }
  expect_bits(iodaSumC(cl_pred, cl_resp, cl = cl), zelk_ioda_sum(cl_pred, cl_resp))
})

test_that("cl: a cluster that holds one worker twice is refused up front, naming the positions", {
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  twice <- cl[c(1, 2, 1)]
  f <- scan_field(nr = 40)
  src <- blockSource(matrix_reader(f$resp, 10), blocks = 4)
  for (call in list(quote(iodaSumC(cl_pred, cl_resp, cl = twice)),
                    quote(fieldScores(f$pred, src, cl = twice)))) {
    e <- outcome(eval(call))
    expect_identical(class(e)[1:2], c("zelk_cluster_duplicate", "zelk_cluster_error"))
    expect_identical(conditionMessage(e), paste(
      "`cl` holds one worker more than once: workers 1 and 3 of `cl` are the same worker. Give",
      "each worker once, e.g. `cl[!duplicated(cl)]`"))
    expect_identical(e$workers, c(1L, 3L))
  }
  expect_bits(iodaSumC(cl_pred, cl_resp, cl = twice[!duplicated(twice)]),
              zelk_ioda_sum(cl_pred, cl_resp))
})
