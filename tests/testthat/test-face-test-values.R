# ---- fieldTest: observed scores, null scores and p-values against the plain-R loop ----------

test_scores <- c("r2", "r2var", "agreement", "count")

# Fields with every kind of gap (face_field: complete.obs leaves nothing, so it is left out
# there), a clean one and one with scattered gaps.
test_fields <- function() list(field = face_field(), clean = face_clean(), gaps = face_gaps())

test_that("fieldTest is the plain-R loop over the same draws, bit for bit, with the same seed", {
  fields <- test_fields()
  for (name in names(fields)) {
    f <- fields[[name]]
    for (use in face_uses) {
      if (use == "complete.obs" && !any(ref_complete_columns(f$pred, f$resp))) next
      for (score in test_scores) {
        for (block in c(1L, 3L)) {
          info <- paste(name, use, score, "block", block)
          set.seed(11)
          got <- expect_face_warnings(fieldTest(f$pred, f$resp, score, n = 19, block = block,
                                                alpha = 0.2, use = use, keep = TRUE),
                                      ref_face_warnings(f$pred, f$resp, use), info = info)
          after <- .Random.seed
          want <- ref_field_test(f$pred, f$resp, score, 19, block, 0.2, use, seed = 11)
          expect_bits(got$summary$score, want$score, info = info)
          expect_bits(got$summary$p.value, want$p.value, info = info)
          expect_bits(unname(got$null), want$null, info = info)
          expect_bits(got$summary$n, rep(19L, nrow(f$pred)), info = info)
          # The draws take R's random numbers and nothing else does.
          expect_true(identical(after, .Random.seed), info = info)
        }
      }
    }
  }
})

test_that("fieldTest's observed score is fieldScores' on the same arguments, bit for bit", {
  f <- face_gaps()
  for (use in face_uses) {
    for (score in face_scores) {
      # The same warnings too, once each.
      got <- face_outcome(fieldTest(f$pred, f$resp, score, n = 3, use = use))
      want <- face_outcome(fieldScores(f$pred, f$resp, score, use = use))
      expect_bits(got$value$score, unname(want$value), info = paste(use, score))
      expect_identical(sub("^(\\w+): fieldTest", "\\1: fieldScores", got$warnings),
                       want$warnings, info = paste(use, score))
    }
  }
})

test_that("fieldTest's p-value is (1 + null scores at or above the observed) / (n + 1)", {
  f <- face_clean()
  set.seed(5)
  got <- fieldTest(f$pred, f$resp, n = 49, keep = TRUE)
  for (i in seq_len(nrow(f$pred))) {
    above <- 0
    for (d in 1:49) if (got$null[d, i] >= got$summary$score[i]) above <- above + 1
    expect_bits(got$summary$p.value[i], (1 + above) / 50)
  }
  # A predictor row that every response row copies: only the identity (one order in 20!)
  # would reach its score, so no draw does and p = 1 / (n + 1).
  set.seed(6)
  x <- rnorm(20)
  resp <- rbind(10 * x, x + 1, -x)
  expect_bits(fieldTest(x, resp, n = 99)$p.value, 0.01)
  # A constant row has no correlation: its score is NA under every draw, so its p-value is NA
  # (the raw rule scored it 0 and tied every draw, p = 1), and the call says why.
  flat <- expect_face_warnings(fieldTest(rep(2, 20), resp, n = 9), "zelk_constant_rows_warning")
  expect_true(is.na(flat$score) && is.na(flat$p.value))
})

test_that("fieldTest: a missing score is a missing p-value", {
  f <- face_field()
  got <- expect_face_warnings(fieldTest(f$pred, f$resp, "agreement", n = 5),
                              ref_face_warnings(f$pred, f$resp, "everything"))
  expect_true(all(is.na(got$score)))
  expect_true(all(is.na(got$p.value)))
  # No NA left in resp; pred's row 4, all NA, is a row without values: missing, as a masked
  # cell is, so no warning says its values are equal.
  got <- expect_face_warnings(fieldTest(f$pred, f$resp[-(1:5), ], "agreement", n = 5),
                              ref_face_warnings(f$pred, f$resp[-(1:5), ], "everything"))
  expect_identical(is.na(got$p.value), is.na(got$score))
  expect_false(all(is.na(got$p.value)))
})

