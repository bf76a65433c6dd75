# ---- fieldTest's progress line and Ctrl-C ----------------------------------------------------

test_that("fieldTest draws one line for the whole test; Ctrl-C stops it and clears the line", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  # A test of minutes, in chunks of a fraction of a second (the budget holds ~350 draws).
  child <- start_child(c(
    "library(Zelk)",
    "options(Zelk.progress = TRUE, Zelk.testMemory = 4e6)",
    "set.seed(1); pred <- matrix(stats::rnorm(400), 1)",
    "resp <- matrix(stats::rnorm(20000 * 400), 20000)",
    "writeLines('started', MARK)",
    "how <- tryCatch({ fieldTest(pred, resp, n = 99999); 'finished' },",
    "                interrupt = function(e) 'interrupt')",
    "write(c(how, deparse(getOption('Zelk.progress'))), MARK, append = TRUE)"))
  on.exit(stop_child(child))
  expect_identical(wait_for_marks(child, 1, 60), "started")
  lines <- function() {
    found <- regmatches(child_stderr(child),
                        gregexpr("\rZelk: +[0-9]+% done, about [0-9hmins ]+ left",
                                 child_stderr(child)))[[1]]
    as.numeric(sub("\rZelk: +([0-9]+)%.*", "\\1", found))
  }
  # Three lines come within seconds here; under emulation a chunk takes far longer.
  deadline <- Sys.time() + 600
  while (length(lines()) < 3 && Sys.time() < deadline) Sys.sleep(0.1)
  tools::pskill(as.integer(child$process), tools::SIGINT)
  marks <- wait_for_marks(child, 3, 30)
  expect_identical(marks[-1], c("interrupt", "TRUE"))
  shares <- lines()
  expect_gte(length(shares), 3)
  # One line for the whole test: its share never falls back, as a line per chunk would.
  expect_true(all(diff(shares) >= 0))
  expect_true(all(shares < 50))
  # The last thing written blanks the line and returns to its start.
  expect_match(child_stderr(child), "\r +\r$")
})
