# What this machine allows one threaded call to gain: the same call, on one thread, run at once
# in as many processes as the call has threads. Sourced by bench/run.R for its threads section.
#
# The processes are forked from this one after the field is made, so they share its pages
# (nothing is written to them, so nothing is copied) and a tall field is in memory once. Each
# waits at a barrier until all are ready, then times the call `ROUNDS` times; the ceiling is
# threads x (one thread alone) / (the median of the processes' medians), the speed-up the call
# would have if its threads were as independent as processes. A threaded call's share of the
# ceiling is its speed-up over it.

CEILING_ROUNDS <- 3L

same_call_ceiling <- function(call, env, processes, one_alone) {
  if (.Platform$OS.type != "unix") return(NA_real_)
  barrier <- tempfile("zelk-ceiling-")
  dir.create(barrier)
  on.exit(unlink(barrier, recursive = TRUE), add = TRUE)
  one <- with_zelk_threads(1L, call)
  jobs <- lapply(seq_len(processes), function(k) parallel::mcparallel({
    eval(one, env)
    file.create(file.path(barrier, paste0("ready-", k)))
    while (!file.exists(file.path(barrier, "go"))) Sys.sleep(0.001)
    median(replicate(CEILING_ROUNDS, system.time(eval(one, env))[["elapsed"]]))
  }, silent = TRUE))
  deadline <- Sys.time() + 600
  while (length(list.files(barrier, "^ready-")) < processes && Sys.time() < deadline) {
    Sys.sleep(0.01)
  }
  file.create(file.path(barrier, "go"))
  times <- unlist(parallel::mccollect(jobs))
  if (length(times) < processes || !is.numeric(times)) return(NA_real_)
  processes * one_alone / median(times)
}
