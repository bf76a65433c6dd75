# Blocks sent to the workers of a parallel cluster, each request tagged with an identity that its
# reply echoes (parallel's own workers send back the tag of the request they answer).
#
# Why: a call interrupted while it waits for its workers returns to the prompt at once, but the
# workers may go on and send their replies later. Read in order, those late replies would be
# taken for the next call's own, Zelk's or the user's own parallel::clusterEvalQ(). So:
#   - every request is tagged, and the tags still owed a reply are kept per worker connection,
#     in the order they were sent, until their reply has been read;
#   - a worker answers its requests in order, so a small tagged probe sent after a request tells
#     a dropped request from a late one: when the probe's reply comes while older tags are still
#     owed, the worker dropped those requests (parallel's worker drops a request it was
#     interrupted in, without a reply, as a terminal's Ctrl-C does to every local worker), and
#     they are forgotten;
#   - the first use of a worker is a probe, which learns its process id and host (cached per
#     connection): a local worker of an interrupted call is stopped with SIGINT, and the call's
#     clean-up reads and drops what it owes, within a short bound, so that the next call, Zelk's
#     or the user's own, gets its own reply. A remote worker cannot be signalled: what it owes is
#     read and dropped before it is given new work, waiting at most
#     getOption("Zelk.clusterWait") seconds (10 by default, said on stderr);
#   - every message is written and read with SIGINT blocked at the level of the process
#     (src/entry/signals.cpp), as R's socket code answers an interrupt even under
#     suspendInterrupts() and a message cut there leaves the stream unreadable; the interrupt is
#     raised once the message is whole. On a worker, Zelk holds SIGINT the same way from the
#     end of its work to the start of its next (the worker reads its requests meanwhile), and
#     lets it through while it computes, so that a Ctrl-C stops it there.
# A worker whose message was cut all the same (an error in the middle of one) is marked as cut,
# and every later call on it fails with an error that says to start a new cluster, rather than
# read garbage.
#
#   cluster_apply(cl, parts, fun, args)   fun(parts[[i]], args...) on worker i; the values
#   resetCluster(cl, wait = 60)           stops what the local workers still do for Zelk and
#                                         drops every late reply, waiting as long as asked

# Per worker connection: the tags still owed a reply, in the order sent (`owed`), whether a
# message to or from it was cut (`cut`), and what its probe told (`info`: pid, host, local).
# Made when the namespace loads (load.R).
workers <- NULL

# How long the clean-up of an interrupted call waits for the local workers it stopped.
settle_wait <- 5

# parallel's own way to send to and read from one worker (what clusterApply uses).
send_data <- function(node, data) utils::getFromNamespace("sendData", "parallel")(node, data)
recv_data <- function(node) utils::getFromNamespace("recvData", "parallel")(node)

# A Ctrl-C held back is raised here, at once, not wherever R next happens to look for one
# (which may be after the call has returned).
answer_interrupt <- function() invisible(.Call("Zelk_interruptC", PACKAGE = "Zelk"))

