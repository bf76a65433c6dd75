# ---- the field analysis functions out of memory: zelk_memory_error -----------------------
#
# No test here exhausts memory. ZELK_TEST_MEMORY_AVAILABLE=<bytes> makes the system's answer
# small, ZELK_TEST_FAIL_TASK=k plants a std::bad_alloc in task k, a field without columns asks
# for a result of any size at no cost, and a child process runs under an address-space limit.
# The face refuses a field without columns (a series needs 3 observations) before it counts
# any memory, so such a field is given to the values the face computes after its checks,
# under the face's own memory handler and place (past_checks).

memory_classes <- c("zelk_memory_error", "zelk_error", "error", "condition")

# What fieldCor(x, y) does once its checks have passed: its values under its memory handler,
# reported at its place with `call`.
past_checks <- function(call, x, y) {
  at <- Zelk:::at_call("fieldCor", call)
  Zelk:::with_memory_face(at, Zelk:::field_cor_values(x, y, "everything",
                                                      settings = Zelk:::library_settings(at)))
}

memory_advice <- paste(
  "Free memory, or ask for less at a time: fewer predictor rows, `cl` to split the call over",
  "processes, or a scan that reads the response rows block by block (`resp =",
  "blockSource(...)`, or fieldScan() and scanBlock()), with smaller blocks under a smaller",
  "`options(Zelk.blockMemory = bytes)`.")

m_pred <- rbind(p1 = c(1, 3, 2, 5, 4, 7), p2 = c(2, 1, NA, 3, 5, 4), p3 = c(6, 5, 4, 3, 2, 2))
m_resp <- matrix(round(sin(1:(40 * 6)) * 5, 1), 40, 6,
                 dimnames = list(paste0("r", 1:40), paste0("t", 1:6)))
# Every function, with its call as the user writes it: the condition must carry that call.
memory_calls <- list(
  quote(fieldCor(m_pred, m_resp)),
  quote(fieldCor(m_pred, m_resp, use = "pairwise.complete.obs")),
  quote(fieldScores(m_pred, m_resp)),
  quote(fieldScores(m_pred, m_resp, "agreement", use = "pairwise.complete.obs")),
  quote(fieldLm(m_pred, m_resp)),
  quote(fieldLm(m_pred, m_resp, residuals = TRUE)),
  quote(fieldTest(m_pred, m_resp, n = 9)),
  quote(fieldCor(m_pred, blockSource(function(i) if (i == 1) m_resp))),
  quote(scanBlock(fieldScan(m_pred), m_resp))
)

expect_memory_error <- function(e, call, label) {
  expect_identical(class(e), memory_classes, label = label)
  expect_identical(conditionCall(e), call, label = label)
  expect_true(startsWith(conditionMessage(e), paste0(as.character(call[[1]]), "(): the ")),
              label = label)
  expect_true(endsWith(conditionMessage(e), memory_advice), label = label)
}

with_env <- function(vars, expr) {
  old <- Sys.getenv(names(vars), unset = NA, names = TRUE)
  do.call(Sys.setenv, as.list(vars))
  on.exit(for (v in names(vars)) {
    if (is.na(old[[v]])) Sys.unsetenv(v) else do.call(Sys.setenv, as.list(old[v]))
  })
  expr
}

test_that("every field function refuses a need above the system's answer, before allocating it", {
  for (call in memory_calls) {
    label <- deparse(call)
    e <- with_env(c(ZELK_TEST_MEMORY_AVAILABLE = "1000"), outcome(eval(call)))
    expect_memory_error(e, call, label)
    expect_identical(e$available, 1000, label = label)
    expect_true(e$bytes > 1000, label = label)
    expect_match(conditionMessage(e), paste0(
      " need [0-9.]+ (KiB|MiB) \\([0-9,]+ bytes\\), but this process can have 1,000 bytes more ",
      "\\(ZELK_TEST_MEMORY_AVAILABLE\\)\\. "), label = label)
    expect_match(conditionMessage(e), paste0("(", format(e$bytes, big.mark = ","), " bytes)"),
                 fixed = TRUE, label = label)
  }
})

test_that("a call is refused exactly when a need is above the answer, and runs whole below", {
  for (call in memory_calls) {
    label <- deparse(call)
    set.seed(3)
    want <- eval(call)
    # Each refusal names the need that did not fit (R code's own, then the kernels'); one byte
    # more than it refuses it still, and the call runs once every need fits.
    available <- 1000
    for (step in 1:5) {
      set.seed(3)
      got <- with_env(c(ZELK_TEST_MEMORY_AVAILABLE = format(available, scientific = FALSE)),
                      outcome(eval(call)))
      if (!inherits(got, "zelk_memory_error")) break
      expect_true(got$bytes > available, label = label)
      again <- with_env(c(ZELK_TEST_MEMORY_AVAILABLE = format(got$bytes - 1, scientific = FALSE)),
                        outcome(eval(call)))
      expect_identical(again$bytes, got$bytes, label = label)
      available <- got$bytes
    }
    # A scan is a reference object: its sums are what a run gives.
    if (inherits(want, "zelk_scan")) {
      want <- scanResult(want)
      got <- scanResult(got)
    }
    expect_bits(got, want, label = label)
  }
})

test_that("the need counts the result itself: a correlation field of 1000 x 40", {
  big <- matrix(round(cos(1:6000), 2), 1000, 6)
  e <- with_env(c(ZELK_TEST_MEMORY_AVAILABLE = "1000"), outcome(fieldCor(big, m_resp)))
  # The kernel's field and R's matrix of it.
  expect_true(e$bytes >= 2 * 8 * 1000 * 40)
  expect_match(conditionMessage(e),
               "^fieldCor\\(\\): the 1,000 x 40 correlations need [0-9.]+ (KiB|MiB) \\(")
})

