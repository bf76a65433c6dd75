# The fuzz model of the entry points, run briefly by test-reliability-fuzz.R and at length by
# tools/native/fuzz.R (its command line and knobs are described there), which source it. It is
# no helper: only those two load it. It feeds every entry point of the exact face (zelk_entries,
# helper-entries.R) random R objects (NULL, every atomic type, lists, data frames, factors,
# environments, functions, language objects, S4 and ALTREP objects, matrices and arrays of odd
# shapes, matrices whose dim attribute lies about their length, NA, NaN, infinities, -0, far
# out-of-range row numbers, attributes of every kind) and checks, call by call, that
#   - the call returns a value or signals an R error of class "error", and the one a model of the
#     documented conversion and argument rules predicts (value, message and class): the
#     conversions by the arguments' kinds, then the kernel's own failure (the table's `fails`);
#   - a value has the documented shape (the table's `shape`) and equals the value of the same
#     call on plain copies of the arguments (attributes ignored, coercion done by R beforehand);
#   - no argument changed (compared with a deep copy made before the call);
#   - .Random.seed is written back when there was none, and is unchanged when there was one;
#   - a share of calls, re-run under gctorture(TRUE), gives the identical outcome;
#   - a normal call right afterwards gives the normal result and writes .Random.seed back (the
#     random-number scope was closed).
# A share of the calls runs under options(warn = 2), where coercion warnings become R errors; a
# share finds .Random.seed damaged (R warns and ignores it, or refuses it with an error) or its
# binding locked (an error while the call writes it back); and a share runs under a warning
# handler that calls the library again and then lets the call go on or leaves it by a jump.
# Every call is generated from its own seed, so one call can be replayed alone.
#
# Beside each call of the exact face, a call of one of the table's other entry points
# (zelk_entry_points: the field analysis functions', the internal ones, those of interrupts and
# the SIGINT hold), with arguments from its row's `vary`, checked for what holds of every entry
# point (fz_check_other, below).
#
# A second loop (fuzz_face_run, at the end) feeds the field analysis fields with random patterns
# of missing values and compares it with its plain-R oracle.
#
# Needs the helpers lying_dims() (helper-objects.R), the table and its calls (helper-entries.R),
# the oracles (helper-reference.R, helper-reference-face.R) and bits_difference()
# (helper-bits.R). Defines only functions and one environment.

# ---- value pools -------------------------------------------------------------------------

fz_odd_values <- c(NA, NaN, Inf, -Inf, -0, 0, 1e308, -1e308, 5e-324, 2^31, -2^31, 2^53,
                 .Machine$double.eps, 1, -1)

fz_pick <- function(v, n = 1) v[sample.int(length(v), n, replace = TRUE)]

fz_length <- function() {
  fz_pick(c(0, 1, 1, 2, 3, 4, 5, 7, 16, 17, 17, 20, 33, 64, 65, 66, 130, 1000))
}

fz_doubles <- function(n) {
  style <- sample.int(5, 1)
  x <- switch(style,
              rnorm(n),
              round(rnorm(n) * 3),                      # ties: zero steps
              rep(fz_pick(c(0, 1, -0, NA, NaN)), n),    # constant: zero spread
              cumsum(rnorm(n)),
              runif(n) * 10^sample(-300:300, 1))
  hit <- runif(n) < fz_pick(c(0, 0, 0.02, 0.1, 0.5))
  x[hit] <- fz_pick(fz_odd_values, sum(hit))
  x
}

fz_atomic <- function(type, n) {
  switch(type,
         logical = fz_pick(c(TRUE, FALSE, NA), n),
         integer = fz_pick(c(-3:3, NA, .Machine$integer.max, -.Machine$integer.max), n),
         double = fz_doubles(n),
         complex = complex(real = fz_doubles(n),
                           imaginary = if (runif(1) < 0.6) 0 else fz_doubles(n)),
         raw = as.raw(sample.int(256, n, replace = TRUE) - 1L),
         character = fz_pick(c("a", "1", "", NA, "TRUE"), n))
}

fz_numeric_type <- function() fz_pick(c("double", "double", "double", "integer", "logical",
                                        "complex", "raw"))
fz_any_type <- function() fz_pick(c("double", "integer", "logical", "complex", "raw",
                                    "character"))

# ---- objects -----------------------------------------------------------------------------

# S4 objects for the fuzz: one that is a double vector underneath, one that is not a vector.
fz_s4_classes <- function() {
  if (!methods::isClass("ZelkFuzzNum")) {
    methods::setClass("ZelkFuzzNum", contains = "numeric", where = globalenv())
    methods::setClass("ZelkFuzzObj", representation(x = "numeric"), where = globalenv())
  }
}

# Objects of the non-vector kinds, and ALTREP vectors.
fz_weird <- function() {
  n <- fz_length()
  switch(sample.int(24, 1),
         NULL,
         list(1, 2, 3),
         as.list(fz_doubles(n)),
         data.frame(a = fz_doubles(3), b = 1:3),
         factor(fz_pick(c("u", "v", "w"), max(n, 1))),
         { e <- new.env(); assign("a", 1, envir = e); e },
         new.env(),
         globalenv(),
         eval(quote(function(x) x), globalenv()),
         sum,
         `if`,
         quote(x),
         quote(f(x, 1)),
         stats::as.formula("y ~ x", env = globalenv()),
         expression(1 + 2),
         pairlist(a = 1, b = 2),
         methods::new("ZelkFuzzNum", fz_doubles(n)),
         methods::new("ZelkFuzzObj", x = 1),
         methods::new("externalptr"),
         seq_len(n),                                  # ALTREP compact integer sequence
         if (n > 0) (1e10 + 0):(1e10 + n - 1) else double(0),  # ALTREP compact double sequence
         .Internal(wrap_meta(fz_doubles(n), 0L, 0L)), # ALTREP wrapper
         as.character(seq_len(n)),                    # ALTREP deferred string
         as.POSIXlt("2020-01-01", tz = "UTC"))
}

