# ---- threads: the same bits for every thread count ----------------------------------------

# Shapes around the seams of the split (with tiny tasks a cell is 6 predictor rows by 3
# response rows and a row range is one row), and rows that are all NA or NaN.
thread_shapes <- list(
  list(name = "blocks plus one", np = 7, nr = 4, m = 9),
  list(name = "one predictor row", np = 1, nr = 10, m = 8),
  list(name = "one response row", np = 8, nr = 1, m = 8),
  list(name = "zero columns", np = 3, nr = 4, m = 0),
  list(name = "one column", np = 4, nr = 5, m = 1),
  list(name = "NA and NaN rows", np = 5, nr = 7, m = 6, special_rows = TRUE)
)

thread_field <- function(shape) {
  pred <- messy_matrix(shape$np, shape$m, 0.1)
  resp <- messy_matrix(shape$nr, shape$m, 0.1)
  if (isTRUE(shape$special_rows)) {
    pred[2, ] <- NA; pred[4, ] <- NaN
    resp[1, ] <- NaN; resp[3, ] <- NA; resp[5, 2] <- NA; resp[6, 3] <- NaN
  }
  list(pred = pred, resp = resp)
}

# Every field kernel's calls, and the reference of each (field_variants(), helper-entries.R).
field_cases <- field_variants()
# Those of the kernels with a phase over (predictor row, response row) pairs, whose cells take
# response rows in runs and whose tasks outnumber any row phase's.
pair_cases <- Filter(function(case) case$entry$pairs, field_cases)

test_that("field kernels give the reference's bits for every thread count and every seam", {
  set.seed(90)
  for (shape in thread_shapes) {
    f <- thread_field(shape)
    for (case in field_cases) {
      expected <- case$reference(f)
      plain <- case$call(f)
      expect_bits(plain, expected, info = paste(shape$name, case$label))
      for (threads in thread_counts()) {
        got <- with_threads(threads, case$call(f), tiny = TRUE)
        expect_bits(got, expected, info = paste(shape$name, case$label, threads))
      }
    }
  }
})

test_that("field kernels split a field big enough for threads without changing a bit", {
  skip_under_valgrind()
  set.seed(91)
  f <- list(pred = messy_matrix(25, 60, 0.002), resp = messy_matrix(3100, 60, 0.002))
  for (case in field_cases) {
    one <- with_threads(1L, case$call(f))
    for (threads in thread_counts()[-1]) {
      expect_bits(with_threads(threads, case$call(f)), one, info = paste(case$label, threads))
    }
  }
})

test_that("the finer cells of a threaded grid's tail keep the one-thread bits", {
  skip_under_valgrind()
  # Many chunks of response rows: with 2 or 3 threads the last of them are cut a quarter as
  # tall (field/work_grid.cpp), so cells of two heights fold into one block's scores.
  set.seed(97)
  f <- list(pred = messy_matrix(12, 40, 0.002), resp = messy_matrix(40000, 40, 0.002))
  for (case in field_cases) {
    one <- with_threads(1L, case$call(f))
    for (threads in c(2L, 3L)) {
      expect_bits(with_threads(threads, case$call(f)), one, info = paste(case$label, threads))
    }
  }
})

test_that("cells that own their predictor rows' scores keep the one-thread bits", {
  skip_under_valgrind()
  # On 2 threads, 960 predictor rows make 8 cells of 120 rows that take every response row and
  # fold their own scores; NA and NaN rows on both sides.
  set.seed(93)
  f <- list(pred = messy_matrix(960, 30, 0.002), resp = messy_matrix(200, 30, 0.002))
  f$pred[c(5, 700), ] <- c(NA, NaN)
  f$resp[c(2, 150), 4] <- c(NaN, NA)
  for (case in field_variants("predRsquaredSum")) {
    expect_bits(with_threads(2L, case$call(f)), with_threads(1L, case$call(f)),
                info = case$label)
  }
})

