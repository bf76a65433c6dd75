# Child R processes whose calls over `cl` are held by the test gate (ZELK_TEST_GATE) on the
# workers, so that an interrupt always lands while a call is in progress, whatever the speed of
# the machine. The workers inherit the gate from the child's environment; the child's own calls
# (the single-process answers the split calls are compared with) are not held.

# The child's lines. `engine` is "cluster" (a PSOCK cluster of two) or "future" (a multisession
# plan of two); `call` is the held call, `plain` a plain parallel (or future) call of the user's
# that must get its own result. The child marks "ready" before the held call, then what the held
# call gave and what the plain call got, then (once the gate is open) the next calls.
held_child <- function(engine, gate, call, plain, after = character()) {
  c(sprintf("G <- %s", deparse(gate)),
    "writeLines('0', G)",
    "mark <- function(...) cat(paste0(c(...), '\\n'), file = MARK, sep = '', append = TRUE)",
    "options(Zelk.clusterWait = 300)",
    "Sys.setenv(ZELK_TEST_GATE = G)",
    if (engine == "cluster") c(
      "cl <- parallel::makePSOCKcluster(2)",
      "parallel::clusterCall(cl, function(p) invisible(.libPaths(p)), .libPaths())")
    else "future::plan(future::multisession, workers = 2); cl <- 'future'",
    "Sys.unsetenv('ZELK_TEST_GATE')",
    "library(Zelk)",
    "set.seed(3)",
    "p <- matrix(stats::runif(4 * 60), 4); r <- matrix(stats::runif(30 * 60), 30)",
    "q <- matrix(stats::runif(7 * 60), 7)",
    "src <- blockSource(local({ R <- r; function(i) R[(i - 1) * 10 + 1:10, , drop = FALSE] }),",
    "                   blocks = 3)",
    "same <- function(split, single) tryCatch(",
    "  if (identical(split, single)) 'same' else 'DIFFERENT',",
    "  error = function(e) class(e)[[1]])",
    "own <- function() tryCatch(",
    sprintf("  if (identical(%s, list('options set', 'options set'))) 'own' else 'STALE',", plain),
    "  error = function(e) class(e)[[1]])",
    "held <- function() tryCatch({",
    paste0("  ", call),
    "  'finished' }, interrupt = function(e) 'interrupted')",
    "mark('ready')",
    "first <- held()",
    "mark(first, own())",
    "a <- same(iodaSumC(p, r, cl = cl), iodaSumC(p, r))",
    "b <- same(predRsquaredSum(q, r, FALSE, cl = cl), predRsquaredSum(q, r, FALSE))",
    "c <- own()",
    after,
    "mark(a, b, c, 'done')")
}

# The plain calls of the user's that must get their own results.
plain_calls <- c(cluster = "parallel::clusterEvalQ(cl, 'options set')",
                 future = "future.apply::future_lapply(1:2, function(i) 'options set')")

# Runs a held child: waits until a phase has started on a worker (the call is held there),
# interrupts the child alone or its whole process group, waits for the child to say what the
# interrupted call gave and what the plain call after it got (the gate still shut: the workers
# must have been stopped or drained, not left held), then opens the gate and reads the rest.
# Every wait has a deadline far beyond what the calls take; a call that waits for a worker it
# should have known to be idle (Zelk.clusterWait is 300 s in the child) runs past it.
run_held_child <- function(engine, call, group, after = character(), lines = 7L) {
  gate <- tempfile("zelk-gate-")
  on.exit(unlink(c(gate, paste0(gate, ".started"))), add = TRUE)
  child <- start_child(held_child(engine, gate, call, plain_calls[[engine]], after), group = group)
  on.exit(stop_child(child), add = TRUE)
  ready <- wait_for_marks(child, 1L, 120)
  started <- !is.na(wait_for_file(paste0(gate, ".started"), 120))
  if (started) interrupt_child(child, group = group)
  before <- wait_for_marks(child, 3L, 120)
  writeLines("1000000000", gate)
  report <- wait_for_marks(child, lines, 120)
  list(report = report, started = started,
       err = paste(c(paste("report:", paste(report, collapse = ", ")),
                     paste("before the gate opened:", paste(before, collapse = ", ")),
                     child_stderr(child)), collapse = "\n"))
}

# A child that makes `rounds` calls that send a large field to two workers, each held there by
# the gate until the parent has interrupted it, then one small call whose result it compares
# with the single call's. The interrupts land wherever the call is: converting, sending (the
# fault this guards against cut the message in half there), or held on the workers.
sending_child <- function(gate, rounds) {
  c(sprintf("G <- %s", deparse(gate)),
    "mark <- function(...) cat(paste0(c(...), '\\n'), file = MARK, sep = '', append = TRUE)",
    "options(Zelk.clusterWait = 300)",
    "Sys.setenv(ZELK_TEST_GATE = G)",
    "start <- function() {",
    "  cl <- parallel::makePSOCKcluster(2)",
    "  parallel::clusterCall(cl, function(p) invisible(.libPaths(p)), .libPaths())",
    "  cl",
    "}",
    "cl <- start()",
    "Sys.unsetenv('ZELK_TEST_GATE')",
    "library(Zelk)",
    "set.seed(3)",
    "P <- matrix(stats::runif(8 * 1000), 8); R <- matrix(stats::runif(2000 * 1000), 2000)",
    "p <- matrix(stats::runif(4 * 60), 4); r <- matrix(stats::runif(30 * 60), 30)",
    sprintf("for (k in seq_len(%d)) {", rounds),
    "  writeLines('0', G)",
    "  mark(paste('round', k))",
    "  first <- tryCatch({ predRsquaredSum(P, R, TRUE, cl = cl); 'finished' },",
    "                    interrupt = function(e) 'interrupted')",
    "  writeLines('1000000000', G)",
    "  after <- tryCatch(if (identical(iodaSumC(p, r, cl = cl), iodaSumC(p, r))) 'same' else",
    "    'DIFFERENT', error = function(e) class(e)[[1]])",
    "  if (after != 'same') { try(parallel::stopCluster(cl), silent = TRUE); cl <- start() }",
    "  mark(first, after)",
    "}",
    "mark('done')")
}