# Attributes of every kind, added at random; an attribute R refuses is left out.
fz_decorate <- function(x) {
  if (is.null(x) || is.environment(x) || is.symbol(x) || is.primitive(x) ||
      typeof(x) == "externalptr" || runif(1) < 0.5) return(x)
  set <- function(obj, name, value) tryCatch({ attr(obj, name) <- value; obj },
                                            error = function(e) obj)
  for (k in seq_len(sample.int(3, 1))) {
    n <- length(x)
    x <- switch(sample.int(10, 1),
                set(x, "names", if (n > 0) paste0("n", seq_len(n)) else character(0)),
                set(x, "names", "only"),
                set(x, "class", fz_pick(c("foo", "factor", "data.frame", "matrix", "numeric"))),
                set(x, "levels", c("a", "b")),
                set(x, "tsp", c(1, n, 1)),
                set(x, "comment", "a comment"),
                set(x, "zelk", new.env()),
                set(x, "zelk", list(sum, quote(y), NULL)),
                set(x, "dimnames", if (!is.null(fz_honest_dims(x))) lapply(dim(x), seq_len)),
                if (isS4(x)) x else tryCatch(asS4(x), error = function(e) x))
  }
  x
}

# A copy of x (which has a dim attribute) whose dim attribute lies: its values are patched, or
# its type is patched from integer to logical (lying_dims(), helper-objects.R).
fz_lie <- function(x) {
  if (is.null(attr(x, "dim"))) return(x)
  if (runif(1) < 0.15) return(lying_dims(x, logical_dims = TRUE))
  lies <- fz_pick(c(0L, 1L, 2L, 3L, 7L, 3000000L, -1L, -3L, NA, .Machine$integer.max,
                    -.Machine$integer.max), length(dim(x)))
  lying_dims(x, lies)
}

fz_rows <- function() fz_pick(c(0, 1, 1, 2, 3, 5, 7, 8, 9, 13, 20, 33, 40))
fz_cols <- function() fz_pick(c(0, 1, 2, 3, 4, 17, 20, 64, 65, 66, 130))

fz_matrix <- function(type, rows, cols) {
  matrix(fz_atomic(type, rows * cols), rows, cols)
}

# Matrices, arrays and matrix-like objects of odd shapes.
fz_shaped <- function() {
  type <- if (runif(1) < 0.85) fz_numeric_type() else fz_any_type()
  switch(sample.int(8, 1),
         fz_matrix(type, fz_rows(), fz_cols()),
         fz_matrix(type, 0, fz_cols()),
         fz_matrix(type, fz_rows(), 0),
         fz_matrix(type, 1, 1),
         array(fz_atomic(type, 24), c(2, 3, 4)),
         array(fz_atomic(type, 5), 5),
         fz_lie(fz_matrix(type, fz_pick(c(1, 2, 3)), fz_pick(c(2, 3, 17)))),
         matrix(as.list(1:4), 2, 2))
}

# Any object at all.
fz_any <- function() {
  x <- switch(sample.int(4, 1),
              fz_atomic(fz_any_type(), fz_length()),
              fz_shaped(),
              fz_weird(),
              fz_atomic(fz_numeric_type(), fz_length()))
  fz_decorate(x)
}

fz_flag_values <- function() {
  list(TRUE, FALSE, NA, 0L, 1L, 2.5, 0, NaN, -0, 0i, 1i, as.raw(0), as.raw(7), NA_integer_,
       NA_real_, NA_complex_, c(TRUE, FALSE), logical(0), "TRUE", list(TRUE), NULL)
}

fz_row_values <- function(rows) {
  list(0L, 1L, rows - 1L, as.integer(rows), -1L, .Machine$integer.max,
       -.Machine$integer.max, NA_integer_, NA, NA_real_, 1e10, -1e10, 2^31, -2^31 - 1, Inf,
       -Inf, NaN, 0.9, -0.5, rows - 0.5, 1 + 0i, 1 + 1i, TRUE, as.raw(1), "0", 1:2,
       integer(0), list(0L))
}

# Arguments that fit the entry point (shared length or column count), each replaced at random
# by any object, or a cast of it to another type.
fz_structured_args <- function(kinds) {
  n <- fz_length()
  m <- fz_cols()
  nrow_pred <- fz_rows()
  args <- list()
  for (k in seq_along(kinds)) {
    kind <- kinds[k]
    value <- switch(kind,
                    vec = fz_atomic(fz_numeric_type(), if (runif(1) < 0.85) n else fz_length()),
                    mat = {
                      rows <- if (k == 1) nrow_pred else fz_rows()
                      fz_matrix(fz_numeric_type(), rows, if (runif(1) < 0.85) m else fz_cols())
                    },
                    flag = if (runif(1) < 0.5) fz_pick(c(TRUE, FALSE)) else fz_pick(fz_flag_values())[[1]],
                    row = if (runif(1) < 0.5 && nrow_pred > 0) sample.int(nrow_pred, 1) - 1L
                          else fz_pick(fz_row_values(nrow_pred))[[1]])
    if (runif(1) < 0.12) value <- fz_any()
    if (runif(1) < 0.2) value <- fz_decorate(value)
    args[k] <- list(value)
  }
  args
}

# ---- the model of the documented rules ---------------------------------------------------

fz_coercible <- c("logical", "integer", "double", "complex", "raw")

fz_plain <- function(x) {
  y <- x
  attributes(y) <- NULL
  if (isS4(y)) y <- asS3(y)
  y
}

