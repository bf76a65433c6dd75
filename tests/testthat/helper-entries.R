# The table of every .Call entry point of the library, one row each, and the one way to call an
# entry point by name. Every table of entry points in the suite and the tools is made from
# `zelk_entry_points`: the gctorture cases, the fuzz model (fuzz-model.R, and so
# tools/native/fuzz.R), tools/check-windows.sh (which sources this file) and the check that the
# table names exactly the entry points the library exports (test-reliability-entries.R). Its
# first seven rows, those of the exact face, are `zelk_entries`, from which come the wrappers
# below (zelk_cor, ...), the field kernels' thread tests (field_variants()), the exported
# functions' cases (test-r-functions.R) and tools/corpus.R. A new entry point is a new row here.
#
# Every row, named by the entry point's name without "Zelk_" (the exact face's by its kernel):
#   name       the entry point ("Zelk_corC")
#   family     "exact" (the exact face: the seven kernels), "analysis" (the field analysis
#              functions'), "internal" (the split's conversions, the instruction-set path, a
#              file's identity) or "signals" (interrupts and the SIGINT hold)
#   rng        whether the call opens the random-number scope (every entry point that runs in
#              the shared frame): with no .Random.seed, one is written back
#   args       the R arguments' names, in order (as many as the C function takes: the library
#              has no routine table, so R does not count them)
#   normal     a normal call's small, valid arguments, from normal_data(): normal_args(entry)
#   vary       all but the exact face: how the fuzz varies the arguments, function(g) returning
#              the list of them, from the fuzz's generators (fz_generators, fuzz-model.R):
#              g$args(kinds) arguments of those kinds ("vec", "mat", "flag", "row") that
#              mostly fit together, g$any() any object, g$pick(list) one of the list,
#              g$score() a score's name or anything, g$sums(pred) one double per row of pred.
#              Only arguments that are safe to give: see each row's comment
#   after      optional, function(value): what must follow a call that returned `value` (a
#              SIGINT hold is released)
#   env        optional, environment variables set around every call (entry_outcome)
#   seen       optional, function(value): what the checks compare of a value, for an entry point
#              whose every value is a new handle (identical() compares an external pointer's
#              address): applied by entry_outcome after `after`
#
# The rows of the exact face also have:
#   kernel     the kernel's name, which is also the name of the exported R function of the
#              exact face (Zelk::corC); exact_function(entry) gives that function
#   wrapper    the name of the helper defined below that calls the entry point (zelk_cor)
#   kinds      the arguments' conversions, one each: "vec" a numeric vector, "mat" a numeric
#              matrix, "flag" a logical flag, "row" an integer (a row number from 0); the fuzz
#              varies them by kind and predicts each outcome from them
#   reference  the name of the plain-R oracle (helper-reference.R), which takes the arguments
#              converted ("vec" and "mat" double, "flag" logical, "row" integer)
#   fails      the kernel's own failure on converted arguments: function(args) returning NULL,
#              or list(message, class) (the first of the four classes); no conversion failure
#   shape      what is wrong with a value returned for converted arguments `args`:
#              function(value, args) returning NULL or a short description
#   field      TRUE for the field kernels: pred and resp first, each row a series
#   split      field kernels: which matrix a call with `cl` cuts into blocks of rows, "pred"
#              or "resp" (R/field.R)
#   pairs      field kernels: whether a call has a phase over (predictor row, response row)
#              pairs (respLmParam fits every response row against one predictor row alone)
#   variants   field kernels: the calls that the field tests make, each list(args, corpus):
#              `args` the arguments after pred and resp, `corpus` the inputs tools/corpus.R
#              calls it on (of "messy", "clean", "soup", "whole"; NULL: all of them); named by
#              what tells them apart ("" when nothing does)

unequal_lengths <- list(message = "Input vectors must have equal length!",
                        class = "Rcpp::exception")
out_of_bounds <- list(message = "index out of bounds", class = "Rcpp::index_out_of_bounds")

