# ---- the field analysis functions' names and shapes, with and without cl -------------------

# Rows 1..n of a small field of four observations, named p1.. or r1.. (and its columns t1..t4)
# when `named`; a field without rows has no row names to give.
shape_field <- function(n, named, prefix) {
  x <- matrix(round(sin(seq_len(4 * n) * 1.7) * 10, 1), n, 4)
  if (named) colnames(x) <- paste0("t", 1:4)
  if (named && n > 0) rownames(x) <- paste0(prefix, seq_len(n))
  x
}

# Every pairing of 0, 1 and 3 predictor rows with 0, 1 and 3 response rows, each side named or
# not.
shape_cases <- expand.grid(np = c(0, 1, 3), nr = c(0, 1, 3), pred_named = c(FALSE, TRUE),
                           resp_named = c(FALSE, TRUE))

# The call of each function on a case; fieldLm needs a predictor row.
shape_calls <- list(
  cor = function(p, r, cl) fieldCor(p, r, cl = cl),
  scores = function(p, r, cl) fieldScores(p, r, cl = cl),
  lm = function(p, r, cl) if (nrow(p) > 0) fieldLm(p, r, cl = cl),
  lm_residuals = function(p, r, cl) if (nrow(p) > 0) fieldLm(p, r, residuals = TRUE, cl = cl)
)

# The names each function puts on its result: the rows' own, nothing else.
expect_shape_names <- function(call, got, p, r, info) {
  rp <- rownames(p)
  rr <- rownames(r)
  switch(call,
    cor = {
      expect_identical(dim(got), c(nrow(p), nrow(r)), info = info)
      want <- if (!is.null(rp) || !is.null(rr)) list(rp, rr)
      expect_identical(dimnames(got), want, info = info)
    },
    scores = {
      expect_identical(length(got), nrow(p), info = info)
      expect_identical(names(got), rp, info = info)
    },
    lm = expect_identical(row.names(got), if (is.null(rr)) as.character(seq_len(nrow(r))) else rr,
                          info = info),
    lm_residuals = {
      expect_identical(row.names(got$summary),
                       if (is.null(rr)) as.character(seq_len(nrow(r))) else rr, info = info)
      expect_identical(dimnames(got$residuals), dimnames(r), info = info)
    })
}

test_that("the field functions name their results after the rows alone, with or without cl", {
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  for (k in seq_len(nrow(shape_cases))) {
    case <- shape_cases[k, ]
    p <- shape_field(case$np, case$pred_named, "p")
    r <- shape_field(case$nr, case$resp_named, "r")
    for (call in names(shape_calls)) {
      info <- sprintf("%s: %d x %d, pred named %s, resp named %s", call, case$np, case$nr,
                      case$pred_named, case$resp_named)
      alone <- shape_calls[[call]](p, r, NULL)
      expect_bits(shape_calls[[call]](p, r, cl), alone, info = info)
      if (!is.null(alone)) expect_shape_names(call, alone, p, r, info)
    }
  }
})