fz_length_of <- function(x) {
  if (typeof(x) %in% c("environment", "S4", "externalptr", "closure", "builtin", "special",
                       "symbol")) return(length(x))
  length(fz_plain(x))
}

fz_fail <- function(message, class) list(ok = FALSE, message = message, class = class)
fz_not_compatible <- function(target) {
  fz_fail(paste("not compatible with", target), "Rcpp::not_compatible")
}

# x converted to `type` by R beforehand, attributes dropped: list(ok, value) or a failure (an R
# error raised while coercing, as under options(warn = 2)).
# Whether a coercion of the model warned (which a warning handler of the caller would see).
fz_state <- new.env()

fz_coerce <- function(x, type, refusal) {
  if (typeof(x) != type && !typeof(x) %in% fz_coercible) return(fz_not_compatible(refusal))
  quiet <- getOption("warn") < 2
  v <- tryCatch(withCallingHandlers(as.vector(fz_plain(x), type), warning = function(w) {
    fz_state$warned <- TRUE
    if (quiet) invokeRestart("muffleWarning")
  }), error = identity)
  if (inherits(v, "error")) return(list(ok = FALSE, message = conditionMessage(v), class = NA))
  list(ok = TRUE, value = v)
}

fz_honest_dims <- function(x) {
  if (!is.matrix(x)) return(NULL)
  d <- attr(x, "dim")
  if (anyNA(d) || any(d < 0) || prod(as.double(d)) != length(fz_plain(x))) return(NULL)
  d
}

fz_convert <- function(kind, x) {
  switch(kind,
         vec = fz_coerce(x, "double", "REALSXP"),
         mat = {
           v <- fz_coerce(x, "double", "REALSXP")
           if (!v$ok) return(v)
           d <- fz_honest_dims(x)
           if (is.null(d)) return(fz_fail("not a matrix", "Rcpp::not_a_matrix"))
           list(ok = TRUE, value = matrix(v$value, d[1], d[2]))
         },
         flag = {
           if (fz_length_of(x) != 1) return(fz_fail("expecting a single value",
                                                    "Rcpp::not_compatible"))
           fz_coerce(x, "logical", "LGLSXP")
         },
         row = {
           if (fz_length_of(x) != 1) return(fz_fail("expecting a single value",
                                                    "Rcpp::not_compatible"))
           fz_coerce(x, "integer", "INTSXP")
         })
}

# The predicted outcome: list(ok = TRUE, plain = converted arguments) or a failure; its
# `warned` tells whether a conversion warned on the way.
fz_predict <- function(entry, args) {
  fz_state$warned <- FALSE
  out <- fz_predict_outcome(entry, args)
  out$warned <- fz_state$warned
  out
}

fz_predict_outcome <- function(entry, args) {
  plain <- vector("list", length(args))
  for (k in rev(seq_along(args))) {
    v <- fz_convert(entry$kinds[k], args[[k]])
    if (!v$ok) return(v)
    plain[k] <- list(v$value)
  }
  failure <- entry$fails(plain)
  if (!is.null(failure)) return(fz_fail(failure$message, failure$class))
  list(ok = TRUE, plain = plain)
}

# ---- calling -----------------------------------------------------------------------------

fz_is_condition <- function(x) inherits(x, "condition")

fz_same_outcome <- function(a, b) {
  if (fz_is_condition(a) || fz_is_condition(b)) {
    return(fz_is_condition(a) && fz_is_condition(b) && identical(class(a), class(b)) &&
             identical(conditionMessage(a), conditionMessage(b)) &&
             identical(conditionCall(a), conditionCall(b)))
  }
  identical(a, b)
}

# A copy that shares nothing with x, for telling whether a call wrote into its argument.
# Environments are compared by their bindings (serialize would give a new one), external
# pointers by their printed address.
fz_snapshot <- function(x) {
  if (identical(x, globalenv())) return(list(kind = "globalenv"))
  if (is.environment(x)) {
    return(list(kind = "env", attributes = fz_snapshot_attributes(x),
                contents = lapply(as.list(x, all.names = TRUE, sorted = TRUE), fz_snapshot)))
  }
  if (typeof(x) == "externalptr") {
    return(list(kind = "externalptr", at = utils::capture.output(print(x))))
  }
  if (typeof(x) == "list") {
    return(list(kind = "list", attributes = fz_snapshot_attributes(x),
                contents = lapply(unname(unclass(x)), fz_snapshot)))
  }
  if (any(vapply(attributes(x), is.environment, TRUE))) {
    return(list(kind = "attributed", plain = fz_snapshot(fz_plain(x)),
                attributes = fz_snapshot_attributes(x)))
  }
  list(kind = "value", value = unserialize(serialize(x, NULL)))
}

fz_snapshot_attributes <- function(x) {
  a <- attributes(x)
  if (is.null(a)) return(NULL)
  list(names = names(a), values = lapply(unname(a), fz_snapshot))
}

fz_describe <- function(x) {
  out <- tryCatch(utils::capture.output(utils::str(x, vec.len = 3, give.attr = TRUE)),
                  error = function(e) paste("<", typeof(x), ">"))
  paste(utils::head(out, 6), collapse = " | ")
}

fz_describe_outcome <- function(o) {
  if (fz_is_condition(o)) paste0("error [", paste(class(o), collapse = ", "), "]: ", conditionMessage(o))
  else paste("value", fz_describe(o))
}

# The normal calls (the table's), by entry point, to check that the library still works after
# each call.
fz_normal_calls <- function() {
  data <- normal_data()
  calls <- lapply(zelk_entry_points, normal_args, data = data)
  names(calls) <- vapply(zelk_entry_points, `[[`, "", "name")
  calls
}

