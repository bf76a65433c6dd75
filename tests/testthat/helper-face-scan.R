# Fields and readers for the block-wise scan's tests (test-face-scan-*.R).

# The row ranges of blocks of `size` consecutive rows of n, in order (none when n is 0).
scan_cuts <- function(n, size) {
  if (n == 0) return(list())
  starts <- seq.int(1, n, by = size)
  lapply(starts, function(s) seq.int(s, min(n, s + size - 1)))
}

# The blocks of a matrix, in order.
scan_blocks <- function(resp, size) {
  lapply(scan_cuts(nrow(resp), size), function(rows) resp[rows, , drop = FALSE])
}

# fieldScan over the blocks of `size` rows of resp, each given with its first row number.
scan_by <- function(pred, resp, size, score, use) {
  s <- fieldScan(pred, score, use)
  for (rows in scan_cuts(nrow(resp), size)) {
    s <- scanBlock(s, resp[rows, , drop = FALSE], from = rows[1])
  }
  scanResult(s)
}

# A reader of the blocks of `size` rows of resp, NULL after the last. Its environment holds only
# what it needs, so that it can be sent to a worker process.
matrix_reader <- function(resp, sizes) {
  if (length(sizes) == 1L) sizes <- rep(sizes, ceiling(nrow(resp) / sizes))
  ends <- pmin(cumsum(sizes), nrow(resp))
  fun <- function(i) {
    if (i > length(ends)) return(NULL)
    first <- if (i == 1) 1 else ends[i - 1] + 1
    resp[seq.int(first, length.out = ends[i] - first + 1), , drop = FALSE]
  }
  environment(fun) <- list2env(list(resp = resp, ends = ends), parent = globalenv())
  fun
}

# 260 response rows with the specials of messy_matrix scattered, a run of rows wholly NA
# (100-106) and one wholly NaN (107-110), so that blocks of 1, 7, 65 and 241 rows start, end
# and fall inside them; named rows and columns.
scan_field <- function(seed = 11, np = 4, nr = 260, m = 9) {
  set.seed(seed)
  pred <- messy_matrix(np, m, 0.03)
  resp <- messy_matrix(nr, m, 0.03)
  if (nr >= 110) {
    resp[100:106, ] <- NA
    resp[107:110, ] <- NaN
  }
  dimnames(pred) <- list(paste0("p", seq_len(np)), paste0("t", seq_len(m)))
  dimnames(resp) <- list(paste0("r", seq_len(nr)), paste0("t", seq_len(m)))
  list(pred = pred, resp = resp)
}

# The same field with a clean pred and scattered gaps in resp only, so that complete.obs keeps
# some of its columns.
scan_gaps <- function(seed = 12, np = 3, nr = 40, m = 8) {
  set.seed(seed)
  pred <- matrix(round(rnorm(np * m), 2), np, m)
  resp <- matrix(round(rnorm(nr * m), 2), nr, m,
                 dimnames = list(paste0("r", seq_len(nr)), paste0("t", seq_len(m))))
  resp[5, 2] <- NA
  resp[33, 7] <- NaN
  list(pred = pred, resp = resp)
}

scan_block_sizes <- c(1, 7, 65, 241, 260)

# Every field function, on `resp` (a matrix or a source) in place of the field's own.
source_calls <- list(
  r2 = function(f, resp, use, cl) fieldScores(f$pred, resp, "r2", use = use, cl = cl),
  r2var = function(f, resp, use, cl) fieldScores(f$pred, resp, "r2var", use = use, cl = cl),
  agreement = function(f, resp, use, cl) fieldScores(f$pred, resp, "agreement", use = use, cl = cl),
  cor = function(f, resp, use, cl) fieldCor(f$pred, resp, use = use, cl = cl),
  lm = function(f, resp, use, cl) fieldLm(f$pred, resp, 2, residuals = TRUE, use = use, cl = cl),
  lm_plain = function(f, resp, use, cl) fieldLm(f$pred, resp, 1, use = use, cl = cl)
)
