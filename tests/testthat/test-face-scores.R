# ---- fieldScores: one score per predictor row ---------------------------------------------

# The exact face's field scores as its own oracle gives them (helper-reference.R).
ref_scores_raw <- function(pred, resp, score) {
  if (score == "agreement") return(ref_ioda_sum(pred, resp))
  ref_rsq_sum(pred, resp, score == "r2")
}

exact_scores <- list(
  r2 = function(pred, resp) predRsquaredSum(pred, resp, TRUE),
  r2var = function(pred, resp) predRsquaredSum(pred, resp, FALSE),
  agreement = function(pred, resp) iodaSumC(pred, resp)
)

test_that("fieldScores under \"everything\" is the centred score; the exact face keeps its own", {
  for (f in list(face_field(), face_clean(), face_gaps(),
                 list(pred = messy_matrix(6, 25), resp = messy_matrix(13, 25)))) {
    for (score in face_scores) {
      got <- expect_face_warnings(fieldScores(f$pred, f$resp, score),
                                  ref_face_warnings(f$pred, f$resp, "everything"), info = score)
      # The exact face keeps the raw sums (and its silences: an NA counts 0 there).
      expect_identical(exact_scores[[score]](f$pred, f$resp),
                       ref_scores_raw(f$pred, f$resp, score), info = score)
      expect_bits(unname(got), ref_field_scores(f$pred, f$resp, score, "everything"),
                  info = score)
    }
  }
})

test_that("fieldScores under each use matches the compacted-series loop", {
  for (f in list(face_field(), face_field(7, np = 5, nr = 9, m = 6), face_gaps())) {
    for (use in face_uses) {
      if (use == "complete.obs" && !any(ref_complete_columns(f$pred, f$resp))) next
      u <- ref_use_field(f, use)
      for (score in face_scores) {
        got <- expect_face_warnings(fieldScores(f$pred, f$resp, score, use = use),
                                    ref_face_warnings(f$pred, f$resp, use),
                                    info = paste(use, score))
        expect_bits(unname(got), ref_field_scores(u$pred, u$resp, score, u$use),
                    info = paste(use, score))
      }
    }
  }
})

test_that("fieldScores pairwise: a row with no usable pair is an undefined term, so its scores are NA", {
  f <- face_field()
  for (score in face_scores) {
    got <- expect_face_warnings(fieldScores(f$pred, f$resp, score, use = "pairwise.complete.obs"),
                                "zelk_constant_rows_warning", info = score)
    # Rows 3 (all NaN), 4 (one value) and 5 (no step with both ends) have no term: NA, as
    # rowSums(cor(...)^2) gives (na.rm = FALSE), where the raw rule added 0.
    terms <- centred_terms(f$pred, f$resp, score, "pairwise.complete.obs")
    expect_true(all(is.na(terms[, 3:4])), label = score)
    expect_true(all(is.na(got)), label = score)
    expect_bits(unname(got), ref_field_scores(f$pred, f$resp, score, "pairwise.complete.obs"),
                info = score)
  }
  # Under "everything" a missing value makes the terms that touch it NA, agreement's too.
  expect_true(anyNA(suppressWarnings(fieldScores(f$pred, f$resp, "agreement"))))
})

test_that("fieldScores pairwise agreement skips the steps across a gap", {
  x <- c(1, 2, 3, 4, 5, 6)
  y <- c(1, 2, NA, 5, 4, 3)       # steps 1 (agree), 4 and 5 (disagree); 2 and 3 touch the gap
  expect_bits(fieldScores(x, rbind(y), "agreement", use = "pairwise"), 1 / 3)
  expect_bits(fieldScores(x, rbind(c(Inf, Inf, 1, NaN, 2, 1)), "agreement", use = "pairwise"),
              0)                  # Inf - Inf codes -1, as a fall; NaN is a gap
})

test_that("fieldScores on rows of 0 or 1 observations is refused: a series needs 3", {
  # They were scored 0 (no step shared); now, as every series of fewer than 3 observations,
  # they are refused before any scoring, with the advice to transpose.
  for (m in 0:1) {
    pred <- matrix(seq_len(2 * m) + 0, 2, m)
    resp <- matrix(seq_len(7 * m) + 0, 7, m)
    for (use in c("everything", "pairwise")) {
      e <- outcome(fieldScores(pred, resp, "agreement", use = use))
      expect_identical(class(e), c("zelk_short_series_error", "zelk_argument_error",
                                   "zelk_error", "error", "condition"), info = m)
      expect_identical(conditionMessage(e), sprintf(paste(
        "fieldScores(): `pred` has %d %s per series (%s) in 2 series (rows), and a series",
        "needs at least 3. Zelk reads one series per row: if your series are in columns, give",
        "`t(pred)`."), m, if (m == 1) "observation" else "observations",
        if (m == 1) "column" else "columns"), info = m)
    }
  }
})