# The generators that the table's `vary` draws the other entry points' arguments from.
fz_generators <- list(
  args = function(kinds) fz_structured_args(kinds),
  any = function() fz_any(),
  pick = function(values) values[[sample.int(length(values), 1)]],
  # The library's score codes (1 r2, 2 r2var, 3 agreement, 4 count), and others.
  score = function() {
    switch(sample.int(8, 1), 1L, 2L, 3L, 4L, 1L, 0L, 5L, fz_any())
  },
  # The settings as R hands them over, c(threads, progress), and others.
  settings = function() {
    switch(sample.int(6, 1), c(1, 0), c(2, 0), c(1, 0), c(NaN, 0), 1, fz_any())
  },
  # One double per row of `pred` when it has a sensible number of rows, else any length.
  sums = function(pred) {
    n <- tryCatch(nrow(pred), error = function(e) NULL)
    fz_doubles(if (length(n) == 1 && !is.na(n) && n >= 0 && n <= 1000) n else fz_length())
  })

# The signal mask of R's thread, the whole of a hold's mask, read by a hold released at once.
fz_signal_mask <- function() {
  mask <- .Call("Zelk_holdSigintC", PACKAGE = "Zelk")
  .Call("Zelk_releaseSigintC", mask, PACKAGE = "Zelk")
  mask
}

# ---- the loop ----------------------------------------------------------------------------

fz_generate <- function(i, seed, shares) {
  set.seed(seed + i)
  entry <- zelk_entries[[sample.int(length(zelk_entries), 1)]]
  args <- if (runif(1) < 0.7) fz_structured_args(entry$kinds) else {
    lapply(seq_along(entry$kinds), function(k) fz_any())
  }
  warn <- if (runif(1) < shares$warn2) 2 else 0
  # The generator state the call finds: none, a valid one, one R warns about and ignores, one R
  # refuses (an error while the call opens its random-number scope), or a valid one whose
  # binding is locked (an error while the call writes it back).
  seed_mode <- fz_pick(c("fresh", "set"), 1)
  if (runif(1) < 0.08) seed_mode <- fz_pick(c("character", "short", "locked"))
  # A warning handler that calls the library again, then lets the call go on or leaves it.
  nested <- if (warn < 2 && seed_mode %in% c("fresh", "set") && runif(1) < 0.15) {
    list(entry = zelk_entries[[sample.int(length(zelk_entries), 1)]]$name, leave = runif(1) < 0.5)
  }
  list(entry = entry, args = args, warn = warn, torture = runif(1) < shares$torture,
       seed_mode = seed_mode, rng = sample.int(1e6, 1), nested = nested)
}

fz_corrupt_seeds <- list(character = "junk", short = c(10403L, 1:5))

# The error R raises while reading or writing the generator state in `mode`, or NULL.
fz_seed_error <- function(mode, warn) {
  if (mode == "locked") {
    e <- new.env()
    assign(".Random.seed", 1L, envir = e)
    lockBinding(".Random.seed", e)
    return(tryCatch({ assign(".Random.seed", 2L, envir = e); NULL }, error = conditionMessage))
  }
  if (!mode %in% names(fz_corrupt_seeds)) return(NULL)
  old <- options(warn = warn)
  on.exit(options(old))
  assign(".Random.seed", fz_corrupt_seeds[[mode]], envir = globalenv())
  msg <- tryCatch(withCallingHandlers({ stats::runif(1); NULL }, warning = function(w) {
    if (warn < 2) invokeRestart("muffleWarning")
  }), error = conditionMessage)
  assign(".Random.seed", fz_corrupt_seeds[[mode]], envir = globalenv())
  msg
}

fz_set_seed_state <- function(mode, rng) {
  if (exists(".Random.seed", envir = globalenv())) rm(".Random.seed", envir = globalenv())
  switch(mode,
         fresh = NULL,
         set = , locked = set.seed(rng),
         assign(".Random.seed", fz_corrupt_seeds[[mode]], envir = globalenv()))
  if (mode == "locked") lockBinding(".Random.seed", globalenv())
  if (exists(".Random.seed", envir = globalenv())) get(".Random.seed", envir = globalenv())
}

fz_clear_seed_state <- function() {
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) return(invisible())
  if (bindingIsLocked(".Random.seed", globalenv())) unlockBinding(".Random.seed", globalenv())
  rm(".Random.seed", envir = globalenv())
}

# The outcome of a call whose warnings reach a handler that first makes the normal call of
# `nested$entry` (its outcome kept in fz_state$nested_outcome) and then lets the call go on or
# leaves it (the outcome is then a "zelk_fuzz_left" object).
fz_outcome_nested <- function(name, args, nested, normal) {
  fz_state$nested_outcome <- NULL
  tryCatch(withRestarts(withCallingHandlers(entry_call(name, args), warning = function(w) {
    if (is.null(fz_state$nested_outcome)) {
      fz_state$nested_outcome <- entry_outcome(nested$entry, normal[[nested$entry]])
    }
    if (nested$leave) invokeRestart("zelk_fuzz_leave") else invokeRestart("muffleWarning")
  }), zelk_fuzz_leave = function() structure(list(), class = "zelk_fuzz_left")),
  error = identity)
}

fz_share <- function(var, default) {
  v <- Sys.getenv(var, "")
  if (nzchar(v)) as.numeric(v) else default
}

