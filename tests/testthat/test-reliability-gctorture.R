# Every entry point on its success path and on each of its failure paths, called once as is and
# once under gctorture(TRUE) (a collection at every allocation), must give the same outcome:
# the identical value, or an error with the same classes, message and call. An object the
# library forgets to protect is collected and its memory reused under torture, so the tortured
# call then returns something else, fails differently or crashes; under the sanitizer build
# (tools/check-native.sh) a read of such an object is also reported. Vectors longer than 16
# doubles get memory of their own from R, where such reads are visible.
#
# Only the native call is tortured. ZELK_GCTORTURE=0 turns torture off (the same cases, run
# plainly, as tools/check-native.sh does under valgrind).

gct_enabled <- function() Sys.getenv("ZELK_GCTORTURE", "1") != "0"

# The value of .Call(name, args...), or the error it signalled, with torture around the call.
gct_call <- function(name, args, torture, warn = 0) {
  old <- options(warn = warn)
  on.exit({ gctorture(FALSE); options(old) })
  torture <- torture && gct_enabled()
  tryCatch({
    if (torture) gctorture(TRUE)
    value <- switch(length(args),
                    .Call(name, args[[1]], PACKAGE = "Zelk"),
                    .Call(name, args[[1]], args[[2]], PACKAGE = "Zelk"),
                    .Call(name, args[[1]], args[[2]], args[[3]], PACKAGE = "Zelk"))
    gctorture(FALSE)
    value
  }, error = function(e) { gctorture(FALSE); e })
}

# Runs each case plainly and under torture. A case is list(label, args, expect, warn): `expect`
# is "value", a translated failure's message, or "R error" (a plain R error, as raised inside a
# coercion under options(warn = 2)).
gct_check <- function(name, cases) {
  for (case in cases) {
    warn <- if (is.null(case$warn)) 0 else case$warn
    label <- paste(name, case$label)
    plain <- gct_call(name, case$args, torture = FALSE, warn = warn)
    if (identical(case$expect, "value")) {
      expect_false(inherits(plain, "error"), label = label)
    } else if (identical(case$expect, "R error")) {
      expect_s3_class(plain, "error")
      expect_false(inherits(plain, "C++Error"), label = label)
    } else {
      expect_identical(conditionMessage(plain), case$expect, label = label)
      expect_true(inherits(plain, "C++Error"), label = label)
    }
    if (exists(".Random.seed", envir = globalenv())) rm(".Random.seed", envir = globalenv())
    tortured <- gct_call(name, case$args, torture = TRUE, warn = warn)
    expect_true(exists(".Random.seed", envir = globalenv()), label = paste(label, ".Random.seed"))
    if (inherits(plain, "error")) {
      expect_s3_class(tortured, "error")
      expect_identical(class(tortured), class(plain), label = label)
      expect_identical(conditionMessage(tortured), conditionMessage(plain), label = label)
      expect_identical(conditionCall(tortured), conditionCall(plain), label = label)
    } else {
      expect_bits(tortured, plain, label = label)
    }
  }
}

set.seed(20240611)
gct_x <- messy(40)
gct_y <- messy(40)
gct_clean <- rnorm(40)
gct_int <- sample(-5:5, 40, replace = TRUE)
gct_cplx <- complex(real = gct_x, imaginary = c(1, rep(0, 39)))
gct_p <- messy_matrix(9, 70)     # 70 columns: 69 steps, two words of direction bits
gct_r <- messy_matrix(13, 70)
gct_pc <- matrix(rnorm(9 * 70), 9)  # no NA: agreement counted from the packed bits
gct_rc <- matrix(rnorm(13 * 70), 13)
gct_wide <- matrix(rnorm(3 * 70), 3)
gct_narrow <- matrix(rnorm(4 * 69), 4)
gct_lying <- lying_dims(matrix(as.double(1:6), 2, 3), c(2L, 3000000L))

# The failures every series kernel shares, for its x and y arguments.
gct_series_failures <- function(two) {
  out <- list(list(label = "x not numeric", args = c(list(letters), if (two) list(gct_y)),
                   expect = "not compatible with REALSXP"),
              list(label = "x a list", args = c(list(as.list(gct_x)), if (two) list(gct_y)),
                   expect = "not compatible with REALSXP"),
              list(label = "x complex, warn = 2", args = c(list(gct_cplx), if (two) list(gct_y)),
                   expect = "R error", warn = 2))
  if (two) {
    out <- c(out, list(
      list(label = "y not numeric", args = list(gct_x, quote(f(x))),
           expect = "not compatible with REALSXP"),
      list(label = "y complex, warn = 2", args = list(gct_int, gct_cplx), expect = "R error",
           warn = 2)))
  }
  out
}

# ---- gctorture: series kernels -----------------------------------------------------------

test_that("corC gives the same outcome under gctorture on every path", {
  gct_check("Zelk_corC", c(list(
    list(label = "doubles", args = list(gct_x, gct_y), expect = "value"),
    list(label = "clean doubles", args = list(gct_clean, gct_y), expect = "value"),
    list(label = "integer and logical", args = list(gct_int, gct_x > 0), expect = "value"),
    list(label = "unequal lengths", args = list(gct_x, gct_y[-1]),
         expect = "Input vectors must have equal length!")),
    gct_series_failures(two = TRUE)))
})

