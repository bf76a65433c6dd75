# ---- fieldFdr: the cells that pass Benjamini-Hochberg, at 2 alpha (Wilks 2016) or at alpha ---

# The oracle: p.adjust's BH adjustment against the rate, NA where p is NA.
ref_fdr <- function(p, alpha, method) {
  q <- if (method == "wilks") 2 * alpha else alpha
  as.vector(p.adjust(as.vector(p), method = "BH") <= q)
}

# The largest p-value that passes, 0 when none does.
ref_fdr_threshold <- function(p, pass) {
  kept <- as.vector(p)[which(as.vector(pass))]
  if (length(kept)) max(kept) else 0
}

fdr_vectors <- function() {
  set.seed(41)
  mixed <- c(runif(80), rbeta(20, 0.2, 8))
  list(
    mixed = mixed,
    # Ties: p-values of a permutation test come in steps of 1 / (n + 1).
    ties = round(c(runif(60), rbeta(40, 0.3, 10)) * 100) / 100,
    steps = (1 + sample(0:20, 50, replace = TRUE)) / 200,
    gaps = replace(mixed, c(3, 17, 50, 99), NA),
    nan = replace(mixed, c(2, 5), c(NaN, NA)),
    edges = c(0, 0, 1, 1, 0.5, 1e-300, 0.01, 0.02),
    zeros = c(0, 0, 0),
    ones = c(1, 1, 1),
    one = 0.07,
    all_na = c(NA_real_, NA_real_),
    empty = numeric(0),
    strong = c(1e-10, 2e-10, 3e-10, runif(5, 0.5, 1)),
    none = runif(30, 0.3, 1)
  )
}

test_that("fieldFdr passes the cells p.adjust(method = \"BH\") passes at 2 alpha or alpha", {
  for (name in names(fdr_vectors())) {
    p <- fdr_vectors()[[name]]
    for (method in c("wilks", "BH")) {
      for (alpha in c(0.01, 0.05, 0.1, 0.25, 0.4999)) {
        info <- paste(name, method, alpha)
        got <- fieldFdr(p, alpha, method)
        want <- ref_fdr(p, alpha, method)
        expect_identical(as.vector(got), want, info = info)
        expect_true(is.logical(got), info = info)
        expect_identical(is.na(got), is.na(p), info = info)
        expect_bits(attr(got, "threshold"), ref_fdr_threshold(p, got), info = info)
        expect_bits(attr(got, "fdr"), if (method == "wilks") 2 * alpha else alpha, info = info)
        expect_identical(attr(got, "method"), method, info = info)
        # A cell passes exactly when its p-value is at most the threshold.
        have <- !is.na(p)
        passed <- any(got, na.rm = TRUE)
        expect_identical(as.vector(got)[have], passed & p[have] <= attr(got, "threshold"),
                         info = info)
      }
    }
  }
  # Plain BH at alpha = 0.5 and above too: the rate is alpha itself.
  p <- fdr_vectors()$mixed
  expect_identical(as.vector(fieldFdr(p, 0.7, "BH")), ref_fdr(p, 0.7, "BH"))
})