# Runs call i; returns a description of what went wrong, or a record of what happened.
fz_check_one <- function(i, seed, shares, normal, baseline, verbose = FALSE) {
  case <- fz_generate(i, seed, shares)
  entry <- case$entry
  args <- case$args
  problem <- function(what) {
    paste0("call ", i, " (", entry$name, ", warn = ", case$warn, ", seed ", case$seed_mode,
           if (!is.null(case$nested)) paste0(", nested ", case$nested$entry,
                                             if (case$nested$leave) " leaving"),
           "): ", what, "; args: ", paste(vapply(args, fz_describe, ""), collapse = " ;; "))
  }
  if (verbose) {
    cat("call", i, ":", entry$name, "warn =", case$warn, "torture =", case$torture,
        "seed =", case$seed_mode, "nested =", deparse(case$nested), "\n")
    for (a in args) cat("  ", fz_describe(a), "\n")
  }

  before <- lapply(args, fz_snapshot)
  old <- options(warn = case$warn)
  predicted <- fz_predict(entry, args)
  options(old)
  seed_error <- fz_seed_error(case$seed_mode, case$warn)
  if (!is.null(seed_error)) predicted <- list(ok = FALSE, message = seed_error, class = NA)
  leaves <- !is.null(case$nested) && case$nested$leave && predicted$warned && is.null(seed_error)

  seed_before <- fz_set_seed_state(case$seed_mode, case$rng)
  out <- if (is.null(case$nested)) entry_outcome(entry$name, args, warn = case$warn)
         else fz_outcome_nested(entry$name, args, case$nested, normal)
  seed_after <- if (exists(".Random.seed", envir = globalenv())) get(".Random.seed", envir = globalenv())
  fz_clear_seed_state()

  # The generator state: written back whenever the scope was opened, never changed.
  seed_problem <- switch(case$seed_mode,
    fresh = if (!is.integer(seed_after)) ".Random.seed not written back",
    set = , locked = if (!identical(seed_after, seed_before)) ".Random.seed changed",
    character = if (case$warn < 2 && !is.integer(seed_after)) ".Random.seed not written back"
                else if (case$warn == 2 && !identical(seed_after, seed_before)) ".Random.seed changed",
    short = if (!identical(seed_after, seed_before)) ".Random.seed changed")
  if (!is.null(seed_problem)) return(problem(seed_problem))
  after <- lapply(args, fz_snapshot)
  if (!identical(before, after)) return(problem("an argument changed"))

  if (!is.null(case$nested) && predicted$warned && is.null(seed_error)) {
    if (!identical(fz_state$nested_outcome, baseline[[case$nested$entry]])) {
      return(problem(paste("the call made from the warning handler gave",
                           fz_describe_outcome(fz_state$nested_outcome))))
    }
  }

  if (leaves) {
    if (!inherits(out, "zelk_fuzz_left")) {
      return(problem(paste("the handler left the call, yet it ended with", fz_describe_outcome(out))))
    }
  } else if (inherits(out, "zelk_fuzz_left")) {
    return(problem("left through the handler where no warning was expected"))
  } else if (fz_is_condition(out)) {
    if (!inherits(out, "error")) return(problem(paste("signalled a non-error", fz_describe_outcome(out))))
    if (predicted$ok) return(problem(paste("failed where a value was expected:", fz_describe_outcome(out))))
    if (!identical(conditionMessage(out), predicted$message)) {
      return(problem(paste0("message '", conditionMessage(out), "', expected '", predicted$message, "'")))
    }
    expected_class <- if (is.na(predicted$class)) NULL else c(predicted$class, "C++Error", "error", "condition")
    if (!is.null(expected_class) && !identical(class(out), expected_class)) {
      return(problem(paste("class", paste(class(out), collapse = ", "))))
    }
    if (is.null(expected_class) && inherits(out, "C++Error")) {
      return(problem("an R error came back translated as a C++ failure"))
    }
  } else {
    if (!predicted$ok) {
      return(problem(paste("returned a value where", predicted$message, "was expected")))
    }
    shape <- entry$shape(out, predicted$plain)
    if (!is.null(shape)) return(problem(paste("value:", shape)))
    again <- entry_outcome(entry$name, predicted$plain)
    if (!identical(out, again)) return(problem("value differs from the call on plain copies of the arguments"))
  }

  if (case$torture && is.null(case$nested) && is.null(seed_error)) {
    fz_set_seed_state(case$seed_mode, case$rng)
    tortured <- entry_outcome(entry$name, args, warn = case$warn, torture = TRUE)
    fz_clear_seed_state()
    if (!fz_same_outcome(out, tortured)) {
      return(problem(paste("under gctorture:", fz_describe_outcome(tortured), "; without:",
                           fz_describe_outcome(out))))
    }
  }

  # Afterwards the library works as before, and its random-number scope is closed: a normal
  # call writes .Random.seed back again.
  check <- entry_outcome(entry$name, normal[[entry$name]])
  if (!identical(check, baseline[[entry$name]])) {
    return(problem(paste("the normal call afterwards gave", fz_describe_outcome(check))))
  }
  if (!exists(".Random.seed", envir = globalenv())) {
    return(problem("the scope stayed open: the normal call afterwards wrote no .Random.seed"))
  }
  structure(list(), outcome = if (fz_is_condition(out)) "error" else "value", torture = case$torture,
            warn = case$warn, what = paste(entry$name, if (leaves) "left by the handler" else if (fz_is_condition(out)) {
              if (inherits(out, "C++Error")) conditionMessage(out) else "R error"
            } else "value"))
}

# ---- the table's other entry points -------------------------------------------------------
#
# Beside call i of the exact face, call i of the other entry points (those of the field analysis
# functions, the internal ones and those of interrupts and the SIGINT hold), generated from
# seed + fz_other_offset + i: a row of the table at random, its arguments from its `vary`. No
# model predicts these outcomes; each call must return a value or signal an R error of class
# "error", leave its arguments and the signal mask as they were, write .Random.seed back when
# it opens the random-number scope and change a set one never, give the identical outcome when
# re-run under gctorture (a share of the calls), and leave the library working: its normal call
# afterwards gives the normal result.

fz_other_offset <- 104729L

