# Runs the testthat suite against the package installed in the library given as the first
# argument, and ends with one line "N passed, M failed" (expectations), exiting non-zero on any
# failure or error.
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
filter <- if (length(args) > 1) args[[2]] else NULL
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(testthat))
library(Zelk, lib.loc = lib)
results <- testthat::test_dir("tests/testthat", filter = filter, reporter = "summary",
                              stop_on_failure = FALSE, load_package = "none")
df <- as.data.frame(results)
failed <- sum(df$failed) + sum(df$error)
passed <- sum(df$nb) - sum(df$failed) - sum(df$skipped) - sum(df$warning)
cat(sprintf("\n%d passed, %d failed\n", passed, failed))
if (failed > 0) quit(status = 1)