test_that("fieldFdr by hand: the step-up rule and Wilks's doubled level", {
  p <- c(a = 0.01, b = 0.02, c = 0.03, d = 0.5)
  # BH at 0.05 over 4 cells: p_(i) <= 0.05 i / 4, that is 0.0125, 0.025, 0.0375, 0.05.
  got <- fieldFdr(p, 0.05, "BH")
  expect_identical(c(got), c(a = TRUE, b = TRUE, c = TRUE, d = FALSE))
  expect_bits(attr(got, "threshold"), 0.03)
  # Step-up: a cell above its own line passes when a larger one is under its own.
  p <- c(0.04, 0.045, 0.05, 0.9)
  expect_identical(as.vector(fieldFdr(p, 0.05, "BH")), c(FALSE, FALSE, FALSE, FALSE))
  expect_identical(as.vector(fieldFdr(p, 0.035, "wilks")), c(TRUE, TRUE, TRUE, FALSE))
  # Wilks: alpha_FDR = 2 alpha, so 0.05 is BH at 0.1.
  p <- fdr_vectors()$mixed
  expect_identical(as.vector(fieldFdr(p, 0.05)), as.vector(fieldFdr(p, 0.1, "BH")))
  # Nothing passes: threshold 0, and a p-value of 0 always passes.
  none <- fieldFdr(c(0.5, 0.9), 0.05)
  expect_identical(as.vector(none), c(FALSE, FALSE))
  expect_bits(attr(none, "threshold"), 0)
  expect_identical(as.vector(fieldFdr(c(0, 1), 0.001, "BH")), c(TRUE, FALSE))
  # Empty and all NA: nothing to pass.
  expect_identical(as.vector(fieldFdr(numeric(0))), logical(0))
  expect_identical(as.vector(fieldFdr(c(NA_real_, NaN))), c(NA, NA))
})

test_that("fieldFdr gives back the shape of p: names, matrices, arrays, classed arrays", {
  set.seed(42)
  v <- setNames(runif(6) / 10, letters[1:6])
  got <- fieldFdr(v)
  expect_identical(names(got), letters[1:6])
  expect_null(dim(got))
  m <- matrix(c(runif(10) / 50, runif(10)), 4, 5, dimnames = list(paste0("r", 1:4), NULL))
  m[2, 3] <- NA
  got <- fieldFdr(m)
  expect_identical(dim(got), dim(m))
  expect_identical(dimnames(got), dimnames(m))
  expect_identical(as.vector(got), ref_fdr(m, 0.05, "wilks"))
  expect_true(is.na(got[2, 3]))
  a <- array(c(runif(12) / 100, runif(12)), c(2, 3, 4),
             dimnames = list(c("x", "y"), NULL, paste0("t", 1:4)))
  got <- fieldFdr(a, 0.1, "BH")
  expect_identical(dim(got), dim(a))
  expect_identical(dimnames(got), dimnames(a))
  expect_identical(as.vector(got), ref_fdr(a, 0.1, "BH"))
  # An object of another class whose values are numbers: its values, its shape.
  tsp <- ts(c(0.001, 0.5, 0.002, 0.8), start = 2000)
  expect_identical(as.vector(fieldFdr(tsp)), ref_fdr(c(0.001, 0.5, 0.002, 0.8), 0.05, "wilks"))
  classed <- structure(m, class = "zelk_grid_values")
  expect_identical(unclass(fieldFdr(classed))[], unclass(fieldFdr(m))[])
  # Integer p-values (0 and 1 only) are numbers too.
  expect_identical(as.vector(fieldFdr(c(0L, 1L, NA))), c(TRUE, FALSE, NA))
})

test_that("fieldFdr takes fieldTest's results, one cell per predictor row", {
  f <- face_clean()
  set.seed(7)
  res <- fieldTest(f$pred, f$resp, n = 19)
  got <- fieldFdr(res, 0.2, "BH")
  expect_identical(names(got), row.names(res))
  expect_identical(unname(c(got)), ref_fdr(res$p.value, 0.2, "BH"))
  set.seed(7)
  kept <- fieldTest(f$pred, f$resp, n = 19, keep = TRUE)
  expect_identical(fieldFdr(kept, 0.2, "BH"), got)
})

# ---- fieldFdr's errors ----------------------------------------------------------------------