# What is wrong with the shape of a regression summary of n observations, or NULL.
summary_shape <- function(s, n) {
  if (!is.list(s) || length(s) != 6 || !is.null(attributes(s))) return("not an unnamed list of 6")
  types <- vapply(s, typeof, "")
  lens <- vapply(s, length, 1L)
  if (!identical(types, c(rep("double", 5), "integer"))) return("element types")
  if (!identical(lens, c(1L, 1L, 1L, as.integer(n), 1L, 1L))) return("element lengths")
  if (!identical(s[[6]], as.integer(n) - 2L)) return("residual df")
  NULL
}

bare_double <- function(v, n) is.double(v) && length(v) == n && is.null(attributes(v))

# A field kernel's failure on two converted matrices: none when either has no rows, else the
# column counts must agree.
field_columns_fail <- function(pred, resp) {
  if (nrow(pred) > 0 && nrow(resp) > 0 && ncol(pred) != ncol(resp)) unequal_lengths
}

zelk_entry_points <- list(
  corC = list(
    name = "Zelk_corC", family = "exact", rng = TRUE,
    kernel = "corC", wrapper = "zelk_cor", args = c("x", "y"),
    kinds = c("vec", "vec"), reference = "ref_cor",
    normal = function(d) list(d$x, d$y),
    fails = function(args) if (length(args[[1]]) != length(args[[2]])) unequal_lengths,
    shape = function(value, args) if (!bare_double(value, 1)) "not a bare double of length 1",
    field = FALSE),
  lmC = list(
    name = "Zelk_lmC", family = "exact", rng = TRUE,
    kernel = "lmC", wrapper = "zelk_lm", args = c("x", "y"),
    kinds = c("vec", "vec"), reference = "ref_lm",
    normal = function(d) list(d$x, d$y),
    fails = function(args) if (length(args[[1]]) != length(args[[2]])) unequal_lengths,
    shape = function(value, args) summary_shape(value, length(args[[1]])),
    field = FALSE),
  findudC = list(
    name = "Zelk_findudC", family = "exact", rng = TRUE,
    kernel = "findudC", wrapper = "zelk_findud", args = "x",
    kinds = "vec", reference = "ref_findud",
    normal = function(d) list(d$x),
    fails = function(args) NULL,
    shape = function(value, args) {
      n <- length(args[[1]])
      if (!bare_double(value, max(n - 1, 0))) "not a bare double of length n - 1"
      else if (!all(is.na(value) & !is.nan(value) | value %in% c(-1, 1))) "codes not in {-1, 1, NA}"
    },
    field = FALSE),
  iodaC = list(
    name = "Zelk_iodaC", family = "exact", rng = TRUE,
    kernel = "iodaC", wrapper = "zelk_ioda", args = c("x", "y"),
    kinds = c("vec", "vec"), reference = "ref_ioda",
    normal = function(d) list(d$x, d$y),
    fails = function(args) if (length(args[[2]]) < length(args[[1]])) unequal_lengths,
    shape = function(value, args) if (!bare_double(value, 1)) "not a bare double of length 1",
    field = FALSE),
  predRsquaredSum = list(
    name = "Zelk_predRsquaredSum", family = "exact", rng = TRUE,
    kernel = "predRsquaredSum", wrapper = "zelk_rsq_sum",
    args = c("pred", "resp", "unitVariance"), kinds = c("mat", "mat", "flag"),
    reference = "ref_rsq_sum",
    normal = function(d) list(d$pred, d$resp, FALSE),
    fails = function(args) field_columns_fail(args[[1]], args[[2]]),
    shape = function(value, args) {
      if (!bare_double(value, nrow(args[[1]]))) "not a bare double, one per predictor row"
      else if (anyNA(value) || any(value < 0)) "a score is NA, NaN or negative"
    },
    field = TRUE, split = "pred", pairs = TRUE,
    variants = list(
      "unitVariance = TRUE" = list(args = list(TRUE), corpus = "messy"),
      "unitVariance = FALSE" = list(args = list(FALSE), corpus = c("messy", "clean", "whole")))),
  respLmParam = list(
    name = "Zelk_respLmParam", family = "exact", rng = TRUE,
    kernel = "respLmParam", wrapper = "zelk_resp_lm",
    args = c("pred", "resp", "predRow"), kinds = c("mat", "mat", "row"),
    reference = "ref_resp_lm",
    normal = function(d) list(d$pred, d$resp, 3L),
    fails = function(args) {
      pred <- args[[1]]; resp <- args[[2]]; row <- args[[3]]
      if (nrow(resp) == 0) NULL
      else if (is.na(row) || row < 0 || row >= nrow(pred)) out_of_bounds
      else if (ncol(pred) != ncol(resp)) unequal_lengths
    },
    shape = function(value, args) {
      nr <- nrow(args[[2]])
      if (!is.list(value) || length(value) != nr || !is.null(attributes(value))) {
        "not an unnamed list, one per response row"
      } else {
        bad <- Filter(Negate(is.null), lapply(value, summary_shape, n = ncol(args[[2]])))
        if (length(bad) > 0) paste("summary:", bad[[1]])
      }
    },
    field = TRUE, split = "resp", pairs = FALSE,
    variants = list("predRow = 0" = list(args = list(0L), corpus = c("messy", "clean", "soup")))),
  iodaSumC = list(
    name = "Zelk_iodaSumC", family = "exact", rng = TRUE,
    kernel = "iodaSumC", wrapper = "zelk_ioda_sum",
    args = c("pred", "resp"), kinds = c("mat", "mat"), reference = "ref_ioda_sum",
    normal = function(d) list(d$pred, d$resp),
    fails = function(args) field_columns_fail(args[[1]], args[[2]]),
    shape = function(value, args) {
      nr <- nrow(args[[2]])
      if (!bare_double(value, nrow(args[[1]]))) "not a bare double, one per predictor row"
      else if (any(!is.na(value) & (value < 0 | value > nr))) "a score outside [0, rows]"
    },
    field = TRUE, split = "pred", pairs = TRUE,
    variants = stats::setNames(list(list(args = list(), corpus = NULL)), "")),

  # ---- the field analysis functions' entry points (src/entry/analysis_points.cpp) ----------
  fieldScoresC = list(
    name = "Zelk_fieldScoresC", family = "analysis", rng = TRUE,
    args = c("pred", "resp", "score", "shared", "init", "thresholds", "settings", "centred",
             "na_rm", "row_codes"),
    normal = function(d) list(d$pred, d$resp, 1L, TRUE, NULL, NULL, c(1, 0), FALSE, FALSE, FALSE),
    vary = function(g) {
      a <- g$args(c("mat", "mat", "flag", "vec", "vec", "flag", "flag", "flag"))
      list(a[[1]], a[[2]], g$score(), a[[3]], g$pick(list(NULL, a[[4]], g$sums(a[[1]]))),
           g$pick(list(NULL, a[[5]])), g$settings(), a[[6]], a[[7]], a[[8]])
    }),
  fieldTermsC = list(
    name = "Zelk_fieldTermsC", family = "analysis", rng = TRUE,
    args = c("pred", "resp", "score", "shared", "thresholds", "settings", "centred"),
    normal = function(d) list(d$pred, d$resp, 3L, FALSE, NULL, c(1, 0), TRUE),
    vary = function(g) {
      a <- g$args(c("mat", "mat", "flag", "vec", "flag"))
      list(a[[1]], a[[2]], g$score(), a[[3]], g$pick(list(NULL, a[[4]])), g$settings(), a[[5]])
    }),
  fieldCorC = list(
    name = "Zelk_fieldCorC", family = "analysis", rng = TRUE,
    args = c("pred", "resp", "shared", "settings", "centred", "row_codes"),
    normal = function(d) list(d$pred, d$resp, TRUE, c(1, 0), FALSE, FALSE),
    vary = function(g) {
      a <- g$args(c("mat", "mat", "flag", "flag", "flag"))
      list(a[[1]], a[[2]], a[[3]], g$settings(), a[[4]], a[[5]])
    }),
  foldC = list(
    name = "Zelk_foldC", family = "analysis", rng = TRUE,
    args = c("init", "terms", "na_rm"),
    normal = function(d) list(as.double(seq_len(9)), d$pred, FALSE),
    vary = function(g) {
      a <- g$args(c("mat", "vec", "flag"))
      list(g$pick(list(a[[2]], g$sums(a[[1]]))), a[[1]], a[[3]])
    }),
  fieldLmC = list(
    name = "Zelk_fieldLmC", family = "analysis", rng = TRUE,
    args = c("pred", "resp", "row", "shared", "residuals", "settings", "centred"),
    normal = function(d) list(d$pred, d$resp, 2L, TRUE, TRUE, c(1, 0), FALSE),
    vary = function(g) {
      a <- g$args(c("mat", "mat", "row", "flag", "flag", "flag"))
      list(a[[1]], a[[2]], a[[3]], a[[4]], a[[5]], g$settings(), a[[6]])
    }),
  markMissingC = list(
    name = "Zelk_markMissingC", family = "analysis", rng = TRUE,
    args = c("values", "missing"),
    normal = function(d) list(c(d$x, -999, 1e20), c(-999, 1e20)),
    vary = function(g) g$args(c("vec", "vec"))),
  rowFlagsC = list(
    name = "Zelk_rowFlagsC", family = "analysis", rng = TRUE,
    args = c("values", "settings"),
    normal = function(d) list(d$resp, c(1, 0)),
    vary = function(g) list(g$args(c("mat"))[[1]], g$settings())),
  # The memory check compares with the stand-in for the system's answer, so that a refusal's
  # message, which quotes that answer, is the same from one call to the next.
  checkMemoryC = list(
    name = "Zelk_checkMemoryC", family = "analysis", rng = TRUE,
    args = c("what", "bytes", "values"),
    env = c(ZELK_TEST_MEMORY_AVAILABLE = "1000000"),
    normal = function(d) list("the test's values", 8, 1),
    vary = function(g) {
      list(g$pick(list("the test's values", "", NA_character_, g$any())),
           g$pick(list(8, 0, 2e6, 1e300, -1, NaN, Inf, g$any())),
           g$pick(list(1, 0, 1e300, NaN, g$any())))
    }),

  # ---- internal entry points (src/entry/entry_points.cpp, file_identity.cpp) ----------------
  # The conversions of a field entry point for the split over processes (split_exact(),
  # R/field.R). Its `entry` must be one string naming a field entry point and its `args` a list
  # of exactly that entry point's arguments; anything else is refused before it is read.
  convertC = list(
    name = "Zelk_convertC", family = "internal", rng = TRUE,
    args = c("entry", "args"),
    normal = function(d) list("Zelk_iodaSumC", list(d$pred, d$resp)),
    vary = function(g) {
      kinds <- list(Zelk_predRsquaredSum = c("mat", "mat", "flag"),
                    Zelk_respLmParam = c("mat", "mat", "row"),
                    Zelk_iodaSumC = c("mat", "mat"), Zelk_corC = c("vec", "vec", "vec"),
                    "no such entry" = c("mat", "mat", "flag"))
      entry <- g$pick(as.list(names(kinds)))
      args <- g$args(kinds[[entry]])
      # Now and then an `entry` that is no name, or a list that is too short or no list.
      switch(sample.int(8, 1),
             list(g$pick(list(g$any(), character(0), NA_character_, c(entry, entry))), args),
             list(entry, g$pick(list(args[-length(args)], list(), g$any(), unlist(args)))),
             list(entry, args), list(entry, args), list(entry, args), list(entry, args),
             list(entry, args), list(entry, args))
    }),
  pathC = list(
    name = "Zelk_pathC", family = "internal", rng = TRUE, args = character(0),
    normal = function(d) list(), vary = function(g) list()),
  # Only files that nothing writes while the tests run, so that two calls see the same identity.
  fileIdentityC = list(
    name = "Zelk_fileIdentityC", family = "internal", rng = FALSE, args = "path",
    normal = function(d) list(system.file("DESCRIPTION", package = "Zelk")),
    vary = function(g) {
      list(g$pick(list(system.file("DESCRIPTION", package = "Zelk"), R.home(),
                       file.path(R.home(), "no such file"), "", NA_character_, c("a", "b"),
                       character(0), g$any())))
    }),

  # ---- the native netCDF reader (src/entry/ncdf_points.cpp) ----------------------------------
  # Its calls on a small classic file (classic_file(), helper-sources.R: "a", short, time x
  # 3 cells), each through a reader of its own, which its finalizer closes. Reads are made here,
  # never in the background, whose matrix would be filled while the outcome is compared.
  ncdfNativeC = list(
    name = "Zelk_ncdfNativeC", family = "internal", rng = TRUE, args = character(0),
    normal = function(d) list(), vary = function(g) list()),
  # Each value is a new reader: closed at once (`after`), and compared by its kind (`seen`).
  ncdfOpenC = list(
    name = "Zelk_ncdfOpenC", family = "internal", rng = TRUE,
    args = c("paths", "starts", "counts", "var", "shape", "unpack", "sizes"),
    after = function(value) .Call("Zelk_ncdfCloseC", value, PACKAGE = "Zelk"),
    seen = function(value) {
      if (typeof(value) == "externalptr") "a netCDF reader" else value
    },
    normal = function(d) ncdf_open_args(),
    vary = function(g) {
      a <- ncdf_open_args()
      k <- sample.int(length(a), 1)
      a[[k]] <- g$pick(list(a[[k]], NULL, NA_character_, c(1, 2), -1, list(1, 2, 3),
                            "no such file", g$any()))
      a
    }),
  ncdfReadC = list(
    name = "Zelk_ncdfReadC", family = "internal", rng = TRUE,
    args = c("reader", "start", "count", "background"),
    normal = function(d) list(ncdf_normal_reader(), c(0, 0), c(4, 3), FALSE),
    vary = function(g) {
      slab <- g$pick(list(list(c(0, 0), c(4, 3)), list(c(1, 2), c(3, 1)),
                          list(c(0, 0), c(5, 3)), list(0, 1), list(c(-1, 0), c(1, 1)),
                          list(g$any(), c(1, 1))))
      list(g$pick(list(ncdf_normal_reader(), ncdf_closed_reader(), NULL, g$any())),
           slab[[1]], slab[[2]], g$pick(list(FALSE, 0, "no", NA)))
    }),
  ncdfFinishC = list(
    name = "Zelk_ncdfFinishC", family = "internal", rng = TRUE, args = "reader",
    normal = function(d) list(ncdf_normal_reader()),
    vary = function(g) list(g$pick(list(ncdf_normal_reader(), ncdf_closed_reader(), NULL,
                                        g$any())))),
  ncdfCloseC = list(
    name = "Zelk_ncdfCloseC", family = "internal", rng = TRUE, args = "reader",
    normal = function(d) list(ncdf_normal_reader()),
    vary = function(g) list(g$pick(list(ncdf_normal_reader(), ncdf_closed_reader(), NULL,
                                        g$any())))),

  # ---- interrupts and the SIGINT hold (src/entry/entry_points.cpp, signals.cpp) ---------------
  # With no interrupt pending, the check for one returns NULL.
  interruptC = list(
    name = "Zelk_interruptC", family = "signals", rng = FALSE, args = character(0),
    normal = function(d) list(), vary = function(g) list()),
  # Every hold is released at once (`after`), so that SIGINT is never left blocked. The mask it
  # returns is a whole sigset_t (128 bytes with glibc), zeroed before pthread_sigmask() writes
  # the kernel's 64 signals into it, so the whole value is compared.
  holdSigintC = list(
    name = "Zelk_holdSigintC", family = "signals", rng = FALSE, args = character(0),
    normal = function(d) list(), vary = function(g) list(),
    after = function(value) .Call("Zelk_releaseSigintC", value, PACKAGE = "Zelk")),
  # A release puts back the mask a hold returned: given a hold's mask, taken just before, it
  # restores the mask as it was; given anything else, it unblocks SIGINT alone. Never a raw
  # vector of a mask's length that no hold returned, which would set every signal's bit from it.
  # The normal call's mask is that of a hold released at once, so that making the arguments
  # leaves SIGINT as it was until the call; the fuzz's is a hold's, still held.
  releaseSigintC = list(
    name = "Zelk_releaseSigintC", family = "signals", rng = FALSE, args = "mask",
    normal = function(d) list(hold_mask(release = TRUE)),
    vary = function(g) {
      mask <- hold_mask(release = FALSE)
      other <- g$any()
      if (is.raw(other) && length(other) == length(mask)) other <- NULL
      list(g$pick(list(mask, mask, NULL, FALSE, other)))
    }),
  dropSigintC = list(
    name = "Zelk_dropSigintC", family = "signals", rng = FALSE, args = character(0),
    normal = function(d) list(), vary = function(g) list()),

  # ---- the progress lines of the R face (src/entry/run_settings.cpp) --------------------------
  # A line that "new" makes is quiet for its first 2 s, so nothing the fuzz draws is printed;
  # its ops on a line it did not make must fail, not read through the handle. The fuzz draws no
  # "new": each makes a handle of its own, so two calls' values are never identical().
  progressC = list(
    name = "Zelk_progressC", family = "internal", rng = FALSE,
    args = c("line", "op", "done", "total"),
    normal = function(d) list(.Call("Zelk_progressC", NULL, "new", NULL, NULL, PACKAGE = "Zelk"),
                              "share", 1, 4),
    vary = function(g) {
      line <- .Call("Zelk_progressC", NULL, "new", NULL, NULL, PACKAGE = "Zelk")
      list(g$pick(list(line, line, NULL, g$any())),
           g$pick(list("share", "count", "clear", "", NA_character_, g$any())),
           g$pick(list(1, 0, NaN, 1L, g$any())), g$pick(list(4, 0, NaN, g$any())))
    })
)

