# ---- fieldLm: every response row regressed on one predictor row ---------------------------

lm_columns <- c("r", "intercept", "slope", "t", "df", "p.value")

# The exact face's summaries, as the columns of fieldLm.
exact_lm <- function(pred, resp, row) {
  fits <- respLmParam(pred, resp, row - 1L)
  pick <- function(k, type) vapply(fits, function(f) f[[k]], type)
  list(r = pick(1, 0), intercept = pick(2, 0), slope = pick(3, 0), t = pick(5, 0),
       df = pick(6, 0L),
       residuals = matrix(as.double(unlist(lapply(fits, `[[`, 4))), length(fits), ncol(resp),
                          byrow = TRUE))
}

expect_lm_values <- function(fit, want, info = NULL) {
  for (k in lm_columns) expect_bits(fit$summary[[k]], want[[k]], info = paste(info, k))
  expect_bits(unname(fit$residuals), want$residuals, info = paste(info, "residuals"))
}

test_that("fieldLm under \"everything\" is the centred fit; respLmParam keeps its raw sums and df", {
  for (f in list(face_field(), face_clean(), face_gaps(),
                 list(pred = messy_matrix(3, 21), resp = messy_matrix(8, 21)))) {
    for (row in seq_len(nrow(f$pred))) {
      fit <- expect_face_warnings(fieldLm(f$pred, f$resp, row, residuals = TRUE),
                                  ref_face_warnings(f$pred, f$resp, "everything", row), info = row)
      # The centred rule changes the fit's numbers, not its degrees of freedom (m - 2).
      expect_identical(fit$summary$df, exact_lm(f$pred, f$resp, row)$df, info = row)
      expect_lm_values(fit, ref_field_lm(f$pred, f$resp, row, "everything"), info = row)
    }
  }
})

test_that("fieldLm under each use matches the compacted-series loop", {
  for (f in list(face_field(), face_gaps())) {
    for (use in face_uses) {
      if (use == "complete.obs" && !any(ref_complete_columns(f$pred, f$resp))) next
      u <- ref_use_field(f, use)
      for (row in seq_len(nrow(f$pred))) {
        fit <- expect_face_warnings(fieldLm(f$pred, f$resp, row, residuals = TRUE, use = use),
                                    ref_face_warnings(f$pred, f$resp, use, row),
                                    info = paste(use, row))
        # The residuals keep their columns; complete.obs's dropped ones are NA.
        want <- ref_field_lm(u$pred, u$resp, row, u$use)
        expect_lm_values(fit, want, info = paste(use, row))
      }
    }
  }
})

test_that("fieldLm pairwise: residuals are NA exactly where either value is missing", {
  f <- face_field()
  fit <- expect_face_warnings(
    fieldLm(f$pred, f$resp, 2, residuals = TRUE, use = "pairwise.complete.obs"),
    ref_face_warnings(f$pred, f$resp, "pairwise.complete.obs", 2))
  gaps <- is.na(matrix(f$pred[2, ], nrow(f$resp), ncol(f$resp), byrow = TRUE)) | is.na(f$resp)
  expect_identical(is.na(fit$residuals) & gaps, gaps)
  # Where both are present the residual is a number unless the fit itself is undefined.
  defined <- !is.na(fit$summary$slope)
  expect_false(any(is.na(fit$residuals[defined, ]) & !gaps[defined, ]))
  expect_identical(fit$summary$df, as.integer(rowSums(!gaps) - 2L))
})

test_that("fieldLm takes `row` by number or by name, counted from 1", {
  f <- face_clean()
  for (row in seq_len(nrow(f$pred))) {
    expect_bits(fieldLm(f$pred, f$resp, rownames(f$pred)[row]), fieldLm(f$pred, f$resp, row))
    expect_bits(fieldLm(f$pred, f$resp, as.double(row)), fieldLm(f$pred, f$resp, row))
  }
  expect_bits(fieldLm(f$pred, f$resp), fieldLm(f$pred, f$resp, 1L))
})

test_that("fieldLm returns a data frame named after resp, or a zelk_lm with residuals", {
  f <- face_clean()
  fit <- fieldLm(f$pred, f$resp, 2)
  expect_s3_class(fit, "data.frame")
  expect_identical(names(fit), lm_columns)
  expect_identical(row.names(fit), rownames(f$resp))
  expect_type(fit$df, "integer")
  expect_identical(row.names(fieldLm(f$pred, unname(f$resp))), as.character(seq_len(nrow(f$resp))))
  dup <- f$resp
  rownames(dup)[2] <- rownames(dup)[1]
  expect_identical(row.names(fieldLm(f$pred, dup)), make.unique(rownames(dup)))
  rownames(dup)[3] <- NA
  expect_identical(row.names(fieldLm(f$pred, dup))[3], "NA")

  both <- fieldLm(f$pred, f$resp, 2, residuals = TRUE)
  expect_s3_class(both, "zelk_lm")
  expect_bits(both$summary, fit)
  expect_bits(as.data.frame(both), fit)
  expect_bits(residuals(both), both$residuals)
  expect_identical(dimnames(both$residuals), dimnames(f$resp))
  expect_output(print(both), "Residuals: a 5 x 8 matrix")
})

