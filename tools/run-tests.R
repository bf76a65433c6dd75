# Runs the testthat suite against the package installed in the library given as the first
# argument, and ends with one line "N passed, M failed" (expectations), exiting non-zero on any
# failure or error.
#
# A watchdog process stops a run that hangs (a lost wake-up among worker threads shows as a
# hang, not as a failure): after ZELK_TEST_WATCHDOG seconds (default 1800) it prints which test
# file was running and ends this process, so CI fails with that message instead of waiting. Its
# sleep holds none of this process's output open, and it ends when this process does, so a pipe
# reading the run ends with it.
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
filter <- if (length(args) > 1) args[[2]] else NULL
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(testthat))
library(Zelk, lib.loc = lib)

watch <- tempfile("zelk-watchdog-")
dir.create(watch)
current <- file.path(watch, "file")
writeLines("(starting)", current)
seconds <- as.numeric(Sys.getenv("ZELK_TEST_WATCHDOG", "1800"))
if (.Platform$OS.type == "unix" && is.finite(seconds) && seconds > 0) {
  # It looks every second whether this process is still there, so that it ends with a run that
  # died before it could stop the watchdog (its shell holds the run's stderr, and a pipe reading
  # the run would wait for it).
  script <- sprintf(paste(
    "echo $$ > '%s'; i=0; while [ $i -lt %.0f ]; do kill -0 %d 2>/dev/null || exit 0;",
    "sleep 1 < /dev/null > /dev/null 2>&1; i=$((i + 1)); done;",
    "echo \"[watchdog] the tests ran over %.0f s, in $(cat '%s'): stopping them\" >&2;",
    "kill -TERM %d; sleep 5; kill -KILL %d 2>/dev/null"),
    file.path(watch, "pid"), seconds, Sys.getpid(), seconds, current, Sys.getpid(), Sys.getpid())
  # The shell runs without a sanitizer runtime that the run preloads into R (not built for it).
  system2("env", c("-u", "LD_PRELOAD", "sh", "-c", shQuote(script)), wait = FALSE,
          stdout = "", stderr = "")
}

# Writes the name of each test file as it starts, for the watchdog.
FileMarker <- R6::R6Class("FileMarker", inherit = testthat::Reporter, public = list(
  start_file = function(file) writeLines(file, current)
))

results <- testthat::test_dir("tests/testthat", filter = filter,
                              reporter = testthat::MultiReporter$new(
                                list(testthat::SummaryReporter$new(), FileMarker$new())),
                              stop_on_failure = FALSE, load_package = "none")
pid_file <- file.path(watch, "pid")
watchdog <- if (file.exists(pid_file)) suppressWarnings(as.integer(readLines(pid_file, warn = FALSE)))
if (length(watchdog) == 1 && !is.na(watchdog)) tools::pskill(watchdog)
df <- as.data.frame(results)
failed <- sum(df$failed) + sum(df$error)
passed <- sum(df$nb) - sum(df$failed) - sum(df$skipped) - sum(df$warning)
cat(sprintf("\n%d passed, %d failed\n", passed, failed))
if (failed > 0) quit(status = 1)
