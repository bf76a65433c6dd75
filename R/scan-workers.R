# A source read across the workers of `cl`, each worker holding only its own slab: one
# contiguous range of blocks, read there through the source's own reader.
#
# Scores (the chain): each worker computes the terms of its slab, field_terms_values() block by
# block, and keeps them; then the running sums travel once through the workers in response-row
# order, worker k folding its terms (fold_terms_values()) onto the sums worker k - 1 left. That
# is the fold of one call, term by term, so the scores are identical() to it. The critical path
# is the hand-offs plus one fold per worker. A worker's terms are dropped once folded, and on
# any failure or interrupt by a clean-up request to every worker still holding some; a worker
# also drops whatever an earlier, interrupted call left before it takes a new slab.
#
# A future plan cannot keep terms between two futures, so there each future returns its slab's
# terms and this process folds them, slab by slab in order: the terms travel instead of the sums,
# and this process holds one slab's terms at a time.
#
# Correlations and regressions need no chain: each worker returns its slab's values and they are
# joined in order. complete.obs first asks every worker for the complete columns of its slab.
#
# Failures are those of the split of split.R, in its order: a worker that lacks Zelk (the first
# such), then the first failing slab, with the classes and call of the field functions'.

chain_scores <- function(plan, score) {
  job <- slab_job(plan, "terms", score = score)
  s <- numeric(nrow(plan$pred))
  if (inherits(plan$cl, "cluster")) return(as_face_failure(plan$at, chain_on_cluster(plan, job, s)))
  job$keep <- FALSE
  as_face_failure(plan$at, on_futures(plan, job, function(terms) {
    for (t in terms) s <<- fold_terms_values(s, t)
  }))
  s
}

# The terms kept on the workers, then the sums s through them in order.
chain_on_cluster <- function(plan, job, s) {
  job$key <- new_tag()
  ranges <- row_blocks(plan$blocks, length(plan$cl))
  nodes <- plan$cl[seq_along(ranges)]
  held <- seq_along(nodes)
  on.exit(drop_slabs(nodes[held], job$key))
  on_cluster(nodes, ranges, job)
  for (k in seq_along(nodes)) {
    s <- cluster_apply(nodes[k], list(s), run_fold, list(key = job$key))[[1L]]
    held <- held[-1L]
  }
  s
}

chain_rows <- function(plan, values, extra) {
  job <- slab_job(plan, "rows", values = values, extra = extra)
  got <- list(parts = list(), names = list(), columns = NULL)
  add <- function(r) {
    if (!length(got$parts)) got$columns <<- r$columns
    got$parts <<- c(got$parts, r$parts)
    got$names <<- c(got$names, r$names)
  }
  as_face_failure(plan$at, if (inherits(plan$cl, "cluster")) {
    ranges <- row_blocks(plan$blocks, length(plan$cl))
    for (r in on_cluster(plan$cl[seq_along(ranges)], ranges, job)) add(r)
  } else {
    on_futures(plan, job, add)
  })
  got
}

chain_complete_columns <- function(plan) {
  job <- slab_job(plan, "columns")
  keep <- colSums(is.na(plan$full)) == 0
  add <- function(k) keep <<- keep & k
  as_face_failure(plan$at, if (inherits(plan$cl, "cluster")) {
    ranges <- row_blocks(plan$blocks, length(plan$cl))
    for (k in on_cluster(plan$cl[seq_along(ranges)], ranges, job)) add(k)
  } else {
    on_futures(plan, job, add)
  })
  keep
}

# ---- in the calling process ---------------------------------------------------------------

slab_job <- function(plan, kind, ...) {
  c(list(kind = kind, source = plan$source, full = plan$full, pred = plan$pred,
         columns = plan$columns, use = plan$use, budget = plan$budget, at = plan$at,
         keep = TRUE), list(...))
}

# Slab k of the ranges on worker k of `nodes`; the values, once every worker is known fit and
# every slab read.
on_cluster <- function(nodes, ranges, job) {
  version <- as.character(getNamespaceVersion("Zelk"))
  results <- cluster_apply(nodes, ranges, on_worker,
                           list(fun = "slab_work", version = version, job = job))
  slab_values(results, "worker", version)
}

# One future per slab, as many as the plan has workers; each value handed to each() in slab
# order as it comes, and dropped.
on_futures <- function(plan, job, each) on_future_plan(futures_in_order(plan, job, each))

