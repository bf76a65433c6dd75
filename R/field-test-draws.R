# The random versions of the predictor rows that fieldTest scores, and the stacks they are scored
# in.
#
#   draw_permutations(k, m, block)   a k x m integer matrix, row d the observation order of draw
#                                    d, from R's random-number generator, draw after draw:
#                                      block 1: sample.int(m)
#                                      block L: rot <- sample.int(m, 1L) - 1L, then
#                                               o <- sample.int(ceiling(m / L)); the rotated
#                                               series z[q] = x[(q - 1 + rot) %% m + 1] is cut
#                                               into blocks of L consecutive observations (the
#                                               last one shorter when L does not divide m), and
#                                               the blocks are laid end to end in the order o.
#                                    Each draw takes the same random numbers however the draws
#                                    are cut into chunks, so k draws and then j more are the
#                                    same draws as k + j at once.
#   stack_draws(pred, perms)         the (k * nrow(pred)) x m double matrix whose row
#                                    (d - 1) * nrow(pred) + i is pred[i, perms[d, ]]: every
#                                    predictor row under draw d, so that a multi-row pred keeps
#                                    the relations of its rows.
#   score_draws(perms, pred, resp, score, use, threshold, settings, na.rm)
#                                    the k x nrow(pred) matrix of their scores,
#                                    field_scores_values on the stack (with na.rm, each draw's
#                                    own defined terms; their counts are not kept).
#   score_stack(stack, k, resp, ...) the same for a stack of k draws made already (the
#                                    phase-randomised draws of field-test-phase.R).
#   chunk_draws(budget, m, n_p)      how many draws a chunk of `budget` bytes holds, 1 at least.

draw_permutations <- function(k, m, block) {
  m <- as.integer(m)
  block <- as.integer(block)
  perms <- matrix(0L, k, m)
  if (block == 1L) {
    for (d in seq_len(k)) perms[d, ] <- sample.int(m)
    return(perms)
  }
  # The places, counted from 0 in the rotated series, of each block.
  starts <- seq.int(0L, m - 1L, by = block)
  places <- lapply(starts, function(s) seq.int(s, min(s + block, m) - 1L))
  for (d in seq_len(k)) {
    rot <- sample.int(m, 1L) - 1L
    laid <- sample.int(length(places))
    perms[d, ] <- (unlist(places[laid], use.names = FALSE) + rot) %% m + 1L
  }
  perms
}

stack_draws <- function(pred, perms) {
  n_p <- nrow(pred)
  k <- nrow(perms)
  # Linear indices into pred, in the stack's own column-major order: for each column j and
  # draw d, the predictor rows i = 1 .. n_p. A plain vector, never a matrix, which `[` would
  # read as (row, column) pairs when pred has two columns.
  at <- if (n_p == 1L) as.vector(perms) else (rep(perms, each = n_p) - 1L) * n_p + seq_len(n_p)
  stack <- pred[at]
  dim(stack) <- c(k * n_p, ncol(pred))
  stack
}

score_draws <- function(perms, pred, resp, score, use, threshold, settings = library_settings(),
                        na.rm = FALSE) {
  score_stack(stack_draws(pred, perms), nrow(perms), resp, score, use, threshold, settings,
              na.rm)
}

score_stack <- function(stack, k, resp, score, use, threshold, settings = library_settings(),
                        na.rm = FALSE) {
  s <- field_scores_values(stack, resp, score, use, threshold = threshold, settings = settings,
                           na.rm = na.rm)
  matrix(s, k, length(s) %/% k, byrow = TRUE)
}

# A draw's share of a chunk, generously: its indices (4 bytes an observation), the stack's
# index vectors and values (24 bytes an observation of every predictor row) and its scores.
chunk_draws <- function(budget, m, n_p) {
  per_draw <- 4 * m + 24 * m * n_p + 64 * n_p
  max(1, floor(budget / per_draw))
}
