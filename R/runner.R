# Where the work of one call runs: in this process, on the workers of a parallel cluster
# (cluster.R), or on the future plan in force. The caller says `cl` once; the rest of the face
# maps over its parts without asking which it has.
#
#   run <- runner(cl, at)     at: the place failures are reported at (conditions.R)
#   run$workers               how many parts the work is best cut into
#   run$map(parts, fun, args, each = NULL, quiet = FALSE)
#                             fun(part, args...) for every part, fun a function of Zelk's
#                             namespace; the values in the order of the parts, each handed to
#                             each(value) in that order when given (a future's value as soon as
#                             it comes, and then dropped, so that one is held at a time). With
#                             `quiet`, a worker drops its warnings: a split call's coercion
#                             warnings were given once already, by the caller's conversion.
#   run$chain(parts, job, init)
#                             list(sums, tally): the running sums `init` through the
#                             response-row slabs `parts` of a source, in order (slab_work(),
#                             kind "terms"), and the tally of their rows for the call's
#                             warnings (field-warnings.R), sent back with each slab: on a cluster,
#                             each worker keeps its slab's terms and the sums travel once
#                             through the workers, worker k folding its terms onto what worker
#                             k - 1 left; on the future plan, which keeps nothing between two
#                             futures, each slab's terms come back and are folded here, slab by
#                             slab; in this process, the slabs are read folding each block into
#                             the sums (kind "sums"). Every way is the fold of one call, term by
#                             term, so the sums are identical() to it. With job$na.rm the
#                             folds leave the undefined terms out and the running counts travel
#                             with the sums, as their attribute "terms" (field_scores_values).
#
# Why the bits survive a split: a score depends on its own predictor row alone, a summary on its
# own response row alone, and a score's fold over the response rows is kept in their order. The
# blocks are contiguous, one per worker, joined in order, and every double survives
# serialization, NA and NaN payloads included.
#
# Failures come in the order the single call would report them (worker_values()): a worker that
# cannot load Zelk, or has another version of it (the first such), then the first failing part,
# in part order, with its own classes and call. A failure of the workers themselves is a
# cluster failure at `at` (conditions.R).

runner <- function(cl, at) {
  if (is.null(cl)) return(here_runner())
  if (inherits(cl, "cluster")) {
    if (length(cl) == 0L) stop(cluster_error("`cl` is a cluster without workers", at = at))
    return(cluster_runner(cl, at))
  }
  if (identical(cl, "future")) {
    for (pkg in c("future", "future.apply")) {
      if (!requireNamespace(pkg, quietly = TRUE)) {
        stop(cluster_error(sprintf("cl = \"future\" needs the package '%s', which is not installed",
                                   pkg), at = at))
      }
    }
    return(future_runner(at))
  }
  stop(cluster_error("`cl` must be NULL, a cluster from the parallel package, or \"future\"",
                     at = at))
}

here_runner <- function() {
  map <- function(parts, fun, args = list(), each = NULL, quiet = FALSE) {
    f <- get(fun, envir = asNamespace("Zelk"))
    lapply(parts, function(part) handed(do.call(f, c(list(part), args)), each))
  }
  chain <- function(parts, job, init) {
    job$kind <- "sums"
    job$init <- init
    tally <- NULL
    for (part in parts) {
      got <- slab_work(part, job)
      job$init <- got$sums
      tally <- tally_join(tally, got$tally)
    }
    list(sums = job$init, tally = tally)
  }
  list(workers = 1, here = TRUE, map = map, chain = chain)
}

cluster_runner <- function(cl, at) {
  version <- zelk_version()
  map <- function(parts, fun, args = list(), each = NULL, quiet = FALSE) {
    results <- cluster_apply(cl[seq_along(parts)], parts, on_worker,
                             c(list(fun = fun, version = version, quiet = quiet), args), at)
    lapply(worker_values(results, "worker", version, at), handed, each)
  }
  chain <- function(parts, job, init) {
    job$key <- new_tag()
    nodes <- cl[seq_along(parts)]
    held <- seq_along(nodes)
    on.exit(drop_slabs(nodes[held], job$key))
    kept <- map(parts, "slab_work", list(job = job))
    s <- if (is.null(init)) numeric(nrow(job$pred)) else init
    for (k in seq_along(nodes)) {
      s <- cluster_apply(nodes[k], list(s), run_fold,
                         list(key = job$key, na.rm = isTRUE(job[["na.rm"]])), at)[[1L]]
      held <- held[-1L]
    }
    list(sums = s, tally = Reduce(tally_join, lapply(kept, `[[`, "tally"), NULL))
  }
  list(workers = length(cl), here = FALSE, map = map, chain = chain)
}

future_runner <- function(at) {
  version <- zelk_version()
  map <- function(parts, fun, args = list(), each = NULL, quiet = FALSE) {
    with_random_state(on_future_plan(at, {
      futures <- lapply(parts, function(part) {
        future::future(quote(do.call(run, c(list(part, fun, version, quiet), args))),
                       substitute = FALSE, seed = FALSE, packages = character(),
                       globals = list(run = on_worker, part = part, fun = fun, version = version,
                                      quiet = quiet, args = args))
      })
      values <- vector("list", length(futures))
      for (k in seq_along(futures)) {
        r <- future::value(futures[[k]])
        futures[k] <- list(NULL)
        # A worker that lacks Zelk is reported before any failing part.
        rest <- if (!is.null(r[["failure"]])) lapply(futures[-seq_len(k)], future::value)
        v <- worker_values(c(list(r), rest), "future", version, at, first = k)[[1L]]
        values[k] <- list(handed(v, each))
      }
      values
    }))
  }
  chain <- function(parts, job, init) {
    job$keep <- FALSE
    s <- if (is.null(init)) numeric(nrow(job$pred)) else init
    tally <- NULL
    na.rm <- isTRUE(job[["na.rm"]])
    map(parts, "slab_work", list(job = job), each = function(got) {
      for (t in got$terms) s <<- fold_terms_values(s, t, na.rm)
      tally <<- tally_join(tally, got$tally)
    })
    list(sums = s, tally = tally)
  }
  list(workers = future::nbrOfWorkers(), here = FALSE, map = map, chain = chain)
}

