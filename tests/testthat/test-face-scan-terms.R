# ---- field_terms_values and fold_terms_values: the terms of a score and their fold ---------

test_that("field_terms_values gives every term of the plain-R loop, NA and NaN unchanged", {
  f <- face_field()
  for (use in face_uses[1:2]) {
    for (score in face_scores) {
      got <- Zelk:::field_terms_values(f$pred, f$resp, score, use)
      want <- matrix(0, nrow(f$pred), nrow(f$resp))
      for (i in seq_len(nrow(f$pred))) {
        for (j in seq_len(nrow(f$resp))) want[i, j] <- ref_term(f$pred[i, ], f$resp[j, ], score, use)
      }
      expect_bits(got, want, info = paste(use, score))
    }
  }
  # Under "everything" an agreement term is NA where a row holds NA, and with one column
  # (fewer than 3 observations: no term), where the raw rule gave NaN.
  terms <- Zelk:::field_terms_values(f$pred, f$resp, "agreement", "everything")
  expect_true(any(is.na(terms) & !is.nan(terms)))
  one <- Zelk:::field_terms_values(f$pred[, 1, drop = FALSE], f$resp[, 1, drop = FALSE],
                                   "agreement", "everything")
  expect_true(all(is.na(one) & !is.nan(one)))
})

test_that("field_terms_values has the shape of the field, even without rows", {
  f <- face_clean()
  for (score in face_scores) {
    expect_identical(dim(Zelk:::field_terms_values(f$pred, f$resp, score, "everything")),
                     c(nrow(f$pred), nrow(f$resp)))
    expect_identical(dim(Zelk:::field_terms_values(f$pred, f$resp[0, , drop = FALSE], score,
                                                   "everything")), c(nrow(f$pred), 0L))
    expect_identical(dim(Zelk:::field_terms_values(f$pred[0, , drop = FALSE], f$resp, score,
                                                   "pairwise.complete.obs")), c(0L, nrow(f$resp)))
  }
  expect_null(dimnames(Zelk:::field_terms_values(f$pred, f$resp, "r2", "everything")))
})

test_that("field_scores_values is fold_terms_values of field_terms_values, bit for bit", {
  fields <- list(face_field(), face_gaps(), scan_field(np = 3, nr = 30))
  inits <- list(NULL, c(0.1, -2.5, 1e16, NA, NaN))
  for (f in fields) {
    np <- nrow(f$pred)
    for (use in face_uses[1:2]) {
      for (score in face_scores) {
        for (init in inits) {
          start <- if (is.null(init)) numeric(np) else rep_len(init, np)
          folded <- Zelk:::fold_terms_values(start, Zelk:::field_terms_values(f$pred, f$resp,
                                                                             score, use))
          expect_bits(folded, Zelk:::field_scores_values(f$pred, f$resp, score, use,
                                                         init = if (!is.null(init)) start),
                      info = paste(use, score, is.null(init)))
          expect_bits(folded, ref_field_scores(f$pred, f$resp, score, use, init = start),
                      info = paste(use, score, is.null(init)))
        }
      }
    }
  }
})

test_that("fold_terms_values adds the columns in order, with the sums as the left operand", {
  # 1e16 + 1 + 1 is 1e16 one addition at a time, 1e16 + 2 if the columns were summed first.
  expect_bits(Zelk:::fold_terms_values(1e16, matrix(c(1, 1), 1)), 1e16)
  expect_bits(Zelk:::fold_terms_values(c(1, 2), matrix(0, 2, 0)), c(1, 2))
  terms <- rbind(c(1, NA, NaN), c(1, NaN, NA), c(NA, 2, NaN), c(NaN, 2, NA))
  init <- c(NaN, NA, 0, 0)
  want <- init
  for (j in 1:3) for (i in 1:4) want[i] <- plus(want[i], terms[i, j])
  got <- Zelk:::fold_terms_values(init, terms)
  expect_bits(got, want)
  expect_identical(is.nan(got), c(TRUE, FALSE, FALSE, TRUE))
})

test_that("a block that starts from sums left NaN or NA keeps the left one (the next block's fold)", {
  f <- face_field()
  na_row <- f$resp[1, , drop = FALSE]        # holds an NA: every agreement with it is NA
  for (left in list(c(NaN, NaN, NaN, NaN), c(NA, NA, NaN, NA))) {
    for (fold in list(
      function(init) Zelk:::field_scores_values(f$pred, na_row, "agreement", "everything",
                                                init = init),
      function(init) Zelk:::fold_terms_values(init, Zelk:::field_terms_values(
        f$pred, na_row, "agreement", "everything")))) {
      got <- fold(left)
      expect_bits(got, ref_field_scores(f$pred, na_row, "agreement", "everything", init = left))
      expect_identical(is.nan(got), is.nan(left))
    }
  }
})