# Evaluates `expr`, which writes or reads one whole message, with SIGINT held back at the level
# of the process; an interrupt that came before is raised before the message starts, one that
# comes meanwhile once it is whole. The whole signal mask is put back whatever happens.
whole_message <- function(expr) {
  held <- .Call("Zelk_holdSigintC", PACKAGE = "Zelk")
  value <- tryCatch({
    answer_interrupt()
    expr
  }, finally = .Call("Zelk_releaseSigintC", held, PACKAGE = "Zelk"))
  answer_interrupt()
  value
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# A worker's key while its connection is open (R numbers its connections once per session, so a
# key is never reused); NULL for a worker without one (MPI), whose late replies are still
# recognised by their tags, but cannot be waited for with a bound.
node_key <- function(node) {
  con <- node[["con"]]
  id <- if (inherits(con, "connection")) attr(con, "conn_id")
  if (is.null(id)) NULL else format(id)
}

blank_state <- list(owed = character(), cut = FALSE, info = NULL)

state_of <- function(node) {
  key <- node_key(node)
  if (is.null(key)) blank_state else workers[[key]] %||% blank_state
}

set_state <- function(node, owed = state_of(node)$owed, cut = state_of(node)$cut,
                      info = state_of(node)$info) {
  key <- node_key(node)
  if (is.null(key)) return(invisible())
  if (length(owed) || cut || !is.null(info)) {
    assign(key, list(owed = owed, cut = cut, info = info), envir = workers)
  } else if (exists(key, envir = workers, inherits = FALSE)) {
    rm(list = key, envir = workers)
  }
  invisible()
}

owed_tags <- function(node) state_of(node)$owed

new_tag <- function(kind = "call") {
  workers$count <- workers$count + 1
  sprintf("Zelk:%d:%.0f%s", Sys.getpid(), workers$count, if (kind == "probe") ":probe" else "")
}

is_probe <- function(tag) endsWith(tag, ":probe")

# The failure of worker i's connection (worker_lost(), conditions.R). A connection that failed
# owes nothing any more.
lost <- function(i, node, doing, e, at = NULL) {
  set_state(node, owed = character(), cut = FALSE)
  worker_lost(i, node[["host"]] %||% "unknown", doing, e, at)
}

check_not_cut <- function(node, i, at = NULL) {
  if (!isTRUE(state_of(node)$cut)) return(invisible())
  stop(cluster_error(sprintf(paste(
    "worker %d's connection was cut in the middle of a message by an interrupt, so what it",
    "sends next cannot be read: start a new cluster (parallel::stopCluster(cl), then",
    "parallel::makeCluster())"), i), "zelk_cluster_cut", worker = i, at = at))
}

# Waits until worker i has started to send, answering Ctrl-C meanwhile; FALSE when `deadline`
# (a time, or NULL for none) passes first.
wait_readable <- function(node, i, deadline = NULL, at = NULL) {
  con <- node[["con"]]
  if (!inherits(con, "connection")) return(TRUE)
  failed <- function(e) stop(lost(i, node, "read from", e, at))
  repeat {
    left <- if (is.null(deadline)) 0.2 else as.numeric(deadline - Sys.time(), units = "secs")
    if (left <= 0) return(FALSE)
    if (isTRUE(tryCatch(socketSelect(list(con), timeout = min(left, 0.2)), error = failed))) {
      return(TRUE)
    }
    answer_interrupt()
  }
}

# One reply from worker i, or its failure as a cluster error. The worker counts as cut while its
# reply is being read. Its tag is crossed off as soon as it has been read, with every tag sent
# before it: the worker answers in order, so those requests were dropped. A probe's reply
# records what it tells of the worker.
read_reply <- function(node, i, at = NULL) {
  wait_readable(node, i, at = at)
  whole_message({
    set_state(node, cut = TRUE)
    msg <- tryCatch(recv_data(node), error = function(e) stop(lost(i, node, "read from", e, at)))
    owed <- owed_tags(node)
    tag <- msg$tag
    at <- if (is.character(tag) && length(tag) == 1L) match(tag, owed, nomatch = 0L) else 0L
    if (at > 0L) owed <- owed[-seq_len(at)]
    info <- state_of(node)$info
    if (at > 0L && is_probe(tag) && isTRUE(msg$success) && is.list(msg$value)) {
      info <- probe_info(node, msg$value)
    }
    set_state(node, owed = owed, cut = FALSE, info = info)
    msg
  })
}

# Reads worker i's replies until the one tagged `tag`, which is returned; NULL when `deadline`
# passes first, or when the tag is no longer owed (the worker dropped its request).
read_until <- function(node, i, tag, deadline = NULL, at = NULL) {
  # A worker without a connection (MPI) has no tags kept: its replies are read until the one.
  kept <- !is.null(node_key(node))
  repeat {
    if (kept && !(tag %in% owed_tags(node))) return(NULL)
    if (!wait_readable(node, i, deadline, at)) return(NULL)
    msg <- read_reply(node, i, at)
    if (identical(msg$tag, tag)) return(msg)
  }
}

# Sends worker i a request, counting it as cut until the whole message is written and as
# owing the reply from then on.
send_request <- function(node, i, request, at = NULL) {
  whole_message({
    set_state(node, cut = TRUE)
    tryCatch(send_data(node, list(type = "EXEC", data = request, tag = NULL)),
             error = function(e) stop(lost(i, node, "sent its block", e, at)))
    set_state(node, owed = c(owed_tags(node), request$tag), cut = FALSE)
  })
}

# ---- the probe ----------------------------------------------------------------------------

# What runs on a worker as a probe: its process and host, and, where it has Zelk, SIGINT held
# from now on (a Ctrl-C pending since its last work dropped), so that an interrupt cannot cut
# the requests it reads. Its environment is the base one, so sending it needs no Zelk there.
probe_worker <- function() {
  zelk <- tryCatch(loadNamespace("Zelk"), error = function(e) NULL)
  held <- !is.null(zelk) && is.function(zelk[["worker_at_rest"]]) && zelk$worker_at_rest(TRUE)
  list(pid = Sys.getpid(), host = Sys.info()[["nodename"]], held = held)
}
environment(probe_worker) <- baseenv()

# What a worker's function runs in: SIGINT let through while it computes (a Ctrl-C pending since
# it was read stops it at once), and held again when it is done.
at_work <- function(.fun, ...) {
  zelk <- tryCatch(loadNamespace("Zelk"), error = function(e) NULL)
  if (!is.null(zelk) && is.function(zelk[["worker_at_work"]])) {
    zelk$worker_at_work()
    on.exit(zelk$worker_at_rest(FALSE))
  }
  .fun(...)
}
environment(at_work) <- baseenv()

# On a worker (called through the two above).
worker_at_rest <- function(drop) {
  .Call("Zelk_holdSigintC", PACKAGE = "Zelk")
  if (drop) .Call("Zelk_dropSigintC", PACKAGE = "Zelk")
  TRUE
}

worker_at_work <- function() {
  .Call("Zelk_releaseSigintC", FALSE, PACKAGE = "Zelk")
  invisible(TRUE)
}

probe_info <- function(node, value) {
  here <- Sys.info()[["nodename"]]
  local <- identical(value$host, here) || (node[["host"]] %||% "") %in% c("localhost", "127.0.0.1")
  list(pid = value$pid, host = value$host, local = isTRUE(local), owner = Sys.getpid())
}

send_probe <- function(node, i, at = NULL) {
  tag <- new_tag("probe")
  send_request(node, i, list(fun = probe_worker, args = list(), return = TRUE, tag = tag), at)
  tag
}

# What worker i is (its probe, at first use). A worker that does not answer within `wait`
# seconds is busy with something that is not Zelk's.
worker_info <- function(node, i, wait, at = NULL) {
  if (is.null(node_key(node))) return(list(local = FALSE))
  tryCatch(isOpen(node[["con"]]), error = function(e) stop(lost(i, node, "read from", e, at)))
  info <- state_of(node)$info
  if (!is.null(info)) return(info)
  tag <- send_probe(node, i, at)
  if (is.null(read_until(node, i, tag, Sys.time() + wait, at))) stop(busy(i, node, wait, at))
  state_of(node)$info
}

# Worker i still computing after `wait` seconds (busy_error(), conditions.R).
busy <- function(i, node, wait, at = NULL) {
  busy_error(i, state_of(node)$info$host %||% node[["host"]] %||% "unknown", wait, at)
}

# ---- draining -----------------------------------------------------------------------------

# Reads and drops the replies worker i still owes, within `wait` seconds: a probe after them
# answers at once when the worker dropped them, after them when it is still computing.
drain <- function(node, i, wait, say = TRUE, at = NULL) {
  check_not_cut(node, i, at)
  owed <- owed_tags(node)
  if (!length(owed)) return(invisible())
  con <- node[["con"]]
  tryCatch(isOpen(con), error = function(e) stop(lost(i, node, "read from", e, at)))
  probe <- owed[[length(owed)]]
  if (!is_probe(probe)) probe <- send_probe(node, i, at)
  deadline <- Sys.time() + wait
  # Said only of a worker that does not answer at once.
  if (!is.null(read_until(node, i, probe, min(deadline, Sys.time() + 1), at))) {
    return(invisible())
  }
  if (say) {
    message(sprintf(paste("Zelk: worker %d still owes the reply to an earlier call that did not",
                          "finish; waiting up to %s s"), i, format(wait)))
  }
  if (is.null(read_until(node, i, probe, deadline, at))) stop(busy(i, node, wait, at))
  invisible()
}

# Stops the local ones of workers `nodes` that still owe Zelk a reply (SIGINT: the worker drops
# its request, or, done already, drops the signal at the probe that follows) and sends each a
# probe. Returns the probes' tags by worker ("" for none).
stop_local <- function(cl, nodes) {
  vapply(nodes, function(i) {
    node <- cl[[i]]
    info <- state_of(node)$info
    owed <- owed_tags(node)
    if (!length(owed) || isTRUE(state_of(node)$cut) || !isTRUE(info$local)) return("")
    tryCatch({
      tools::pskill(info$pid, tools::SIGINT)
      send_probe(node, i)
    }, error = function(e) "")
  }, "")
}

# The clean-up of a call that did not finish: its local workers stopped, and what they owe read
# and dropped, within `wait` seconds in all. Best effort: what is not read by then is drained
# before the next call.
settle <- function(cl, nodes, wait) {
  probes <- stop_local(cl, nodes)
  deadline <- Sys.time() + wait
  for (k in seq_along(nodes)) {
    if (!nzchar(probes[[k]])) next
    tryCatch(read_until(cl[[nodes[[k]]]], nodes[[k]], probes[[k]], deadline),
             error = function(e) NULL)
  }
  invisible()
}

# ---- the calls ----------------------------------------------------------------------------

# How long a call waits for a worker's late replies (Zelk.clusterWait, conditions.R).
cluster_wait <- function(at = NULL) option_setting("Zelk.clusterWait", at)

# A cluster Zelk can use from here: not one shared with the process this one was forked from,
# and each worker once.
check_usable <- function(cl, at = NULL) {
  keys <- vapply(cl, function(node) node_key(node) %||% NA_character_, "")
  if (any(!is.na(keys)) && utils::getFromNamespace("isChild", "parallel")()) {
    stop(cluster_error(paste(
      "`cl` cannot be used from a forked child process (parallel::mcparallel(), mclapply()):",
      "its workers' connections are shared with the process it was forked from, and two",
      "processes using them at once mix up their messages. Use `cl` from the process that made",
      "it, or make a cluster in the child"), "zelk_cluster_forked", at = at))
  }
  twice <- !is.na(keys) & duplicated(keys)
  if (any(twice)) {
    same <- which(keys == keys[twice][[1L]])
    stop(cluster_error(sprintf(paste(
      "`cl` holds one worker more than once: workers %s of `cl` are the same worker. Give each",
      "worker once, e.g. `cl[!duplicated(cl)]`"), paste(same, collapse = " and ")),
      "zelk_cluster_duplicate", workers = same, at = at))
  }
  invisible()
}

cluster_apply <- function(cl, parts, fun, args, at = NULL) {
  wait <- cluster_wait(at)
  nodes <- seq_along(parts)
  check_usable(cl[nodes], at)
  for (i in nodes) drain(cl[[i]], i, wait, at = at)
  for (i in nodes) worker_info(cl[[i]], i, wait, at)
  finished <- FALSE
  on.exit(if (!finished) settle(cl, nodes, min(wait, settle_wait)))
  tags <- probes <- character(length(nodes))
  post <- function(i) {
    tags[i] <<- new_tag()
    send_request(cl[[i]], i, list(fun = at_work, args = c(list(fun, parts[[i]]), args),
                                  return = TRUE, tag = tags[i]), at)
    probes[i] <<- send_probe(cl[[i]], i, at)
  }
  for (i in nodes) post(i)
  replies <- lapply(nodes, function(i) {
    # A worker that dropped its request (a Ctrl-C that reached it alone, pending since it was
    # last used) is asked once more.
    for (attempt in 1:2) {
      msg <- read_until(cl[[i]], i, tags[i], at = at)
      if (!is.null(msg)) {
        read_until(cl[[i]], i, probes[i], at = at)
        return(msg)
      }
      if (attempt == 1L) post(i)
    }
    stop(cluster_error(sprintf(paste(
      "worker %d (host '%s') was interrupted twice and dropped its block (a Ctrl-C or SIGINT",
      "reached it alone): call again"), i, state_of(cl[[i]])$info$host %||% "unknown"),
      "zelk_worker_interrupted", worker = i, at = at))
  })
  finished <- TRUE
  lapply(nodes, function(i) {
    msg <- replies[[i]]
    if (!isTRUE(msg$success)) {
      stop(cluster_error(sprintf("worker %d failed: %s", i, paste(msg$value, collapse = " ")),
                         "zelk_worker_error", worker = i, at = at))
    }
    msg$value
  })
}

resetCluster <- function(cl, wait = 60) {
  if (identical(cl, "future")) return(reset_future())
  if (!inherits(cl, "cluster")) {
    stop(cluster_error("`cl` must be a cluster from the parallel package, or \"future\""))
  }
  if (!((is.double(wait) || is.integer(wait)) && length(wait) == 1L && !is.na(wait) &&
        wait >= 0)) {
    stop(cluster_error(sprintf("`wait` must be a single number of seconds, 0 or more, not %s",
                               describe(wait))))
  }
  nodes <- seq_along(cl)
  check_usable(cl)
  dropped <- sum(vapply(nodes, function(i) sum(!is_probe(owed_tags(cl[[i]]))), 0))
  stop_local(cl, nodes)
  for (i in nodes) drain(cl[[i]], i, wait, say = FALSE)
  invisible(as.integer(dropped))
}