# `expr` with the caller's random-number state put back afterwards as it was (or left absent).
# A plan's own machinery may draw from the caller's stream: under future.batchtools' Slurm plan,
# batchtools draws with runif() for the hashes of the registry it saves as it sends and polls a
# future's job (rnd_hash()), so future::value() moves the caller's state.
# The draws made after the futures are sent (fieldTest's next round of draws, the caller's next
# line) must be those of the single call, so the plan takes none of them.
with_random_state <- function(expr) {
  env <- globalenv()
  seeded <- exists(".Random.seed", envir = env, inherits = FALSE)
  seed <- if (seeded) get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (seeded) {
    assign(".Random.seed", seed, envir = env)
  } else if (exists(".Random.seed", envir = env, inherits = FALSE)) {
    rm(".Random.seed", envir = env)
  })
  expr
}

# A value handed on to each(), and dropped here; or kept.
handed <- function(value, each) {
  if (is.null(each)) return(value)
  each(value)
  NULL
}

zelk_version <- function() as.character(getNamespaceVersion("Zelk"))

# The values of the parts, or the failure the single call would report: first a worker that
# lacks Zelk, then the first failing part. Zelk's own failures are the single call's; any other
# is raised as it is, or, for the reader of a source, as the worker's failure reading its slab.
worker_values <- function(results, label, version, at, first = 1L) {
  for (i in seq_along(results)) {
    if (!is.null(results[[i]][["lacks"]])) {
      stop(worker_unfit(label, first + i - 1L, results[[i]], version, at))
    }
  }
  for (i in seq_along(results)) {
    e <- results[[i]][["failure"]]
    if (is.null(e)) next
    if (isTRUE(results[[i]][["reading"]]) && !inherits(e, c("zelk_error", "C++Error"))) {
      stop(reader_failed(label, first + i - 1L, results[[i]], e, at))
    }
    stop(as_caller_failure(e))
  }
  lapply(results, `[[`, "value")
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

# ---- the future plan ----------------------------------------------------------------------

# A call over the future plan. An interrupt in the middle of one of future's messages to the
# plan's workers leaves them out of step: every later call, Zelk's or the user's own, then
# blocks on a socket or fails. So a call that was interrupted sets the plan again, which starts
# its workers anew (they start when first used); a failure of the plan itself does the same and
# says so.
on_future_plan <- function(at, expr) {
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
  withCallingHandlers(tryCatch(expr, FutureError = function(e) stop(future_failed(e, at))),
                      interrupt = function(e) broken <<- interrupted <<- TRUE,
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

# ---- on a worker --------------------------------------------------------------------------

# What runs on a worker: first whether it has this Zelk, then the function `fun` of its
# namespace, as fun(part, ...). Every outcome comes back as a value, so a failure keeps its
# classes instead of becoming the cluster's own error. Its environment is the base one, so
# sending it needs no Zelk at the other end. The entry points write the random-number state
# back, creating it if there was none; a worker is left as it was found (future checks that a
# worker drew no random numbers). With `quiet`, warnings are dropped. A failure of slab_work
# is marked as one while reading the source.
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
                  error = function(e) c(where, list(failure = e, reading = fun == "slab_work")))
  if (!seeded && exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
    rm(".Random.seed", envir = globalenv())
  }
  out
}
environment(on_worker) <- baseenv()

# A block of a split call, on a worker: pred or resp is the block, as `by` says; `values` an
# entry point or a function of the namespace, called as values(pred, resp, ...extra). A field
# function's settings are this process's own (library_settings(), at the caller's place).
block_call <- function(part, shared, entry, by, extra, at = NULL) {
  pred <- if (by == "pred") part else shared
  resp <- if (by == "pred") shared else part
  if (startsWith(entry, "Zelk_")) {
    return(do.call(.Call, c(list(entry, pred, resp), extra, list(PACKAGE = "Zelk"))))
  }
  do.call(get(entry, envir = asNamespace("Zelk")),
          c(list(pred, resp), extra, list(settings = library_settings(at))))
}

# What a worker holds between its slab and the fold: the terms of one call, by its key. Made
# when the namespace loads (load.R).
worker_slabs <- NULL

run_fold <- function(s, key, na.rm = FALSE) getNamespace("Zelk")$fold_slab(s, key, na.rm)
environment(run_fold) <- baseenv()

run_drop <- function(key) getNamespace("Zelk")$drop_slab(key)
environment(run_drop) <- baseenv()

fold_slab <- function(s, key, na.rm = FALSE) {
  terms <- get0(key, envir = worker_slabs, inherits = FALSE)
  if (is.null(terms)) {
    stop("this worker holds no terms of the call (it was reset or restarted during the call)")
  }
  rm(list = key, envir = worker_slabs)
  for (t in terms) s <- fold_terms_values(s, t, na.rm)
  s
}

drop_slab <- function(key) {
  if (exists(key, envir = worker_slabs, inherits = FALSE)) rm(list = key, envir = worker_slabs)
  invisible(TRUE)
}

# Best effort: a worker that cannot be reached now drops its terms when it next takes a slab.
drop_slabs <- function(nodes, key) {
  if (!length(nodes)) return(invisible())
  tryCatch(cluster_apply(nodes, rep(list(key), length(nodes)), run_drop, list()),
           error = function(e) NULL)
  invisible()
}
