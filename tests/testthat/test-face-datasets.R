# ---- fieldCor and fieldLm on data shipped with R: the oracle's bits, and cor()'s and lm()'s
# numbers within the bound of the centred order (tools/centred-order.md, section 7) ----------
#
# The bound is absolute, in each quantity's natural unit: |r - r_true| <= 2 (n + 3) 2^-53, and
# the slope, intercept and t to the same order in sy / sx, |my| + (sy / sx) |mx| and
# sqrt(df) / (1 - r^2)^1.5. cor() and lm() have errors of their own (about 2^-53 for cor(),
# whose sums are long double; up to about 1e-11 relative for lm() on offset data, whose QR
# loses the offset's digits), so the face is held to its bound plus twice it for theirs.

u <- 2^-53
lm_columns <- c("r", "intercept", "slope", "t", "df", "p.value")

# The series in rows: airquality with its NAs, the Seatbelts ts with its time, longley, and
# temperatures in kelvin (centred_offset_cases()'s first field).
face_dataset_fields <- function() {
  belts <- t(unclass(datasets::Seatbelts))
  belts <- matrix(as.double(belts), nrow(belts), dimnames = dimnames(belts))
  kelvin <- centred_offset_cases()[[1]]
  list(
    airquality = list(pred = t(as.matrix(datasets::airquality[, c("Solar.R", "Wind", "Temp")])),
                      resp = t(as.matrix(datasets::airquality[, c("Ozone", "Month", "Day")]))),
    Seatbelts = list(pred = rbind(time = as.double(stats::time(datasets::Seatbelts))),
                     resp = belts),
    longley = list(pred = t(as.matrix(datasets::longley[, c("GNP", "Year")])),
                   resp = t(as.matrix(datasets::longley[, -c(2, 6)]))),
    kelvin = list(pred = kelvin$pred, resp = kelvin$resp)
  )
}

test_that("fieldCor and fieldLm on data sets are the oracle's bits, under every use", {
  for (name in names(face_dataset_fields())) {
    f <- face_dataset_fields()[[name]]
    for (use in face_uses) {
      info <- paste(name, use)
      want <- ref_face_warnings(f$pred, f$resp, use)
      got <- expect_face_warnings(fieldCor(f$pred, f$resp, use = use), want, info = info)
      expect_true(identical(unname(got), ref_field_cor(f$pred, f$resp, use)), info = info)
      for (row in seq_len(nrow(f$pred))) {
        fit <- expect_face_warnings(fieldLm(f$pred, f$resp, row, residuals = TRUE, use = use),
                                    ref_face_warnings(f$pred, f$resp, use, row), info = info)
        oracle <- ref_field_lm(f$pred, f$resp, row, use)
        for (k in lm_columns) {
          expect_true(identical(fit$summary[[k]], oracle[[k]]), info = paste(info, row, k))
        }
        expect_true(identical(unname(fit$residuals), oracle$residuals), info = paste(info, row))
      }
    }
  }
})

test_that("airquality's Temp against Ozone agrees 0.663 under pairwise and complete.obs alike", {
  aq <- t(as.matrix(datasets::airquality[, c("Ozone", "Solar.R", "Temp")]))
  temp <- aq["Temp", , drop = FALSE]
  ozone <- aq["Ozone", , drop = FALSE]
  pairwise <- fieldScores(temp, ozone, "agreement", use = "pairwise.complete.obs")
  expect_identical(round(unname(pairwise), 3), 0.663)
  expect_true(identical(fieldScores(temp, ozone, "agreement", use = "complete.obs"), pairwise))
  # With Solar.R too, complete.obs drops the columns any row misses: the steps across them do
  # not count, as under the oracle (the dropped columns are gaps, never joined over).
  for (use in c("complete.obs", "pairwise.complete.obs")) {
    expect_true(identical(unname(fieldScores(aq, aq, "agreement", use = use)),
                          ref_field_scores(aq, aq, "agreement", use)), info = use)
  }
})

test_that("fieldCor and fieldLm on data sets are within the bound of cor() and lm()", {
  for (name in names(face_dataset_fields())) {
    f <- face_dataset_fields()[[name]]
    r <- unname(suppressWarnings(fieldCor(f$pred, f$resp, use = "pairwise.complete.obs")))
    for (i in seq_len(nrow(f$pred))) {
      fit <- suppressWarnings(fieldLm(f$pred, f$resp, i, use = "pairwise.complete.obs"))
      for (j in seq_len(nrow(f$resp))) {
        info <- paste(name, i, j)
        x <- f$pred[i, ]
        y <- f$resp[j, ]
        ok <- !is.na(x) & !is.na(y)
        n <- sum(ok)
        bound <- 3 * 2 * (n + 3) * u
        theirs <- suppressWarnings(stats::cor(x[ok], y[ok]))
        expect_identical(is.na(r[i, j]), is.na(theirs), info = info)
        if (is.na(theirs)) next
        expect_lte(abs(r[i, j] - theirs), bound, label = info)
        v <- centred_lm_values(x[ok], y[ok])
        sx <- stats::sd(x[ok])
        sy <- stats::sd(y[ok])
        units <- c(slope = sy / sx, intercept = abs(mean(y[ok])) + sy / sx * abs(mean(x[ok])),
                   t = sqrt(n - 2) / (1 - theirs^2)^1.5)
        for (k in names(units)) {
          # A perfect fit (|r| = 1) has an infinite unit of t: nothing to bound there.
          if (!is.finite(units[[k]]) || !is.finite(v[[k]])) next
          expect_lte(abs(fit[[k]][j] - v[[k]]) / units[[k]], bound, label = paste(info, k))
        }
      }
    }
  }
})
