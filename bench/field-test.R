# fieldTest against one field call on the whole stack of its draws. bench/run.R sources this
# file just before it calls main(), and the section below joins its run:
#
#   make bench                            all of run.R, then this section, appended to
#                                         bench/results.md
#   ZELK_BENCH_ONLY=fieldtest make bench  this section alone, into bench/results-fieldtest.md
#                                         (ZELK_BENCH_OUT=<prefix> writes <prefix>.md)
#
# Each case times, in the same interleaved rounds (time_exprs() of run.R):
#   fieldTest(P, R, score, n = n)         the whole test: draws, stacks, chunks, p-values
#   one call on the stacked matrix        the same score of all n * nrow(P) permuted rows at
#                                         once (field_scores_values, which fieldScores uses),
#                                         the stack made beforehand, outside the clock
#   the draws alone                       draw_permutations(n, m, 1): what R's sample.int costs
# The target is the test within 1.2x of the one call. Both run with options(Zelk.threads = 1),
# and in the threads rows with ZELK_THREADS. Then the peak memory of one test beyond the process's
# resident size before it (VmHWM after resetting it through /proc/self/clear_refs, so the C++
# heap counts too), against the stack the test never holds and its chunk budget.

FIELD_TEST_SHAPES <- list(
  tall = list(dims = c(np = 1, nr = 2000, m = 500), n = 9999,
              scores = c("r2", "r2var", "agreement"), plan = c(rounds = 5, iterations = 1)),
  wide = list(dims = c(np = 20, nr = 20000, m = 500), n = 999,
              scores = c("r2", "agreement"), plan = c(rounds = 3, iterations = 1)))

field_test_env <- function(shape) {
  s <- FIELD_TEST_SHAPES[[shape]]
  d <- s$dims
  set.seed(4000 + match(shape, names(FIELD_TEST_SHAPES)))
  env <- list2env(list(P = matrix(rnorm(d[["np"]] * d[["m"]]), d[["np"]]),
                       R = matrix(rnorm(d[["nr"]] * d[["m"]]), d[["nr"]]), n = s$n,
                       m = as.integer(d[["m"]])))
  ns <- asNamespace("Zelk")
  env$S <- ns$stack_draws(env$P, ns$draw_permutations(s$n, d[["m"]], 1L))
  env$values <- ns$field_scores_values
  env$draw <- ns$draw_permutations
  parent.env(env) <- globalenv()
  env
}

field_test_exprs <- function(score, threads) {
  exprs <- list(
    `fieldTest` = bquote(Zelk::fieldTest(P, R, .(score), n = n)),
    `one call on the stacked matrix` = bquote(values(S, R, .(score), "everything")),
    `the draws alone` = quote(draw(n, m, 1L)))
  # Both with the thread count set, 1 included: a setting must not carry over from a row before.
  exprs[1:2] <- lapply(exprs[1:2], function(e) with_zelk_threads(threads, e))
  exprs
}

field_test_rows <- function() {
  rows <- list()
  for (shape in names(FIELD_TEST_SHAPES)) {
    s <- FIELD_TEST_SHAPES[[shape]]
    env <- field_test_env(shape)
    d <- s$dims
    dims <- sprintf("%d x %s x %d, n = %s", d[["np"]], format(d[["nr"]], big.mark = ","),
                    d[["m"]], format(s$n, big.mark = ","))
    for (threads in unique(c(1L, ZELK_THREADS))) {
      scores <- if (threads == 1L) s$scores else "r2"
      for (score in scores) {
        t0 <- proc.time()[["elapsed"]]
        r <- time_exprs(field_test_exprs(score, threads), env, s$plan, identity_canon,
                        check = FALSE)
        message(sprintf("  fieldTest %-9s %-5s %2d thread(s) %6.1fs", score, shape, threads,
                        proc.time()[["elapsed"]] - t0))
        rows[[length(rows) + 1L]] <- data.frame(
          shape = dims, score = score, threads = threads, test = r$median[[1]],
          call = r$median[[2]], draws = r$median[[3]], runs = r$runs[[1]],
          stringsAsFactors = FALSE)
      }
    }
  }
  do.call(rbind, rows)
}

# The peak resident memory of one test beyond what the process held before it, in bytes: in a
# fresh R process (the heap of this one already holds pages that a test would reuse), whose
# peak (VmHWM) starts again, through /proc/self/clear_refs, just before the test (Linux).
peak_extra <- function(d, n, budget) {
  code <- c(
    "suppressPackageStartupMessages(library(Zelk))",
    sprintf("options(Zelk.testMemory = %.17g, Zelk.threads = 1L)", budget),
    sprintf("set.seed(5000); P <- matrix(rnorm(%d), %d); R <- matrix(rnorm(%d), %d)",
            d[["np"]] * d[["m"]], d[["np"]], d[["nr"]] * d[["m"]], d[["nr"]]),
    "invisible(fieldTest(P, R, n = 2)); invisible(gc())",
    "kb <- function(f) as.numeric(sub('^[^:]*:\\\\s*([0-9]+) kB.*$', '\\\\1',",
    "  grep(paste0('^', f, ':'), readLines('/proc/self/status'), value = TRUE))) * 1024",
    "before <- kb('VmRSS'); writeLines('5', '/proc/self/clear_refs')",
    sprintf("invisible(fieldTest(P, R, n = %d))", n),
    "cat(kb('VmHWM') - before, '\\n')")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(code, script)
  out <- system2(rscript(), shQuote(script), stdout = TRUE)
  as.numeric(out[length(out)])
}

