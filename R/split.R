# One field call split over processes: the workers of a parallel cluster, or the future plan in
# force.
#
# A score of predRsquaredSum or iodaSumC depends on its own predictor row alone, a summary of
# respLmParam on its own response row alone. So a block of those rows, scored in another process
# with all of the other matrix, is exactly that slice of the single call; the blocks are
# contiguous, one per worker, and joined in order, so the result is identical() to the call
# without `cl` (the bits of every double survive serialization, NA and NaN payloads included).
#
# Failures are reported in the order the single call would report them:
#   1. `cl` itself: it is the last argument, and the entry points convert the last one first.
#   2. The conversion of every argument, last to first, done here by the library's own
#      conversions of that entry point (Zelk_convertC), which score nothing and read no setting:
#      the same message, classes and R warnings as the single call. Only matrices that passed
#      are cut into blocks.
#   3. A worker that cannot load Zelk, or has another version of it: the first such worker.
#   4. The first failing block, in block order. Its failure is the single call's: the row-number
#      test of respLmParam and the column-count test fail alike in every block, since each block
#      holds at least one row of the matrix that is split and all of the other one.

split_field <- function(entry, pred, resp, extra, by, cl, join = NULL) {
  engine <- cluster_engine(cl)
  if (startsWith(entry, "Zelk_")) convert_as_entry(entry, pred, resp, extra)
  split <- if (by == "pred") pred else resp
  n <- attr(split, "dim")[1L]
  if (n == 0L) {
    # Nothing to split; the single call returns at once, before pairing any rows.
    return(call_block(entry, pred, resp, extra))
  }
  parts <- lapply(row_blocks(n, engine$workers), function(rows) take_rows(split, rows))
  shared <- if (by == "pred") resp else pred
  version <- as.character(getNamespaceVersion("Zelk"))
  results <- engine$run(parts, shared = shared, entry = entry, by = by, extra = extra,
                        version = version)
  for (i in seq_along(results)) {
    if (!is.null(results[[i]][["lacks"]])) {
      stop(worker_unfit(engine$label, i, results[[i]], version))
    }
  }
  for (r in results) if (!is.null(r[["failure"]])) stop(as_caller_failure(r[["failure"]]))
  values <- lapply(results, `[[`, "value")
  if (!is.null(join)) join(values)
  else if (by == "pred") unlist(values, use.names = FALSE)
  else unlist(values, recursive = FALSE, use.names = FALSE)
}

# One block's call: an entry point with its arguments, or a function of Zelk's namespace
# called as fun(pred, resp, ...extra).
call_block <- function(entry, pred, resp, extra) {
  if (startsWith(entry, "Zelk_")) {
    do.call(.Call, c(list(entry, pred, resp), extra, list(PACKAGE = "Zelk")))
  } else {
    do.call(get(entry, envir = asNamespace("Zelk")), c(list(pred, resp), extra))
  }
}

# How blocks reach the workers. A cluster gets block i on its worker i; a future plan gets one
# future per block, as many blocks as the plan has workers.
cluster_engine <- function(cl) {
  if (inherits(cl, "cluster")) {
    if (length(cl) == 0L) stop(cluster_error("`cl` is a cluster without workers"))
    return(list(workers = length(cl), label = "worker",
                run = function(parts, ...) {
                  cluster_apply(cl, parts, on_worker, list(fun = "block_call", quiet = TRUE, ...))
                }))
  }
  if (identical(cl, "future")) {
    for (pkg in c("future", "future.apply")) {
      if (!requireNamespace(pkg, quietly = TRUE)) {
        stop(cluster_error(sprintf("cl = \"future\" needs the package '%s', which is not installed",
                                   pkg)))
      }
    }
    return(list(workers = future::nbrOfWorkers(), label = "future",
                run = function(parts, ...) {
                  on_future_plan(future.apply::future_lapply(parts, on_worker, fun = "block_call",
                                                             quiet = TRUE, ...))
                }))
  }
  stop(cluster_error("`cl` must be NULL, a cluster from the parallel package, or \"future\""))
}

# Every argument converted exactly as the entry point converts it (last to first), by the
# library itself, with nothing scored and no setting read.
convert_as_entry <- function(entry, pred, resp, extra) {
  .Call("Zelk_convertC", entry, c(list(pred, resp), extra), PACKAGE = "Zelk")
  invisible()
}

# Contiguous blocks of rows 1..n, one per worker, as even as whole rows allow; never empty.
row_blocks <- function(n, workers) {
  k <- max(1, min(n, workers))
  ends <- floor(seq_len(k) * n / k)
  starts <- c(0, ends[-k]) + 1
  lapply(seq_len(k), function(b) seq.int(starts[b], ends[b]))
}

