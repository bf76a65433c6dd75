\name{fieldScan}
\alias{fieldScan}
\alias{scanBlock}
\alias{scanResult}
\title{Score a Field Block by Block, with the Bits of One Call}
\description{
  \code{fieldScan()} starts a scan of a field too large to hold at once: it keeps the predictor
  rows and one running sum per predictor row. \code{scanBlock()} folds a block of consecutive
  response rows into the sums; \code{scanResult()}, after the last block, gives the scores,
  \code{identical()} to \code{\link{fieldScores}(pred, resp, score, use)} on the whole field.
  To read a file or a reader function block by block, give \code{\link{fieldScores}} a source
  instead (\code{\link{blockSource}}, \code{\link{ncdfSource}}): it runs the scan itself, and
  can spread it over workers.
}
\usage{
fieldScan(pred, score = c("r2", "r2var", "agreement"), use = "everything", na.rm = FALSE)
scanBlock(scan, block, from = NULL)
scanResult(scan)
}
\arguments{
  \item{pred}{the predictor series, as for \code{\link{fieldScores}}: a numeric matrix with one
    series per row, or a plain vector for one series, at least 3 observations per series; or
    a time series of R's (\code{ts}, \code{mts}), one series per column. The blocks are
    plain matrices of response rows, one series per row.}
  \item{score}{\code{"r2"} (the default), \code{"r2var"} or \code{"agreement"}, as for
    \code{fieldScores}; unique abbreviations are accepted.}
  \item{use}{\code{"everything"} or \code{"pairwise.complete.obs"}, as for \code{fieldScores}.
    \code{"complete.obs"} is not offered: it must see every block before it can score the
    first; \code{fieldScores} with a source reads the source twice for it.}
  \item{na.rm}{\code{FALSE} (the default) or \code{TRUE}, as for \code{fieldScores}: whether
    undefined terms are left out of the sums, which then count the terms they add (see
    \code{fieldScores}, \sQuote{Undefined terms and na.rm}).}
  \item{scan}{a scan made by \code{fieldScan()}.}
  \item{block}{the next response rows: a numeric matrix with one series per row and the
    columns of \code{pred}, or a plain vector for one row. A block may have no rows.}
  \item{from}{\code{NULL}, or the number (from 1) of the block's first response row, which
    must be the row after the last one the scan has taken.}
}
\details{
  A score is the fold \eqn{s_i \leftarrow s_i + t_{ij}}{s[i] <- s[i] + t[i, j]} over the
  response rows \eqn{j} in order, from 0, one rounded addition each (see
  \code{\link{fieldScores}}). A block starts from the sums the blocks before it left and adds
  its own terms in its own row order, so the additions are those of one call, in its order, and
  so are the bits: \code{NA} and \code{NaN} included, and which of the two a score ends with
  when both meet (the running sum is always the left operand). Adding per-block subtotals
  instead would change the order of the additions, and with it the bits. With
  \code{na.rm = TRUE} the undefined terms are left out in the same order, and the scan keeps,
  beside each sum, the number of terms added so far (whole numbers, so adding the blocks'
  counts is exact).

  \strong{Order.} The scan counts the rows it has taken. A block given with \code{from} must
  start at the next row, or it is refused; a block given without \code{from} is taken as the
  next rows. Give \code{from} whenever blocks could come out of order (from several processes,
  from a queue): a block out of place is then an error instead of different bits.

  \strong{State.} A scan is a reference object: \code{scanBlock()} changes the scan it is
  given and returns it invisibly, so \code{scan <- scanBlock(scan, block)} and
  \code{scanBlock(scan, block)} do the same. A block changes nothing unless it is taken whole:
  after an error, or Ctrl-C during a block, the scan stands where it stood and the same block
  can be given again. Once \code{scanResult()} has been called the scan takes no more blocks;
  \code{scanResult()} may be asked again. A scan can be saved with \code{saveRDS()} and read
  back to go on later.

  \strong{Memory.} The scan holds \code{pred} and one double per predictor row; each block is
  read by the caller and dropped after \code{scanBlock()}, so a scan needs the predictor rows
  plus one block.
}
\value{
  \code{fieldScan()}: a scan, of class \code{"zelk_scan"}, which prints what it has taken.
  \code{scanBlock()}: the same scan, invisibly. \code{scanResult()}: a double vector with one
  score per row of \code{pred}, named by \code{rownames(pred)}, \code{identical()} to
  \code{fieldScores(pred, resp, score, use)} where \code{resp} is every block bound in order
  (\code{do.call(rbind, blocks)}); without any block, the scores of a field without response
  rows (all 0). With \code{na.rm = TRUE} it has attribute \code{"terms"}, as
  \code{fieldScores} gives it: per predictor row, the number of terms added over every block
  (0 without any). \code{scanResult()} raises the warnings of the whole scan
  (\code{\link{zelk_warning}}), once, when it first gives the scores.
}
\section{Errors}{
  Errors of class \code{c(<kind>, "zelk_argument_error", "zelk_error", "error",
  "condition")} with the user's call (every message is in \code{\link{zelk_error}}):
  \itemize{
    \item \code{fieldScan()}: \code{pred}, \code{score}, \code{use} and \code{na.rm} as in
      \code{fieldScores} (\code{"zelk_type_error"}, \code{"zelk_short_series_error"},
      \code{"zelk_choice_error"}, \code{"zelk_flag_error"}); a source as
      \code{pred} (\code{"zelk_source_error"}).
    \item \code{scanBlock()} and \code{scanResult()}: \code{scan} not a scan, or a scan whose
      result was taken (\code{"zelk_scan_error"}), for example
      \preformatted{scanBlock(): the result of the scan was taken with scanResult(), after 3 blocks and
1,200 rows; a scan takes no block after that. Start a new one with fieldScan().}
    \item \code{scanBlock()}: a \code{block} that is not numeric (\code{"zelk_type_error"}),
      with other columns than \code{pred}, or a \code{from} that is not the next row
      (\code{"zelk_block_error"}), for example
      \preformatted{scanBlock(): `from` is 1 but the scan has taken 2,000 rows, so the next block
starts at row 2,001. Give the blocks in the order of their rows, each once; this
one changed nothing.}
  }
}
\seealso{\code{\link{fieldScores}} with a source in place of \code{resp}
  (\code{\link{blockSource}}, \code{\link{ncdfSource}}), which scans it itself, on one
  machine or across several; \code{\link{zelk_error}}.
  \code{\link{zelk_arithmetic}}: the centred order this function computes by, and why.}
\examples{
set.seed(1)
pred <- matrix(rnorm(3 * 20), 3, dimnames = list(c("a", "b", "c"), NULL))
resp <- matrix(rnorm(100 * 20), 100)
resp[41:45, ] <- NA

scan <- fieldScan(pred, "agreement", use = "pairwise.complete.obs")
for (first in seq(1, 100, by = 30)) {
  rows <- first:min(100, first + 29)
  scan <- scanBlock(scan, resp[rows, , drop = FALSE], from = first)
}
scan
identical(scanResult(scan),
          fieldScores(pred, resp, "agreement", use = "pairwise.complete.obs"))

# A block out of place changes nothing and says so.
scan <- fieldScan(pred)
scan <- scanBlock(scan, resp[1:50, ], from = 1)
tryCatch(scanBlock(scan, resp[1:50, ], from = 1), zelk_block_error = conditionMessage)
scan <- scanBlock(scan, resp[51:100, ], from = 51)
identical(scanResult(scan), fieldScores(pred, resp))
}