test_that("fieldLm takes a plain vector as the one predictor row", {
  f <- face_field()
  for (use in face_uses[1:2]) {
    got <- face_outcome(fieldLm(f$pred[2, ], f$resp, residuals = TRUE, use = use))
    expect_same_outcome(got, face_outcome(fieldLm(unname(f$pred[2, , drop = FALSE]), f$resp,
                                                  residuals = TRUE, use = use)), info = use)
    expect_identical(outcome_classes(got), as.character(ref_face_warnings(f$pred, f$resp, use, 2)),
                     info = use)
  }
})

test_that("fieldLm with no response rows gives an empty summary", {
  f <- face_clean()
  fit <- fieldLm(f$pred, f$resp[0, , drop = FALSE], 3, residuals = TRUE)
  expect_identical(nrow(fit$summary), 0L)
  expect_identical(dim(fit$residuals), c(0L, ncol(f$resp)))
})

test_that("fieldLm's p.value is summary(lm())'s and cor.test()'s, NA without residual freedom", {
  set.seed(31)
  x <- rnorm(12)
  resp <- rbind(near = 2 * x + rnorm(12, sd = 0.5), far = rnorm(12), gap = x + rnorm(12),
                two = c(1, 2, rep(NA, 10)), three = c(3, 1, 2, rep(NA, 9)))
  resp["gap", 3:6] <- NA
  fit <- fieldLm(rbind(x = x), resp, use = "pairwise.complete.obs")
  for (j in c("near", "far", "gap", "three")) {
    keep <- !is.na(resp[j, ])
    want <- summary(lm(resp[j, keep] ~ x[keep]))$coefficients[2, 4]
    expect_equal(fit[j, "p.value"], want, tolerance = 1e-12, info = j)
    expect_equal(fit[j, "p.value"], cor.test(x[keep], resp[j, keep])$p.value, tolerance = 1e-12,
                 info = j)
  }
  # Two observations leave no residual freedom (df 0): no p-value, as no t.
  expect_identical(fit["two", "df"], 0L)
  expect_true(is.na(fit["two", "p.value"]))
  # The column is 2 pt(-|t|, df) of the columns beside it, to the bit.
  ok <- !is.na(fit$t)
  expect_true(identical(fit$p.value[ok], 2 * pt(-abs(fit$t[ok]), fit$df[ok])))
})

test_that("coef(), fitted() and residuals() of fieldLm's results, or an error that says what to keep", {
  set.seed(32)
  x <- rnorm(10)
  resp <- rbind(a = 1 + 3 * x + rnorm(10), b = rnorm(10), c = x)
  resp["b", 4] <- NA
  pred <- rbind(x = x)
  table <- fieldLm(pred, resp, use = "pairwise.complete.obs")
  expect_s3_class(table, c("zelk_fit", "data.frame"), exact = TRUE)
  expect_identical(class(as.data.frame(table)), "data.frame")
  cf <- coef(table)
  expect_identical(dimnames(cf), list(c("a", "b", "c"), c("(Intercept)", "slope")))
  expect_true(identical(unname(cf[, "slope"]), table$slope))
  expect_true(identical(unname(cf[, "(Intercept)"]), table$intercept))
  for (fn in c("fitted", "residuals")) {
    e <- tryCatch(get(fn)(table), error = identity)
    expect_identical(class(e), c("zelk_kept_error", "zelk_argument_error", "zelk_error", "error",
                                 "condition"))
    expect_identical(conditionMessage(e), sprintf(paste(
      "%s(): `%s()` needs the residuals, which this fieldLm() result does not keep. Call",
      "fieldLm(..., residuals = TRUE) to keep them."), fn, fn))
  }
  kept <- fieldLm(pred, resp, residuals = TRUE, use = "pairwise.complete.obs")
  expect_identical(coef(kept), cf)
  f <- fitted(kept)
  expect_identical(dim(f), dim(resp))
  # intercept + slope * x where the fit used the observation, NA where it did not.
  want <- table$intercept + outer(table$slope, x)
  want[is.na(resp)] <- NA
  expect_true(identical(unname(f), want))
  expect_true(is.na(f["b", 4]))
  expect_equal(unname(f + residuals(kept)), unname(resp), tolerance = 1e-12)
})
