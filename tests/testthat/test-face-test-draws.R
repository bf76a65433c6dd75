# ---- draw_permutations: the random versions of the predictor ---------------------------------

draws <- function(k, m, block) Zelk:::draw_permutations(k, m, block)

# (series length, block length): single observations, blocks that divide the series and blocks
# that leave a shorter last one, a block of the whole series (a rotation), one observation.
draw_shapes <- list(c(9, 1), c(9, 3), c(10, 4), c(9, 2), c(9, 9), c(60, 7), c(1, 1), c(2, 2),
                    c(500, 1), c(500, 25))

test_that("draw_permutations draws what ?fieldTest defines, from the same random numbers", {
  for (shape in draw_shapes) {
    m <- shape[[1]]
    block <- shape[[2]]
    set.seed(3)
    got <- draws(12, m, block)
    set.seed(3)
    want <- matrix(0L, 12, m)
    for (d in 1:12) want[d, ] <- ref_draw(m, block)
    expect_true(identical(got, want), info = paste(m, block))
  }
})

test_that("every draw is a permutation of the observations", {
  set.seed(4)
  for (shape in draw_shapes) {
    got <- draws(20, shape[[1]], shape[[2]])
    bad <- Filter(function(d) !identical(sort(got[d, ]), seq_len(shape[[1]])), 1:20)
    expect_identical(bad, integer(0), info = paste(shape, collapse = " "))
  }
})

test_that("a block permutation keeps every block's order and cuts at a random rotation", {
  # Circularly consecutive: each place is the one after the place before, m wrapping to 1.
  runs_on <- function(v, m) all(v[-1] == v[-length(v)] %% m + 1)
  set.seed(5)
  for (shape in list(c(12, 3), c(60, 5), c(60, 7), c(10, 4), c(9, 9))) {
    m <- shape[[1]]
    block <- shape[[2]]
    got <- draws(200, m, block)
    bad <- integer(0)
    cuts <- integer(0)
    for (d in 1:200) {
      perm <- got[d, ]
      # The runs of circularly consecutive places. Blocks that happen to follow on from each
      # other make one longer run, so a run is whole blocks, or whole blocks and the shorter
      # last one.
      breaks <- which(perm[-1] != perm[-m] %% m + 1)
      lengths <- diff(c(0, breaks, m))
      short <- m %% block
      if (!all(lengths %% block == 0 | (short > 0 & lengths %% block == short))) bad <- c(bad, d)
      # When L divides m, the blocks sit at places 1 .. L, L + 1 .. 2L, ...
      if (short == 0) {
        for (b in seq_len(m / block)) {
          if (!runs_on(perm[(b - 1) * block + seq_len(block)], m)) bad <- c(bad, d)
        }
      }
      cuts <- c(cuts, (perm[1] - 1) %% block)
    }
    expect_identical(bad, integer(0), info = paste(m, block))
    # The rotation moves the cuts: every offset within a block comes up.
    expect_setequal(unique(cuts), 0:(block - 1))
  }
  # block = m: one block, so each draw is a rotation of the series.
  rotations <- draws(20, 9, 9)
  for (d in seq_len(20)) expect_true(runs_on(rotations[d, ], 9))
})

test_that("draws cut into chunks are the draws made at once", {
  for (block in c(1L, 4L)) {
    set.seed(8)
    whole <- draws(17, 30, block)
    set.seed(8)
    parts <- rbind(draws(1, 30, block), draws(9, 30, block), draws(7, 30, block))
    expect_true(identical(parts, whole), info = block)
  }
})

# ---- stack_draws and chunk_draws -------------------------------------------------------------

test_that("stack_draws puts predictor row i under draw d in row (d - 1) * n_p + i", {
  # Two columns too, where an index matrix would be read as (row, column) pairs.
  for (shape in list(c(1, 6), c(2, 6), c(3, 2), c(1, 2), c(4, 1))) {
    np <- shape[[1]]
    m <- shape[[2]]
    pred <- matrix(seq_len(np * m) + 0.5, np, m)
    perms <- draws(5, m, 1L)
    got <- Zelk:::stack_draws(pred, perms)
    want <- matrix(0, 5 * np, m)
    for (d in 1:5) for (i in seq_len(np)) want[(d - 1) * np + i, ] <- ref_permute(pred[i, ],
                                                                                 perms[d, ])
    expect_true(identical(got, want), info = paste(np, m))
  }
})

test_that("chunk_draws keeps a chunk within its budget, with one draw at least", {
  for (case in list(c(2^28, 500, 1), c(2^28, 500, 20), c(1e6, 60, 3), c(1, 500, 1),
                    c(1e4, 1, 1))) {
    k <- Zelk:::chunk_draws(case[[1]], case[[2]], case[[3]])
    # At the least, a draw's indices and the values of its stacked rows.
    per_draw <- 4 * case[[2]] + 8 * case[[2]] * case[[3]]
    expect_gte(k, 1)
    expect_true(k == 1 || k * per_draw <= case[[1]], info = paste(case, collapse = " "))
  }
  # The default budget holds thousands of draws of a 500-observation row.
  expect_gt(Zelk:::chunk_draws(2^28, 500, 1), 10000)
})
