# What this machine allows one threaded call to gain: the same call, on one thread, run at once
# in as many processes as the call has threads. Sourced by bench/run.R for its threads section.
#
# The processes are forked from this one after the field is made. With `private = TRUE` each
# first copies every matrix of the call into memory of its own (a copy it writes itself, so its
# pages are its own and first touched where it runs): the processes then share nothing, the
# ceiling a threaded call is measured against. With `private = FALSE` they read the field on
# the pages they share with this process (nothing is written to them, so nothing is copied),
# which shows whether sharing the field's pages costs anything by itself. Each process waits at
# a barrier until all are ready, then times the call `CEILING_ROUNDS` times; the ceiling is
# threads x (one thread alone) / (the median of the processes' medians), the speed-up the call
# would have if its threads were as independent as processes. A threaded call's share of the
# ceiling is its speed-up over it.
#
# The median process is a fast one whenever only some cores are slowed (by other work on a
# shared machine, or cores that run slower than the rest), while a threaded call must wait for
# all of its work. So the ceiling's attribute "rate" gives the processes' summed rate as well,
# (one thread alone) x the sum of 1 / (each process's median): what the processes did together,
# the most that threads sharing the same work could do on the same cores. On an evenly loaded
# machine the two agree; where they differ, the gap between them is the machine's, not the
# threads'.

CEILING_ROUNDS <- 3L

# A copy of every value in `env` that this process writes itself: identical bits, its own pages.
private_copy <- function(env) {
  own <- new.env(parent = parent.env(env))
  for (name in ls(env, all.names = TRUE)) {
    x <- get(name, envir = env)
    if (length(x) > 0 && is.atomic(x)) x[1] <- x[1]   # copy on modify: new memory, same bits
    assign(name, x, envir = own)
  }
  own
}

same_call_ceiling <- function(call, env, processes, one_alone, private = FALSE) {
  if (.Platform$OS.type != "unix") return(NA_real_)
  barrier <- tempfile("zelk-ceiling-")
  dir.create(barrier)
  on.exit(unlink(barrier, recursive = TRUE), add = TRUE)
  one <- with_zelk_threads(1L, call)
  jobs <- lapply(seq_len(processes), function(k) parallel::mcparallel({
    if (private) env <- private_copy(env)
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
  structure(processes * one_alone / median(times), rate = sum(one_alone / times))
}
