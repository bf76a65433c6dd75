# ---- conversion of numeric vectors and matrices ------------------------------------------

test_that("corC accepts double as is and coerces logical, integer, complex and raw", {
  y <- c(2, 4, 5, 4)
  for (x in list(c(1, 2, 3, 4), 1:4, c(TRUE, FALSE, TRUE, TRUE), complex(real = 1:4),
                 as.raw(1:4))) {
    expect_bits(zelk_cor(x, y), ref_cor(as.double(x), y))
  }
  out <- zelk_cor(1:4, y)
  expect_identical(attributes(out), NULL)
  expect_identical(length(out), 1L)
})

test_that("corC refuses every other type with not compatible with REALSXP", {
  bad <- list(NULL, "a", list(1, 2), data.frame(a = 1:3), quote(x), sum, globalenv(),
              factor("a") |> as.character() |> list() |> unlist())
  for (x in bad) {
    expect_zelk_error(zelk_cor(x, 1), "not compatible with REALSXP", "Rcpp::not_compatible")
    expect_zelk_error(zelk_cor(1, x), "not compatible with REALSXP", "Rcpp::not_compatible")
  }
})

test_that("a matrix given as a vector is read in storage order, attributes ignored", {
  m <- matrix(c(1, 5, 2, 7, 3, 2), 2, 3)
  expect_bits(zelk_findud(m), ref_findud(as.vector(m)))
  named <- structure(c(a = 1, b = 3, c = 2), class = "whatever")
  expect_bits(zelk_findud(named), c(1, -1))
})

test_that("matrix arguments: integer and logical matrices are accepted, others refused", {
  resp <- rbind(c(2, 4, 6), c(3, 1, 2))
  ipred <- rbind(1:3, c(2L, 2L, 2L))
  expect_bits(zelk_rsq_sum(ipred, resp, TRUE), c(1.25, 0))
  expect_bits(zelk_rsq_sum(ipred == 1L, resp, TRUE),
                   zelk_rsq_sum(matrix(as.double(ipred == 1L), 2), resp, TRUE))
  expect_zelk_error(zelk_rsq_sum(1:3, resp, TRUE), "not a matrix", "Rcpp::not_a_matrix")
  expect_zelk_error(zelk_rsq_sum(array(1, c(1, 1, 1)), resp, TRUE), "not a matrix",
                    "Rcpp::not_a_matrix")
  expect_zelk_error(zelk_rsq_sum(data.frame(a = 1:3), resp, TRUE),
                    "not compatible with REALSXP", "Rcpp::not_compatible")
  expect_zelk_error(zelk_ioda_sum(resp, letters), "not compatible with REALSXP",
                    "Rcpp::not_compatible")
})

test_that("a compact sequence whose values cannot be made fails with R's error, scope closed", {
  # AddressSanitizer's allocator aborts on a request this large instead of refusing it.
  skip_under_address_sanitizer()
  skip_under_valgrind()
  # 1:4e15 is a compact sequence of 4e15 doubles (32 PB), more than any address space holds:
  # R refuses to make its values when the conversion first asks for them.
  huge <- 1:4e15
  old <- if (exists(".Random.seed", envir = globalenv())) get(".Random.seed", envir = globalenv())
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", old, envir = globalenv()))
  calls <- list(function() zelk_cor(huge, huge), function() zelk_findud(huge),
                function() zelk_rsq_sum(matrix(1, 1, 1), huge, TRUE))
  for (call in calls) {
    e <- caught(call())
    expect_identical(class(e), c("simpleError", "error", "condition"))
    expect_identical(conditionMessage(e), "cannot allocate vector of size 29802322.4 Gb")
    # The frame closed its random-number scope: a later call writes the state back.
    rm(".Random.seed", envir = globalenv())
    zelk_cor(1:3, c(1, 3, 2))
    expect_true(exists(".Random.seed", envir = globalenv()))
  }
})

# ---- conversion of the flag and the integer ----------------------------------------------

test_that("unitVariance: length first, then type; NA counts as TRUE", {
  pred <- rbind(c(1, 2, 3), c(2, 2, 2)); resp <- rbind(c(2, 4, 6), c(3, 1, 2))
  expect_bits(zelk_rsq_sum(pred, resp, NA), zelk_rsq_sum(pred, resp, TRUE))
  for (flag in list(1L, 2.5, 1i, as.raw(1), NaN)) {
    expect_bits(zelk_rsq_sum(pred, resp, flag), c(1.25, 0))
  }
  for (flag in list(0L, 0, 0i, as.raw(0))) {
    expect_bits(zelk_rsq_sum(pred, resp, flag), c(4.25, 0))
  }
  for (flag in list(NULL, logical(0), c(TRUE, FALSE), rep("TRUE", 2))) {
    expect_zelk_error(zelk_rsq_sum(pred, resp, flag), "expecting a single value",
                      "Rcpp::not_compatible")
  }
  for (flag in list("TRUE", list(TRUE), sum)) {
    expect_zelk_error(zelk_rsq_sum(pred, resp, flag), "not compatible with LGLSXP",
                      "Rcpp::not_compatible")
  }
})

