# The seven entry points, one row each, and the one way to call an entry point by name. Every
# table of entry points in the suite and the tools is made from `zelk_entries`: the wrappers
# below (zelk_cor, ...), the fuzz model (fuzz-model.R), the gctorture cases, the field kernels'
# thread tests (field_variants()), the exported functions' cases (test-r-functions.R),
# tools/corpus.R and tools/check-windows.sh, which source this file. A new entry point is a new
# row here.
#
# A row, named by its kernel:
#   name       the entry point ("Zelk_corC")
#   kernel     the kernel's name, which is also the name of the exported R function of the
#              exact face (Zelk::corC); exact_function(entry) gives that function
#   wrapper    the name of the helper defined below that calls the entry point (zelk_cor)
#   args       the R arguments' names, in order
#   kinds      their conversions, one each: "vec" a numeric vector, "mat" a numeric matrix,
#              "flag" a logical flag, "row" an integer (a row number from 0)
#   reference  the name of the plain-R oracle (helper-reference.R), which takes the arguments
#              converted ("vec" and "mat" double, "flag" logical, "row" integer)
#   normal     a normal call's arguments, from normal_data(): normal_args(entry)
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

zelk_entries <- list(
  corC = list(
    name = "Zelk_corC", kernel = "corC", wrapper = "zelk_cor", args = c("x", "y"),
    kinds = c("vec", "vec"), reference = "ref_cor",
    normal = function(d) list(d$x, d$y),
    fails = function(args) if (length(args[[1]]) != length(args[[2]])) unequal_lengths,
    shape = function(value, args) if (!bare_double(value, 1)) "not a bare double of length 1",
    field = FALSE),
  lmC = list(
    name = "Zelk_lmC", kernel = "lmC", wrapper = "zelk_lm", args = c("x", "y"),
    kinds = c("vec", "vec"), reference = "ref_lm",
    normal = function(d) list(d$x, d$y),
    fails = function(args) if (length(args[[1]]) != length(args[[2]])) unequal_lengths,
    shape = function(value, args) summary_shape(value, length(args[[1]])),
    field = FALSE),
  findudC = list(
    name = "Zelk_findudC", kernel = "findudC", wrapper = "zelk_findud", args = "x",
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
    name = "Zelk_iodaC", kernel = "iodaC", wrapper = "zelk_ioda", args = c("x", "y"),
    kinds = c("vec", "vec"), reference = "ref_ioda",
    normal = function(d) list(d$x, d$y),
    fails = function(args) if (length(args[[2]]) < length(args[[1]])) unequal_lengths,
    shape = function(value, args) if (!bare_double(value, 1)) "not a bare double of length 1",
    field = FALSE),
  predRsquaredSum = list(
    name = "Zelk_predRsquaredSum", kernel = "predRsquaredSum", wrapper = "zelk_rsq_sum",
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
    name = "Zelk_respLmParam", kernel = "respLmParam", wrapper = "zelk_resp_lm",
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
    name = "Zelk_iodaSumC", kernel = "iodaSumC", wrapper = "zelk_ioda_sum",
    args = c("pred", "resp"), kinds = c("mat", "mat"), reference = "ref_ioda_sum",
    normal = function(d) list(d$pred, d$resp),
    fails = function(args) field_columns_fail(args[[1]], args[[2]]),
    shape = function(value, args) {
      nr <- nrow(args[[2]])
      if (!bare_double(value, nrow(args[[1]]))) "not a bare double, one per predictor row"
      else if (any(!is.na(value) & (value < 0 | value > nr))) "a score outside [0, rows]"
    },
    field = TRUE, split = "pred", pairs = TRUE,
    variants = stats::setNames(list(list(args = list(), corpus = NULL)), ""))
)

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
entry_outcome <- function(name, args, warn = 0, torture = FALSE) {
  call <- entry_call_expr(name, length(args))
  where <- list2env(list(name = name, args = args), parent = baseenv())
  old <- options(warn = warn)
  on.exit({ gctorture(FALSE); options(old) })
  quiet <- warn < 2
  tryCatch(withCallingHandlers({
    if (torture) gctorture(TRUE)
    value <- eval(call, where)
    gctorture(FALSE)
    value
  }, warning = function(w) if (quiet) invokeRestart("muffleWarning"),
     message = function(m) invokeRestart("muffleMessage")),
  error = function(e) { gctorture(FALSE); e })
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