test_that("a null score that is NA makes its row's p-value NA, and only that row's", {
  tally <- Zelk:::null_tally(c(2, 2, NA), keep = FALSE)
  tally$add(rbind(c(1, 3, 1), c(2, NA, 1)))
  tally$add(rbind(c(5, 1, 1)))
  got <- Zelk:::test_result(c(2, 2, NA), tally$result(), 3L, NULL, list())
  expect_bits(got$p.value, c(3 / 4, NA, NA))
})

test_that("fieldTest applies each draw's permutation to every predictor row alike", {
  f <- face_clean()
  x <- f$pred[1, ]
  pred <- rbind(x = x, minus = -x, again = x)
  for (score in c("r2", "count")) {
    got <- fieldTest(pred, f$resp, score, n = 30, keep = TRUE)
    # r of -x is -r of x, bit for bit, so their squares are too: only the same permutation of
    # both gives the same null scores.
    expect_bits(got$null[, "minus"], got$null[, "x"], info = score)
    expect_bits(got$null[, "again"], got$null[, "x"], info = score)
  }
  expect_gt(length(unique(got$null[, "x"])), 1)
})

# ---- the result: names, shape, print ---------------------------------------------------------

test_that("fieldTest names its rows after pred and keeps the null scores on request", {
  f <- face_clean()
  got <- fieldTest(f$pred, f$resp, n = 7)
  expect_s3_class(got, c("zelk_test", "data.frame"), exact = TRUE)
  expect_identical(names(got), c("score", "p.value", "n"))
  expect_identical(row.names(got), rownames(f$pred))
  expect_identical(got$n, rep(7L, nrow(f$pred)))
  kept <- fieldTest(f$pred, f$resp, n = 7, keep = TRUE)
  expect_s3_class(kept, "zelk_test_null", exact = TRUE)
  expect_identical(dim(kept$null), c(7L, nrow(f$pred)))
  expect_identical(colnames(kept$null), rownames(f$pred))
  expect_s3_class(as.data.frame(kept), "data.frame", exact = TRUE)
  # Rows without names, with duplicated or NA names, and none at all.
  expect_identical(row.names(fieldTest(unname(f$pred), f$resp, n = 2)),
                   as.character(seq_len(nrow(f$pred))))
  odd <- f$pred
  rownames(odd) <- c("a", NA, "a")
  expect_identical(row.names(fieldTest(odd, f$resp, n = 2)), c("a", "NA", "a.1"))
  expect_identical(colnames(fieldTest(odd, f$resp, n = 2, keep = TRUE)$null), c("a", NA, "a"))
  none <- fieldTest(f$pred[0, , drop = FALSE], f$resp, n = 4, keep = TRUE)
  expect_identical(nrow(none$summary), 0L)
  expect_identical(dim(none$null), c(4L, 0L))
})

test_that("fieldTest prints a short table under a line that says what was tested", {
  f <- face_clean()
  out <- capture.output(print(fieldTest(f$pred, f$resp, "count", n = 9, block = 2,
                                        alpha = 0.1, use = "pairwise")))
  expect_identical(out[1], paste("fieldTest: score \"count\" at alpha = 0.1, 9 draws, circular",
                                 "blocks of 2 observations permuted, use =",
                                 "\"pairwise.complete.obs\""))
  expect_match(out[2], "score +p.value +n")
  expect_length(out, 2 + nrow(f$pred))
  out <- capture.output(print(fieldTest(f$pred, f$resp, n = 9, keep = TRUE)))
  expect_identical(out[1], "fieldTest: score \"r2\", 9 draws, observations permuted one by one")
  expect_match(out[length(out)], "^Null scores: a 9 x 3 matrix")
  # Many predictor rows: the first 20, and how many more.
  many <- matrix(rnorm(25 * 8), 25)
  out <- capture.output(print(fieldTest(many, f$resp, n = 3)))
  expect_length(out, 1 + 1 + 20 + 1)
  expect_identical(out[length(out)], "(5 more rows not shown; `as.data.frame()` has them all)")
})