# The arguments of a reader of the whole variable "a" of one classic file, made once per session.
ncdf_open_args <- local({
  file <- NULL
  function() {
    if (is.null(file) || !file.exists(file)) file <<- classic_file(1)$file
    list(file, 0, 4, "a", c(2, 0), list(-32767, NULL, NULL), c(0, 2^23))
  }
})

# (NULL in a build without netCDF-C, whose reader entry points do nothing.)
ncdf_normal_reader <- function() {
  do.call(.Call, c("Zelk_ncdfOpenC", ncdf_open_args(), PACKAGE = "Zelk"))
}

ncdf_closed_reader <- function() {
  reader <- ncdf_normal_reader()
  .Call("Zelk_ncdfCloseC", reader, PACKAGE = "Zelk")
  reader
}

# A SIGINT hold's mask, released at once or left held.
hold_mask <- function(release) {
  mask <- .Call("Zelk_holdSigintC", PACKAGE = "Zelk")
  if (release) .Call("Zelk_releaseSigintC", mask, PACKAGE = "Zelk")
  mask
}

# The seven entry points of the exact face, whose rows have the columns of the exact face.
zelk_entries <- Filter(function(e) e$family == "exact", zelk_entry_points)

field_entries <- function() Filter(function(e) e$field, zelk_entries)
series_entries <- function() Filter(function(e) !e$field, zelk_entries)

