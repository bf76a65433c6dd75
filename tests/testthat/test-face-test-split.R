# ---- fieldTest on threads, over processes and in chunks of any size: the same bits ----------

# Small fields under every use for the step-by-step values, and a wider one under "everything",
# where the field kernels score the stacks (on threads when asked).
split_test_cases <- function() {
  gaps <- face_gaps()
  set.seed(71)
  wide <- list(pred = matrix(round(rnorm(2 * 40), 2), 2, 40, dimnames = list(c("a", "b"), NULL)),
               resp = matrix(round(rnorm(300 * 40), 2), 300, 40))
  wide$resp[7, 3] <- NaN
  wide$pred[2, ] <- wide$pred[2, ] + wide$resp[1, ]
  list(
    list(f = gaps, score = "r2", use = "pairwise.complete.obs", block = 1L, n = 19),
    list(f = gaps, score = "agreement", use = "complete.obs", block = 2L, n = 19),
    list(f = gaps, score = "count", use = "pairwise.complete.obs", block = 3L, n = 19),
    list(f = wide, score = "r2", use = "everything", block = 1L, n = 41),
    list(f = wide, score = "r2var", use = "everything", block = 5L, n = 41),
    list(f = wide, score = "agreement", use = "everything", block = 1L, n = 41),
    list(f = wide, score = "count", use = "everything", block = 4L, n = 41)
  )
}

run_test_case <- function(case, cl = NULL) {
  set.seed(99)
  fieldTest(case$f$pred, case$f$resp, case$score, n = case$n, block = case$block, alpha = 0.1,
            use = case$use, keep = TRUE, cl = cl)
}

expect_same_tests <- function(run, label) {
  for (case in split_test_cases()) {
    info <- paste(label, case$score, case$use, "block", case$block)
    # The same bits, and the same warnings once each, which are the oracle's.
    want <- face_outcome(run_test_case(case))
    expect_same_outcome(face_outcome(run(function(cl) run_test_case(case, cl))), want, info = info)
    expect_identical(outcome_classes(want),
                     as.character(ref_face_warnings(case$f$pred, case$f$resp, case$use)),
                     info = info)
  }
}

with_test_memory <- function(bytes, expr) {
  old <- options(Zelk.testMemory = bytes)
  on.exit(options(old), add = TRUE)
  force(expr)
}

test_that("fieldTest gives the same bits on every thread count", {
  for (threads in thread_counts()) {
    expect_same_tests(function(call) with_threads(threads, call(NULL)), paste(threads, "threads"))
  }
  # Cut into the smallest tasks, so that even these small stacks run on the threads.
  expect_same_tests(function(call) with_threads(4L, call(NULL), tiny = TRUE), "tiny tasks")
})

test_that("fieldTest gives the same bits for any chunk budget", {
  # One draw a chunk, a few, and one whole twentieth of the draws a chunk.
  for (bytes in c(1, 3000, 1e12)) {
    expect_same_tests(function(call) with_test_memory(bytes, call(NULL)), paste(bytes, "bytes"))
  }
})

test_that("fieldTest gives the same bits over PSOCK clusters of two and of three", {
  skip_without_child_r()
  for (workers in 2:3) {
    cl <- parallel::makePSOCKcluster(workers)
    parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
    expect_same_tests(function(call) call(cl), paste(workers, "workers"))
    # A budget of one draw's indices: one round of the cluster per draw.
    case <- split_test_cases()[[4]]
    expect_same_outcome(face_outcome(with_test_memory(1, run_test_case(case, cl))),
                        face_outcome(run_test_case(case)),
                        info = paste(workers, "workers, one draw a round"))
    parallel::stopCluster(cl)
  }
})

test_that("a worker without Zelk fails fieldTest as the field functions fail, naming it", {
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(1)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  hide_zelk(cl)
  f <- face_gaps()
  e <- tryCatch(fieldTest(f$pred, f$resp, n = 3, cl = cl), error = identity)
  expect_identical(class(e), c("zelk_worker_error", "zelk_cluster_error", "zelk_error", "error",
                               "condition"))
  expect_identical(conditionCall(e), quote(fieldTest(f$pred, f$resp, n = 3, cl = cl)))
  expect_match(conditionMessage(e), "^worker 1 \\(host '[^']+', process [0-9]+\\) lacks Zelk")
})

# ---- the calls' own progress line ------------------------------------------------------------

test_that("fieldTest makes its calls with their own progress line off, and leaves the option", {
  ns <- asNamespace("Zelk")
  log <- new.env()
  log$seen <- list()
  # The progress of the settings each call is given (c(threads, progress)).
  record <- function(settings) log$seen[[length(log$seen) + 1L]] <- settings[[2L]]
  suppressMessages(trace("field_scores_values", where = ns, print = FALSE,
                         tracer = bquote(.(record)(settings))))
  on.exit(suppressMessages(untrace("field_scores_values", where = ns)), add = TRUE)
  f <- face_clean()
  for (setting in list(TRUE, FALSE, NULL)) {
    old <- options(Zelk.progress = setting)
    log$seen <- list()
    got <- fieldTest(f$pred, f$resp, n = 40)
    after <- getOption("Zelk.progress")
    options(old)
    # The observed scores and 20 chunks of two draws.
    expect_length(log$seen, 21L)
    expect_true(all(vapply(log$seen, identical, logical(1), 0)))
    expect_identical(after, setting)
  }
  # A setting that is not TRUE or FALSE is refused with fieldTest's name and call.
  old <- options(Zelk.progress = "yes")
  on.exit(options(old), add = TRUE)
  e <- tryCatch(fieldTest(f$pred, f$resp, n = 4), error = identity)
  expect_identical(class(e), c("zelk_option_error", "zelk_argument_error", "zelk_error", "error",
                               "condition"))
  expect_identical(conditionMessage(e), paste(
    "fieldTest(): option Zelk.progress must be TRUE or FALSE, not \"yes\".",
    "For example `options(Zelk.progress = TRUE)`."))
  expect_identical(conditionCall(e), quote(fieldTest(f$pred, f$resp, n = 4)))
  expect_identical(e$option, "Zelk.progress")
})