fz_other_entries <- function() Filter(function(e) e$family != "exact", zelk_entry_points)

fz_generate_other <- function(i, seed, shares) {
  set.seed(seed + fz_other_offset + i)
  rows <- fz_other_entries()
  entry <- rows[[sample.int(length(rows), 1)]]
  args <- entry$vary(fz_generators)
  list(entry = entry, args = args, warn = if (runif(1) < shares$warn2) 2 else 0,
       torture = runif(1) < shares$torture, seed_mode = fz_pick(c("fresh", "set")),
       rng = sample.int(1e6, 1))
}

# Runs call i of the other entry points, as fz_check_one does call i of the exact face.
fz_check_other <- function(i, seed, shares, normal, baseline, mask, verbose = FALSE) {
  case <- fz_generate_other(i, seed, shares)
  entry <- case$entry
  args <- case$args
  problem <- function(what) {
    paste0("other call ", i, " (", entry$name, ", warn = ", case$warn, ", seed ",
           case$seed_mode, "): ", what, "; args: ",
           paste(vapply(args, fz_describe, ""), collapse = " ;; "))
  }
  if (verbose) {
    cat("other call", i, ":", entry$name, "warn =", case$warn, "torture =", case$torture,
        "seed =", case$seed_mode, "\n")
    for (a in args) cat("  ", fz_describe(a), "\n")
  }

  before <- lapply(args, fz_snapshot)
  seed_before <- fz_set_seed_state(case$seed_mode, case$rng)
  out <- entry_outcome(entry$name, args, warn = case$warn)
  seed_after <- if (exists(".Random.seed", envir = globalenv())) get(".Random.seed", envir = globalenv())
  fz_clear_seed_state()

  seed_problem <- switch(case$seed_mode,
    fresh = if (entry$rng && !is.integer(seed_after)) ".Random.seed not written back"
            else if (!entry$rng && !is.null(seed_after)) ".Random.seed written",
    set = if (!identical(seed_after, seed_before)) ".Random.seed changed")
  if (!is.null(seed_problem)) return(problem(seed_problem))
  if (!identical(before, lapply(args, fz_snapshot))) return(problem("an argument changed"))
  if (fz_is_condition(out) && !inherits(out, "error")) {
    return(problem(paste("signalled a non-error", fz_describe_outcome(out))))
  }
  if (!identical(fz_signal_mask(), mask)) return(problem("the signal mask changed"))

  if (case$torture) {
    fz_set_seed_state(case$seed_mode, case$rng)
    tortured <- entry_outcome(entry$name, args, warn = case$warn, torture = TRUE)
    fz_clear_seed_state()
    if (!fz_same_outcome(out, tortured)) {
      return(problem(paste("under gctorture:", fz_describe_outcome(tortured), "; without:",
                           fz_describe_outcome(out))))
    }
  }

  check <- entry_outcome(entry$name, normal[[entry$name]])
  if (!identical(check, baseline[[entry$name]])) {
    return(problem(paste("the normal call afterwards gave", fz_describe_outcome(check))))
  }
  if (entry$rng && !exists(".Random.seed", envir = globalenv())) {
    return(problem("the scope stayed open: the normal call afterwards wrote no .Random.seed"))
  }
  what <- if (fz_is_condition(out)) {
    paste("error", if (inherits(out, "C++Error") || inherits(out, "zelk_error")) class(out)[1]
                   else "(an R error)")
  } else "value"
  structure(list(), outcome = if (fz_is_condition(out)) "error" else "value",
            torture = case$torture, warn = case$warn, what = paste(entry$name, what))
}

fz_shares <- function(torture = fz_share("ZELK_FUZZ_TORTURE", 0.01),
                      warn2 = fz_share("ZELK_FUZZ_WARN2", 0.2)) {
  list(torture = torture, warn2 = warn2)
}

fz_baseline <- function(normal) {
  out <- lapply(names(normal), function(n) entry_outcome(n, normal[[n]]))
  names(out) <- names(normal)
  out
}

# Runs calls 1 .. `calls` (those with i %% shard[2] == shard[1]), each call i of the exact face
# and then call i of the other entry points; returns counts and problems ("calls" counts the
# first, "other" the second; "values", "errors", "tortured" and "warn2" count both).
fuzz_run <- function(calls, seed = 20240611, shard = c(0, 1), shares = fz_shares(), trace = "",
                     max_problems = 25) {
  fz_s4_classes()
  normal <- fz_normal_calls()
  baseline <- fz_baseline(normal)
  mask <- fz_signal_mask()
  trace_con <- if (nzchar(trace)) file(trace, "w") else NULL
  if (!is.null(trace_con)) on.exit(close(trace_con), add = TRUE)
  counts <- c(calls = 0, other = 0, values = 0, errors = 0, tortured = 0, warn2 = 0)
  problems <- character(0)
  seen <- list()
  record <- function(r) {
    counts[if (attr(r, "outcome") == "error") "errors" else "values"] <<-
      counts[if (attr(r, "outcome") == "error") "errors" else "values"] + 1
    what <- attr(r, "what")
    seen[[what]] <<- if (is.null(seen[[what]])) 1 else seen[[what]] + 1
    counts["tortured"] <<- counts["tortured"] + attr(r, "torture")
    counts["warn2"] <<- counts["warn2"] + (attr(r, "warn") == 2)
  }
  for (i in seq_len(calls)) {
    if (i %% shard[2] != shard[1]) next
    if (!is.null(trace_con)) { writeLines(as.character(i), trace_con); flush(trace_con) }
    r <- fz_check_one(i, seed, shares, normal, baseline)
    counts["calls"] <- counts["calls"] + 1
    if (is.character(r)) {
      problems <- c(problems, r)
      if (length(problems) >= max_problems) break
    } else {
      record(r)
      if (!identical(fz_signal_mask(), mask)) {
        problems <- c(problems, paste("call", i, "changed the signal mask"))
      }
    }
    if (!is.null(trace_con)) { writeLines(paste("other", i), trace_con); flush(trace_con) }
    r <- fz_check_other(i, seed, shares, normal, baseline, mask)
    counts["other"] <- counts["other"] + 1
    if (is.character(r)) {
      problems <- c(problems, r)
      if (length(problems) >= max_problems) break
    } else {
      record(r)
    }
  }
  # After everything: every normal call still gives its normal result.
  for (n in names(normal)) {
    if (!identical(entry_outcome(n, normal[[n]]), baseline[[n]])) {
      problems <- c(problems, paste("after the loop, the normal call of", n, "changed"))
    }
  }
  list(counts = counts, problems = problems, seen = unlist(seen))
}

