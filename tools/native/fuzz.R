# The command line of the R-level fuzz loop over the entry points of the table; the generators,
# the model of the argument rules and the loop itself live with the tests, in
# tests/testthat/fuzz-model.R (which says what is checked), beside the helpers it needs, so
# that the suite's short run of them works wherever the tests are, R CMD check included.
#
#   Rscript tools/native/fuzz.R LIB [CALLS] [SEED]
#
# Environment: ZELK_FUZZ_CALLS (default 20000), ZELK_FUZZ_SEED (default 20240611),
# ZELK_FUZZ_TORTURE (share of calls re-run under gctorture, default 0.01), ZELK_FUZZ_WARN2
# (share run under options(warn = 2), default 0.2), ZELK_FUZZ_SHARD = "k/n" (run only the calls
# i with i %% n == k, for parallel runs), ZELK_FUZZ_ONLY = i (run call i alone and print its
# arguments: every call is generated from its own seed, so this reproduces it),
# ZELK_FUZZ_TRACE = file (the index of the call in flight is written there before each call, so
# a crash names its call).
#
# Prints one line "fuzz: N calls, ... P problems" and exits non-zero when P > 0. Sourced, the
# file only defines fuzz_run() and its helpers.

# The helpers, found beside this file (Rscript FILE, or R -f FILE as under valgrind) or from the
# repository root.
local({
  args <- commandArgs(trailingOnly = FALSE)
  file <- sub("^--file=", "", grep("^--file=", args, value = TRUE))
  f <- which(args == "-f")
  if (length(file) == 0 && length(f) > 0 && f[1] < length(args)) file <- args[f[1] + 1]
  here <- if (length(file) > 0) dirname(file[1]) else file.path("tools", "native")
  tests <- file.path(here, "..", "..", "tests", "testthat")
  if (!file.exists(file.path(tests, "fuzz-model.R"))) tests <- file.path("tests", "testthat")
  for (h in c("helper-objects.R", "helper-entries.R", "fuzz-model.R")) {
    sys.source(file.path(tests, h), envir = globalenv())
  }
})

# ---- main --------------------------------------------------------------------------------

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) < 1) stop("usage: Rscript tools/native/fuzz.R LIB [CALLS] [SEED]")
  .libPaths(c(args[[1]], .libPaths()))
  suppressPackageStartupMessages(library(Zelk, lib.loc = args[[1]]))
  calls <- if (length(args) >= 2) as.integer(args[[2]]) else as.integer(Sys.getenv("ZELK_FUZZ_CALLS", "20000"))
  seed <- if (length(args) >= 3) as.integer(args[[3]]) else as.integer(Sys.getenv("ZELK_FUZZ_SEED", "20240611"))
  only <- Sys.getenv("ZELK_FUZZ_ONLY", "")
  if (nzchar(only)) {
    fz_s4_classes()
    normal <- fz_normal_calls()
    r <- fz_check_one(as.integer(only), seed, fz_shares(), normal, fz_baseline(normal),
                      verbose = TRUE)
    cat(if (is.character(r)) r else "no problem", "\n")
    quit(status = if (is.character(r)) 1 else 0)
  }
  shard <- as.integer(strsplit(Sys.getenv("ZELK_FUZZ_SHARD", "0/1"), "/")[[1]])
  res <- fuzz_run(calls, seed, shard = shard, trace = Sys.getenv("ZELK_FUZZ_TRACE", ""))
  seen <- res$seen[order(names(res$seen))]
  cat(sprintf("  %6d  %s\n", as.integer(seen), names(seen)), sep = "")
  for (p in res$problems) cat("PROBLEM:", p, "\n")
  k <- res$counts
  cat(sprintf("fuzz: %d calls (%d values, %d errors, %d re-run under gctorture, %d under warn = 2), %d problems\n",
              k[["calls"]], k[["values"]], k[["errors"]], k[["tortured"]], k[["warn2"]],
              length(res$problems)))
  quit(status = if (length(res$problems) > 0) 1 else 0)
}