# A stack of 200 MB, whose chunks the twentieth of the draws bounds; and one of 4 GB, whose
# chunks the budget bounds.
FIELD_TEST_MEMORY <- list(
  list(dims = c(np = 1, nr = 2000, m = 500), n = 49999, budget = 2^28),
  list(dims = c(np = 20, nr = 200, m = 500), n = 49999, budget = 2^26),
  list(dims = c(np = 20, nr = 200, m = 500), n = 49999, budget = 2^28))

field_test_memory_rows <- function() {
  tryCatch(do.call(rbind, lapply(FIELD_TEST_MEMORY, function(case) {
    d <- case$dims
    extra <- peak_extra(d, case$n, case$budget)
    message(sprintf("  fieldTest memory %d x %d x %d, n = %d, budget %.0f MB: %.0f MB", d[["np"]],
                    d[["nr"]], d[["m"]], case$n, case$budget / 2^20, extra / 2^20))
    data.frame(shape = sprintf("%d x %s x %d, n = %s", d[["np"]],
                               format(d[["nr"]], big.mark = ","), d[["m"]],
                               format(case$n, big.mark = ",")),
               stack = case$n * d[["np"]] * d[["m"]] * 8, budget = case$budget, peak = extra)
  })), error = function(e) {
    message("  fieldTest memory rows skipped: ", conditionMessage(e))
    NULL
  })
}

field_test_section <- function(rows, memory) {
  shown <- data.frame(
    `shape (P x R x columns, draws)` = rows$shape, score = rows$score,
    threads = rows$threads, fieldTest = fmt_time(rows$test),
    `one call on the stacked matrix` = fmt_time(rows$call),
    `test / call` = fmt_ratio(rows$test / rows$call),
    `within 1.2x` = ifelse(rows$test <= 1.2 * rows$call, "yes", "no"),
    `the draws alone` = fmt_time(rows$draws), runs = rows$runs, check.names = FALSE)
  out <- c("## fieldTest: the whole test against one field call on its stack of draws", "",
           paste("Each row times, in the same interleaved rounds, the whole test",
                 "(`fieldTest(P, R, score, n = n)`, block 1), the same score of all",
                 "n x nrow(P) permuted rows in one call (the stack made beforehand, outside",
                 "the clock), and the draws alone (R's `sample.int`, one per draw, which the",
                 "test cannot do without). Medians; the target is the test within 1.2x of the",
                 "one call."), "", md_table(shown), "")
  if (!is.null(memory)) {
    mem <- data.frame(`shape (P x R x columns, draws)` = memory$shape,
                      `the stack of all draws` = fmt_bytes(memory$stack),
                      `option Zelk.testMemory` = fmt_bytes(memory$budget),
                      `peak extra resident memory of the test` = fmt_bytes(memory$peak),
                      check.names = FALSE)
    out <- c(out, "### Memory", "",
             paste("One test each, score r2, in a fresh R process: the peak resident memory",
                   "of the process during the test beyond what it held before (C++ heap",
                   "included), next to the stack of all its draws, which it never holds, and",
                   "its chunk budget. The peak includes what R's collector lets pile up",
                   "between two collections (some 50 MB of small vectors, such as the draws),",
                   "which does not grow with the draws either."),
             "", md_table(mem), "")
  }
  out
}

field_test_report <- function() {
  message(sprintf("fieldTest (1 and %d threads)", ZELK_THREADS))
  t0 <- proc.time()[["elapsed"]]
  section <- field_test_section(field_test_rows(), field_test_memory_rows())
  c(section, sprintf("This section: %.1f minutes.", (proc.time()[["elapsed"]] - t0) / 60), "")
}

# ZELK_BENCH_ONLY=fieldtest: this section alone, in its own file.
field_test_main <- function() {
  suppressPackageStartupMessages(
    tryCatch(loadNamespace("Zelk"), error = function(e)
      stop("package Zelk not found: install it into a library and put that on R_LIBS")))
  out <- paste0(Sys.getenv("ZELK_BENCH_OUT", file.path(BENCH_DIR, "results-fieldtest")), ".md")
  writeLines(c("# Zelk benchmark: fieldTest only", "", machine_header(), "",
               field_test_report()), out)
  message("Done: ", out)
}

bench_main_without_field_test <- main
main <- function() {
  if (ONLY == "fieldtest") return(field_test_main())
  bench_main_without_field_test()
  # The OpenBLAS copy of this script and the threads-only run end there; the full run that
  # wrote the results file gets this section at its end.
  if (ROLE == "main" && ONLY == "") {
    write(field_test_report(), paste0(OUT_PREFIX, ".md"), append = TRUE)
  }
}