# Rows of a matrix that the entry point's conversion accepted: no method dispatch on its class.
take_rows <- function(x, rows) .subset(x, rows, seq_len(attr(x, "dim")[2L]), drop = FALSE)

# What runs on a worker: first whether it has this Zelk, then the function `fun` of its
# namespace, as fun(part, ...). Every outcome comes back as a value, so a failure keeps its
# classes instead of becoming the cluster's own error. Its environment is the base one, so
# sending it needs no Zelk at the other end. The entry points write the random-number state
# back, creating it if there was none; a worker is left as it was found (future checks that a
# worker drew no random numbers). With `quiet`, warnings are dropped: a split call's coercion
# warnings have been given once already, by the caller's conversion.
on_worker <- function(part, fun, version, quiet = FALSE, ...) {
  where <- list(host = Sys.info()[["nodename"]], pid = Sys.getpid())
  zelk <- tryCatch(loadNamespace("Zelk"), error = identity)
  if (inherits(zelk, "error")) {
    return(c(where, lacks = "Zelk", why = conditionMessage(zelk)))
  }
  found <- as.character(getNamespaceVersion(zelk))
  if (found != version) {
    return(c(where, lacks = paste("Zelk", version), why = paste("it has Zelk", found)))
  }
  seeded <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  run <- function() list(value = getNamespace("Zelk")[[fun]](part, ...))
  out <- tryCatch(if (quiet) suppressWarnings(run()) else run(),
                  error = function(e) c(where, list(failure = e)))
  if (!seeded && exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
    rm(".Random.seed", envir = globalenv())
  }
  out
}
environment(on_worker) <- baseenv()

# A block of a split call, on a worker: pred or resp is the block, as `by` says.
block_call <- function(part, shared, entry, by, extra) {
  if (by == "pred") call_block(entry, part, shared, extra) else call_block(entry, shared, part, extra)
}

# The library's own failures record as their call the last of sys.calls() evaluated in the
# global environment: the calls up to the innermost frame evaluated there, so NULL unless the
# caller runs inside such a frame. A worker's frames are not the caller's; this puts back what
# the single call would have recorded.
as_caller_failure <- function(e) {
  if (!inherits(e, "C++Error")) return(e)
  k <- Position(function(f) identical(f, globalenv()), sys.frames(), right = TRUE, nomatch = 0L)
  e["call"] <- list(if (k == 0L) NULL else sys.call(k))
  e
}

cluster_error <- function(message, class = character(), ...) {
  structure(class = c(class, "zelk_cluster_error", "error", "condition"),
            list(message = message, call = NULL, ...))
}

worker_unfit <- function(label, i, r, version) {
  what <- sprintf("%s %d (host '%s', process %d)", label, i, r[["host"]], r[["pid"]])
  cluster_error(sprintf("%s lacks %s: %s; install Zelk %s there", what, r[["lacks"]], r[["why"]],
                        version),
                "zelk_worker_error", worker = i, host = r[["host"]], lacks = r[["lacks"]])
}

# A call over the future plan. An interrupt in the middle of one of future's messages to the
# plan's workers leaves them out of step: every later call, Zelk's or the user's own, then
# blocks on a socket or fails. So a call that was interrupted sets the plan again, which starts
# its workers anew (they start when first used); a failure of the plan itself does the same and
# says so.
on_future_plan <- function(expr) {
  broken <- FALSE
  interrupted <- FALSE
  on.exit(if (broken) {
    # The failure's own message says so already; an interrupt has no message but this line.
    if (interrupted) {
      message(paste("Zelk: the call over the future plan was interrupted; the plan was set again",
                    "(future::plan()), which starts its workers anew"))
    }
    restart_future_plan()
  })
  withCallingHandlers(tryCatch(expr, FutureError = function(e) {
    stop(cluster_error(sprintf(paste(
      "the future plan's workers failed: %s. An interrupted call may have left them out of",
      "step; Zelk has set the plan again, which starts them anew (resetCluster(\"future\") does",
      "the same): call again"), conditionMessage(e)), "zelk_future_error", parent = e))
  }), interrupt = function(e) broken <<- interrupted <<- TRUE,
  zelk_future_error = function(e) broken <<- TRUE)
}

restart_future_plan <- function() {
  current <- future::plan()
  future::plan(future::sequential)
  future::plan(current)
  invisible()
}

# resetCluster("future"): the plan in force set again, which starts its workers anew.
reset_future <- function() {
  if (!requireNamespace("future", quietly = TRUE)) {
    stop(cluster_error(paste("resetCluster(\"future\") needs the package 'future', which is not",
                             "installed")))
  }
  restart_future_plan()
  invisible(0L)
}
