\name{resetCluster}
\alias{resetCluster}
\alias{Zelk.clusterWait}
\title{Drop the Replies a Cluster Still Owes an Interrupted Call}
\description{
  A field call with \code{cl} that is interrupted (Ctrl-C) returns to the prompt at once, but
  its workers go on and send their replies later. Zelk never takes such a late reply for a
  result: every request carries an identity that its reply echoes, and the replies a worker
  still owes are read and dropped before it is given new work. \code{resetCluster()} does that
  for every worker of \code{cl} now, waiting for them as long as \code{wait} allows.
}
\usage{resetCluster(cl, wait = Inf)}
\arguments{
  \item{cl}{a cluster of the \pkg{parallel} package.}
  \item{wait}{seconds to wait for each worker's late replies.}
}
\details{
  The next field call on the cluster drains the late replies itself, waiting at most
  \code{getOption("Zelk.clusterWait")} seconds per worker (10 when unset) and saying on stderr
  that it waits. When a worker is still busy after that, the call stops with an error of class
  \code{c("zelk_cluster_busy", "zelk_cluster_error", "error", "condition")}:
  \dQuote{worker 2 is still busy with an interrupted call after 10 s: wait for it with
  resetCluster(cl), or start a new cluster}. \code{resetCluster(cl)} then waits until it is
  done (Ctrl-C stops the waiting, not the worker); restarting the cluster is the other way out.

  A worker that cannot be reached, because the cluster was stopped or the worker died, gives
  an error of class \code{c("zelk_worker_lost", "zelk_cluster_error", "error",
  "condition")}, with the message \dQuote{worker 2 (host 'localhost') could not be read from:
  <parallel's message>. The cluster was stopped or the worker died; start a new cluster}
  (\dQuote{sent its block} in place of \dQuote{read from} when the request could not be sent).
  Its fields \code{worker} and \code{host} name the worker, and \code{parent} holds
  \pkg{parallel}'s own condition.
}
\value{The number of late replies that were still owed, invisibly.}
\seealso{\code{\link{predRsquaredSum}}, \code{\link{iodaSumC}}, \code{\link{respLmParam}}.}
\examples{
\donttest{
cl <- parallel::makePSOCKcluster(2)
resetCluster(cl)            # 0: nothing owed
parallel::stopCluster(cl)
}
}
