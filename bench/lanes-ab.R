# The baseline path of two builds of Zelk timed against each other: each build in its own worker
# process with ZELK_ISA=baseline and one thread, the same fields made in both, every case run
# once per round on each build, the order of the two swapped from round to round, so that drift
# in the machine's load hits both alike. The results of the two builds must be identical().
#
#   Rscript bench/lanes-ab.R LIB_BEFORE LIB_AFTER [ROUNDS]
#
# LIB_* are libraries with Zelk installed. Cases: predRsquaredSum (unitVariance TRUE and FALSE),
# iodaSumC, and the pairwise r2 score (field_scores_values(P, R, "r2",
# "pairwise.complete.obs")) on the same response field with 1% of its values NA, at 500 x 20,000
# x 500 and 1 x 200,000 x 500 (predictor rows x response rows x columns). Prints the machine
# line and, per case, the median times and after / before.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: Rscript bench/lanes-ab.R LIB_BEFORE LIB_AFTER [ROUNDS]")
libs <- c(before = normalizePath(args[[1]]), after = normalizePath(args[[2]]))
rounds <- if (length(args) > 2) as.integer(args[[3]]) else 7L
shapes <- list(large = c(np = 500, nr = 20000, m = 500), tall = c(np = 1, nr = 200000, m = 500))

load_at <- function() strsplit(readLines("/proc/loadavg", warn = FALSE), " ")[[1]][[1]]
cpu <- grep("^model name", readLines("/proc/cpuinfo", warn = FALSE), value = TRUE)
cpu <- if (length(cpu)) trimws(sub("^[^:]*:", "", cpu[[1]])) else "unknown CPU"
load_start <- load_at()

cl <- parallel::makePSOCKcluster(2)
on.exit(parallel::stopCluster(cl), add = TRUE)
names(cl) <- names(libs)
for (b in names(libs)) {
  parallel::clusterCall(cl[b], function(lib) {
    Sys.setenv(ZELK_ISA = "baseline")
    library(Zelk, lib.loc = lib)
    options(Zelk.threads = 1)
    invisible(NULL)
  }, libs[[b]])
}
took <- vapply(names(libs), function(b) {
  p <- parallel::clusterCall(cl[b], function() .Call("Zelk_pathC", PACKAGE = "Zelk"))[[1]]
  paste0(p$path, "/", p$popcount)
}, "")
if (!all(startsWith(took, "baseline/"))) stop("a worker is not on the baseline path: ", took)

cases <- c("predRsquaredSum (unitVariance = TRUE)", "predRsquaredSum (unitVariance = FALSE)",
           "iodaSumC", "pairwise r2 (1% NA)")
# The fields of one shape, made alike in each worker from the same seed.
make_fields <- function(d) {
  set.seed(42)
  P <<- matrix(runif(d[["np"]] * d[["m"]]), d[["np"]])
  R <<- matrix(runif(d[["nr"]] * d[["m"]]), d[["nr"]])
  G <<- R
  G[sample(length(G), round(length(G) / 100))] <<- NA
  invisible(gc())
}
run_case <- function(case) {
  f <- switch(case,
    "predRsquaredSum (unitVariance = TRUE)" = function() .Call("Zelk_predRsquaredSum", P, R, TRUE, PACKAGE = "Zelk"),
    "predRsquaredSum (unitVariance = FALSE)" = function() .Call("Zelk_predRsquaredSum", P, R, FALSE, PACKAGE = "Zelk"),
    "iodaSumC" = function() .Call("Zelk_iodaSumC", P, R, PACKAGE = "Zelk"),
    "pairwise r2 (1% NA)" = function() Zelk:::field_scores_values(P, G, "r2", "pairwise.complete.obs"))
  t0 <- proc.time()[["elapsed"]]
  value <- f()
  list(seconds = proc.time()[["elapsed"]] - t0, value = value)
}

rows <- list()
for (shape in names(shapes)) {
  d <- shapes[[shape]]
  parallel::clusterCall(cl, function(f, d) { environment(f) <- globalenv(); f(d) }, make_fields, d)
  times <- array(NA_real_, c(length(cases), 2, rounds), list(cases, names(libs), NULL))
  # One untimed call of each case on each build first: page faults, the path's first choice.
  for (case in cases) for (b in names(libs)) {
    parallel::clusterCall(cl[b], function(f, case) { environment(f) <- globalenv(); f(case) },
                          run_case, case)
  }
  for (i in seq_len(rounds)) {
    order <- if (i %% 2 == 1) names(libs) else rev(names(libs))
    for (case in cases) {
      values <- list()
      for (b in order) {
        r <- parallel::clusterCall(cl[b], function(f, case) {
          environment(f) <- globalenv(); f(case)
        }, run_case, case)[[1]]
        times[case, b, i] <- r$seconds
        values[[b]] <- r$value
      }
      if (!identical(values$before, values$after)) stop(shape, ", ", case, ": the builds differ")
    }
    message(sprintf("  %s: round %d of %d", shape, i, rounds))
  }
  for (case in cases) {
    med <- apply(times[case, , , drop = FALSE], 2, stats::median)
    rows[[length(rows) + 1]] <- data.frame(
      case = case, shape = sprintf("%d x %s x %d", d[["np"]],
                                   format(d[["nr"]], big.mark = ",", scientific = FALSE),
                                   d[["m"]]),
      before_ms = 1000 * med[["before"]], after_ms = 1000 * med[["after"]],
      after_over_before = med[["after"]] / med[["before"]],
      range_after_over_before = paste(sprintf("%.3f", range(times[case, "after", ] /
                                                             times[case, "before", ])),
                                      collapse = " to "))
  }
}

cat(sprintf("Machine: %s, %d cores (load average %s at start, %s at the end); %s; %s\n", cpu,
            parallel::detectCores(), load_start, load_at(), R.version.string,
            format(Sys.time(), "%Y-%m-%d %H:%M %Z")))
cat(sprintf("Both builds on %s, one thread; %d interleaved rounds; results identical()\n",
            paste(unique(took), collapse = ", "), rounds))
out <- do.call(rbind, rows)
out$before_ms <- sprintf("%.1f", out$before_ms)
out$after_ms <- sprintf("%.1f", out$after_ms)
out$after_over_before <- sprintf("%.3f", out$after_over_before)
print(out, row.names = FALSE, right = FALSE)