test_that("a cell that computes its response rows in several runs keeps the reference's bits", {
  skip_under_valgrind()
  # One predictor row against rows long enough that a cell takes them in runs of a few
  # hundred (the rows' own sums are formed run by run, inside the cell).
  set.seed(95)
  f <- list(pred = messy_matrix(1, 300, 0.002), resp = messy_matrix(700, 300, 0.002))
  for (case in pair_cases) {
    expected <- case$reference(f)
    for (threads in c(1L, 3L)) {
      expect_bits(with_threads(threads, case$call(f)), expected,
                  info = paste(case$label, threads))
    }
  }
})

test_that("the thread count also comes from ZELK_NUM_THREADS when the option is unset", {
  set.seed(92)
  f <- list(pred = messy_matrix(9, 30), resp = messy_matrix(40, 30))
  one <- zelk_rsq_sum(f$pred, f$resp, TRUE)
  old <- options(Zelk.threads = NULL)
  on.exit(options(old))
  withr_env <- function(value, expr) {
    Sys.setenv(ZELK_NUM_THREADS = value, ZELK_TEST_TINY_TASKS = "1")
    on.exit(Sys.unsetenv(c("ZELK_NUM_THREADS", "ZELK_TEST_TINY_TASKS")))
    force(expr)
  }
  expect_bits(withr_env("3", zelk_rsq_sum(f$pred, f$resp, TRUE)), one)
  expect_bits(withr_env("10000", zelk_rsq_sum(f$pred, f$resp, TRUE)), one)
})

# ---- threads: the settings ---------------------------------------------------------------

test_that("a thread setting that is not one positive whole number is refused, by name", {
  pred <- matrix(1:6, 2); resp <- matrix(1:9, 3)
  cases <- list(
    list(0, "0"), list(-1, "-1"), list(NA, "NA"), list(NA_integer_, "NA_integer_"),
    list(2.5, "2.5"), list("4", "\"4\""), list(c(2, 3), "c(2, 3)"), list(TRUE, "TRUE"),
    list(Inf, "Inf"), list(integer(0), "integer(0)")
  )
  calls <- list(function() zelk_rsq_sum(pred, resp, TRUE),
                function() zelk_ioda_sum(pred, resp),
                function() zelk_resp_lm(pred, resp, 0L))
  for (k in seq_along(cases)) {
    old <- options(Zelk.threads = cases[[k]][[1]])
    call <- calls[[(k - 1) %% 3 + 1]]
    expect_zelk_error(call(), paste0("option Zelk.threads must be a single positive whole ",
                                     "number, not ", cases[[k]][[2]]),
                      "std::invalid_argument")
    options(old)
  }
  options(Zelk.threads = NULL)
  for (value in c("0", "2.5", "-3", "4x", "many")) {
    Sys.setenv(ZELK_NUM_THREADS = value)
    expect_zelk_error(zelk_ioda_sum(pred, resp),
                      paste0("environment variable ZELK_NUM_THREADS must be a single ",
                             "positive whole number, not \"", value, "\""),
                      "std::invalid_argument")
  }
  # The option, when set, is the setting: the variable is not read.
  expected <- ref_ioda_sum(pred, resp)
  expect_bits(with_threads(2L, zelk_ioda_sum(pred, resp)), expected)
  Sys.unsetenv("ZELK_NUM_THREADS")
})

test_that("a thread setting of any other kind is refused by name, shown briefly and faithfully", {
  pred <- matrix(1:6, 2); resp <- matrix(1:9, 3)
  if (!methods::isClass("ZelkThreadsNum")) {
    methods::setClass("ZelkThreadsNum", contains = "numeric", where = globalenv())
  }
  refused <- list(
    list(quote(x), "a symbol"), list(quote(f(x)), "a call"), list(sum, "a function"),
    list(function() 4, "a function"), list(globalenv(), "an environment"),
    list(methods::new("ZelkThreadsNum", 4), "an S4 object"), list(factor(8), "a factor of length 1"),
    list(4 + 1e-15, "4.0000000000000009"), list(runif(1e6), "a double vector of length 1000000"),
    list(list(4), "a list of length 1"), list(1:6, "an integer vector of length 6"),
    list(strrep("4", 200), paste0("\"", strrep("4", 76), "..."))
  )
  for (case in refused) {
    old <- options(Zelk.threads = case[[1]])
    expect_zelk_error(zelk_ioda_sum(pred, resp),
                      paste0("option Zelk.threads must be a single positive whole number, not ",
                             case[[2]]), "std::invalid_argument")
    options(old)
  }
  # A whole number with names, dimensions or as an integer is a thread count.
  expected <- ref_ioda_sum(pred, resp)
  for (value in list(c(threads = 3), matrix(3), 3L, structure(2, unit = "threads"))) {
    expect_bits(with_threads(value, zelk_ioda_sum(pred, resp), tiny = TRUE), expected)
  }
})

