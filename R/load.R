# The environments that hold the package's state for the session (cluster.R's workers,
# runner.R's worker_slabs) are made when the namespace loads, not kept in the installed package.
# R's lazy loading reads a kept environment back at its first use, and registers it before it
# fills it: an interrupt in between leaves it empty for the rest of the session (workers without
# its count made every later tag of a cluster call empty). The first use is inside a call, where
# a Ctrl-C is what the user does; loading is not.
.onLoad <- function(libname, pkgname) {
  ns <- topenv()
  state <- new.env(parent = emptyenv())
  state$count <- 0
  assign("workers", state, envir = ns)
  assign("worker_slabs", new.env(parent = emptyenv()), envir = ns)
}
