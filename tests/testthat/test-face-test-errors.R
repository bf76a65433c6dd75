# ---- fieldTest's errors: message, classes and call ---------------------------------------------

t_pred <- rbind(a = c(1, 2, 3, 5), b = c(2, 1, 2, 7))
t_resp <- rbind(x = c(2, 4, 6, 1), y = c(3, 1, 0, 2), z = c(1, 2, 3, 4))
t_gaps_pred <- rbind(c(1, NA, 3, 4), c(2, 1, 2, 7))
t_cl_empty <- structure(list(), class = c("SOCKcluster", "cluster"))

# (call, message, first class); the other classes are always those of test_error_classes.
test_errors <- list(
  # pred and resp, as for every field function
  list(quote(fieldTest(as.data.frame(t_pred), t_resp)),
       "fieldTest(): `pred` must be a numeric matrix (one series per row) or a numeric vector (one series), not a data frame. Convert it with `as.matrix(pred)`, or `t(as.matrix(pred))` if its series are columns.",
       "zelk_type_error"),
  list(quote(fieldTest(t_pred, "resp")),
       "fieldTest(): `resp` must be a numeric matrix (one series per row) or a numeric vector (one series), not \"resp\". Give the numbers as numbers: `storage.mode(resp) <- \"double\"` keeps its shape.",
       "zelk_type_error"),
  list(quote(fieldTest(t_pred, t(t_resp))),
       "fieldTest(): `pred` has 4 columns but `resp` has 3 columns. Series are rows here, one observation per column: did you mean `t(resp)`?",
       "zelk_columns_error"),
  # score and use
  list(quote(fieldTest(t_pred, t_resp, "counts")),
       "fieldTest(): `score` must be one of \"r2\", \"r2var\", \"agreement\", \"count\", not \"counts\".",
       "zelk_choice_error"),
  list(quote(fieldTest(t_pred, t_resp, use = "all.obs")),
       "fieldTest(): `use` must be one of \"everything\", \"pairwise.complete.obs\", \"complete.obs\", not \"all.obs\".",
       "zelk_choice_error"),
  # n: a whole number of draws, 1 or more
  list(quote(fieldTest(t_pred, t_resp, n = 0)),
       "fieldTest(): `n` must be a whole number of random draws, 1 or more, not 0. Give for example `n = 999`: the p-values then come in steps of 1/1000.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, n = -5L)),
       "fieldTest(): `n` must be a whole number of random draws, 1 or more, not -5. Give for example `n = 999`: the p-values then come in steps of 1/1000.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, n = 99.5)),
       "fieldTest(): `n` must be a whole number of random draws, 1 or more, not 99.5. Give for example `n = 999`: the p-values then come in steps of 1/1000.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, n = NA)),
       "fieldTest(): `n` must be a whole number of random draws, 1 or more, not NA. Give for example `n = 999`: the p-values then come in steps of 1/1000.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, n = c(99, 999))),
       "fieldTest(): `n` must be a whole number of random draws, 1 or more, not a double vector of length 2. Give for example `n = 999`: the p-values then come in steps of 1/1000.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, n = "999")),
       "fieldTest(): `n` must be a whole number of random draws, 1 or more, not \"999\". Give for example `n = 999`: the p-values then come in steps of 1/1000.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, n = Inf)),
       "fieldTest(): `n` must be a whole number of random draws, 1 or more, not Inf. Give for example `n = 999`: the p-values then come in steps of 1/1000.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, n = 2^31)),
       "fieldTest(): `n` must be a whole number of random draws, 1 or more, not 2147483648. Give for example `n = 999`: the p-values then come in steps of 1/1000.",
       "zelk_number_error"),
  # block: a whole number of observations, no longer than the series
  list(quote(fieldTest(t_pred, t_resp, block = 5)),
       "fieldTest(): `block` is 5 but the series have 4 observations, so no block is that long. Give a number from 1 to 4. Blocks of L observations keep the predictor's autocorrelation up to lag L only, so the test stays liberal for a smooth predictor: method = \"phase\" holds its level far better (?fieldTest has a table), and 1 suits series without autocorrelation.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, block = 0)),
       "fieldTest(): `block` must be a whole number of observations, 1 or more, not 0. Blocks of L observations keep the predictor's autocorrelation up to lag L only, so the test stays liberal for a smooth predictor: method = \"phase\" holds its level far better (?fieldTest has a table), and 1 suits series without autocorrelation.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, block = 1.5)),
       "fieldTest(): `block` must be a whole number of observations, 1 or more, not 1.5. Blocks of L observations keep the predictor's autocorrelation up to lag L only, so the test stays liberal for a smooth predictor: method = \"phase\" holds its level far better (?fieldTest has a table), and 1 suits series without autocorrelation.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, block = TRUE)),
       "fieldTest(): `block` must be a whole number of observations, 1 or more, not TRUE. Blocks of L observations keep the predictor's autocorrelation up to lag L only, so the test stays liberal for a smooth predictor: method = \"phase\" holds its level far better (?fieldTest has a table), and 1 suits series without autocorrelation.",
       "zelk_number_error"),
  # series without observations: a series needs 3, checked with pred, before `block`
  list(quote(fieldTest(t_pred[, 0], t_resp[, 0])),
       "fieldTest(): `pred` has 0 observations per series (columns) in 2 series (rows), and a series needs at least 3. Zelk reads one series per row: if your series are in columns, give `t(pred)`.",
       "zelk_short_series_error"),
  list(quote(fieldTest(t_gaps_pred, t_resp, block = 4, use = "complete.obs")),
       "fieldTest(): `block` is 4 but use = \"complete.obs\" leaves 3 observations (those with no missing value in any row). Give a number from 1 to 3, or use = \"pairwise.complete.obs\", which permutes every observation.",
       "zelk_number_error"),
  # alpha: strictly between 0 and 1
  list(quote(fieldTest(t_pred, t_resp, "count", alpha = 0)),
       "fieldTest(): `alpha` must be a number between 0 and 1, not 0. It is the level of each response row's two-sided correlation test in score \"count\": give for example `alpha = 0.05`.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, "count", alpha = 1)),
       "fieldTest(): `alpha` must be a number between 0 and 1, not 1. It is the level of each response row's two-sided correlation test in score \"count\": give for example `alpha = 0.05`.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, alpha = 5)),
       "fieldTest(): `alpha` must be a number between 0 and 1, not 5. It is the level of each response row's two-sided correlation test in score \"count\": give for example `alpha = 0.05`.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, alpha = NA_real_)),
       "fieldTest(): `alpha` must be a number between 0 and 1, not NA. It is the level of each response row's two-sided correlation test in score \"count\": give for example `alpha = 0.05`.",
       "zelk_number_error"),
  list(quote(fieldTest(t_pred, t_resp, alpha = "5%")),
       "fieldTest(): `alpha` must be a number between 0 and 1, not \"5%\". It is the level of each response row's two-sided correlation test in score \"count\": give for example `alpha = 0.05`.",
       "zelk_number_error"),
  # keep and cl
  list(quote(fieldTest(t_pred, t_resp, keep = "yes")),
       "fieldTest(): `keep` must be TRUE or FALSE, not \"yes\".",
       "zelk_flag_error"),
  list(quote(fieldTest(t_pred, t_resp, keep = NA)),
       "fieldTest(): `keep` must be TRUE or FALSE, not NA.",
       "zelk_flag_error"),
  list(quote(fieldTest(t_pred, t_resp, cl = 2)),
       "fieldTest(): `cl` must be NULL, a cluster of the parallel package (e.g. `parallel::makePSOCKcluster(2)`) or \"future\", not 2. For threads in this process, set `options(Zelk.threads = 2)` instead.",
       "zelk_cluster_error"),
  list(quote(fieldTest(t_pred, t_resp, cl = t_cl_empty)),
       "fieldTest(): `cl` must be NULL, a cluster of the parallel package (e.g. `parallel::makePSOCKcluster(2)`) or \"future\", not a cluster without workers.",
       "zelk_cluster_error"),
  # method: the permutation or the phase-randomised null; phase takes no block and whole series
  list(quote(fieldTest(t_pred, t_resp, method = "bootstrap")),
       "fieldTest(): `method` must be one of \"permutation\", \"phase\", not \"bootstrap\".",
       "zelk_choice_error"),
  list(quote(fieldTest(t_pred, t_resp, method = NA)),
       "fieldTest(): `method` must be one of \"permutation\", \"phase\", not NA.",
       "zelk_choice_error"),
  list(quote(fieldTest(t_pred, t_resp, block = 2, method = "phase")),
       "fieldTest(): `block` has no meaning with method = \"phase\": each surrogate keeps the autocorrelation of the whole predictor series through its spectrum. Leave `block` out, or give method = \"permutation\" for circular blocks.",
       "zelk_conflict_error"),
  list(quote(fieldTest(t_pred, t_resp, block = 1L, method = "phase")),
       "fieldTest(): `block` has no meaning with method = \"phase\": each surrogate keeps the autocorrelation of the whole predictor series through its spectrum. Leave `block` out, or give method = \"permutation\" for circular blocks.",
       "zelk_conflict_error"),
  list(quote(fieldTest(t_gaps_pred, t_resp, method = "phase")),
       "fieldTest(): method = \"phase\" needs `pred` without missing or infinite values, but 1 row has some (the first, a missing value, in row 1 at observation 2). Each surrogate is made from the Fourier transform of a whole series: fill the gaps first, or give method = \"permutation\", which permutes the observations as they are.",
       "zelk_values_error"),
  list(quote(fieldTest(rbind(c(1, 2, Inf, 4), c(NaN, 1, 2, 7)), t_resp, use = "pairwise", method = "phase")),
       "fieldTest(): method = \"phase\" needs `pred` without missing or infinite values, but 2 rows have some (the first, an infinite value, in row 1 at observation 3). Each surrogate is made from the Fourier transform of a whole series: fill the gaps first, or give method = \"permutation\", which permutes the observations as they are.",
       "zelk_values_error"),
  # complete.obs with nothing left
  list(quote(fieldTest(rbind(c(NA, 1, 2)), rbind(c(1, NA, NaN)), use = "complete.obs")),
       "fieldTest(): use = \"complete.obs\" leaves no observation: each of the 3 columns has a missing value in some row of `pred` or `resp`. Use \"pairwise.complete.obs\" to score each pair on the observations it has.",
       "zelk_observations_error")
)