# The exported R function of the exact face that calls the entry point.
exact_function <- function(entry) getExportedValue("Zelk", entry$kernel)

# The data of the normal calls (seed 99; the caller's random-number state is kept).
normal_data <- function() {
  old <- if (exists(".Random.seed", envir = globalenv())) get(".Random.seed", envir = globalenv())
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", old, envir = globalenv()))
  set.seed(99)
  x <- rnorm(40); y <- rnorm(40)
  pred <- matrix(rnorm(9 * 40), 9); resp <- matrix(rnorm(11 * 40), 11)
  list(x = x, y = y, pred = pred, resp = resp)
}

normal_args <- function(entry, data = normal_data()) entry$normal(data)

# .Call of the entry point `name` with the elements of the list `args` as its arguments.
entry_call <- function(name, args) {
  eval(entry_call_expr(name, length(args)), list(name = name, args = args), baseenv())
}

# The call .Call(name, args[[1]], ..., args[[n]], PACKAGE = "Zelk"), built before it is
# evaluated, so that evaluating it allocates nothing beyond the native call's own.
entry_call_expr <- function(name, n) {
  as.call(c(list(quote(.Call), quote(name)),
            lapply(seq_len(n), function(k) call("[[", quote(args), k)),
            list(PACKAGE = "Zelk")))
}

