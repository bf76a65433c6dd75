# ---- threads: what the system grants, seen from child processes -------------------------
#
# Each child is a fresh R session started with a limit the suite's own process must not have:
# a CPU set, an address-space limit, a first refusal of the session, or a long call to stop.

test_that("a child that ends is seen at once: every wait for it fails with its stderr", {
  skip_on_os("windows")
  skip_without_child_r()
  # Waits of 900 s that end as soon as the child does, instead of when their deadline passes.
  child <- start_child(c("message('planted end')", "q(status = 3)"))
  on.exit(stop_child(child))
  expect_error(wait_for_marks(child, 1, 900),
               "ended before it wrote 1 lines to its mark file; its stderr:\nplanted end")
  expect_error(wait_for_phases(child, 1, 900),
               "ended before its calls started 1 phases; its stderr:\nplanted end")
  expect_error(wait_for_file(child$mark, 900, child), "its stderr:\nplanted end")
  # One that ends before R has started is seen by the shell's process id.
  expect_error(start_child("q()", prefix = c("sh", "-c", "echo planted start >&2; exit 4")),
               "ended before it wrote pid; its stderr:\nplanted start")
})

test_that("a refused thread is noted on stderr once a session, or every time with progress on", {
  skip_on_os("windows")
  skip_without_child_r()
  # Six threads asked for, or as many as there are CPUs, and one fewer granted, at most two.
  asked <- min(6L, usable_cpus())
  if (asked < 2) skip("one CPU: a call asks for no worker thread to refuse")
  granted <- min(2L, asked - 1L)
  child <- start_child(c(
    "library(Zelk)",
    "set.seed(5); pred <- matrix(stats::runif(9 * 30), 9); resp <- matrix(stats::runif(40 * 30), 40)",
    "one <- predRsquaredSum(pred, resp, FALSE)",
    "options(Zelk.threads = 6L)",
    "same <- c(identical(predRsquaredSum(pred, resp, FALSE), one),",
    "          identical(predRsquaredSum(pred, resp, FALSE), one))",
    "options(Zelk.progress = TRUE)",
    "same <- c(same, identical(predRsquaredSum(pred, resp, FALSE), one))",
    "writeLines(as.character(same), MARK)"),
    env = c("ZELK_TEST_TINY_TASKS=1", paste0("ZELK_TEST_REFUSE_THREADS=", granted)))
  on.exit(stop_child(child))
  expect_identical(wait_for_marks(child, 3, 60), rep("TRUE", 3))
  note <- sprintf(paste("Zelk: the system refused %d of %d worker threads (planted refusal:",
                        "Resource temporarily unavailable); the call goes on with %d"),
                  asked - granted, asked, granted)
  expect_identical(readLines(child$err, warn = FALSE), rep(note, 2))
})

test_that("under an address-space limit a threaded call goes on with the threads that fit", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_without_child_r()
  skip_under_valgrind()
  skip_under_address_sanitizer()
  skip_under_emulation()
  setup <- c("library(Zelk)",
             "set.seed(6); pred <- matrix(stats::runif(40 * 200), 40)",
             "resp <- matrix(stats::runif(3000 * 200), 3000)",
             "one <- list(predRsquaredSum(pred, resp, TRUE), iodaSumC(pred, resp),",
             "            respLmParam(pred, resp, 3L))",
             "size <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
             "  grep('^VmSize', readLines('/proc/self/status'), value = TRUE)))")
  if (usable_cpus() < 2L) skip("one CPU: no worker thread is asked for")
  # First the address space the one-thread calls need, then limits a little above it, from
  # 48 MB (less than 15 worker stacks) down to 8 MB (less than one): the threads asked for are
  # at most this process's CPUs, so with few CPUs all of them fit in the larger limits.
  free <- start_child(c(setup, "writeLines(format(size()), MARK)"))
  on.exit(stop_child(free))
  measured <- wait_for_marks(free, 1, 120)
  expect_length(measured, 1)
  noted <- FALSE
  for (margin in c(48, 24, 8)) {
    limit <- as.numeric(measured[[1]]) + margin * 1024
    limited <- start_child(c(setup,
      "options(Zelk.threads = 15L)",
      "many <- list(predRsquaredSum(pred, resp, TRUE), iodaSumC(pred, resp),",
      "             respLmParam(pred, resp, 3L))",
      "writeLines(as.character(identical(one, many)), MARK)"),
      prefix = c("sh", "-c", sprintf('ulimit -v %.0f && exec "$0" "$@"', limit)))
    done <- wait_for_marks(limited, 1, 120)
    err <- child_stderr(limited)
    stop_child(limited)
    expect_identical(done, "TRUE", info = paste(margin, "MB"))
    if (nzchar(err)) {
      expect_match(err, "^Zelk: the system refused [0-9]+ of [0-9]+ worker threads \\([^)]+\\); the call goes on (with [0-9]+|on R's thread alone)\n$",
                   info = paste(margin, "MB"))
      noted <- TRUE
      break
    }
  }
  expect_true(noted, label = "a limit at which some worker thread was refused")
})