test_that("a result of more values than one R vector holds is refused whatever the system has", {
  huge <- matrix(0, 2^31 - 1, 0)
  message <- paste(
    "fieldCor(): the 2,147,483,647 x 2,147,483,647 correlations are about 4.61e+18 values,",
    "more than one R vector can hold (4,503,599,627,370,496).", memory_advice)
  # The face itself refuses series without observations first.
  expect_s3_class(outcome(fieldCor(huge, huge)), "zelk_short_series_error")
  e <- outcome(past_checks(quote(fieldCor(huge, huge)), huge, huge))
  expect_identical(class(e), memory_classes)
  expect_identical(conditionMessage(e), message)
  expect_identical(conditionCall(e), quote(fieldCor(huge, huge)))
  expect_identical(e$available, NA_real_)
  expect_true(e$bytes > 2^62)
})

test_that("a std::bad_alloc in a field kernel reaches the user as zelk_memory_error", {
  for (threads in c(1L, 4L)) {
    for (call in memory_calls) {
      label <- paste(deparse(call), threads)
      e <- with_env(c(ZELK_TEST_FAIL_TASK = "0"),
                    with_threads(threads, outcome(eval(call)), tiny = TRUE))
      expect_memory_error(e, call, label)
      expect_match(conditionMessage(e), paste0(
        ": the .* need about [0-9.,]+ (bytes|(KiB|MiB) \\([0-9,]+ bytes\\)), and the system did ",
        "not give the memory \\(std::bad_alloc\\)\\. "), label = label)
      expect_true(e$bytes > 0, label = label)
      expect_identical(e$available, NA_real_, label = label)
    }
  }
  # The exact functions keep their own failure.
  e <- with_env(c(ZELK_TEST_FAIL_TASK = "0"), outcome(predRsquaredSum(m_pred, m_resp, TRUE)))
  expect_identical(class(e), c("std::bad_alloc", "C++Error", "error", "condition"))
})

test_that("with cl, a refusal on a worker and one of the joined result both name the call", {
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  # The join in this process: a matrix of 3000 x 3000 correlations, more than the 1000 bytes
  # this process is told it has (the workers are not told).
  wide <- matrix(round(cos(1:9000), 2), 3000, 3)
  e <- with_env(c(ZELK_TEST_MEMORY_AVAILABLE = "1000"), outcome(fieldCor(wide, wide, cl = cl)))
  expect_identical(class(e), memory_classes)
  expect_identical(conditionCall(e), quote(fieldCor(wide, wide, cl = cl)))
  expect_match(conditionMessage(e), paste0(
    "^fieldCor\\(\\): the 3,000 x 3,000 correlations joined from the workers of `cl` ",
    "need [0-9.]+ MiB \\([0-9,]+ bytes\\), but this process can have .* more \\("))
  # A worker's own refusal, as the worker's kernel makes it.
  parallel::clusterCall(cl, Sys.setenv, ZELK_TEST_MEMORY_AVAILABLE = "1000")
  for (call in list(quote(fieldScores(m_pred, m_resp, cl = cl)),
                    quote(fieldLm(m_pred, m_resp, cl = cl)),
                    quote(fieldTest(m_pred, m_resp, n = 9, cl = cl)))) {
    e <- outcome(eval(call))
    expect_memory_error(e, call, deparse(call))
    expect_identical(e$available, 1000)
  }
})

test_that("on Linux the answer is the system's: available memory, and an address-space limit", {
  skip_on_os(c("windows", "mac", "solaris"))
  # 2^24 x 2^24 correlations: 4 PiB, which no machine has.
  tall <- matrix(0, 2^24, 0)
  e <- outcome(past_checks(quote(fieldCor(tall, tall)), tall, tall))
  expect_identical(class(e), memory_classes)
  expect_true(is.finite(e$available) && e$available < e$bytes)
  expect_match(conditionMessage(e), paste0(
    "but this process can have .* more \\((the memory available on the system|",
    "what the (address-space|data-size) limit leaves)\\)"))

  skip_without_child_r()
  skip_under_valgrind()
  skip_under_address_sanitizer()
  skip_under_emulation()
  size <- c("size <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
            "  grep('^VmSize', readLines('/proc/self/status'), value = TRUE)))")
  free <- start_child(c("library(Zelk)", size, "writeLines(format(size()), MARK)"))
  on.exit(stop_child(free))
  measured <- wait_for_marks(free, 1, 120)
  expect_length(measured, 1)
  # 256 MiB above what the session has; the call asks for 1.2 GiB.
  limit <- as.numeric(measured[[1]]) + 256 * 1024
  limited <- start_child(c(
    "library(Zelk)",
    "x <- matrix(round(cos(1:27000), 2), 9000, 3)",
    "e <- tryCatch(fieldCor(x, x), error = identity)",
    "writeLines(c(class(e)[1], conditionMessage(e)), MARK)"),
    prefix = c("sh", "-c", sprintf('ulimit -v %.0f && exec "$0" "$@"', limit)))
  on.exit(stop_child(limited), add = TRUE)
  marks <- wait_for_marks(limited, 2, 120)
  expect_identical(marks[1], "zelk_memory_error")
  expect_match(marks[2], paste0("^fieldCor\\(\\): the 9,000 x 9,000 correlations need 1\\.2 GiB ",
                                "\\([0-9,]+ bytes\\), but this process can have .* more ",
                                "\\(what the address-space limit leaves\\)\\. "))
})
