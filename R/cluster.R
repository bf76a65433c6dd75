# Blocks sent to the workers of a parallel cluster, each request tagged with an identity that its
# reply echoes (parallel's own workers send back the tag of the request they answer).
#
# Why: a call interrupted while it waits for its workers returns to the prompt at once, but the
# workers go on and send their replies later. Read in order, those late replies would be taken
# for the next call's own. So every request is tagged, the tags still owed an answer are kept
# per worker (until their reply has been read, whatever happens to the call that sent them), a
# reply is taken only when its tag is the one asked for, and before a worker is sent new work,
# the replies it still owes are read and dropped, waiting at most getOption("Zelk.clusterWait")
# seconds (10 by default, said on stderr) before giving up with an error that says what to do.
#
#   cluster_apply(cl, parts, fun, args)   fun(parts[[i]], args...) on worker i; the values
#   resetCluster(cl, wait = Inf)          drops every late reply, waiting for them as long as asked

# Tags still owed a reply, by worker connection.
owed <- new.env(parent = emptyenv())
owed$count <- 0

# parallel's own way to send to and read from one worker (what clusterApply uses).
send_data <- function(node, data) utils::getFromNamespace("sendData", "parallel")(node, data)
recv_data <- function(node) utils::getFromNamespace("recvData", "parallel")(node)

# A worker's key while its connection is open; NULL for a worker without one (MPI), whose late
# replies are still recognised by their tags, but cannot be waited for with a bound.
node_key <- function(node) {
  con <- node[["con"]]
  id <- if (inherits(con, "connection")) attr(con, "conn_id")
  if (is.null(id)) NULL else format(id)
}

owed_tags <- function(node) {
  key <- node_key(node)
  if (is.null(key)) character() else owed[[key]] %||% character()
}

set_owed <- function(node, tags) {
  key <- node_key(node)
  if (is.null(key)) return(invisible())
  if (length(tags)) assign(key, tags, envir = owed) else if (exists(key, envir = owed, inherits = FALSE)) rm(list = key, envir = owed)
  invisible()
}

`%||%` <- function(a, b) if (is.null(a)) b else a

new_tag <- function() {
  owed$count <- owed$count + 1
  sprintf("Zelk:%d:%.0f", Sys.getpid(), owed$count)
}

# What the call was doing with worker i when its connection failed: a stopped cluster, or a
# worker that died. parallel's own condition is kept as `parent`.
worker_lost <- function(i, node, doing, e) {
  host <- node[["host"]] %||% "unknown"
  cluster_error(sprintf(paste("worker %d (host '%s') could not be %s: %s. The cluster was",
                              "stopped or the worker died; start a new cluster"),
                        i, host, doing, conditionMessage(e)),
                "zelk_worker_lost", worker = i, host = host, parent = e)
}

# One reply from worker i, or its failure as a cluster error. A message cut in half by Ctrl-C
# would leave the rest in the stream, and every later read would start in the middle of it, and
# a reply read but still counted as owed would be waited for in vain; so a reply is read, and
# its tag crossed off, with interrupts held back. The wait for it stays interruptible: the read
# begins only once the worker has started to send.
read_reply <- function(node, i) {
  lost <- function(e) {
    set_owed(node, character())
    stop(worker_lost(i, node, "read from", e))
  }
  con <- node[["con"]]
  if (inherits(con, "connection")) {
    while (!isTRUE(tryCatch(socketSelect(list(con), timeout = 1), error = lost))) {}
  }
  suspendInterrupts({
    msg <- tryCatch(recv_data(node), error = lost)
    set_owed(node, setdiff(owed_tags(node), msg$tag))
  })
  msg
}

# Reads and drops the replies worker i still owes, within `wait` seconds.
drain <- function(node, i, wait) {
  if (!length(owed_tags(node))) return(invisible())
  con <- node[["con"]]
  tryCatch(isOpen(con), error = function(e) {
    set_owed(node, character())
    stop(worker_lost(i, node, "read from", e))
  })
  message(sprintf(paste("Zelk: worker %d still owes the reply to an earlier call that did not",
                        "finish; waiting up to %s s"), i, format(wait)))
  deadline <- Sys.time() + wait
  while (length(owed_tags(node))) {
    left <- as.numeric(deadline - Sys.time(), units = "secs")
    if (left <= 0) {
      stop(cluster_error(sprintf(paste(
        "worker %d is still busy with an interrupted call after %s s: wait for it with",
        "resetCluster(cl), or start a new cluster"), i, format(wait)),
        "zelk_cluster_busy", worker = i))
    }
    ready <- tryCatch(socketSelect(list(con), timeout = min(left, 1)), error = function(e) {
      # A closed connection owes nothing any more.
      set_owed(node, character())
      stop(worker_lost(i, node, "read from", e))
    })
    if (isTRUE(ready)) read_reply(node, i)
  }
  invisible()
}

cluster_wait <- function() {
  wait <- getOption("Zelk.clusterWait", 10)
  if (!is.numeric(wait) || length(wait) != 1L || is.na(wait) || wait < 0) {
    stop(cluster_error("option Zelk.clusterWait must be a single number of seconds, 0 or more"))
  }
  wait
}

cluster_apply <- function(cl, parts, fun, args) {
  wait <- cluster_wait()
  nodes <- seq_along(parts)
  for (i in nodes) drain(cl[[i]], i, wait)
  tags <- character(length(parts))
  for (i in nodes) {
    node <- cl[[i]]
    tags[i] <- new_tag()
    request <- list(fun = fun, args = c(list(parts[[i]]), args), return = TRUE, tag = tags[i])
    # Sent whole and counted as owed together, with interrupts held back (see read_reply).
    suspendInterrupts(tryCatch({
      send_data(node, list(type = "EXEC", data = request, tag = NULL))
      set_owed(node, c(owed_tags(node), tags[i]))
    }, error = function(e) stop(worker_lost(i, node, "sent its block", e))))
  }
  lapply(nodes, function(i) {
    repeat {
      msg <- read_reply(cl[[i]], i)
      if (identical(msg$tag, tags[i])) break
    }
    if (!isTRUE(msg$success)) {
      stop(cluster_error(sprintf("worker %d failed: %s", i, paste(msg$value, collapse = " ")),
                         "zelk_worker_error", worker = i))
    }
    msg$value
  })
}

resetCluster <- function(cl, wait = Inf) {
  if (!inherits(cl, "cluster")) stop(cluster_error("`cl` must be a cluster from the parallel package"))
  dropped <- 0L
  for (i in seq_along(cl)) {
    node <- cl[[i]]
    dropped <- dropped + length(owed_tags(node))
    drain(cl[[i]], i, wait)
  }
  invisible(dropped)
}