test_error_classes <- c("zelk_argument_error", "zelk_error", "error", "condition")

expect_test_error <- function(call, message, class, env = parent.frame()) {
  label <- deparse(call, width.cutoff = 500L)
  e <- tryCatch({ eval(call, env); NULL }, error = identity)
  expect_s3_class(e, "error")
  if (is.null(e)) return(invisible())
  expect_identical(conditionMessage(e), message, label = label)
  expect_identical(class(e), c(class, test_error_classes), label = label)
  expect_identical(conditionCall(e), call, label = label)
}

test_that("every failure of fieldTest has its message, classes and the user's call", {
  for (case in test_errors) expect_test_error(case[[1]], case[[2]], case[[3]])
})

test_that("the memory option of fieldTest is checked before any native work", {
  for (bad in list("big", -1, 0, NA, c(1, 2), NaN)) {
    old <- options(Zelk.testMemory = bad)
    e <- tryCatch(fieldTest(t_pred, t_resp), error = identity)
    options(old)
    expect_identical(class(e), c("zelk_option_error", test_error_classes))
    expect_identical(e$option, "Zelk.testMemory")
    expect_match(conditionMessage(e), paste0(
      "^fieldTest\\(\\): option Zelk.testMemory must be a single positive number of bytes, not .+\\. ",
      "For example `options\\(Zelk.testMemory = 2\\^30\\)`\\.$"))
  }
  old <- options(Zelk.testMemory = "big")
  on.exit(options(old))
  expect_identical(conditionMessage(tryCatch(fieldTest(t_pred, t_resp), error = identity)),
                   "fieldTest(): option Zelk.testMemory must be a single positive number of bytes, not \"big\". For example `options(Zelk.testMemory = 2^30)`.")
})

