# Sources: what can stand in for `resp` when the field does not fit in memory. A source is read
# block by block, each block a matrix of consecutive response rows, in row order; nothing keeps
# more than one block.
#
#   blockSource(fun, blocks = NULL)    fun(i) returns block i, or NULL after the last one
#   ncdfSource(file, var, time, window)
#                                      hyperslabs of a netCDF variable, of one file or several
#                                      (field-ncdf.R)
#   a SpatRaster or stars object       given as `resp` itself: windows of its cells
#                                      (field-raster.R)
#
# Every source answers the same three questions, so the scan, in this process or on a worker,
# never asks which kind it has:
#   source_blocks(src, budget)    how many blocks, or NA when only the reader knows (it says
#                                 so by returning NULL)
#   source_reader(src, budget, at)
#                                 list(read = function(i), close = function()): block i as a
#                                 matrix (NULL past the end), and the release of what reading
#                                 holds (an open file); a source's own failures while reading
#                                 (a file changed since the source was made) name `at`
#   source_times(src)             the number of observations, or NA when only the blocks say
# `budget` is the bytes of one block (block_memory()); only a source that cuts its own blocks
# reads it.

blockSource <- function(fun, blocks = NULL) {
  at <- at_call("blockSource", sys.call())
  if (!is.function(fun)) {
    abort_source(sprintf("`fun` must be a function, not %s.", describe(fun)),
                 paste("Give a reader: `function(i)` that returns the response rows of block i",
                       "as a numeric matrix, or NULL after the last block."),
                 at, argument = "fun")
  }
  if (!is.null(blocks)) {
    if (!is.numeric(blocks) || length(blocks) != 1L || is.na(blocks) || blocks < 0 ||
        blocks != round(blocks) || !is.finite(blocks)) {
      abort_source(sprintf("`blocks` must be NULL or the number of blocks, not %s.",
                           describe(blocks)),
                   paste("Give the number of blocks the reader makes (0 or more), or NULL if",
                         "it ends by returning NULL."),
                   at, argument = "blocks")
    }
    blocks <- as.double(blocks)
  }
  structure(list(fun = fun, blocks = blocks), class = c("zelk_block_source", "zelk_source"))
}

print.zelk_block_source <- function(x, ...) {
  n <- if (is.null(x$blocks)) "blocks until it returns NULL" else how_many(x$blocks, "block")
  cat(sprintf("<field source: a reader of %s>\n", n))
  invisible(x)
}

is_source <- function(x) inherits(x, "zelk_source")

# ---- the three questions ------------------------------------------------------------------

source_blocks <- function(src, budget) {
  if (inherits(src, "zelk_ncdf_source")) return(ncdf_plan(src, budget)$blocks)
  if (inherits(src, "zelk_raster_source")) return(raster_blocks(src, budget))
  if (is.null(src$blocks)) NA_real_ else src$blocks
}

source_reader <- function(src, budget, at = at_call("ncdfSource", NULL)) {
  if (inherits(src, "zelk_ncdf_source")) return(ncdf_reader(src, budget, at))
  if (inherits(src, "zelk_raster_source")) return(raster_reader(src, budget, at))
  fun <- src$fun
  list(read = function(i) fun(i), close = function() invisible())
}

source_times <- function(src) {
  if (inherits(src, "zelk_raster_source")) return(raster_times(src))
  if (inherits(src, "zelk_ncdf_source")) src$dims[[src$time_pos]] else NA_real_
}

# ---- reading a source ---------------------------------------------------------------------

# Reads blocks `first` .. `last` of the source (to the reader's NULL when `last` is NA), checks
# each against the columns of `pred`, keeps the columns `columns` (all when NULL), hands it to
# each(block) and tells the progress line `line` (source_progress(), in this process only).
# A slab that ends at the source's last announced block also reads the block after it, which
# must hold no rows (abort_late_end). Returns the number of blocks read.
read_source <- function(src, pred, budget, at, each, first = 1, last = NA, columns = NULL,
                        line = NULL) {
  announced <- source_blocks(src, budget)
  if (is.na(last)) last <- announced
  reader <- source_reader(src, budget, at)
  on.exit(reader$close(), add = TRUE)
  i <- as.integer(first)
  while (is.na(last) || i <= last) {
    block <- reader$read(i)
    if (is.null(block)) {
      if (!is.na(announced)) abort_early_end(i, announced, at)
      break
    }
    block <- check_block(block, pred, at, i)
    if (!is.null(columns)) block <- block[, columns, drop = FALSE]
    each(block)
    if (!is.null(line)) line$block()
    i <- i + 1L
  }
  # The slab that ends where the source says it ends reads one block more, which must not
  # hold rows (NULL, no rows, or a failure of the reader there all count as the end): a source
  # that announces too few blocks is refused rather than scored in part. On a cluster only the
  # worker with the last slab ends there, so the check costs one read call per call, wherever
  # the slabs are read.
  if (!is.na(announced) && !is.na(last) && last == announced && i > last) {
    after <- tryCatch(reader$read(i), error = function(e) NULL)
    rows <- if (is.null(dim(after))) as.double(length(after) > 0L) else as.double(nrow(after))
    if (rows > 0) abort_late_end(announced, rows, at)
  }
  i - first
}

# The columns with no missing value in `pred` or any block: complete.obs on a source, which
# reads every block once more than the scores do.
source_complete_columns <- function(src, pred, budget, at, first = 1, last = NA, line = NULL) {
  keep <- colSums(is.na(pred)) == 0
  read_source(src, pred, budget, at, function(block) {
    keep <<- keep & colSums(is.na(block)) == 0
  }, first, last, line = line)
  keep
}

# ---- the cut of a grid's cells into slabs --------------------------------------------------

# The cells of a grid (`cell`: the sizes of its cell dimensions, the first varying fastest) cut
# into slabs of at most `fit` cells (at least one): the leading dimensions whole, a run of
# indices of the next one (`width`, a multiple of `chunk` where the slab holds one, so that a
# slab's edges fall on the file's chunk edges), one index of each later one. So the cells of a
# slab are consecutive rows. slab(b) gives the start (from 1) and count of slab b over the cell
# dimensions, and its cells. A grid without cells has no slab.
cell_slabs <- function(cell, fit, chunk = 1) {
  if (any(cell == 0)) return(list(blocks = 0, slab = NULL))
  lead <- 0L
  whole <- 1
  while (lead < length(cell) && whole * cell[[lead + 1L]] <= fit) {
    whole <- whole * cell[[lead + 1L]]
    lead <- lead + 1L
  }
  if (lead == length(cell)) {
    return(list(blocks = 1, slab = function(b) {
      list(start = rep(1, length(cell)), count = cell, cells = whole)
    }))
  }
  split <- lead + 1L
  width <- max(1, floor(fit / whole))
  if (width >= chunk) width <- width - width %% chunk
  pieces <- ceiling(cell[[split]] / width)
  later <- cell[-seq_len(split)]
  slab <- function(b) {
    q <- (b - 1) %/% pieces
    p <- (b - 1) %% pieces
    start <- rep(1, length(cell))
    count <- cell
    start[split] <- p * width + 1
    count[split] <- min(width, cell[[split]] - p * width)
    for (k in seq_along(later)) {
      start[split + k] <- q %% later[[k]] + 1
      count[split + k] <- 1
      q <- q %/% later[[k]]
    }
    list(start = start, count = count, cells = prod(count))
  }
  list(blocks = pieces * prod(later), slab = slab)
}

