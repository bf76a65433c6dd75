# ---- the condition a failure signals -----------------------------------------------------

test_that("a translated failure is list(message, call, cppstack) with four classes", {
  e <- caught(zelk_cor(1:3, 1:4))
  expect_identical(names(unclass(e)), c("message", "call", "cppstack"))
  expect_identical(e$message, "Input vectors must have equal length!")
  expect_null(e$cppstack)
  expect_identical(class(e), c("Rcpp::exception", "C++Error", "error", "condition"))
  # The call is the last of sys.calls() as seen from the global environment.
  expect_null(e$call)
  from_global <- caught(eval(quote(zelk_cor(1:3, 1:4)), globalenv()))
  expect_identical(from_global$call, quote(zelk_cor(1:3, 1:4)))
})

test_that("failures can be caught by class", {
  expect_error(zelk_cor("a", 1), class = "Rcpp::not_compatible")
  expect_error(zelk_cor(1:2, 1), class = "C++Error")
  hit <- tryCatch(zelk_rsq_sum(1, 1, TRUE), `Rcpp::not_a_matrix` = function(e) "caught")
  expect_identical(hit, "caught")
})

test_that("the stop of the global environment signals; if it returns, base's stop does", {
  seen <- NULL
  assign("stop", function(...) { seen <<- list(...)[[1]]; invisible(NULL) }, envir = globalenv())
  on.exit(rm("stop", envir = globalenv()))
  e <- caught(zelk_cor("a", 1))
  expect_s3_class(seen, "Rcpp::not_compatible")
  expect_identical(class(e), c("Rcpp::not_compatible", "C++Error", "error", "condition"))
  expect_identical(conditionMessage(e), "not compatible with REALSXP")
})

# ---- the random-number scope -------------------------------------------------------------

test_that("every call, failed or not, leaves .Random.seed in the global environment", {
  calls <- list(
    function() zelk_cor(1:3, 1:3),
    function() zelk_cor(1:3, 1:4),
    function() zelk_findud("a"),
    function() zelk_rsq_sum(diag(2), diag(2), 1:2),
    function() zelk_resp_lm(diag(2), diag(2), 5L),
    function() zelk_ioda_sum(diag(2), diag(2)),
    function() suppressWarnings(zelk_cor(c(1+2i, 3), 1:2))
  )
  for (f in calls) {
    if (exists(".Random.seed", envir = globalenv())) rm(".Random.seed", envir = globalenv())
    try(f(), silent = TRUE)
    expect_true(exists(".Random.seed", envir = globalenv()))
  }
})

test_that("a call leaves the generator's stream where it was", {
  set.seed(42); a <- runif(3)
  set.seed(42); zelk_cor(1:5, c(2, 1, 4, 3, 5)); try(zelk_cor(1, 1:2), silent = TRUE); b <- runif(3)
  expect_identical(a, b)
})

# ---- R's own errors during a call --------------------------------------------------------

test_that("an R error inside a coercion reaches the caller unchanged, the frame left clean", {
  old <- options(warn = 2); on.exit(options(old))
  direct <- outcome(as.double(c(1+2i, 3)))
  for (call in list(quote(zelk_cor(c(1+2i, 3), c(1, 2))),
                    quote(zelk_rsq_sum(matrix(c(1+2i, 3)), diag(2), TRUE)),
                    quote(zelk_resp_lm(diag(2), diag(2), 1+1i)),
                    quote(zelk_resp_lm(diag(2), diag(2), 1e10)))) {
    rm(".Random.seed", envir = globalenv()) |> suppressWarnings()
    e <- caught(eval(call))
    expect_s3_class(e, "simpleError")
    expect_false(inherits(e, "C++Error"))
    expect_true(exists(".Random.seed", envir = globalenv()))
  }
  expect_identical(conditionMessage(caught(zelk_cor(c(1+2i, 3), c(1, 2)))), conditionMessage(direct))
  # The scope count is back at 0: the next call writes the state back again.
  options(old)
  rm(".Random.seed", envir = globalenv())
  expect_bits(zelk_cor(1:3, 1:3), 1)
  expect_true(exists(".Random.seed", envir = globalenv()))
})

test_that("a warning handler may leave a call by a jump and call the library again", {
  out <- withCallingHandlers(
    zelk_cor(c(1+2i, 2, 3), c(1, 2, 3)),
    warning = function(w) { zelk_cor(1:3, 3:1); invokeRestart("muffleWarning") })
  expect_bits(out, 1)
  jumped <- tryCatch(zelk_cor(c(1+2i, 2, 3), 1:3), warning = function(w) "left")
  expect_identical(jumped, "left")
  rm(".Random.seed", envir = globalenv())
  zelk_cor(1:3, 1:3)
  expect_true(exists(".Random.seed", envir = globalenv()))
})

test_that("when R cannot allocate, its error reaches the caller and the next call works", {
  # In a fresh R process: R will not set the limit below its heap as it stands (the Vcells' gc
  # trigger), so how much room is left under it depends on what the session held before, and
  # in the suite's own session a package loaded earlier can leave room for the result.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(zelk_library())),
    "big <- stats::rnorm(6e6)",
    "old <- mem.maxVSize()",
    "# Just above what R holds now: the 48 MB result cannot be had.",
    "invisible(mem.maxVSize(gc()[2, 4] + 1))",
    "res <- list(tryCatch(Zelk::findudC(big), error = identity),",
    "            tryCatch(Zelk::lmC(big, big), error = identity))",
    "invisible(mem.maxVSize(old))",
    "for (e in res) cat(inherits(e, 'error') && !inherits(e, 'C++Error'), '\\n')",
    "cat(identical(Zelk::corC(c(1, 2, 3), c(1, 2, 3)), 1), '\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), shQuote(script), stdout = TRUE,
                 stderr = TRUE, env = "R_DEFAULT_PACKAGES=NULL")
  # An R error each time, none of Rcpp's own; then a call that works.
  expect_identical(trimws(out), c("TRUE", "TRUE", "TRUE"))
})

test_that("an error while writing the state back reaches the caller; the count recovers", {
  zelk_cor(1:3, 1:3)
  lockBinding(".Random.seed", globalenv())
  e <- caught(zelk_cor(1:3, 1:3))
  unlockBinding(".Random.seed", globalenv())
  expect_s3_class(e, "error")
  expect_false(inherits(e, "C++Error"))
  rm(".Random.seed", envir = globalenv())
  zelk_cor(1:3, 1:3)
  expect_true(exists(".Random.seed", envir = globalenv()))
})