test_that("predRow: length first, then type; doubles truncate, NA never matches a row", {
  pred <- rbind(c(1, 2, 3), c(3, 1, 2)); resp <- rbind(c(2, 4, 6))
  expect_bits(zelk_resp_lm(pred, resp, 1.9), zelk_resp_lm(pred, resp, 1L))
  expect_bits(zelk_resp_lm(pred, resp, TRUE), zelk_resp_lm(pred, resp, 1L))
  expect_bits(zelk_resp_lm(pred, resp, as.raw(0)), zelk_resp_lm(pred, resp, 0L))
  expect_bits(zelk_resp_lm(pred, resp, 1+0i), zelk_resp_lm(pred, resp, 1L))
  for (row in list(NA, NA_integer_, NA_real_, -1L, 2L, .Machine$integer.max)) {
    expect_zelk_error(zelk_resp_lm(pred, resp, row), "index out of bounds",
                      "Rcpp::index_out_of_bounds")
  }
  for (row in list(NULL, integer(0), 1:2)) {
    expect_zelk_error(zelk_resp_lm(pred, resp, row), "expecting a single value",
                      "Rcpp::not_compatible")
  }
  for (row in list("1", list(1L))) {
    expect_zelk_error(zelk_resp_lm(pred, resp, row), "not compatible with INTSXP",
                      "Rcpp::not_compatible")
  }
})

# ---- order of conversion: the last bad argument is the one reported ----------------------

test_that("arguments are converted from the last to the first", {
  cases <- list(
    list(quote(zelk_cor("a", 1:3)), "not compatible with REALSXP"),
    list(quote(zelk_rsq_sum(1:3, "a", TRUE)), "not compatible with REALSXP"),
    list(quote(zelk_rsq_sum(1:3, 1:3, TRUE)), "not a matrix"),
    list(quote(zelk_rsq_sum("a", "b", c(TRUE, FALSE))), "expecting a single value"),
    list(quote(zelk_rsq_sum(1:3, diag(2), "yes")), "not compatible with LGLSXP"),
    list(quote(zelk_resp_lm(1:3, "a", 0L)), "not compatible with REALSXP"),
    list(quote(zelk_resp_lm("a", 1:3, 0L)), "not a matrix"),
    list(quote(zelk_resp_lm("a", "b", "c")), "not compatible with INTSXP"),
    list(quote(zelk_ioda_sum("a", 1:3)), "not a matrix"),
    list(quote(zelk_ioda_sum(1:3, diag(2))), "not a matrix")
  )
  for (case in cases) {
    expect_identical(conditionMessage(caught(eval(case[[1]]))), case[[2]], info = deparse(case[[1]]))
  }
})

# Under options(warn = 2) a coercion that warns becomes a plain R error, so two arguments can
# fail differently: a complex one is an R error, a character one a refusal. The one converted
# first is the one reported; with a bad first and a bad second argument, the second.
warn2_cases <- list(
  list(quote(zelk_cor(cx, "a")), "not compatible with REALSXP"),
  list(quote(zelk_cor("a", cx)), "R error"),
  list(quote(zelk_lm(cx, "a")), "not compatible with REALSXP"),
  list(quote(zelk_lm("a", cx)), "R error"),
  list(quote(zelk_ioda(cx, "a")), "not compatible with REALSXP"),
  list(quote(zelk_ioda("a", cx)), "R error"),
  list(quote(zelk_rsq_sum(cm, chm, TRUE)), "not compatible with REALSXP"),
  list(quote(zelk_rsq_sum(chm, cm, TRUE)), "R error"),
  list(quote(zelk_rsq_sum(m, cm, "yes")), "not compatible with LGLSXP"),
  list(quote(zelk_resp_lm(cm, chm, 0L)), "not compatible with REALSXP"),
  list(quote(zelk_resp_lm(chm, cm, 0L)), "R error"),
  list(quote(zelk_resp_lm(m, cm, "a")), "not compatible with INTSXP"),
  list(quote(zelk_resp_lm(m, chm, 1e10)), "R error"),
  list(quote(zelk_ioda_sum(cm, chm)), "not compatible with REALSXP"),
  list(quote(zelk_ioda_sum(chm, cm)), "R error")
)

test_that("arguments that fail differently under warn = 2: the later one is reported", {
  cx <- c(1+2i, 3); cm <- matrix(c(1+2i, 3, 4, 5), 2); chm <- matrix(letters[1:4], 2)
  m <- diag(2)
  old <- options(warn = 2); on.exit(options(old))
  for (case in warn2_cases) {
    e <- caught(eval(case[[1]]))
    label <- deparse(case[[1]])
    expect_s3_class(e, "error")
    if (identical(case[[2]], "R error")) {
      expect_false(inherits(e, "C++Error"), label = label)
      expect_match(conditionMessage(e), "imaginary parts discarded|NAs introduced", label = label)
    } else {
      expect_identical(conditionMessage(e), case[[2]], label = label)
      expect_identical(class(e), c("Rcpp::not_compatible", "C++Error", "error", "condition"),
                       label = label)
    }
  }
})

test_that("a matrix whose dim attribute lies about its length is not a matrix", {
  m <- matrix(as.double(1:6), 2, 3)
  # Three columns claimed as 3000000, as -3 and as NA.
  for (cols in c(3000000L, -3L, NA)) {
    bad <- lying_dims(m, c(2L, cols))
    expect_identical(attr(bad, "dim"), c(2L, cols))
    expect_true(is.matrix(bad))
    expect_zelk_error(zelk_rsq_sum(bad, m, TRUE), "not a matrix", "Rcpp::not_a_matrix")
    expect_zelk_error(zelk_ioda_sum(m, bad), "not a matrix", "Rcpp::not_a_matrix")
    expect_zelk_error(zelk_resp_lm(m, bad, 0L), "not a matrix", "Rcpp::not_a_matrix")
  }
})

test_that("coercion never changes the caller's object", {
  x <- 1:20; y <- c(TRUE, FALSE)[rep(1:2, 10)]
  x0 <- x; y0 <- y
  zelk_cor(x, y); zelk_lm(x, y); zelk_ioda(x, y)
  expect_identical(x, x0); expect_identical(y, y0)
})
