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
# A Ctrl-C that lands while a message is being written to or read from a worker cuts it in
# half (R's socket code answers it even with interrupts held back), and whatever that worker
# sends afterwards can no longer be read. Such a worker is marked as cut, and every later call
# on it fails with an error that says to start a new cluster, rather than read garbage.
#
#   cluster_apply(cl, parts, fun, args)   fun(parts[[i]], args...) on worker i; the values
#   resetCluster(cl, wait = Inf)          drops every late reply, waiting for them as long as asked

# Per worker connection: the tags still owed a reply (`owed`), and whether a message to or from
# it was cut (`cut`).
workers <- new.env(parent = emptyenv())
workers$count <- 0

# parallel's own way to send to and read from one worker (what clusterApply uses).
send_data <- function(node, data) utils::getFromNamespace("sendData", "parallel")(node, data)
recv_data <- function(node) utils::getFromNamespace("recvData", "parallel")(node)

# A Ctrl-C held back by suspendInterrupts() is raised here, at once, not wherever R next
# happens to look for one (which may be after the call has returned).
answer_interrupt <- function() invisible(.Call("Zelk_interruptC", PACKAGE = "Zelk"))

`%||%` <- function(a, b) if (is.null(a)) b else a

# A worker's key while its connection is open; NULL for a worker without one (MPI), whose late
# replies are still recognised by their tags, but cannot be waited for with a bound.
node_key <- function(node) {
  con <- node[["con"]]
  id <- if (inherits(con, "connection")) attr(con, "conn_id")
  if (is.null(id)) NULL else format(id)
}

state_of <- function(node) {
  key <- node_key(node)
  if (is.null(key)) list(owed = character(), cut = FALSE)
  else workers[[key]] %||% list(owed = character(), cut = FALSE)
}

set_state <- function(node, owed = state_of(node)$owed, cut = state_of(node)$cut) {
  key <- node_key(node)
  if (is.null(key)) return(invisible())
  if (length(owed) || cut) {
    assign(key, list(owed = owed, cut = cut), envir = workers)
  } else if (exists(key, envir = workers, inherits = FALSE)) {
    rm(list = key, envir = workers)
  }
  invisible()
}

owed_tags <- function(node) state_of(node)$owed

new_tag <- function() {
  workers$count <- workers$count + 1
  sprintf("Zelk:%d:%.0f", Sys.getpid(), workers$count)
}

# What the call was doing with worker i when its connection failed: a stopped cluster, or a
# worker that died. parallel's own condition is kept as `parent`. A connection that failed
# owes nothing any more.
worker_lost <- function(i, node, doing, e) {
  set_state(node, owed = character(), cut = FALSE)
  host <- node[["host"]] %||% "unknown"
  cluster_error(sprintf(paste("worker %d (host '%s') could not be %s: %s. The cluster was",
                              "stopped or the worker died; start a new cluster"),
                        i, host, doing, conditionMessage(e)),
                "zelk_worker_lost", worker = i, host = host, parent = e)
}

check_not_cut <- function(node, i) {
  if (!isTRUE(state_of(node)$cut)) return(invisible())
  stop(cluster_error(sprintf(paste(
    "worker %d's connection was cut in the middle of a message by an interrupt, so what it",
    "sends next cannot be read: start a new cluster (parallel::stopCluster(cl), then",
    "parallel::makeCluster())"), i), "zelk_cluster_cut", worker = i))
}

# Waits until worker i has started to send, answering Ctrl-C meanwhile.
wait_readable <- function(node, i) {
  con <- node[["con"]]
  if (!inherits(con, "connection")) return(invisible())
  lost <- function(e) stop(worker_lost(i, node, "read from", e))
  while (!isTRUE(tryCatch(socketSelect(list(con), timeout = 0.2), error = lost))) {
    answer_interrupt()
  }
}

# One reply from worker i, or its failure as a cluster error. The worker counts as cut while its
# reply is being read, and its tag is crossed off as soon as it has been.
read_reply <- function(node, i) {
  wait_readable(node, i)
  set_state(node, cut = TRUE)
  msg <- suspendInterrupts(tryCatch(recv_data(node),
                                    error = function(e) stop(worker_lost(i, node, "read from", e))))
  set_state(node, owed = setdiff(owed_tags(node), msg$tag), cut = FALSE)
  answer_interrupt()
  msg
}

# Sends worker i a request, counting it as cut until the whole message is written and as
# owing the reply from then on.
send_request <- function(node, i, request) {
  set_state(node, cut = TRUE)
  suspendInterrupts(tryCatch(send_data(node, list(type = "EXEC", data = request, tag = NULL)),
                             error = function(e) stop(worker_lost(i, node, "sent its block", e))))
  set_state(node, owed = c(owed_tags(node), request$tag), cut = FALSE)
  answer_interrupt()
}

# Reads and drops the replies worker i still owes, within `wait` seconds.
drain <- function(node, i, wait) {
  check_not_cut(node, i)
  if (!length(owed_tags(node))) return(invisible())
  con <- node[["con"]]
  tryCatch(isOpen(con), error = function(e) stop(worker_lost(i, node, "read from", e)))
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
    ready <- tryCatch(socketSelect(list(con), timeout = min(left, 0.2)),
                      error = function(e) stop(worker_lost(i, node, "read from", e)))
    if (isTRUE(ready)) read_reply(node, i) else answer_interrupt()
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
    tags[i] <- new_tag()
    send_request(cl[[i]], i, list(fun = fun, args = c(list(parts[[i]]), args), return = TRUE,
                                  tag = tags[i]))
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
    drain(node, i, wait)
  }
  invisible(dropped)
}