test_that("fieldScores names its scores after the rows of pred", {
  f <- face_clean()
  for (score in face_scores) {
    expect_identical(names(fieldScores(f$pred, f$resp, score)), rownames(f$pred))
    expect_null(names(fieldScores(unname(f$pred), f$resp, score)))
  }
  expect_length(fieldScores(f$pred[0, , drop = FALSE], f$resp), 0L)
})

test_that("fieldScores takes a plain vector as one predictor row", {
  f <- face_field()
  for (use in face_uses[1:2]) {
    for (score in face_scores) {
      # The same bits and the same warnings (resp's rows: pred's row 2 has values that differ).
      got <- face_outcome(fieldScores(f$pred[2, ], f$resp, score, use = use))
      want <- face_outcome(unname(fieldScores(f$pred[2, , drop = FALSE], f$resp, score,
                                              use = use)))
      expect_same_outcome(got, want, info = paste(use, score))
      expect_identical(outcome_classes(got),
                       as.character(ref_face_warnings(f$pred[2, , drop = FALSE], f$resp, use)),
                       info = paste(use, score))
    }
  }
})

test_that("fieldScores: the default score is r2, and scores and uses may be abbreviated", {
  f <- face_clean()
  expect_bits(fieldScores(f$pred, f$resp), fieldScores(f$pred, f$resp, "r2"))
  expect_bits(fieldScores(f$pred, f$resp, "agree", use = "pair"),
              fieldScores(f$pred, f$resp, "agreement", use = "pairwise.complete.obs"))
})

# ---- field_scores_values: the folding contract -----------------------------------------------

test_that("field_scores_values folds each term onto init in response-row order", {
  f <- face_field()
  init <- c(0.1, -2.5, 1e16, NA)
  for (use in face_uses[1:2]) {
    for (score in face_scores) {
      got <- Zelk:::field_scores_values(f$pred, f$resp, score, use, init = init)
      expect_bits(got, ref_field_scores(f$pred, f$resp, score, use, init = init),
                  info = paste(use, score))
      # Folding block by block, each block's scores the next block's init, is the whole fold.
      first <- Zelk:::field_scores_values(f$pred, f$resp[1:3, ], score, use)
      expect_bits(Zelk:::field_scores_values(f$pred, f$resp[4:7, ], score, use, init = first),
                  Zelk:::field_scores_values(f$pred, f$resp, score, use), info = paste(use, score))
    }
  }
})

test_that("complete.obs: agreement keeps the dropped columns as gaps, the rest compacts them", {
  f <- face_gaps()
  keep <- ref_complete_columns(f$pred, f$resp)
  expect_true(any(keep) && !all(keep))
  gapped <- lapply(f, function(v) { v[, !keep] <- NA; v })
  compact <- lapply(f, function(v) v[, keep, drop = FALSE])
  quiet <- function(expr) suppressWarnings(expr)
  # A step never joins over a dropped column: agreement is the pairwise one with those
  # columns missing in every row.
  expect_true(identical(fieldScores(f$pred, f$resp, "agreement", use = "complete.obs"),
                        quiet(fieldScores(gapped$pred, gapped$resp, "agreement",
                                          use = "pairwise.complete.obs"))))
  # The other values use the same observations in the same order either way: the same bits.
  for (score in c("r2", "r2var")) {
    expect_true(identical(fieldScores(f$pred, f$resp, score, use = "complete.obs"),
                          fieldScores(compact$pred, compact$resp, score)), info = score)
  }
  expect_true(identical(fieldCor(f$pred, f$resp, use = "complete.obs"),
                        fieldCor(compact$pred, compact$resp)))
  fit <- fieldLm(f$pred, f$resp, 2, residuals = TRUE, use = "complete.obs")
  expect_true(identical(fit$summary, fieldLm(compact$pred, compact$resp, 2)))
  expect_true(identical(unname(fit$residuals[, keep]),
                        unname(fieldLm(compact$pred, compact$resp, 2, residuals = TRUE)$residuals)))
  # Joining the kept columns across the gap would count steps that do not exist.
  x <- rbind(c(1, 2, NA, 0, 5, 6))
  y <- rbind(c(1, 2, 3, 4, 3, 4))
  expect_identical(unname(fieldScores(x, y, "agreement", use = "complete.obs")), 2 / 3)
  expect_identical(unname(fieldScores(x[, -3, drop = FALSE], y[, -3, drop = FALSE],
                                      "agreement")), 2 / 4)
})
