\name{blockSource}
\alias{blockSource}
\alias{Zelk.blockMemory}
\title{A Field Read Block by Block: a Source in Place of the Response Matrix}
\description{
  A source stands in for \code{resp} in \code{\link{fieldScores}}, \code{\link{fieldCor}} and
  \code{\link{fieldLm}} when the field does not fit in memory: they read it block by block, each
  block a matrix of consecutive response rows, in row order, and give the result of the call on
  the whole matrix, bit for bit. \code{blockSource(fun)} makes one of a reader function;
  \code{\link{ncdfSource}} one of a variable of a netCDF file.
}
\usage{blockSource(fun, blocks = NULL)}
\arguments{
  \item{fun}{the reader: a function called as \code{fun(i)} for \code{i = 1, 2, ...} (an
    integer) that returns the response rows of block \code{i} as a numeric matrix (one series
    per row, the columns of \code{pred}; a plain vector is one row), or \code{NULL} after the
    last block. Block \code{i + 1} holds the rows that follow those of block \code{i}. The
    reader may be called again for the same blocks (\code{"complete.obs"} reads the source
    twice) and must give the same rows each time.}
  \item{blocks}{\code{NULL}, or the number of blocks the reader makes: then a \code{NULL}
    before block \code{blocks + 1} is an error, and block \code{blocks + 1} is asked for once
    more, to check that the reader ends there: a reader that still gives rows for it is an
    error (\code{"zelk_reader_end_error"}) rather than a field scored in part. \code{NULL}, a
    block of no rows, or a failure of the reader at that block all count as its end. With
    \code{cl} the worker that reads the last blocks makes that call. Needed with \code{cl},
    so that every worker knows its share.}
}
\details{
  \strong{One process.} \code{fieldScores(pred, source)} scans the source as
  \code{\link{fieldScan}} does: each block is folded into the running sums that the blocks
  before it left, so the scores are those of one call. \code{fieldCor} and \code{fieldLm}
  compute each block's columns or rows and join them in order: a correlation or a regression
  depends on its own response row alone. Only one block is held at a time (with
  \code{fieldCor} and \code{fieldLm} the result itself grows with the field: it has one column,
  or row, per response row; \code{residuals = TRUE} is as large as the field).

  \strong{Across workers.} With \code{cl} (a \pkg{parallel} cluster), the blocks are cut into
  one contiguous range per worker, as even as whole blocks allow, and each worker calls the
  reader itself for its own range only: the reader is sent to the workers with its enclosing
  environment, so it must run there (files it reads reachable under the same paths, the
  packages it uses installed; give it what it needs in its own environment rather than in the
  global one). Each worker computes the terms of its slab and keeps them; then the running sums
  travel once through the workers in row order, worker \eqn{k} starting from the sums worker
  \eqn{k - 1} left and adding its own terms, and come back as the scores, \code{identical()} to
  the single call. The call's critical path is the hand-offs plus one fold per worker (one
  addition per predictor row and response row). A worker holds one block and the terms of its
  slab (8 bytes per predictor row per response row); its terms are dropped once folded, and
  when the call fails or is interrupted (a worker out of reach then drops them when it next
  takes a slab). Nothing else is left on the workers, and the cluster stays usable. With
  \code{cl = "future"} a future cannot keep its terms until the sums come, so each future reads
  its slab and returns its terms, and the calling process folds them in slab order, holding one
  slab's terms at a time. \code{fieldCor} and \code{fieldLm} need no chain: each worker returns
  its slab's values, joined in order.

  Failures over workers are those of today's \code{cl} split (see \code{\link{Zelk}},
  \sQuote{Splitting a field over processes and machines}): a worker that cannot load Zelk, or
  has another version, fails the call with class \code{"zelk_worker_error"} naming it, before
  any failing slab; a failing slab fails with the error the same reader gives in one process,
  a bad block with the same \code{"zelk_block_error"} and the user's call.

  \strong{Missing values.} \code{use} is that of the call: \code{"complete.obs"} reads the
  source once to find the columns with a value in every row of \code{pred} and every block, and
  once more to score them.

  \strong{Names.} The response rows are named (\code{fieldCor}'s columns, \code{fieldLm}'s rows)
  when every block has row names; a block without rows has none and needs none, so the names
  are the same wherever the blocks are cut. \code{fieldLm}'s residuals take their column names
  from the first block.

  \strong{Progress.} With \code{options(Zelk.progress = TRUE)}, a source read in this process
  draws one progress line for the whole call, every pass included, in the format of the field
  calls' own (\samp{Zelk:  40\% done, about 12 s left}) on stderr: drawn once the call has run
  for 2 seconds, redrawn after each block at most 4 times a second, and cleared before the call
  returns or fails. While the number of blocks is unknown (a reader that ends by returning
  \code{NULL}, before \code{"complete.obs"} has read it once) the line counts the blocks read
  instead (\samp{Zelk: 12 blocks read}). The calls on each block draw no line of their own.
  With \code{cl}, no line is drawn.

  \strong{Memory budget.} \code{options(Zelk.blockMemory = bytes)} (default \code{2^28},
  256 MiB) is the size of one block of response rows as doubles: \code{\link{ncdfSource}} cuts
  its hyperslabs to hold at most that many bytes (rows x columns x 8, at least one row). A
  reader's blocks are its own: to follow the budget, give block \code{i} about
  \code{getOption("Zelk.blockMemory", 2^28) \%/\% (8 * ncol(pred))} rows.
}
\value{A source, of class \code{c("zelk_block_source", "zelk_source")}, which prints what it
  reads.}