test_that("a process confined to two CPUs runs no more than two workers", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_without_child_r()
  skip_under_valgrind()
  if (!nzchar(Sys.which("taskset"))) skip("no taskset on this machine")
  cpus <- parallel::mcaffinity()
  if (is.null(cpus) || length(cpus) < 2) skip("fewer than two CPUs to confine to")
  # A call of two phases whose crew starts in the first: once the second has begun, every
  # worker the call will have is running, and the gate holds it there to be counted.
  child <- start_child(c(
    "library(Zelk)",
    "options(Zelk.threads = 8L)",
    "set.seed(7); pred <- matrix(stats::runif(20 * 30), 20)",
    "resp <- matrix(stats::runif(60 * 30), 60)",
    "writeLines(as.character(length(list.files('/proc/self/task'))), MARK)",
    "Sys.setenv(ZELK_TEST_GATE = GATE, ZELK_TEST_TINY_TASKS = '1')",
    "invisible(predRsquaredSum(pred, resp, TRUE))",
    "write('done', MARK, append = TRUE)"),
    prefix = c("taskset", "-c", paste(cpus[1:2] - 1L, collapse = ",")))
  on.exit(stop_child(child))
  before <- as.integer(wait_for_marks(child, 1, 120)[1])
  first <- wait_for_phases(child, 1)[[1]]
  open_gate(child, c(first, 0))
  wait_for_phases(child, 2)
  workers <- child_threads(child) - before
  open_gate(child, 1e9)
  expect_identical(wait_for_marks(child, 2, 120)[2], "done")
  expect_identical(workers, 2L)
})

test_that("Ctrl-C reaches a call that R's own thread holds, inside the call", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  # respLmParam's summaries are R objects, made by R's thread alone while the workers fit the
  # next rows. Half its tasks let through (the progress line shows R's thread has stored
  # their summaries), the rest held: Ctrl-C to the child or its process group stops it there.
  code <- c(
    "library(Zelk)",
    "options(Zelk.threads = 4L, Zelk.progress = TRUE)",
    "set.seed(8); pred <- matrix(stats::runif(2 * 6), 2)",
    "resp <- matrix(stats::runif(40 * 6), 40)",
    "one <- respLmParam(pred, resp, 1L)",
    "threads_before <- length(list.files('/proc/self/task'))",
    "Sys.setenv(ZELK_TEST_GATE = GATE, ZELK_TEST_TINY_TASKS = '1')",
    "how <- tryCatch({ respLmParam(pred, resp, 1L); 'finished' },",
    "  interrupt = function(e) 'interrupt')",
    "Sys.unsetenv(c('ZELK_TEST_GATE', 'ZELK_TEST_TINY_TASKS'))",
    "writeLines(c(how, length(list.files('/proc/self/task')) == threads_before,",
    "             identical(respLmParam(pred, resp, 1L), one)), MARK)")
  for (group in c(FALSE, TRUE)) {
    child <- start_child(code, group = group)
    tasks <- wait_for_phases(child, 1)[[1]]
    on.exit(stop_child(child), add = TRUE)
    open_gate(child, tasks %/% 2)
    half <- 100 * (tasks %/% 2) / tasks
    wait_until(function() if (any(progress_shares(child) >= floor(half) - 1)) TRUE, 120, child,
               "its progress line showed half the rows stored")
    interrupt_child(child, group)
    # Held at the gate, the call cannot end by itself: it answers Ctrl-C, well within 10 s.
    expect_identical(wait_for_marks(child, 3, 10), c("interrupt", "TRUE", "TRUE"), info = group)
    expect_match(child_stderr(child), "\r +\r$")
    stop_child(child)
  }
})

test_that("the progress line rises from 0 to 100% in step with the tasks a held call has done", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  # Each call's tasks are let through a few at a time, and each step's share is awaited on the
  # line (redrawn while the gate holds, after its 2 s quiet period). respLmParam has one phase
  # of equal tasks: its share is the tasks done. predRsquaredSum's row phase, let through
  # first, weighs less than 2% of its work; then come its pair cells, also equal.
  calls <- list(
    list(code = "respLmParam(pred, resp, 0L)", rows_first = FALSE, slack = 1),
    list(code = "predRsquaredSum(pred, resp, TRUE)", rows_first = TRUE, slack = 3))
  for (case in calls) {
    child <- start_child(c(
      "library(Zelk)",
      "options(Zelk.threads = 3L, Zelk.progress = TRUE)",
      "set.seed(9); pred <- matrix(stats::runif(1 * 20), 1)",
      "resp <- matrix(stats::runif(150 * 20), 150)",
      sprintf("one <- %s", case$code),
      "Sys.setenv(ZELK_TEST_GATE = GATE, ZELK_TEST_TINY_TASKS = '1')",
      sprintf("held <- %s", case$code),
      "writeLines(as.character(identical(held, one)), MARK)"))
    on.exit(stop_child(child), add = TRUE)
    opened <- integer()
    if (case$rows_first) {
      opened <- wait_for_phases(child, 1)[[1]]
      open_gate(child, c(opened, 0))
    }
    tasks <- wait_for_phases(child, length(opened) + 1)[[length(opened) + 1]]
    steps <- unique(c(0, round(tasks * c(0.1, 0.3, 0.5, 0.7, 0.9)), tasks - 1))
    shown <- numeric()
    for (k in steps) {
      open_gate(child, c(opened, k, 0))
      # The share the line reaches and holds while the rest of the call is held.
      expected <- 100 * k / tasks
      share <- wait_until(function() {
        share <- utils::tail(progress_shares(child), 1)
        if (length(share) && share >= floor(expected) - 1) share
      }, 120, child, sprintf("its line showed %d of %d tasks done", k, tasks))
      shown <- c(shown, share)
      expect_lte(share, expected + case$slack, label = paste(case$code, k, "of", tasks))
    }
    open_gate(child, 1e9)
    expect_identical(wait_for_marks(child, 1, 120), "TRUE", info = case$code)
    all_shown <- progress_shares(child)
    label <- paste(case$code, ":", paste(all_shown, collapse = " "))
    expect_true(all(diff(all_shown) >= 0), label = label)
    expect_identical(all_shown[[1]], 0, label = label)
    expect_gte(utils::tail(shown, 1), floor(100 * (tasks - 1) / tasks) - 1)
    expect_match(child_stderr(child), "\r +\r$")
    stop_child(child)
  }
})
