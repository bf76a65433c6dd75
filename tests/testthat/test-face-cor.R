# ---- fieldCor: the signed correlation of every pair ---------------------------------------

corC_loop <- function(pred, resp) {
  out <- matrix(0, nrow(pred), nrow(resp))
  for (i in seq_len(nrow(pred))) {
    for (j in seq_len(nrow(resp))) out[i, j] <- corC(pred[i, ], resp[j, ])
  }
  out
}

test_that("fieldCor under \"everything\" is the centred r of every pair; corC keeps its raw sums", {
  for (f in list(face_field(), face_clean(), face_gaps(),
                 list(pred = messy_matrix(5, 30), resp = messy_matrix(11, 30)))) {
    got <- expect_face_warnings(fieldCor(f$pred, f$resp),
                                ref_face_warnings(f$pred, f$resp, "everything"))
    # Where both have a number, they are the same correlation to rounding.
    both <- is.finite(got) & is.finite(corC_loop(f$pred, f$resp))
    expect_equal(unname(got)[both], corC_loop(f$pred, f$resp)[both], tolerance = 1e-10)
    expect_bits(unname(got), ref_field_cor(f$pred, f$resp, "everything"))
  }
})

test_that("fieldCor under each use matches the compacted-series loop", {
  for (f in list(face_field(), face_field(5, np = 6, nr = 8, m = 6), face_gaps())) {
    for (use in face_uses) {
      if (use == "complete.obs" && !any(ref_complete_columns(f$pred, f$resp))) next
      u <- ref_use_field(f, use)
      got <- expect_face_warnings(fieldCor(f$pred, f$resp, use = use),
                                  ref_face_warnings(f$pred, f$resp, use), info = use)
      expect_bits(unname(got), ref_field_cor(u$pred, u$resp, u$use), info = use)
    }
  }
})

test_that("fieldCor gives the same numbers under every use when nothing is missing", {
  f <- face_clean()
  want <- fieldCor(f$pred, f$resp)
  for (use in face_uses) expect_bits(fieldCor(f$pred, f$resp, use = use), want, info = use)
})

test_that("fieldCor names its rows and columns after the rows of pred and resp", {
  f <- face_clean()
  got <- fieldCor(f$pred, f$resp)
  expect_identical(dimnames(got), list(rownames(f$pred), rownames(f$resp)))
  expect_null(dimnames(fieldCor(unname(f$pred), unname(f$resp))))
  expect_identical(dimnames(fieldCor(unname(f$pred), f$resp)), list(NULL, rownames(f$resp)))
  expect_identical(dim(fieldCor(f$pred[0, , drop = FALSE], f$resp)), c(0L, nrow(f$resp)))
})

test_that("fieldCor takes a plain vector as one predictor row, and integer matrices", {
  f <- face_field()
  x <- f$pred[1, ]
  want <- face_outcome(fieldCor(f$pred[1, , drop = FALSE], f$resp))
  rownames(want$value) <- NULL
  expect_same_outcome(face_outcome(fieldCor(x, f$resp)), want)
  got <- expect_face_warnings(fieldCor(x, f$resp, use = "pairwise.complete.obs"),
                              ref_face_warnings(rbind(x), f$resp, "pairwise.complete.obs"))
  expect_bits(unname(got), ref_field_cor(rbind(x), f$resp, "pairwise.complete.obs"))
  ints <- matrix(c(1L, 4L, 2L, 8L, 3L, 9L), 2)
  expect_bits(fieldCor(ints, ints), fieldCor(ints + 0, ints + 0))
  # (ints > 2)'s second row is all TRUE: no correlation, and the warning, either way.
  flags <- face_outcome(fieldCor(ints > 2, ints))
  expect_same_outcome(flags, face_outcome(fieldCor((ints > 2) + 0, ints + 0)))
  expect_identical(outcome_classes(flags), "zelk_constant_rows_warning")
})
