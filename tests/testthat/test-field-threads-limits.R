# ---- threads: what the system grants, seen from child processes -------------------------
#
# Each child is a fresh R session started with a limit the suite's own process must not have:
# a CPU set, an address-space limit, a first refusal of the session, or a long call to stop.

# The CPUs this process (and a child it starts) may run on, which cap the threads a call asks
# for: its affinity mask where there is one.
usable_cpus <- function() {
  cpus <- parallel::mcaffinity()
  if (!is.null(cpus)) return(length(cpus))
  max(1L, suppressWarnings(parallel::detectCores()), na.rm = TRUE)
}

test_that("a refused thread is noted on stderr once a session, or every time with progress on", {
  skip_on_os("windows")
  skip_without_child_r()
  # The child asks for 6 threads and gets at most this process's CPUs; 2 are granted (1 when
  # only 2 CPUs are there to ask for).
  asked <- min(6L, usable_cpus())
  if (asked < 2L) skip("one CPU: no worker thread is asked for")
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
  child <- start_child(c(
    "library(Zelk)",
    "options(Zelk.threads = 8L)",
    "set.seed(7); pred <- matrix(stats::runif(2000 * 400), 2000)",
    "resp <- matrix(stats::runif(40000 * 400), 40000)",
    "writeLines(as.character(length(list.files('/proc/self/task'))), MARK)",
    "invisible(predRsquaredSum(pred, resp, TRUE))",
    "write('done', MARK, append = TRUE)"),
    prefix = c("taskset", "-c", paste(cpus[1:2] - 1L, collapse = ",")))
  on.exit(stop_child(child))
  before <- as.integer(wait_for_marks(child, 1, 60)[1])
  tasks <- file.path("/proc", child$process, "task")
  most <- 0L
  while (length(child_marks(child)) < 2 && dir.exists(tasks)) {
    most <- max(most, length(list.files(tasks)))
    Sys.sleep(0.02)
  }
  expect_identical(child_marks(child)[2], "done")
  expect_identical(most - before, 2L)
})

test_that("Ctrl-C reaches a call that R's own thread holds, inside the call", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  # respLmParam's summaries are R objects, made by R's thread alone while the workers fit the
  # next rows: the call is as long as R's part of it. First one whole call, timed, then one
  # interrupted a quarter of the way in.
  child <- start_child(c(
    "library(Zelk)",
    "options(Zelk.threads = 15L)",
    "set.seed(8); pred <- matrix(stats::runif(2 * 4), 2)",
    "resp <- matrix(stats::runif(1.5e6 * 4), 1.5e6)",
    "t0 <- Sys.time(); invisible(respLmParam(pred, resp, 0L))",
    "writeLines(format(as.numeric(Sys.time() - t0, units = 'secs')), MARK)",
    "how <- tryCatch({ respLmParam(pred, resp, 1L); 'finished' },",
    "  interrupt = function(e) format(as.numeric(Sys.time()), digits = 15))",
    "write(how, MARK, append = TRUE)"))
  on.exit(stop_child(child))
  whole <- as.numeric(wait_for_marks(child, 1, 120)[1])
  Sys.sleep(whole / 4)
  sent <- as.numeric(Sys.time())
  tools::pskill(as.integer(child$process), tools::SIGINT)
  answered <- wait_for_marks(child, 2, 120)[2]
  expect_false(identical(answered, "finished"))
  # Answered well before the call would have ended.
  expect_lt(as.numeric(answered) - sent, whole / 2)
})

test_that("the progress line rises from 0 to 100% in step with the time a long call takes", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  child <- start_child(c(
    "library(Zelk)",
    "options(Zelk.progress = TRUE)",
    "set.seed(9); pred <- matrix(stats::runif(2500 * 400), 2500)",
    "resp <- matrix(stats::runif(40000 * 400), 40000)",
    "writeLines('started', MARK)",
    "t0 <- Sys.time(); invisible(predRsquaredSum(pred, resp, TRUE))",
    "write(format(as.numeric(Sys.time() - t0, units = 'secs')), MARK, append = TRUE)"))
  on.exit(stop_child(child))
  expect_identical(wait_for_marks(child, 1, 60), "started")
  start <- Sys.time()
  seen <- data.frame(t = numeric(), share = numeric())
  while (length(child_marks(child)) < 2 && Sys.time() - start < 300) {
    shares <- regmatches(child_stderr(child),
                         gregexpr("Zelk: +[0-9]+% done", child_stderr(child)))[[1]]
    if (length(shares)) {
      share <- as.numeric(sub("Zelk: +([0-9]+)%.*", "\\1", utils::tail(shares, 1)))
      seen[nrow(seen) + 1, ] <- c(as.numeric(Sys.time() - start, units = "secs"), share)
    }
    Sys.sleep(0.1)
  }
  total <- as.numeric(child_marks(child)[2])
  seen <- seen[!is.na(seen$share) & !duplicated(seen$share), ]
  shown <- paste(sprintf("%.1fs:%d%%", seen$t, seen$share), collapse = " ")
  expect_gte(nrow(seen), 3)
  expect_true(all(diff(seen$share) > 0), label = shown)
  expect_true(all(seen$share >= 0 & seen$share <= 100), label = shown)
  # Each share within a loose band around the share of the time gone.
  expect_true(all(abs(seen$share / 100 - seen$t / total) < 0.35),
              label = paste(shown, "of", total, "s"))
  expect_match(child_stderr(child), "\r +\r$")
})