# ---- the field analysis under missing values ----------------------------------------------
#
# Call i: a small field with a random pattern of missing values (NA and NaN scattered at some
# rate, whole rows of either matrix missing, whole columns missing in both matrices or in one,
# now and then an infinity, which is present), a fifth of them 63 to 130 columns wide with gaps
# beside the boundaries of the 64-column words, fed to fieldScores (each score), fieldCor or
# fieldLm (a random row, with or without residuals) under "pairwise.complete.obs" or
# "complete.obs", on one thread or three. Its value must be the centred oracle's of
# helper-reference-face.R bit for bit (which keeps complete.obs's columns itself, the residuals
# in their columns), with the rows' names, and its warnings those ref_face_warnings() says; when complete.obs leaves no column of several, the call must fail with
# zelk_observations_error, and a field of fewer than 3 columns with zelk_short_series_error. Call i is generated from seed + fzm_seed_offset + i.

fzm_seed_offset <- 7919L
fzm_missing <- c(NA, NaN)
# The wide fields' widths, and the columns beside the 64-column words' boundaries (from 1).
fzm_wide <- c(63, 64, 65, 128, 130)
fzm_edges <- c(63, 64, 65, 66, 127, 128, 129, 130)

fzm_field <- function() {
  np <- fz_pick(1:5)
  nr <- fz_pick(c(0:8, 13))
  # A fifth of the fields straddle the 64-column words of the presence bits.
  wide <- runif(1) < 0.2
  m <- if (wide) fz_pick(fzm_wide) else fz_pick(c(0:4, 6, 9, 12, 17))
  values <- function(n) switch(sample.int(3, 1),
                               round(rnorm(n) * 3, 1),     # ties and level steps
                               floor(runif(n) * 5) - 2,    # small whole numbers
                               rnorm(n))
  pred <- matrix(values(np * m), np, m)
  resp <- matrix(values(nr * m), nr, m)
  rate <- fz_pick(c(0, 0, 0.02, 0.05, 0.1, 0.3))
  scatter <- function(x) {
    hit <- runif(length(x)) < rate
    x[hit] <- fz_pick(fzm_missing, sum(hit))
    x
  }
  pred[] <- scatter(pred)
  resp[] <- scatter(resp)
  if (m > 0 && runif(1) < 0.3) pred[sample.int(np, 1), ] <- fz_pick(fzm_missing, m)
  if (m > 0 && nr > 0 && runif(1) < 0.3) resp[sample.int(nr, 1), ] <- fz_pick(fzm_missing, m)
  if (m > 0 && runif(1) < 0.4) {
    cols <- sample.int(m, sample.int(min(m, 3), 1))
    side <- fz_pick(c("both", "pred", "resp"))
    if (side != "resp") pred[, cols] <- fz_pick(fzm_missing, np * length(cols))
    if (side != "pred" && nr > 0) resp[, cols] <- fz_pick(fzm_missing, nr * length(cols))
  }
  if (wide) {
    # Gaps beside the boundaries of the words, in some rows of each matrix.
    edges <- fzm_edges[fzm_edges <= m]
    for (side in c("pred", "resp")) {
      x <- if (side == "pred") pred else resp
      for (r in seq_len(nrow(x))) {
        if (runif(1) < 0.5) {
          cols <- edges[runif(length(edges)) < 0.4]
          x[r, cols] <- fz_pick(fzm_missing, length(cols))
        }
      }
      if (side == "pred") pred <- x else resp <- x
    }
  }
  if (length(resp) > 0 && runif(1) < 0.1) resp[sample.int(length(resp), 1)] <- fz_pick(c(Inf, -Inf))
  if (runif(1) < 0.5) rownames(pred) <- paste0("p", seq_len(np))
  if (nr > 0 && runif(1) < 0.5) rownames(resp) <- paste0("r", seq_len(nr))
  list(pred = pred, resp = resp)
}

fzm_generate <- function(i, seed) {
  set.seed(seed + fzm_seed_offset + i)
  f <- fzm_field()
  fn <- fz_pick(c("fieldScores", "fieldCor", "fieldLm"))
  # The wide fields mostly pairwise, where the words' boundaries are met.
  wide <- ncol(f$pred) %in% fzm_wide
  uses <- c("pairwise.complete.obs", if (wide) c("pairwise.complete.obs", "pairwise.complete.obs"),
            "complete.obs")
  list(f = f, fn = fn, use = fz_pick(uses),
       score = fz_pick(c("r2", "r2var", "agreement")),
       row = sample.int(nrow(f$pred), 1), residuals = runif(1) < 0.5,
       threads = fz_pick(c(1L, 1L, 3L)))
}