test_that("a thread setting R keeps as ALTREP is read and shown as its plain copy", {
  pred <- matrix(1:6, 2); resp <- matrix(1:9, 3)
  # A compact sequence and deferred string conversions: their elements are made when read.
  refused <- list(list(as.double(1:2), "c(1, 2)"), list(as.character(4), "\"4\""),
                  list(as.character(1:3), "c(\"1\", \"2\", \"3\")"),
                  list(as.double(1:1e6), "a double vector of length 1000000"))
  for (case in refused) {
    old <- options(Zelk.threads = case[[1]])
    expect_zelk_error(zelk_ioda_sum(pred, resp),
                      paste0("option Zelk.threads must be a single positive whole number, not ",
                             case[[2]]), "std::invalid_argument")
    options(old)
  }
})

test_that("a progress setting other than TRUE, FALSE or unset is refused by name", {
  pred <- matrix(1:6, 2); resp <- matrix(1:9, 3)
  cases <- list(list("yes", "\"yes\""), list(1, "1"), list(c(TRUE, FALSE), "c(TRUE, FALSE)"),
                list(list(TRUE), "a list of length 1"), list(NA, "NA"), list(quote(x), "a symbol"))
  for (case in cases) {
    old <- options(Zelk.progress = case[[1]])
    expect_zelk_error(zelk_rsq_sum(pred, resp, TRUE),
                      paste("option Zelk.progress must be TRUE or FALSE, not", case[[2]]),
                      "std::invalid_argument")
    options(old)
  }
  for (value in list(TRUE, FALSE, NULL, c(on = TRUE))) {
    old <- options(Zelk.progress = value)
    expect_bits(zelk_rsq_sum(pred, resp, TRUE), ref_rsq_sum(pred, resp, TRUE))
    options(old)
  }
})

test_that("a bad thread setting is read after the arguments and leaves the call clean", {
  old <- options(Zelk.threads = 0)
  on.exit(options(old))
  # Every argument failure keeps its precedence.
  expect_zelk_error(zelk_rsq_sum(1:3, "a", TRUE), "not compatible with REALSXP",
                    "Rcpp::not_compatible")
  expect_zelk_error(zelk_resp_lm(matrix(1:4, 2), matrix(1:4, 2), 1:2),
                    "expecting a single value", "Rcpp::not_compatible")
  # The series kernels run on R's thread and never read it.
  expect_true(is.double(zelk_cor(1:3, c(1, 2, 4))))
  # Read even when there is nothing to score; the scope is closed all the same.
  rm(".Random.seed", envir = globalenv())
  expect_zelk_error(zelk_ioda_sum(matrix(0, 0, 3), matrix(0, 0, 3)),
                    "option Zelk.threads must be a single positive whole number, not 0",
                    "std::invalid_argument")
  expect_true(exists(".Random.seed", envir = globalenv()))
  options(Zelk.threads = 1)
  expect_identical(zelk_ioda_sum(matrix(0, 0, 3), matrix(0, 0, 3)), numeric(0))
})

# ---- threads: failures, forks ------------------------------------------------------------

