\name{fieldFdr}
\alias{fieldFdr}
\title{Significant Cells of a Map of p-Values, with the False Discovery Rate Controlled}
\description{
  Which cells of a map are significant? A p-value per cell tested at 5\% each would mark about
  one cell in twenty of a field with no signal at all. \code{fieldFdr()} applies the
  Benjamini--Hochberg step-up rule to the cells' p-values instead, which bounds the expected
  share of false discoveries among the cells it marks. With \code{method = "wilks"} (the
  default) it does so at \eqn{\alpha_{FDR} = 2\alpha}{alpha_FDR = 2 alpha}, as Wilks (2016)
  advises for maps of correlated cells: the marked cells are then significant at about the
  global level \eqn{\alpha} of the whole field. With \code{method = "BH"} it is the plain rule
  at \eqn{\alpha}.
}
\usage{
fieldFdr(p, alpha = 0.05, method = c("wilks", "BH"))
}
\arguments{
  \item{p}{the p-values: a numeric (double or integer) vector, matrix or array, each value from
    0 to 1 or \code{NA}; an object of another class whose values are such numbers (a
    \code{ts}, a classed array); or a result of \code{\link{fieldTest}} (its column
    \code{p.value}, one cell per predictor row).}
  \item{alpha}{a number strictly between 0 and 1: the global level of the field for
    \code{"wilks"} (then below 0.5, since the rate \eqn{2\alpha}{2 alpha} must be below 1), the
    false discovery rate itself for \code{"BH"}.}
  \item{method}{\code{"wilks"} (the default): Benjamini--Hochberg at \eqn{2\alpha}{2 alpha};
    \code{"BH"}: at \eqn{\alpha}. Unique abbreviations are accepted.}
}
\details{
  The rule, with \eqn{q} the rate (\eqn{2\alpha}{2 alpha} or \eqn{\alpha}) and \eqn{m} the
  number of cells with a p-value (cells whose p-value is \code{NA} or \code{NaN} are left out
  of \eqn{m} and of the result): sort the p-values, \eqn{p_{(1)} \le \dots \le p_{(m)}}{p(1)
  <= ... <= p(m)}; take \eqn{k} the largest \eqn{i} with \eqn{(m / i)\, p_{(i)} \le q}{(m / i)
  p(i) <= q}; the cells with \eqn{p \le p_{(k)}}{p <= p(k)} pass, and none when there is no
  such \eqn{i}. A cell above its own line \eqn{i q / m} still passes when a larger p-value
  further up is under its own (the rule steps up from the largest), and tied p-values pass or
  fail together. The products are rounded as \code{p.adjust} rounds them, so a cell passes
  exactly when \code{p.adjust(p, method = "BH") <= q}, at the boundaries too.

  Wilks (2016) shows that for maps with spatially correlated cells the rule at
  \eqn{\alpha_{FDR} = 2\alpha}{alpha_FDR = 2 alpha} keeps the chance that a field with no
  signal has any marked cell near \eqn{\alpha}, while marking many more of the truly
  significant cells than a Bonferroni-type bound would; plain Benjamini--Hochberg at
  \eqn{\alpha} is then conservative. Whether the field as a whole shows more than chance is
  the question of \code{\link{fieldTest}}; \code{fieldFdr()} says where.

  \strong{Results on grids of their own.} The p-values come out of \code{p}, and the cells go
  back into its shape, through one internal generic, \code{fdr_cells_of(p, at)}: a class of
  gridded results (a raster of p-values, say) gets a method of it that returns the p-values as
  a vector and a function putting the logical cells back on its grid, and \code{fieldFdr()}
  then works on it as on an array.
}
\value{
  A logical vector, matrix or array of the shape of \code{p} (its \code{dim}, \code{dimnames}
  or \code{names}; for a \code{\link{fieldTest}} result a vector named by its rows):
  \code{TRUE} where the cell passes, \code{FALSE} where it does not, \code{NA} where its
  p-value is \code{NA}. Its attributes: \code{threshold}, the largest p-value that passes
  (every cell at or below it passes; 0 when none passes), \code{fdr}, the rate \eqn{q} the
  rule was applied at, and \code{method}.
}
\section{Errors}{
  \code{p} is checked first, then \code{method}, then \code{alpha} (whose range depends on the
  method); the failures are errors of class \code{c(<kind>, "zelk_argument_error",
  "zelk_error", "error", "condition")} with the user's call, the field \code{argument} naming
  the argument:
  \tabular{ll}{
    \emph{First class} \tab \emph{Message} \cr
    \code{zelk_type_error} \tab \verb{fieldFdr(): `p` must be numeric p-values (a vector, matrix or array), not <given>. Give for example `fieldTest(...)$p.value`, or a matrix of p-values per cell.} \cr
    \code{zelk_values_error} \tab \verb{fieldFdr(): `p` must hold p-values, from 0 to 1 or NA, but <k> values are outside (the first, <value>, at position <i>). Give the p-values themselves: not test statistics, percentages or their logarithms.} \cr
    \code{zelk_choice_error} \tab \verb{fieldFdr(): `method` must be one of "wilks", "BH", not <given>.} \cr
    \code{zelk_number_error} \tab \verb{fieldFdr(): `alpha` must be a number between 0 and 1, not <given>. <advice>} \cr
    \tab \verb{fieldFdr(): `alpha` is <alpha> but method = "wilks" controls the false discovery rate at 2 alpha, which must be below 1. <advice>} \cr
  }
  with \code{<advice>} \verb{It is the global level of the field, as Wilks (2016) writes it: give for example `alpha = 0.05`, which controls the false discovery rate at 0.1.}
  for \code{"wilks"} and \verb{It is the false discovery rate: give for example `alpha = 0.05`.}
  for \code{"BH"}.
}
\references{
  Benjamini, Y. and Hochberg, Y. (1995). Controlling the false discovery rate: a practical and
  powerful approach to multiple testing. \emph{Journal of the Royal Statistical Society B}
  \bold{57}, 289--300.

  Wilks, D. S. (2016). \dQuote{The stippling shows statistically significant grid points}: how
  research results are routinely overstated and overinterpreted, and what to do about it.
  \emph{Bulletin of the American Meteorological Society} \bold{97}, 2263--2273.
}
\seealso{\code{\link{p.adjust}}, whose \code{"BH"} adjustment gives the same cells;
  \code{\link{fieldTest}} for the significance of the field as a whole;
  \code{\link{zelk_error}}.}
\examples{
# A map of 20 x 30 cells with a patch of signal in one corner.
set.seed(1)
p <- matrix(runif(600), 20, 30)
p[1:5, 1:6] <- rbeta(30, 0.5, 60)
stippled <- fieldFdr(p)                       # Benjamini-Hochberg at 2 * 0.05
sum(stippled)                                 # cells marked
attr(stippled, "threshold")                   # the largest p-value that passes
sum(p <= 0.05)                                # cells a per-cell 5\% test would mark
identical(as.vector(fieldFdr(p, 0.1, "BH")),
          as.vector(p.adjust(p, method = "BH") <= 0.1))

image(seq_len(30), seq_len(20), t(p), col = grey.colors(20), xlab = "", ylab = "")
marked <- which(stippled, arr.ind = TRUE)
points(marked[, 2], marked[, 1], pch = 20, cex = 0.6)

# One cell per predictor row of a field test.
signal <- rnorm(50)
field <- rbind(t(replicate(10, signal + rnorm(50))), matrix(rnorm(30 * 50), 30))
pred <- rbind(a = signal, b = rnorm(50), c = rnorm(50))
fieldFdr(fieldTest(pred, field, n = 199), method = "BH")   # a passes
}