fdr_errors <- list(
  list(quote(fieldFdr("0.01")),
       "fieldFdr(): `p` must be numeric p-values (a vector, matrix or array), not \"0.01\". Give for example `fieldTest(...)$p.value`, or a matrix of p-values per cell.",
       "zelk_type_error"),
  list(quote(fieldFdr(list(0.1, 0.2))),
       "fieldFdr(): `p` must be numeric p-values (a vector, matrix or array), not a list of length 2. Give for example `fieldTest(...)$p.value`, or a matrix of p-values per cell.",
       "zelk_type_error"),
  list(quote(fieldFdr(factor(c("a", "b")))),
       "fieldFdr(): `p` must be numeric p-values (a vector, matrix or array), not a factor. Give for example `fieldTest(...)$p.value`, or a matrix of p-values per cell.",
       "zelk_type_error"),
  list(quote(fieldFdr(c(TRUE, FALSE))),
       "fieldFdr(): `p` must be numeric p-values (a vector, matrix or array), not a logical vector of length 2. Give for example `fieldTest(...)$p.value`, or a matrix of p-values per cell.",
       "zelk_type_error"),
  list(quote(fieldFdr(c(0.1, 1.5, -2, NA))),
       "fieldFdr(): `p` must hold p-values, from 0 to 1 or NA, but 2 values are outside (the first, 1.5, at position 2). Give the p-values themselves: not test statistics, percentages or their logarithms.",
       "zelk_values_error"),
  list(quote(fieldFdr(c(0.1, Inf))),
       "fieldFdr(): `p` must hold p-values, from 0 to 1 or NA, but 1 value is outside (the first, Inf, at position 2). Give the p-values themselves: not test statistics, percentages or their logarithms.",
       "zelk_values_error"),
  list(quote(fieldFdr(0.01, alpha = 0)),
       "fieldFdr(): `alpha` must be a number between 0 and 1, not 0. It is the global level of the field, as Wilks (2016) writes it: give for example `alpha = 0.05`, which controls the false discovery rate at 0.1.",
       "zelk_number_error"),
  list(quote(fieldFdr(0.01, alpha = NA)),
       "fieldFdr(): `alpha` must be a number between 0 and 1, not NA. It is the global level of the field, as Wilks (2016) writes it: give for example `alpha = 0.05`, which controls the false discovery rate at 0.1.",
       "zelk_number_error"),
  list(quote(fieldFdr(0.01, alpha = 1, method = "BH")),
       "fieldFdr(): `alpha` must be a number between 0 and 1, not 1. It is the false discovery rate: give for example `alpha = 0.05`.",
       "zelk_number_error"),
  list(quote(fieldFdr(0.01, alpha = c(0.05, 0.1), method = "BH")),
       "fieldFdr(): `alpha` must be a number between 0 and 1, not a double vector of length 2. It is the false discovery rate: give for example `alpha = 0.05`.",
       "zelk_number_error"),
  list(quote(fieldFdr(0.01, alpha = 0.5)),
       "fieldFdr(): `alpha` is 0.5 but method = \"wilks\" controls the false discovery rate at 2 alpha, which must be below 1. It is the global level of the field, as Wilks (2016) writes it: give for example `alpha = 0.05`, which controls the false discovery rate at 0.1.",
       "zelk_number_error"),
  list(quote(fieldFdr(0.01, method = "holm")),
       "fieldFdr(): `method` must be one of \"wilks\", \"BH\", not \"holm\".",
       "zelk_choice_error")
)

test_that("every failure of fieldFdr has its message, classes and the user's call", {
  for (case in fdr_errors) {
    label <- deparse(case[[1]], width.cutoff = 500L)
    e <- tryCatch({ eval(case[[1]]); NULL }, error = identity)
    expect_s3_class(e, "error")
    if (is.null(e)) next
    expect_identical(conditionMessage(e), case[[2]], label = label)
    expect_identical(class(e), c(case[[3]], "zelk_argument_error", "zelk_error", "error",
                                 "condition"), label = label)
    expect_identical(conditionCall(e), case[[1]], label = label)
  }
  # On a fieldTest result, the same checks of alpha and method.
  f <- face_clean()
  res <- fieldTest(f$pred, f$resp, n = 3)
  e <- tryCatch(fieldFdr(res, method = "holm"), error = identity)
  expect_s3_class(e, "zelk_choice_error")
  expect_identical(conditionCall(e), quote(fieldFdr(res, method = "holm")))
})
