# The command line of the R-level fuzz loops: every entry point of the table of entry points
# (tests/testthat/helper-entries.R), each call of the exact face followed by one of another
# entry point, and the field analysis on fields with random missing values. The generators, the models and the loops live
# with the tests, in tests/testthat/fuzz-model.R (which says what is checked), beside the
# helpers it needs, so that the suite's short runs of them work wherever the tests are, R CMD
# check included.
#
#   Rscript tools/native/fuzz.R LIB [CALLS] [SEED]
#
# Environment: ZELK_FUZZ_CALLS (calls of the exact face, each followed by one of another entry
# point, default 20000), ZELK_FUZZ_FACE_CALLS (calls of the field
# analysis, default 4000), ZELK_FUZZ_SEED (default 20240611),
# ZELK_FUZZ_TORTURE (share of calls re-run under gctorture, default 0.01), ZELK_FUZZ_WARN2
# (share run under options(warn = 2), default 0.2), ZELK_FUZZ_SHARD = "k/n" (run only the calls
# i with i %% n == k, for parallel runs, in both loops), ZELK_FUZZ_ONLY = i (run call i of the
# exact face and call i of the other entry points alone and print their arguments: every call is
# generated from its own seed, so this reproduces them; "other i" runs only the second),
# ZELK_FUZZ_FACE_ONLY = i (the same for call i of the field analysis),
# ZELK_FUZZ_TRACE = file (the index of the call in flight is written there before each call,
# "other i" for the other entry points' and "face i" for the field analysis's, so a crash names
# its call).
#
# Prints one line "fuzz: N calls, ... P problems" and exits non-zero when P > 0. Sourced, the
# file only defines fuzz_run(), fuzz_face_run() and their helpers.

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
  for (h in c("helper-bits.R", "helper-objects.R", "helper-sources.R", "helper-entries.R",
              "helper-reference.R", "helper-oracle-centred.R", "helper-reference-face.R",
              "fuzz-model.R")) {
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
  face_calls <- as.integer(Sys.getenv("ZELK_FUZZ_FACE_CALLS", "4000"))
  face_only <- Sys.getenv("ZELK_FUZZ_FACE_ONLY", "")
  if (nzchar(face_only)) {
    r <- fzm_check_one(as.integer(face_only), seed, verbose = TRUE)
    cat(if (is.character(r)) r else "no problem", "\n")
    quit(status = if (is.character(r)) 1 else 0)
  }
  only <- Sys.getenv("ZELK_FUZZ_ONLY", "")
  if (nzchar(only)) {
    fz_s4_classes()
    normal <- fz_normal_calls()
    baseline <- fz_baseline(normal)
    i <- as.integer(sub("^other ", "", only))
    r <- if (!startsWith(only, "other ")) {
      fz_check_one(i, seed, fz_shares(), normal, baseline, verbose = TRUE)
    }
    other <- fz_check_other(i, seed, fz_shares(), normal, baseline, fz_signal_mask(),
                            verbose = TRUE)
    found <- Filter(is.character, list(r, other))
    cat(if (length(found)) unlist(found) else "no problem", sep = "\n")
    quit(status = if (length(found)) 1 else 0)
  }
  shard <- as.integer(strsplit(Sys.getenv("ZELK_FUZZ_SHARD", "0/1"), "/")[[1]])
  trace <- Sys.getenv("ZELK_FUZZ_TRACE", "")
  res <- fuzz_run(calls, seed, shard = shard, trace = trace)
  face <- fuzz_face_run(face_calls, seed, shard = shard, trace = trace)
  seen <- c(res$seen, face$seen)
  seen <- seen[order(names(seen))]
  cat(sprintf("  %6d  %s\n", as.integer(seen), names(seen)), sep = "")
  problems <- c(res$problems, face$problems)
  for (p in problems) cat("PROBLEM:", p, "\n")
  k <- res$counts
  cat(sprintf(paste("fuzz: %d calls (%d of the exact face, %d of the other entry points; %d",
                    "values, %d errors, %d re-run under gctorture, %d under warn = 2), %d calls",
                    "of the field analysis with missing values, %d problems\n"),
              k[["calls"]] + k[["other"]], k[["calls"]], k[["other"]], k[["values"]],
              k[["errors"]], k[["tortured"]], k[["warn2"]], face$calls, length(problems)))
  quit(status = if (length(problems) > 0) 1 else 0)
}
