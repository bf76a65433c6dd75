# ---- fieldTest's progress line and Ctrl-C ----------------------------------------------------

test_that("fieldTest draws one line for the whole test; Ctrl-C stops it and clears the line", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  # 200 draws in chunks of 10 (a twentieth), each chunk one held native call: the test lets the
  # calls through phase by phase, so the line moves in steps of 5%, one step a chunk.
  code <- c(
    "library(Zelk)",
    "options(Zelk.progress = TRUE)",
    "set.seed(1); pred <- matrix(stats::rnorm(40), 1)",
    "resp <- matrix(stats::rnorm(50 * 40), 50)",
    "Sys.setenv(ZELK_TEST_GATE = GATE, ZELK_TEST_PROGRESS_AT_ONCE = '1')",
    "how <- tryCatch({ fieldTest(pred, resp, n = 200); 'finished' },",
    "                interrupt = function(e) 'interrupt')",
    "writeLines(c(how, deparse(getOption('Zelk.progress'))), MARK)")
  lines <- function(child) {
    found <- regmatches(child_stderr(child),
                        gregexpr("\rZelk: +[0-9]+% done, about [0-9hmins ]+ left",
                                 child_stderr(child)))[[1]]
    as.numeric(sub("\rZelk: +([0-9]+)%.*", "\\1", found))
  }
  for (group in c(FALSE, TRUE)) {
    child <- start_child(code, group = group)
    on.exit(stop_child(child), add = TRUE)
    phases <- wait_for_phases(child, 1)
    # The line has no quiet start and no pause between draws here (ZELK_TEST_PROGRESS_AT_ONCE),
    # so every chunk's end draws it.
    while (length(lines(child)) < 3) {
      open_gate(child, c(phases, 0))
      phases <- wait_for_phases(child, length(phases) + 1)
    }
    interrupt_child(child, group)
    # Held at the gate, the call cannot end by itself: it answers Ctrl-C, well within 10 s.
    expect_identical(wait_for_marks(child, 2, 10), c("interrupt", "TRUE"), info = group)
    # One line for the whole test, a step for each chunk let through, as a line per chunk
    # would not be.
    expect_identical(lines(child), c(5, 10, 15), info = group)
    # The last thing written blanks the line and returns to its start.
    expect_match(child_stderr(child), "\r +\r$", info = group)
  }
})

test_that("fieldTest(method = \"phase\") draws the same one line, here and with cl", {
  skip_on_os("windows")
  skip_without_child_r()
  skip_under_valgrind()
  # 200 draws: here in 20 chunks of 10, every update drawn at once (ZELK_TEST_PROGRESS_AT_ONCE),
  # so the line steps by 5% to 100%; with cl in one round, drawn once at 100%. Both blank it.
  code <- c(
    "library(Zelk)",
    "options(Zelk.progress = TRUE)",
    "set.seed(1); pred <- matrix(stats::rnorm(40), 1)",
    "resp <- matrix(stats::rnorm(50 * 40), 50)",
    "Sys.setenv(ZELK_TEST_PROGRESS_AT_ONCE = '1')",
    "set.seed(2)",
    "here <- fieldTest(pred, resp, n = 200, method = 'phase')",
    "writeLines('here', MARK)",
    "cl <- parallel::makePSOCKcluster(2)",
    "parallel::clusterCall(cl, function(p) invisible(.libPaths(p)), .libPaths())",
    "set.seed(2)",
    "split <- fieldTest(pred, resp, n = 200, method = 'phase', cl = cl)",
    "parallel::stopCluster(cl)",
    "writeLines(c('here', deparse(identical(split, here))), MARK)")
  child <- start_child(code)
  on.exit(stop_child(child), add = TRUE)
  marks <- wait_for_marks(child, 2, 120)
  expect_identical(marks, c("here", "TRUE"))
  found <- regmatches(child_stderr(child),
                      gregexpr("\rZelk: +[0-9]+% done", child_stderr(child)))[[1]]
  steps <- as.numeric(sub("\rZelk: +([0-9]+)%.*", "\\1", found))
  expect_identical(steps, c(seq(5, 100, by = 5), 100))
  expect_match(child_stderr(child), "\r +\r$")
})