# The value of an expression, or the error it signals.
outcome <- function(expr) tryCatch(expr, error = identity)

# The outcome of one call of entry point `name` on `args`: its value, or the error it signalled.
# Under options(warn = warn); warnings are muffled, except under warn = 2, where R turns them
# into errors. With `torture`, the native call alone runs under gctorture(TRUE).
# The row's `env` is set around the call, and its `after` is given a value the call returned.
entry_outcome <- function(name, args, warn = 0, torture = FALSE) {
  row <- entry_point(name)
  call <- entry_call_expr(name, length(args))
  where <- list2env(list(name = name, args = args), parent = baseenv())
  old <- options(warn = warn)
  env <- row$env
  saved <- if (length(env)) Sys.getenv(names(env), unset = NA, names = TRUE)
  if (length(env)) do.call(Sys.setenv, as.list(env))
  on.exit({
    gctorture(FALSE)
    options(old)
    for (v in names(saved)) {
      if (is.na(saved[[v]])) Sys.unsetenv(v) else do.call(Sys.setenv, as.list(saved[v]))
    }
  })
  quiet <- warn < 2
  out <- tryCatch(withCallingHandlers({
    if (torture) gctorture(TRUE)
    value <- eval(call, where)
    gctorture(FALSE)
    value
  }, warning = function(w) if (quiet) invokeRestart("muffleWarning"),
     message = function(m) invokeRestart("muffleMessage")),
  error = function(e) { gctorture(FALSE); e })
  if (inherits(out, "error")) return(out)
  if (!is.null(row$after)) row$after(out)
  if (!is.null(row$seen)) out <- row$seen(out)
  out
}

