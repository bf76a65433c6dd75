\name{resetCluster}
\alias{resetCluster}
\alias{Zelk.clusterWait}
\title{Drop the Replies a Cluster Still Owes an Interrupted Call}
\description{
  A field call with \code{cl} that is interrupted (Ctrl-C) returns to the prompt at once. Its
  local workers (those on this machine) are stopped, and what they still owe is read and
  dropped before the call returns, so that the next call, Zelk's or your own
  \code{parallel::clusterEvalQ()}, gets its own result. A remote worker cannot be stopped: it
  goes on and sends its reply later. Zelk never takes such a late reply for a result: every
  request carries an identity that its reply echoes, and the replies a worker still owes are
  read and dropped before it is given new work. \code{resetCluster()} does that for every
  worker of \code{cl} now, stopping the local ones first and waiting for the others as long as
  \code{wait} allows.
}
\usage{resetCluster(cl, wait = 60)}
\arguments{
  \item{cl}{a cluster of the \pkg{parallel} package, or \code{"future"}: the plan in force
    (\code{future::plan()}) is set again, which starts its workers anew.}
  \item{wait}{seconds to wait for each worker's late replies.}
}
\details{
  \strong{Remote workers.} After an interrupted call, a remote worker still computes and sends
  its reply later, and a plain \pkg{parallel} call of yours (\code{clusterEvalQ()},
  \code{clusterCall()}) would read that reply as its own. Call \code{resetCluster(cl)} before
  your own \pkg{parallel} calls on such a cluster; Zelk's own calls drain the late replies
  themselves.

  \strong{Busy workers.} The next field call on the cluster drains the late replies itself,
  waiting at most \code{getOption("Zelk.clusterWait")} seconds per worker (10 when unset) and
  saying on stderr that it waits. A worker that dropped a request (as a Ctrl-C at a terminal,
  which reaches every local worker, makes it do) is known at once, by a small probe sent after
  the request: a worker answers in order. When a worker is still computing after the wait, the
  call stops with an error of class \code{c("zelk_cluster_busy", "zelk_cluster_error",
  "error", "condition")}: \dQuote{worker 2 (host 'localhost') is still computing after 10 s (an
  interrupted call's work, or your own): wait for it with resetCluster(cl), or start a new
  cluster}. \code{resetCluster(cl)} then stops it when it is local, or waits until it is done
  (Ctrl-C stops the waiting, not the worker); restarting the cluster is the other way out.

  \strong{Ctrl-C and messages.} Zelk writes and reads each message to and from a worker with
  Ctrl-C held back until the message is whole, and a worker that Zelk has used holds Ctrl-C
  while it waits for and reads its next request (Zelk's own work lets it through). So a Ctrl-C
  cannot cut a message in half; one consequence is that your own \pkg{parallel} calls on a
  worker that Zelk has used are not stopped on the worker by a Ctrl-C at the terminal (they
  finish, and their reply is read by the next call). Should a message be cut all the same (on
  Windows, where Ctrl-C is not held this way), every later call on that worker fails with an
  error of class \code{c("zelk_cluster_cut", "zelk_cluster_error", "error", "condition")}:
  \dQuote{worker 2's connection was cut in the middle of a message by an interrupt, so what it
  sends next cannot be read: start a new cluster (parallel::stopCluster(cl), then
  parallel::makeCluster())}. \code{resetCluster(cl)} cannot mend such a connection and gives
  the same error.

  \strong{Clusters Zelk refuses.} A cluster used from a forked child process
  (\code{parallel::mcparallel()}, \code{mclapply()}) shares its connections with the process
  it was forked from, and two processes using them at once mix up their messages: Zelk refuses
  it at once with an error of class \code{c("zelk_cluster_forked", "zelk_cluster_error",
  "error", "condition")}. A cluster that holds one worker twice (\code{cl[c(1, 1, 2)]}) is
  refused with class \code{c("zelk_cluster_duplicate", "zelk_cluster_error", "error",
  "condition")}, naming the positions that are the same worker; give each worker once
  (\code{cl[!duplicated(cl)]}).

  \strong{Lost workers.} A worker that cannot be reached, because the cluster was stopped or
  the worker died, gives an error of class \code{c("zelk_worker_lost", "zelk_cluster_error",
  "error", "condition")}, with the message \dQuote{worker 2 (host 'localhost') could not be
  read from: <parallel's message>. The cluster was stopped or the worker died; start a new
  cluster} (\dQuote{sent its block} in place of \dQuote{read from} when the request could not
  be sent). Its fields \code{worker} and \code{host} name the worker, and \code{parent} holds
  \pkg{parallel}'s own condition.

  \strong{cl = "future".} A call over the future plan that is interrupted may leave the plan's
  workers in the middle of a message, after which every call on them blocks or fails; Zelk then
  sets the plan again, which starts its workers anew, and says so on stderr. After an
  interrupted call of your own (\code{future.apply::future_lapply()}), call
  \code{resetCluster("future")} or set the plan again yourself.

  \strong{Zelk.clusterWait} must be a single number of seconds, 0 or more; anything else is
  refused with an error of class \code{c("zelk_option_error", "zelk_argument_error",
  "zelk_error", "error", "condition")}.
}
\value{The number of late replies that were still owed, invisibly (0 for \code{"future"}).}
\seealso{\code{\link{predRsquaredSum}}, \code{\link{iodaSumC}}, \code{\link{respLmParam}}.}
\examples{
\donttest{
cl <- parallel::makePSOCKcluster(2)
resetCluster(cl)            # 0: nothing owed
parallel::stopCluster(cl)
}
}