test_that("fieldTest checks its arguments in the order of its signature, before drawing", {
  set.seed(1)
  before <- .Random.seed
  e <- tryCatch(fieldTest(t_pred, t_resp, "none", n = 0, block = 9, alpha = 2), error = identity)
  expect_s3_class(e, "zelk_choice_error")
  e <- tryCatch(fieldTest(t_pred, t_resp, n = 0, block = 9, alpha = 2), error = identity)
  expect_identical(e$argument, "n")
  e <- tryCatch(fieldTest(t_pred, t_resp, block = 9, alpha = 2), error = identity)
  expect_identical(e$argument, "block")
  e <- tryCatch(fieldTest(t_pred, t_resp, alpha = 2, use = "none"), error = identity)
  expect_identical(e$argument, "alpha")
  e <- tryCatch(fieldTest(t_pred, t_resp, keep = 1, cl = 1), error = identity)
  expect_identical(e$argument, "keep")
  e <- tryCatch(fieldTest(t_pred, t_resp, cl = 1, method = "none"), error = identity)
  expect_identical(e$argument, "cl")
  e <- tryCatch(fieldTest(t_gaps_pred, t_resp, block = 0, method = "phase"), error = identity)
  expect_s3_class(e, "zelk_number_error")
  e <- tryCatch(fieldTest(t_gaps_pred, t_resp, block = 2, method = "phase"), error = identity)
  expect_s3_class(e, "zelk_conflict_error")
  # The method and what it needs of pred come before the memory option.
  old <- options(Zelk.testMemory = "big")
  e <- tryCatch(fieldTest(t_gaps_pred, t_resp, method = "phase"), error = identity)
  options(old)
  expect_s3_class(e, "zelk_values_error")
  expect_identical(e$argument, "pred")
  # No draw was made by a failed call.
  expect_true(identical(.Random.seed, before))
})