# The row of the entry point named `name` ("Zelk_corC").
entry_point <- function(name) {
  for (e in zelk_entry_points) if (identical(e$name, name)) return(e)
  stop("no entry point ", name, " in the table (helper-entries.R)")
}

# The field kernels' calls on a field f = list(pred, resp), one per variant: each
# list(label, entry, call = function(f), reference = function(f)), named by its label
# ("predRsquaredSum unitVariance = TRUE"). `kernels` picks some by kernel name.
field_variants <- function(kernels = names(field_entries())) {
  out <- list()
  for (entry in field_entries()[kernels]) {
    for (k in seq_along(entry$variants)) {
      local({
        e <- entry
        extra <- e$variants[[k]]$args
        label <- trimws(paste(e$kernel, names(e$variants)[k]))
        out[[label]] <<- list(
          label = label, entry = e,
          call = function(f) entry_call(e$name, c(list(f$pred, f$resp), extra)),
          reference = function(f) do.call(e$reference, c(list(f$pred, f$resp), extra)))
      })
    }
  }
  out
}

# The wrappers, one per entry point, as the package's R code calls them:
# zelk_cor <- function(x, y) .Call("Zelk_corC", x, y, PACKAGE = "Zelk"), and so on.
entry_wrapper <- function(entry) {
  f <- function() NULL
  formals(f) <- stats::setNames(rep(alist(x = ), length(entry$args)), entry$args)
  body(f) <- as.call(c(list(quote(.Call), entry$name), lapply(entry$args, as.name),
                       list(PACKAGE = "Zelk")))
  environment(f) <- baseenv()
  f
}
for (entry in zelk_entries) assign(entry$wrapper, entry_wrapper(entry))
rm(entry)