\section{Errors}{
  \code{blockSource()}: a \code{fun} that is not a function, or \code{blocks} that is not a
  count (class \code{"zelk_source_error"}). While the field functions read a source: a block
  that is not a numeric matrix, has other columns than \code{pred}, or a \code{NULL} before the
  announced number of blocks (\code{"zelk_block_error"}), for example
  \preformatted{fieldScores(): block 3 of `resp` has 499 columns but `pred` has 500 columns. Every
block holds whole response rows, with the observations of `pred`.}
  a reader that still gives rows after the announced blocks (\code{"zelk_reader_end_error"},
  also of class \code{"zelk_block_error"}), for example
  \preformatted{fieldScores(): the reader of `resp` gave 250 rows for block 5, but the
source has 4 blocks, so part of the field would not be scored. Give
blockSource() the number of blocks the reader makes as `blocks`, or NULL
to read until the reader returns NULL.}
  \code{cl} with a reader whose number of blocks is unknown, or a source in place of
  \code{pred} (\code{"zelk_source_error"}); a bad \code{Zelk.blockMemory}
  (\code{"zelk_option_error"}). An error of the reader itself reaches the caller as the reader
  raised it. Every message is in \code{\link{zelk_error}}.
}
\seealso{\code{\link{ncdfSource}}, \code{\link{fieldScan}}, \code{\link{fieldScores}},
  \code{\link{fieldCor}}, \code{\link{fieldLm}}.}
\examples{
set.seed(1)
pred <- matrix(rnorm(2 * 30), 2)
# A reader that makes its blocks on the fly: 4 blocks of 250 rows.
reader <- function(i) {
  if (i > 4) return(NULL)
  set.seed(i)
  matrix(rnorm(250 * 30), 250)
}
whole <- do.call(rbind, lapply(1:4, reader))
identical(fieldScores(pred, blockSource(reader)), fieldScores(pred, whole))
identical(fieldLm(pred, blockSource(reader, blocks = 4)), fieldLm(pred, whole))

# Across workers, each calling the reader for its own blocks only.
cl <- parallel::makePSOCKcluster(2)
invisible(parallel::clusterCall(cl, function(paths) .libPaths(paths), .libPaths()))
identical(fieldScores(pred, blockSource(reader, blocks = 4), cl = cl),
          fieldScores(pred, whole))
parallel::stopCluster(cl)
}