test_that("a task that fails on a worker fails the call as it fails on one thread", {
  set.seed(93)
  f <- list(pred = messy_matrix(30, 8), resp = messy_matrix(30, 8))
  before <- process_threads()
  Sys.setenv(ZELK_TEST_FAIL_TASK = "2")
  on.exit(Sys.unsetenv("ZELK_TEST_FAIL_TASK"))
  # Task 2 of the first phase (the row sums), then task 40 of the pair phase (more tasks than
  # any row phase has, so only the pairs reach it).
  for (task in c("2", "40")) {
    Sys.setenv(ZELK_TEST_FAIL_TASK = task)
    for (case in if (task == "40") pair_cases else field_cases) {
      for (threads in c(1L, 4L)) {
        expect_zelk_error(with_threads(threads, case$call(f), tiny = TRUE),
                          "std::bad_alloc", "std::bad_alloc")
      }
    }
  }
  Sys.unsetenv("ZELK_TEST_FAIL_TASK")
  # Nothing left running, and the next call is whole.
  expect_identical(process_threads(), before)
  expect_bits(with_threads(4L, zelk_rsq_sum(f$pred, f$resp, FALSE), tiny = TRUE),
              ref_rsq_sum(f$pred, f$resp, FALSE))
})

test_that("with two failing tasks in a phase the lower one's failure reaches R", {
  set.seed(96)
  f <- list(pred = messy_matrix(30, 8), resp = messy_matrix(30, 8))
  on.exit(Sys.unsetenv("ZELK_TEST_FAIL_TASK"))
  # The higher task fails first on threads (the hook holds the lower ones back a little), and
  # the lower one's failure must still be the one the one-thread call raises.
  for (tasks in c("2,5", "9,3,4")) {
    Sys.setenv(ZELK_TEST_FAIL_TASK = tasks)
    lowest <- min(as.integer(strsplit(tasks, ",")[[1]]))
    for (case in field_cases) {
      for (threads in c(1L, 4L)) {
        expect_zelk_error(with_threads(threads, case$call(f), tiny = TRUE),
                          paste("planted failure in task", lowest), "std::runtime_error")
      }
    }
  }
})

test_that("when the system refuses threads the call goes on with those it got, same bits", {
  set.seed(97)
  f <- list(pred = messy_matrix(13, 9), resp = messy_matrix(40, 9))
  on.exit(Sys.unsetenv("ZELK_TEST_REFUSE_THREADS"))
  for (granted in c("0", "1", "3")) {
    Sys.setenv(ZELK_TEST_REFUSE_THREADS = granted)
    for (case in field_cases) {
      got <- with_threads(6L, suppressMessages(case$call(f)), tiny = TRUE)
      expect_bits(got, case$reference(f), info = paste(case$label, granted))
    }
  }
})

test_that("forked children call the library after a threaded call in the parent", {
  skip_on_os("windows")
  skip_without_child_r()
  set.seed(94)
  f <- list(pred = messy_matrix(13, 20), resp = messy_matrix(17, 20))
  expected <- ref_ioda_sum(f$pred, f$resp)
  parent <- with_threads(4L, zelk_ioda_sum(f$pred, f$resp), tiny = TRUE)
  children <- with_threads(4L, tiny = TRUE, parallel::mclapply(1:4, function(i) {
    options(Zelk.threads = if (i %% 2 == 0) 3L else 1L)
    zelk_ioda_sum(f$pred, f$resp)
  }, mc.cores = 2))
  expect_bits(parent, expected)
  for (child in children) expect_bits(child, expected)
})

# ---- threads: interrupts and progress ----------------------------------------------------