futures_in_order <- function(plan, job, each) {
  engine <- cluster_engine(plan$cl)
  ranges <- row_blocks(plan$blocks, engine$workers)
  version <- as.character(getNamespaceVersion("Zelk"))
  futures <- lapply(ranges, function(range) {
    future::future(quote(run(range, "slab_work", version, job = job)), substitute = FALSE,
                   seed = FALSE, packages = character(),
                   globals = list(run = on_worker, range = range, job = job, version = version))
  })
  for (k in seq_along(futures)) {
    r <- future::value(futures[[k]])
    futures[k] <- list(NULL)
    if (!is.null(r[["failure"]])) {
      # A worker that lacks Zelk is reported before any failing slab, as split.R does.
      rest <- lapply(futures[-seq_len(k)], future::value)
      slab_values(c(list(r), rest), "future", version, first = k)
    }
    slab_values(list(r), "future", version, first = k)
    each(r[["value"]])
  }
  invisible()
}

slab_values <- function(results, label, version, first = 1L) {
  for (i in seq_along(results)) {
    if (!is.null(results[[i]][["lacks"]])) {
      stop(worker_unfit(label, first + i - 1L, results[[i]], version))
    }
  }
  for (i in seq_along(results)) {
    e <- results[[i]][["failure"]]
    if (is.null(e)) next
    # Zelk's own failures are the single call's; any other is the reader's, on that worker.
    if (inherits(e, c("zelk_error", "C++Error"))) stop(as_caller_failure(e))
    stop(reader_failed(label, first + i - 1L, results[[i]], e))
  }
  lapply(results, `[[`, "value")
}

reader_failed <- function(label, i, r, e) {
  cluster_error(sprintf("%s %d (host '%s', process %d) failed reading its slab of the source: %s",
                        label, i, r[["host"]], r[["pid"]], conditionMessage(e)),
                "zelk_worker_error", worker = i, host = r[["host"]], parent = e)
}

# Best effort: a worker that cannot be reached now drops its terms when it next takes a slab.
drop_slabs <- function(nodes, key) {
  if (!length(nodes)) return(invisible())
  tryCatch(cluster_apply(nodes, rep(list(key), length(nodes)), run_drop, list()),
           error = function(e) NULL)
  invisible()
}

# A failure of the workers with the classes and the call of the field functions' own, as
# split_face gives it.
as_face_failure <- function(at, expr) {
  tryCatch(expr, zelk_cluster_error = function(e) {
    class(e) <- c(setdiff(class(e), c("error", "condition")), "zelk_error", "error",
                  "condition")
    e$call <- at$call
    stop(e)
  })
}

# ---- on a worker --------------------------------------------------------------------------

# What a worker holds between its slab and the fold: the terms of one call, by its key.
worker_slabs <- new.env(parent = emptyenv())


run_fold <- function(s, key) getNamespace("Zelk")$fold_slab(s, key)
environment(run_fold) <- baseenv()

run_drop <- function(key) getNamespace("Zelk")$drop_slab(key)
environment(run_drop) <- baseenv()

# Blocks range[1] .. range[length(range)] of the source: their complete columns, their terms
# (kept here under the call's key, or returned) or their values with the rows' names.
slab_work <- function(range, job) {
  first <- range[[1L]]
  last <- range[[length(range)]]
  cut <- length(job$columns) < ncol(job$full)
  read <- function(each) {
    read_source(job$source, job$full, job$budget, job$at, each, first, last)
  }
  if (job$kind == "columns") {
    return(source_complete_columns(job$source, job$full, job$budget, job$at, first, last))
  }
  if (job$kind == "terms") {
    # Whatever an interrupted call left here goes before this slab is read.
    rm(list = ls(worker_slabs, all.names = TRUE), envir = worker_slabs)
    terms <- list()
    read(function(block) {
      if (cut) block <- block[, job$columns, drop = FALSE]
      terms[[length(terms) + 1L]] <<- field_terms_values(job$pred, block, job$score, job$use)
    })
    if (!job$keep) return(terms)
    assign(job$key, terms, envir = worker_slabs)
    return(length(terms))
  }
  got <- list(parts = list(), names = list(), columns = NULL)
  fun <- get(job$values)
  read(function(block) {
    if (!length(got$parts)) got$columns <<- colnames(block)
    if (cut) block <- block[, job$columns, drop = FALSE]
    got$parts[[length(got$parts) + 1L]] <<- do.call(fun, c(list(job$pred, block), job$extra))
    got$names[length(got$names) + 1L] <<- list(rownames(block))
  })
  got
}

fold_slab <- function(s, key) {
  terms <- get0(key, envir = worker_slabs, inherits = FALSE)
  if (is.null(terms)) {
    stop("this worker holds no terms of the call (it was reset or restarted during the call)")
  }
  rm(list = key, envir = worker_slabs)
  for (t in terms) s <- fold_terms_values(s, t)
  s
}

drop_slab <- function(key) {
  if (exists(key, envir = worker_slabs, inherits = FALSE)) rm(list = key, envir = worker_slabs)
  invisible(TRUE)
}