test_that("lmC gives the same outcome under gctorture on every path", {
  gct_check("Zelk_lmC", c(list(
    list(label = "doubles", args = list(gct_clean, gct_y), expect = "value"),
    list(label = "integer and raw", args = list(gct_int, as.raw(1:40)), expect = "value"),
    list(label = "empty", args = list(double(0), double(0)), expect = "value"),
    list(label = "unequal lengths", args = list(gct_x[-1], gct_y),
         expect = "Input vectors must have equal length!")),
    gct_series_failures(two = TRUE)))
})

test_that("findudC gives the same outcome under gctorture on every path", {
  gct_check("Zelk_findudC", c(list(
    list(label = "doubles", args = list(gct_x), expect = "value"),
    list(label = "integer", args = list(gct_int), expect = "value"),
    list(label = "empty", args = list(double(0)), expect = "value"),
    list(label = "NULL", args = list(NULL), expect = "not compatible with REALSXP")),
    gct_series_failures(two = FALSE)))
})

test_that("iodaC gives the same outcome under gctorture on every path", {
  gct_check("Zelk_iodaC", c(list(
    list(label = "doubles", args = list(gct_x, gct_y), expect = "value"),
    list(label = "longer y", args = list(gct_x[1:30], gct_int), expect = "value"),
    list(label = "shorter y", args = list(gct_x, gct_y[1:30]),
         expect = "Input vectors must have equal length!")),
    gct_series_failures(two = TRUE)))
})

# ---- gctorture: field kernels ------------------------------------------------------------

# The failures every field kernel shares, for its pred and resp arguments; `rest` is the
# kernel's own last argument (the flag or the row), or NULL.
gct_field_failures <- function(rest) {
  with_rest <- function(...) c(list(...), rest)
  list(
    list(label = "pred not a matrix", args = with_rest(as.vector(gct_p), gct_r),
         expect = "not a matrix"),
    list(label = "pred a 3-d array", args = with_rest(array(1, c(2, 2, 2)), gct_r),
         expect = "not a matrix"),
    list(label = "resp dims lie", args = with_rest(gct_p, gct_lying), expect = "not a matrix"),
    list(label = "resp not numeric", args = with_rest(gct_p, matrix(letters[1:4], 2)),
         expect = "not compatible with REALSXP"),
    list(label = "pred a data frame", args = with_rest(as.data.frame(gct_p), gct_r),
         expect = "not compatible with REALSXP"),
    list(label = "pred complex, warn = 2",
         args = with_rest(matrix(complex(real = gct_p, imaginary = 1), 9), gct_r),
         expect = "R error", warn = 2),
    list(label = "unequal columns", args = with_rest(gct_wide, gct_narrow),
         expect = "Input vectors must have equal length!"))
}

test_that("predRsquaredSum gives the same outcome under gctorture on every path", {
  gct_check("Zelk_predRsquaredSum", c(list(
    list(label = "unit variance", args = list(gct_p, gct_r, TRUE), expect = "value"),
    list(label = "sample variance", args = list(gct_pc, gct_rc, FALSE), expect = "value"),
    list(label = "integer matrices", args = list(matrix(gct_int, 2), matrix(rev(gct_int), 2), 1L),
         expect = "value"),
    list(label = "no response rows", args = list(gct_p, gct_r[0, ], TRUE), expect = "value"),
    list(label = "flag of length 2", args = list(gct_p, gct_r, c(TRUE, FALSE)),
         expect = "expecting a single value"),
    list(label = "flag a string", args = list(gct_p, gct_r, "TRUE"),
         expect = "not compatible with LGLSXP")),
    gct_field_failures(list(TRUE))))
})

test_that("respLmParam gives the same outcome under gctorture on every path", {
  gct_check("Zelk_respLmParam", c(list(
    list(label = "row 0", args = list(gct_pc, gct_rc, 0L), expect = "value"),
    list(label = "last row, NA in rows", args = list(gct_p, gct_r, 8), expect = "value"),
    list(label = "no response rows", args = list(gct_p, gct_r[0, ], 99L), expect = "value"),
    list(label = "row -1", args = list(gct_p, gct_r, -1L), expect = "index out of bounds"),
    list(label = "row past the end", args = list(gct_p, gct_r, 9L),
         expect = "index out of bounds"),
    list(label = "row NA", args = list(gct_p, gct_r, NA), expect = "index out of bounds"),
    list(label = "row integer max", args = list(gct_p, gct_r, .Machine$integer.max),
         expect = "index out of bounds"),
    list(label = "row of length 2", args = list(gct_p, gct_r, 0:1),
         expect = "expecting a single value"),
    list(label = "row a string", args = list(gct_p, gct_r, "0"),
         expect = "not compatible with INTSXP"),
    list(label = "row 1e10, warn = 2", args = list(gct_p, gct_r, 1e10), expect = "R error",
         warn = 2)),
    gct_field_failures(list(0L))))
})

test_that("iodaSumC gives the same outcome under gctorture on every path", {
  gct_check("Zelk_iodaSumC", c(list(
    list(label = "NA in rows", args = list(gct_p, gct_r), expect = "value"),
    list(label = "packed bits", args = list(gct_pc, gct_rc), expect = "value"),
    list(label = "one column", args = list(gct_p[, 1, drop = FALSE], gct_r[, 1, drop = FALSE]),
         expect = "value"),
    list(label = "no predictor rows", args = list(gct_p[0, ], gct_narrow), expect = "value")),
    gct_field_failures(NULL)))
})