# A child whose field call the test gate holds (tiny tasks, so that every thread count has its
# workers), after a small call whose result the parent checks. It reports its threads before the
# call, then how the call ended and what followed: R's random-number state kept, no thread left
# behind, the next call whole.
held_call_child <- function(threads, progress) {
  c("library(Zelk)",
    sprintf("options(Zelk.threads = %dL, Zelk.progress = %s)", threads, progress),
    "small <- function() .Call('Zelk_iodaSumC', matrix(c(1, 3, 2, 5, 4, 6), 2),",
    "                          matrix(c(2, 1, 3, 1, 5, 9), 2), PACKAGE = 'Zelk')",
    "threads_before <- length(list.files('/proc/self/task'))",
    "writeLines(as.character(threads_before), MARK)",
    "set.seed(1)",
    "pred <- matrix(stats::runif(30 * 40), 30)",
    "resp <- matrix(stats::runif(60 * 40), 60)",
    "rm('.Random.seed', envir = globalenv())",
    "Sys.setenv(ZELK_TEST_GATE = GATE, ZELK_TEST_TINY_TASKS = '1')",
    "how <- tryCatch({ .Call('Zelk_predRsquaredSum', pred, resp, FALSE, PACKAGE = 'Zelk');",
    "                  'finished' },",
    "                interrupt = function(e) class(e)[[1]])",
    "Sys.unsetenv(c('ZELK_TEST_GATE', 'ZELK_TEST_TINY_TASKS'))",
    "write(c(how, exists('.Random.seed', envir = globalenv()),",
    "        length(list.files('/proc/self/task')) == threads_before,",
    "        deparse(small())), MARK, append = TRUE)")
}

# Holds the child's call with `opened` tasks of its phases let through (c(30, 10): the first
# phase's 30 row tasks and 10 of the pair phase's), and every later task held; waits until
# its workers are all there (`workers` of the result) (and with progress, until the line is drawn: after the 2 s quiet
# period, which the gate outlasts), then sends Ctrl-C to the child or its process group.
interrupted <- function(threads, progress, group = FALSE, opened = 0) {
  child <- start_child(held_call_child(threads, progress), group = group)
  on.exit(stop_child(child))
  before <- as.integer(wait_for_marks(child, 1, 120)[[1]])
  tasks <- wait_for_phases(child, 1)[[1]]
  open_gate(child, c(opened, 0))
  # As many workers as the threads allowed and the CPUs there are (none when one runs).
  workers <- min(threads, usable_cpus())
  if (workers <= 1) workers <- 0L
  wait_until(function() if (isTRUE(child_threads(child) >= before + workers)) TRUE, 120, child,
             paste(workers, "workers started"))
  if (progress == "TRUE") {
    line <- "\rZelk: +[0-9]+% done, about [0-9hmins ]+ left"
    wait_until(function() if (grepl(line, child_stderr(child))) TRUE, 120, child,
               "it drew its progress line")
  }
  during <- child_threads(child)
  interrupt_child(child, group)
  # Held at the gate, the call cannot end by itself: it answers Ctrl-C, well within 10 s.
  report <- wait_for_marks(child, 5, 10)[-1]
  list(report = report, stderr = child_stderr(child), workers = workers,
       during = during - before, tasks = tasks)
}

test_that("a held field call answers Ctrl-C, to it or its process group, and leaves nothing behind", {
  skip_on_os("windows")
  skip_without_child_r()
  small <- zelk_ioda_sum(matrix(c(1, 3, 2, 5, 4, 6), 2), matrix(c(2, 1, 3, 1, 5, 9), 2))
  for (threads in c(1L, 4L)) {
    for (group in c(FALSE, TRUE)) {
      info <- paste(threads, "threads", if (group) "process group" else "one process")
      got <- interrupted(threads, progress = "FALSE", group = group)
      # Interrupted, not finished; the workers it had are gone.
      expect_identical(got$report, c("interrupt", "TRUE", "TRUE", deparse(small)), info = info)
      expect_identical(got$during, got$workers, info = info)
      # Without the progress option nothing is printed.
      expect_identical(got$stderr, "", info = info)
    }
  }
})

test_that("with Zelk.progress a held call shows its progress on stderr and clears it", {
  skip_on_os("windows")
  skip_without_child_r()
  for (group in c(FALSE, TRUE)) {
    got <- interrupted(2L, progress = "TRUE", group = group, opened = c(30, 10))
    expect_identical(got$report[1:3], c("interrupt", "TRUE", "TRUE"), info = group)
    err <- got$stderr
    # Some of the pair phase let through: more than 0% (a time left is shown), less than 100%.
    expect_match(err, "\rZelk: +[1-9][0-9]?% done, about [0-9hmins ]+ left", info = group)
    # The last thing written blanks the line and returns to its start.
    expect_match(err, "\r +\r$", info = group)
  }
})
