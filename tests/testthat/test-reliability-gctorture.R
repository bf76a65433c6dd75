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

# Runs each case plainly and under torture (entry_outcome, helper-entries.R). A case is
# list(label, args, expect, warn, class): `expect` is "value", a failure's message, or "R
# error" (a plain R error, as raised inside a coercion under options(warn = 2)); a failure is a
# translated C++ one (class C++Error), or of class `class` when that is given.
gct_check <- function(name, cases) {
  for (case in cases) {
    warn <- if (is.null(case$warn)) 0 else case$warn
    label <- paste(name, case$label)
    plain <- entry_outcome(name, case$args, warn = warn)
    if (identical(case$expect, "value")) {
      expect_false(inherits(plain, "error"), label = label)
    } else if (!is.null(case$class)) {
      expect_s3_class(plain, case$class)
      expect_identical(conditionMessage(plain), case$expect, label = label)
    } else if (identical(case$expect, "R error")) {
      expect_s3_class(plain, "error")
      expect_false(inherits(plain, "C++Error"), label = label)
    } else {
      expect_identical(conditionMessage(plain), case$expect, label = label)
      expect_true(inherits(plain, "C++Error"), label = label)
    }
    if (exists(".Random.seed", envir = globalenv())) rm(".Random.seed", envir = globalenv())
    tortured <- entry_outcome(name, case$args, warn = warn, torture = gct_enabled())
    expect_identical(exists(".Random.seed", envir = globalenv()), entry_point(name)$rng,
                     label = paste(label, ".Random.seed"))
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

# The arguments that the failures of each kind start from: the k-th argument of a kind takes
# the k-th value here.
gct_base <- list(vec = list(gct_x, gct_y), mat = list(gct_p, gct_r), flag = list(TRUE),
                 row = list(0L))

# Bad values of each kind of argument, each failing that argument's conversion (or, under
# options(warn = 2), raising an R error inside it). `k` is the argument's place among those of
# its kind, for the values that differ between the first and the second.
gct_bad <- list(
  vec = function(k) list(
    list(label = "not numeric", value = if (k == 1) letters else quote(f(x)),
         expect = "not compatible with REALSXP"),
    list(label = "a list", value = as.list(gct_x), expect = "not compatible with REALSXP"),
    list(label = "complex, warn = 2", value = gct_cplx, expect = "R error", warn = 2)),
  mat = function(k) list(
    list(label = "not a matrix", value = as.vector(gct_p), expect = "not a matrix"),
    list(label = "a 3-d array", value = array(1, c(2, 2, 2)), expect = "not a matrix"),
    list(label = "dims lie", value = gct_lying, expect = "not a matrix"),
    list(label = "not numeric", value = matrix(letters[1:4], 2),
         expect = "not compatible with REALSXP"),
    list(label = "a data frame", value = as.data.frame(gct_p),
         expect = "not compatible with REALSXP"),
    list(label = "complex, warn = 2", value = matrix(complex(real = gct_p, imaginary = 1), 9),
         expect = "R error", warn = 2)),
  flag = function(k) list(
    list(label = "of length 2", value = c(TRUE, FALSE), expect = "expecting a single value"),
    list(label = "a string", value = "TRUE", expect = "not compatible with LGLSXP")),
  row = function(k) list(
    list(label = "-1", value = -1L, expect = "index out of bounds"),
    list(label = "past the end", value = nrow(gct_p), expect = "index out of bounds"),
    list(label = "NA", value = NA, expect = "index out of bounds"),
    list(label = "integer max", value = .Machine$integer.max, expect = "index out of bounds"),
    list(label = "of length 2", value = 0:1, expect = "expecting a single value"),
    list(label = "a string", value = "0", expect = "not compatible with INTSXP"),
    list(label = "1e10, warn = 2", value = 1e10, expect = "R error", warn = 2)))

# The failures an entry point has by the kinds of its arguments (the table's `kinds`): every bad
# value of each argument's kind in its place, the others from gct_base; and for the field
# kernels, matrices whose column counts differ.
gct_kind_failures <- function(entry) {
  kinds <- entry$kinds
  place <- vapply(seq_along(kinds), function(k) sum(kinds[seq_len(k)] == kinds[k]), 1L)
  base <- lapply(seq_along(kinds), function(k) gct_base[[kinds[k]]][[place[k]]])
  out <- list()
  for (k in seq_along(kinds)) {
    for (bad in gct_bad[[kinds[k]]](place[k])) {
      args <- base
      args[k] <- list(bad$value)
      out[[length(out) + 1]] <- list(label = paste(entry$args[k], bad$label), args = args,
                                     expect = bad$expect, warn = bad$warn)
    }
  }
  if (entry$field) {
    args <- base
    args[1:2] <- list(gct_wide, gct_narrow)
    out[[length(out) + 1]] <- list(label = "unequal columns", args = args,
                                   expect = "Input vectors must have equal length!")
  }
  out
}

# Each kernel's own cases, beside its normal call and its arguments' failures: values of several
# kinds and shapes, and the kernel's own failures.
gct_own <- list(
  corC = list(
    list(label = "doubles", args = list(gct_x, gct_y), expect = "value"),
    list(label = "clean doubles", args = list(gct_clean, gct_y), expect = "value"),
    list(label = "integer and logical", args = list(gct_int, gct_x > 0), expect = "value"),
    list(label = "unequal lengths", args = list(gct_x, gct_y[-1]),
         expect = "Input vectors must have equal length!")),
  lmC = list(
    list(label = "doubles", args = list(gct_clean, gct_y), expect = "value"),
    list(label = "integer and raw", args = list(gct_int, as.raw(1:40)), expect = "value"),
    list(label = "empty", args = list(double(0), double(0)), expect = "value"),
    list(label = "unequal lengths", args = list(gct_x[-1], gct_y),
         expect = "Input vectors must have equal length!")),
  findudC = list(
    list(label = "doubles", args = list(gct_x), expect = "value"),
    list(label = "integer", args = list(gct_int), expect = "value"),
    list(label = "empty", args = list(double(0)), expect = "value"),
    list(label = "NULL", args = list(NULL), expect = "not compatible with REALSXP")),
  iodaC = list(
    list(label = "doubles", args = list(gct_x, gct_y), expect = "value"),
    list(label = "longer y", args = list(gct_x[1:30], gct_int), expect = "value"),
    list(label = "shorter y", args = list(gct_x, gct_y[1:30]),
         expect = "Input vectors must have equal length!")),
  predRsquaredSum = list(
    list(label = "unit variance", args = list(gct_p, gct_r, TRUE), expect = "value"),
    list(label = "sample variance", args = list(gct_pc, gct_rc, FALSE), expect = "value"),
    list(label = "integer matrices", args = list(matrix(gct_int, 2), matrix(rev(gct_int), 2), 1L),
         expect = "value"),
    list(label = "no response rows", args = list(gct_p, gct_r[0, ], TRUE), expect = "value")),
  respLmParam = list(
    list(label = "row 0", args = list(gct_pc, gct_rc, 0L), expect = "value"),
    list(label = "last row, NA in rows", args = list(gct_p, gct_r, 8), expect = "value"),
    list(label = "no response rows", args = list(gct_p, gct_r[0, ], 99L), expect = "value")),
  iodaSumC = list(
    list(label = "NA in rows", args = list(gct_p, gct_r), expect = "value"),
    list(label = "packed bits", args = list(gct_pc, gct_rc), expect = "value"),
    list(label = "one column", args = list(gct_p[, 1, drop = FALSE], gct_r[, 1, drop = FALSE]),
         expect = "value"),
    list(label = "no predictor rows", args = list(gct_p[0, ], gct_narrow), expect = "value")),

  # The field analysis functions' entry points: each score and use, and each failure of its own.
  fieldScoresC = list(
    list(label = "r2var, every observation", expect = "value",
         args = list(gct_pc, gct_rc, 2L, FALSE, NULL, NULL, c(1, 0), FALSE, FALSE, FALSE)),
    list(label = "r2var, centred, pairwise, from sums", expect = "value",
         args = list(gct_p, gct_r, 2L, TRUE, as.double(1:9), NULL, c(1, 0), TRUE, FALSE, FALSE)),
    list(label = "count, centred", expect = "value",
         args = list(gct_pc, gct_rc, 4L, FALSE, NULL, runif(70), c(1, 0), TRUE, FALSE, FALSE)),
    list(label = "agreement, pairwise, from sums", expect = "value",
         args = list(gct_p, gct_r, 3L, TRUE, as.double(1:9), NULL, c(1, 0), FALSE, FALSE, FALSE)),
    list(label = "agreement, directions counted, pairwise, from sums", expect = "value",
         args = list(gct_p, gct_r, 3L, TRUE, as.double(1:9), NULL, c(1, 0), TRUE, FALSE, FALSE)),
    list(label = "count, pairwise", expect = "value",
         args = list(gct_p, gct_r, 4L, TRUE, NULL, runif(70), c(1, 0), FALSE, FALSE, FALSE)),
    list(label = "no score of that code", expect = "no score of code 5",
         args = list(gct_p, gct_r, 5L, TRUE, NULL, NULL, c(1, 0), FALSE, FALSE, FALSE)),
    list(label = "settings not as R hands them over",
         args = list(gct_p, gct_r, 1L, TRUE, NULL, NULL, "one thread", FALSE, FALSE, FALSE),
         expect = "settings must be c(threads, progress), as R checks them"),
    list(label = "sums of another length", expect = "init must hold one sum per predictor row",
         args = list(gct_p, gct_r, 1L, TRUE, 1:3, NULL, c(1, 0), FALSE, FALSE, FALSE)),
    list(label = "unequal columns", expect = "Input vectors must have equal length!",
         args = list(gct_wide, gct_narrow, 1L, TRUE, NULL, NULL, c(1, 0), FALSE, FALSE, FALSE)),
    list(label = "pred not a matrix", expect = "not a matrix",
         args = list(gct_x, gct_r, 1L, TRUE, NULL, NULL, c(1, 0), FALSE, FALSE, FALSE)),
    list(label = "r2, centred, pairwise, undefined terms left out", expect = "value",
         args = list(gct_p, gct_r, 1L, TRUE, NULL, NULL, c(1, 0), TRUE, TRUE, FALSE)),
    list(label = "agreement, centred, from sums, undefined terms left out", expect = "value",
         args = list(gct_p, gct_r, 3L, FALSE, as.double(1:9), NULL, c(1, 0), TRUE, TRUE, FALSE)),
    list(label = "na_rm of length 2", expect = "expecting a single value",
         args = list(gct_p, gct_r, 1L, TRUE, NULL, NULL, c(1, 0), TRUE, c(TRUE, FALSE), FALSE)),
    list(label = "centred of length 2", expect = "expecting a single value",
         args = list(gct_p, gct_r, 3L, TRUE, NULL, NULL, c(1, 0), c(TRUE, FALSE), FALSE, FALSE)),
    list(label = "r2, centred, the rows' codes", expect = "value",
         args = list(gct_pc, gct_rc, 1L, FALSE, NULL, NULL, c(1, 0), TRUE, FALSE, TRUE)),
    list(label = "r2var, centred, pairwise, the rows' codes", expect = "value",
         args = list(gct_p, gct_r, 2L, TRUE, NULL, NULL, c(1, 0), TRUE, TRUE, TRUE))),
  fieldTermsC = list(
    list(label = "r2, every observation", expect = "value",
         args = list(gct_pc, gct_rc, 1L, FALSE, NULL, c(1, 0), FALSE)),
    list(label = "count, pairwise", args = list(gct_p, gct_r, 4L, TRUE, runif(70), c(1, 0), FALSE),
         expect = "value"),
    list(label = "agreement, directions counted, every observation", expect = "value",
         args = list(gct_p, gct_r, 3L, FALSE, NULL, c(1, 0), TRUE)),
    list(label = "no score of that code", expect = "no score of code 0",
         args = list(gct_p, gct_r, 0L, FALSE, NULL, c(1, 0), FALSE))),
  fieldCorC = list(
    list(label = "every observation, NA in rows", expect = "value",
         args = list(gct_p, gct_r, FALSE, c(1, 0), FALSE, FALSE)),
    list(label = "centred, pairwise, NA in rows", expect = "value",
         args = list(gct_p, gct_r, TRUE, c(1, 0), TRUE, FALSE)),
    list(label = "centred, NA in rows, the rows' codes", expect = "value",
         args = list(gct_p, gct_r, FALSE, c(1, 0), TRUE, TRUE)),
    list(label = "centred, pairwise, the rows' codes", expect = "value",
         args = list(gct_p, gct_r, TRUE, c(1, 0), TRUE, TRUE)),
    list(label = "unequal columns", expect = "Input vectors must have equal length!",
         args = list(gct_wide, gct_narrow, TRUE, c(1, 0), FALSE, FALSE)),
    list(label = "shared of length 2", expect = "expecting a single value",
         args = list(gct_p, gct_r, c(TRUE, FALSE), c(1, 0), FALSE, FALSE)),
    list(label = "row codes of length 2", expect = "expecting a single value",
         args = list(gct_p, gct_r, TRUE, c(1, 0), TRUE, c(TRUE, FALSE)))),
  foldC = list(
    list(label = "no columns", args = list(as.double(1:9), gct_p[, 0], FALSE), expect = "value"),
    list(label = "NA terms left out", args = list(as.double(1:9), gct_p, TRUE), expect = "value"),
    list(label = "sums of another length", args = list(1, gct_p, FALSE),
         expect = "init must hold one sum per row of terms")),
  fieldLmC = list(
    list(label = "every observation, no residuals", expect = "value",
         args = list(gct_pc, gct_rc, 0L, FALSE, FALSE, c(1, 0), FALSE)),
    list(label = "centred, pairwise, NA in rows", expect = "value",
         args = list(gct_p, gct_r, 8L, TRUE, TRUE, c(1, 0), TRUE)),
    list(label = "pairwise, NA in rows", args = list(gct_p, gct_r, 8L, TRUE, TRUE, c(1, 0), FALSE),
         expect = "value"),
    list(label = "row past the end", args = list(gct_p, gct_r, 9L, TRUE, TRUE, c(1, 0), FALSE),
         expect = "index out of bounds"),
    list(label = "unequal columns", expect = "Input vectors must have equal length!",
         args = list(gct_wide, gct_narrow, 0L, FALSE, FALSE, c(1, 0), FALSE))),
  markMissingC = list(
    list(label = "no missing values", args = list(gct_x, double(0)), expect = "value"),
    list(label = "values not numeric", args = list(letters, 1), expect = "not compatible with REALSXP")),
  rowFlagsC = list(
    list(label = "NA in rows", args = list(gct_r, c(1, 0)), expect = "value"),
    list(label = "NA in rows, 4 threads", args = list(gct_r, c(4, 0)), expect = "value"),
    list(label = "not a matrix", args = list(gct_x, c(1, 0)), expect = "not a matrix")),
  checkMemoryC = list(
    list(label = "more than the stand-in", args = list("the test's values", 2e6, 1),
         class = "zelk_memory_error", expect = paste(
           "the test's values need 1.9 MiB (2,000,000 bytes), but this process can have",
           "976.6 KiB (1,000,000 bytes) more (ZELK_TEST_MEMORY_AVAILABLE). Free memory, or ask",
           "for less at a time: fewer predictor rows, `cl` to split the call over processes, or",
           "a scan that reads the response rows block by block (`resp = blockSource(...)`, or",
           "fieldScan() and scanBlock()), with smaller blocks under a smaller",
           "`options(Zelk.blockMemory = bytes)`.")),
    list(label = "what not a string", args = list(1, 8, 1),
         expect = "what must be one string, bytes and values one number")),

  # The internal entry points.
  convertC = list(
    list(label = "predRsquaredSum", args = list("Zelk_predRsquaredSum", list(gct_p, gct_r, TRUE)),
         expect = "value"),
    list(label = "respLmParam", args = list("Zelk_respLmParam", list(gct_p, gct_r, 0L)),
         expect = "value"),
    list(label = "not a field entry point", args = list("Zelk_corC", list(gct_x, gct_y)),
         expect = "no field entry point named Zelk_corC"),
    list(label = "resp not a matrix", args = list("Zelk_iodaSumC", list(gct_p, gct_y)),
         expect = "not a matrix"),
    list(label = "entry a number", args = list(1, list(gct_p, gct_r)),
         expect = "entry must be one string"),
    list(label = "entry character(0)", args = list(character(0), list(gct_p, gct_r)),
         expect = "entry must be one string"),
    list(label = "entry NA", args = list(NA_character_, list(gct_p, gct_r)),
         expect = "entry must be one string"),
    list(label = "entry a deferred string", args = list(as.character(2), list(gct_p, gct_r)),
         expect = "no field entry point named 2"),
    list(label = "a list too short", args = list("Zelk_predRsquaredSum", list(gct_p, gct_r)),
         expect = "args must be a list of the 3 arguments of Zelk_predRsquaredSum"),
    list(label = "an empty list", args = list("Zelk_iodaSumC", list()),
         expect = "args must be a list of the 2 arguments of Zelk_iodaSumC"),
    list(label = "args no list", args = list("Zelk_respLmParam", gct_x),
         expect = "args must be a list of the 3 arguments of Zelk_respLmParam")),
  fileIdentityC = list(
    list(label = "no such file", args = list(file.path(R.home(), "no such file")),
         expect = "value"),
    list(label = "a number", args = list(1), expect = "R error"),
    list(label = "NA", args = list(NA_character_), expect = "R error")),

  # Interrupts and the SIGINT hold.
  releaseSigintC = list(
    list(label = "anything but a mask", args = list(NULL), expect = "value")),

  # The progress lines: a line's own ops, and what is refused before any handle is read.
  progressC = list(
    list(label = "a count on a new line", expect = "value",
         args = list(.Call("Zelk_progressC", NULL, "new", NULL, NULL, PACKAGE = "Zelk"), "count",
                     3, 0)),
    list(label = "a handle it did not make", args = list(NULL, "clear", NULL, NULL),
         class = "simpleError", expect = 'line must be a handle that op "new" made'),
    list(label = "no such op", args = list(NULL, "draw", NULL, NULL), class = "simpleError",
         expect = 'op must be one of "new", "share", "count" or "clear"'),
    list(label = "a share of integers", class = "simpleError",
         expect = "done and total must be single doubles",
         args = list(.Call("Zelk_progressC", NULL, "new", NULL, NULL, PACKAGE = "Zelk"), "share",
                     1L, 4L)))
)

# ---- gctorture: every entry point ------------------------------------------------------------

test_that("gctorture: every entry point with cases of its own is in the table of entry points", {
  expect_identical(setdiff(names(gct_own), names(zelk_entry_points)), character(0))
})

# The exact face's rows also have their arguments' failures by kind; every row its normal call.
for (key in names(zelk_entry_points)) {
  entry <- zelk_entry_points[[key]]
  title <- if (entry$family == "exact") entry$kernel else entry$name
  test_that(paste(title, "gives the same outcome under gctorture on every path"), {
    gct_check(entry$name, c(list(list(label = "the normal call", args = normal_args(entry),
                                      expect = "value")),
                            gct_own[[key]],
                            if (entry$family == "exact") gct_kind_failures(entry)))
  })
}