# On three threads every call is cut into the smallest tasks (the library's test setting), so
# that even these small fields reach the threads.
fzm_call <- function(case) {
  f <- case$f
  old <- options(Zelk.threads = case$threads)
  on.exit(options(old))
  if (case$threads > 1) {
    Sys.setenv(ZELK_TEST_TINY_TASKS = "1")
    on.exit(Sys.unsetenv("ZELK_TEST_TINY_TASKS"), add = TRUE)
  }
  # The warnings' first classes, muffled, beside the value (or the failure).
  warned <- character()
  value <- withCallingHandlers(outcome(switch(case$fn,
    fieldScores = fieldScores(f$pred, f$resp, case$score, use = case$use),
    fieldCor = fieldCor(f$pred, f$resp, use = case$use),
    fieldLm = fieldLm(f$pred, f$resp, case$row, residuals = case$residuals, use = case$use))),
    warning = function(w) {
      warned[length(warned) + 1L] <<- class(w)[1L]
      invokeRestart("muffleWarning")
    })
  list(value = value, warnings = warned)
}

# list(value = the oracle's values, unnamed), or list(error = the class of the failure the call
# must raise).
fzm_expected <- function(case) {
  pred <- case$f$pred
  resp <- case$f$resp
  use <- case$use
  # A series needs 3 observations: fewer columns are refused before anything else.
  if (ncol(pred) < 3) return(list(error = "zelk_short_series_error"))
  if (use == "complete.obs") {
    keep <- ref_complete_columns(pred, resp)
    if (length(keep) > 0 && !any(keep)) return(list(error = "zelk_observations_error"))
  }
  # The centred oracle takes complete.obs itself (its columns kept, agreement's dropped ones
  # gaps), and the residuals in their columns.
  row <- if (case$fn == "fieldLm") case$row
  list(value = switch(case$fn,
    fieldScores = ref_field_scores(pred, resp, case$score, use),
    fieldCor = ref_field_cor(pred, resp, use),
    fieldLm = ref_field_lm(pred, resp, case$row, use)),
    warnings = as.character(ref_face_warnings(pred, resp, use, row)))
}

# What is wrong with the call's outcome, or NULL.
fzm_problem <- function(case, got, expected) {
  f <- case$f
  if (!is.null(expected$error)) {
    if (!inherits(got, expected$error)) {
      return(paste("expected a", expected$error, "but got", fz_describe_outcome(got)))
    }
    return(NULL)
  }
  want <- expected$value
  if (inherits(got, "error")) return(paste("failed:", fz_describe_outcome(got)))
  switch(case$fn,
    fieldScores = {
      if (!identical(names(got), rownames(f$pred))) return("names are not the rows of pred")
      bits_difference(unname(got), want)
    },
    fieldCor = {
      names <- list(rownames(f$pred), rownames(f$resp))
      if (all(vapply(names, is.null, NA))) names <- NULL
      if (!identical(dimnames(got), names)) return("dimnames are not the rows of pred and resp")
      bits_difference(unname(got), want)
    },
    fieldLm = {
      summary <- if (case$residuals) got$summary else got
      if (!is.data.frame(summary)) return("no data frame of summaries")
      for (k in c("r", "intercept", "slope", "t", "df")) {
        d <- bits_difference(summary[[k]], want[[k]])
        if (!is.null(d)) return(paste0(k, ": ", d))
      }
      if (case$residuals) {
        d <- bits_difference(unname(got$residuals), want$residuals)
        if (!is.null(d)) return(paste("residuals:", d))
      }
      NULL
    })
}

# Runs call i of the field analysis; returns a description of what went wrong, or
# list(seen = what happened), as "fieldCor pairwise.complete.obs value".
fzm_check_one <- function(i, seed, verbose = FALSE) {
  case <- fzm_generate(i, seed)
  what <- paste(c(case$fn, if (case$fn == "fieldScores") case$score, case$use), collapse = " ")
  if (verbose) {
    cat("field analysis call", i, ":", what, "row", case$row, "residuals", case$residuals,
        "threads", case$threads, "\n")
    print(case$f)
  }
  run <- fzm_call(case)
  got <- run$value
  want <- fzm_expected(case)
  p <- fzm_problem(case, got, want)
  if (is.null(p) && is.null(want$error) && !identical(run$warnings, want$warnings)) {
    p <- sprintf("warned %s, expected %s", paste(run$warnings, collapse = ", "),
                 paste(want$warnings, collapse = ", "))
  }
  if (!is.null(p)) {
    return(sprintf("field analysis call %d (%s, row %d, residuals %s, %d threads): %s; pred %s; resp %s",
                   i, what, case$row, case$residuals, case$threads, p,
                   paste(deparse(case$f$pred), collapse = ""), paste(deparse(case$f$resp), collapse = "")))
  }
  list(seen = paste(what, if (is.null(want$error)) "value" else "error"))
}

# Runs field analysis calls 1 .. `calls` (those with i %% shard[2] == shard[1]); returns counts
# and problems, as fuzz_run does. With `trace`, "face i" is appended to that file before call i.
fuzz_face_run <- function(calls, seed = 20240611, shard = c(0, 1), trace = "", max_problems = 25) {
  trace_con <- if (nzchar(trace)) file(trace, "a") else NULL
  if (!is.null(trace_con)) on.exit(close(trace_con), add = TRUE)
  problems <- character(0)
  seen <- list()
  done <- 0
  for (i in seq_len(calls)) {
    if (i %% shard[2] != shard[1]) next
    if (!is.null(trace_con)) { writeLines(paste("face", i), trace_con); flush(trace_con) }
    r <- fzm_check_one(i, seed)
    done <- done + 1
    if (is.character(r)) {
      problems <- c(problems, r)
      if (length(problems) >= max_problems) break
      next
    }
    seen[[r$seen]] <- if (is.null(seen[[r$seen]])) 1 else seen[[r$seen]] + 1
  }
  list(calls = done, problems = problems, seen = unlist(seen))
}
