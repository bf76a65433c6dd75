# Small fields for the field analysis tests, named rows and all, with the gaps that the `use`
# choices tell apart: scattered NA and NaN, a wholly missing row on each side, a row with one
# value left, a row with no full step, infinities, and clean rows.
face_field <- function(seed = 1, np = 4, nr = 7, m = 9) {
  set.seed(seed)
  pred <- matrix(round(rnorm(np * m) * 3, 1), np, m,
                 dimnames = list(paste0("p", seq_len(np)), paste0("t", seq_len(m))))
  resp <- matrix(round(rnorm(nr * m) * 3, 1), nr, m,
                 dimnames = list(paste0("r", seq_len(nr)), paste0("t", seq_len(m))))
  pred[2, c(1, 4)] <- c(NA, NaN)
  pred[np, ] <- NA
  resp[1, 3] <- NA
  resp[2, c(2, 5, 6)] <- c(NaN, Inf, -Inf)
  resp[3, ] <- NaN
  resp[4, -1] <- NA                      # one value left
  resp[5, seq(2, m, by = 2)] <- NA       # every other value: no step with both ends
  list(pred = pred, resp = resp)
}

# A field with no missing value, where every `use` gives the same numbers.
face_clean <- function(seed = 2, np = 3, nr = 5, m = 8) {
  f <- face_field(seed, np, nr, m)
  set.seed(seed)
  f$pred[] <- round(rnorm(length(f$pred)), 2)
  f$resp[] <- round(rnorm(length(f$resp)), 2)
  f
}

face_uses <- c("everything", "pairwise.complete.obs", "complete.obs")
face_scores <- c("r2", "r2var", "agreement")

# The field that the oracle takes under `use`: the whole field (the centred oracle keeps
# complete.obs's columns itself), and for complete.obs its kept columns.
ref_use_field <- function(f, use) {
  keep <- if (use == "complete.obs") ref_complete_columns(f$pred, f$resp)
  list(pred = f$pred, resp = f$resp, use = use, keep = keep)
}

# The value of `expr`, its warnings asserted to be exactly those of `want` (first classes, in
# order: ref_face_warnings()), each once.
expect_face_warnings <- function(expr, want, info = NULL) {
  got <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    got[length(got) + 1L] <<- class(w)[1L]
    if (inherits(w, "zelk_warning")) invokeRestart("muffleWarning")
  })
  testthat::expect_identical(got, as.character(want), info = info)
  invisible(value)
}

# Scattered gaps only, so that "complete.obs" keeps some columns (it keeps 5 of these 9).
face_gaps <- function(seed = 3) {
  f <- face_clean(seed, np = 3, nr = 6, m = 9)
  f$pred[2, 4] <- NA
  f$resp[1, 7] <- NaN
  f$resp[5, c(1, 9)] <- NA
  f
}

# The value of `expr` and its warnings, muffled, each as "<first class>: <message>", in order:
# what two ways of making one call must agree on (a warning once per call, whatever the way).
face_outcome <- function(expr) {
  warned <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    warned[length(warned) + 1L] <<- paste0(class(w)[1L], ": ", conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warned)
}

# Two outcomes of the same call: the same bits and the same warnings.
expect_same_outcome <- function(got, want, info = NULL) {
  expect_bits(got$value, want$value, info = info)
  testthat::expect_identical(got$warnings, want$warnings, info = info)
}

# The first classes of an outcome's warnings.
outcome_classes <- function(o) sub(":.*", "", o$warnings)
