# ---- the Zelk.* options: one table, read and checked in R ------------------------------------

option_classes <- c("zelk_option_error", "zelk_argument_error", "zelk_error", "error",
                    "condition")

test_that("settings: a bad thread or progress setting fails the field functions with their name and call", {
  pred <- matrix(c(1, 3, 2, 5, 4, 6), 2)
  resp <- matrix(c(2, 1, 3, 1, 5, 9, 4, 4, 2), 3)
  cases <- list(
    list("Zelk.threads", 0, "option Zelk.threads must be a single positive whole number, not 0",
         "options(Zelk.threads = 4)"),
    list("Zelk.threads", c(2, 3),
         "option Zelk.threads must be a single positive whole number, not c(2, 3)",
         "options(Zelk.threads = 4)"),
    list("Zelk.progress", "yes", "option Zelk.progress must be TRUE or FALSE, not \"yes\"",
         "options(Zelk.progress = TRUE)"),
    list("Zelk.progress", NA, "option Zelk.progress must be TRUE or FALSE, not NA",
         "options(Zelk.progress = TRUE)"))
  calls <- list(fieldScores = quote(fieldScores(pred, resp)),
                fieldCor = quote(fieldCor(pred, resp, use = "pairwise.complete.obs")),
                fieldLm = quote(fieldLm(pred, resp, residuals = TRUE)),
                fieldTest = quote(fieldTest(pred, resp, n = 3)),
                fieldScores = quote(fieldScores(pred, blockSource(function(i) if (i == 1) resp))),
                scanBlock = quote(scanBlock(fieldScan(pred), resp)))
  for (case in cases) {
    old <- options(structure(list(case[[2]]), names = case[[1]]))
    for (k in seq_along(calls)) {
      e <- tryCatch(eval(calls[[k]]), error = identity)
      label <- paste(case[[1]], deparse(calls[[k]]))
      expect_identical(class(e), option_classes, label = label)
      expect_identical(conditionMessage(e),
                       sprintf("%s(): %s. For example `%s`.", names(calls)[[k]], case[[3]],
                               case[[4]]), label = label)
      expect_identical(conditionCall(e), calls[[k]], label = label)
      expect_identical(e$option, case[[1]], label = label)
      expect_identical(e$fn, names(calls)[[k]], label = label)
    }
    options(old)
  }
})

test_that("settings: ZELK_NUM_THREADS is read when the option is unset, and refused by name", {
  pred <- matrix(c(1, 3, 2, 5, 4, 6), 2)
  resp <- matrix(c(2, 1, 3, 1, 5, 9, 4, 4, 2), 3)
  old <- options(Zelk.threads = NULL)
  on.exit({ options(old); Sys.unsetenv("ZELK_NUM_THREADS") })
  expected <- fieldScores(pred, resp)
  for (value in c("3", " 2 ", "10000")) {
    Sys.setenv(ZELK_NUM_THREADS = value)
    expect_identical(fieldScores(pred, resp), expected)
  }
  for (value in c("0", "2.5", "1e3", "many")) {
    Sys.setenv(ZELK_NUM_THREADS = value)
    e <- tryCatch(fieldCor(pred, resp), error = identity)
    expect_identical(class(e), option_classes)
    expect_identical(conditionMessage(e), paste0(
      "fieldCor(): environment variable ZELK_NUM_THREADS must be a single positive whole ",
      "number, not \"", value, "\". For example `Sys.setenv(ZELK_NUM_THREADS = 4)`."))
    expect_identical(e$option, "ZELK_NUM_THREADS")
    # The exact functions keep the library's own words and classes.
    e <- tryCatch(iodaSumC(pred, resp), error = identity)
    expect_identical(class(e), c("std::invalid_argument", "C++Error", "error", "condition"))
    expect_identical(conditionMessage(e), paste0(
      "environment variable ZELK_NUM_THREADS must be a single positive whole number, not \"",
      value, "\""))
  }
})

test_that("settings: a bad setting never hides a bad argument, and is read after them", {
  old <- options(Zelk.threads = "4", Zelk.progress = "no")
  on.exit(options(old))
  pred <- matrix(c(1, 3, 2, 5, 4, 6), 2)
  expect_s3_class(tryCatch(fieldLm(pred, pred, row = 9), error = identity), "zelk_row_error")
  expect_s3_class(tryCatch(fieldTest(pred, pred, n = 0), error = identity), "zelk_number_error")
  expect_s3_class(tryCatch(fieldScores(pred, pred, use = "all"), error = identity),
                  "zelk_choice_error")
  # The thread count is checked first, as the library always read it first.
  e <- tryCatch(fieldScores(pred, pred), error = identity)
  expect_identical(e$option, "Zelk.threads")
  e <- tryCatch(predRsquaredSum(pred, pred, TRUE), error = identity)
  expect_identical(conditionMessage(e),
                   "option Zelk.threads must be a single positive whole number, not \"4\"")
})

test_that("settings: every option of the table refuses a bad value with its advice", {
  table <- Zelk:::zelk_options
  expect_identical(names(table), c("Zelk.threads", "Zelk.progress", "Zelk.blockMemory",
                                   "Zelk.testMemory", "Zelk.clusterWait"))
  at <- Zelk:::at_call("fieldScores", quote(fieldScores(p, r)))
  for (name in c("Zelk.blockMemory", "Zelk.testMemory", "Zelk.clusterWait")) {
    old <- options(structure(list(-1), names = name))
    e <- tryCatch(Zelk:::option_setting(name, at), error = identity)
    options(old)
    expect_identical(class(e), option_classes, label = name)
    expect_identical(e$option, name)
    expect_identical(conditionCall(e), quote(fieldScores(p, r)))
    expect_match(conditionMessage(e), sprintf("must be %s, not -1\\. For example `options\\(%s = ",
                                              table[[name]]$must, name))
    # Unset, an option is its default.
    old <- options(structure(list(NULL), names = name))
    expect_identical(Zelk:::option_setting(name, at), table[[name]]$default)
    options(old)
  }
})

test_that("settings: the analysis entry points are given the settings and the score's code", {
  f <- list(pred = matrix(c(1, 3, 2, 5, 4, 6), 2), resp = matrix(c(2, 1, 3, 1, 5, 9), 2))
  for (score in c("r2", "r2var", "agreement")) {
    code <- match(score, c("r2", "r2var", "agreement", "count"))
    # The face computes by the centred rule (the argument after the settings).
    got <- .Call("Zelk_fieldScoresC", f$pred, f$resp, code, FALSE, NULL, NULL, c(1, 0), TRUE,
                 FALSE, FALSE, PACKAGE = "Zelk")
    expect_true(identical(got, Zelk:::field_scores_values(f$pred, f$resp, score, "everything")))
  }
  e <- tryCatch(.Call("Zelk_fieldCorC", f$pred, f$resp, FALSE, "4", FALSE, FALSE,
                      PACKAGE = "Zelk"),
                error = identity)
  expect_s3_class(e, "std::invalid_argument")
})
