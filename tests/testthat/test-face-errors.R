# ---- the field analysis functions' errors: message, classes and call --------------------------

e_pred <- rbind(a = c(1, 2, 3, 5), b = c(2, 1, 2, 7))
e_resp <- rbind(x = c(2, 4, 6, 1), y = c(3, 1, 0, 2), z = c(1, 2, 3, 4))
e_wide <- matrix(0, 2, 500)
e_long <- matrix(0, 500, 20000)
e_gaps <- rbind(c(NA, 1, 2), c(3, NA, NaN))
e_cl_empty <- structure(list(), class = c("SOCKcluster", "cluster"))
e_unnamed <- unname(e_pred)
e_twins <- rbind(a = 1:4, b = 4:1, a = c(1, 3, 2, 4))
e_many <- matrix(1:28, 7, dimnames = list(letters[1:7], NULL))

# (call, message, first class); the other classes are always those of zelk_classes below.
face_errors <- list(
  # pred and resp: a numeric matrix or vector, with series as rows
  list(quote(fieldCor(as.data.frame(e_pred), e_resp)),
       "fieldCor(): `pred` must be a numeric matrix (one series per row) or a numeric vector (one series), not a data frame. Convert it with `as.matrix(pred)`, or `t(as.matrix(pred))` if its series are columns.",
       "zelk_type_error"),
  list(quote(fieldScores(e_pred, letters)),
       "fieldScores(): `resp` must be a numeric matrix (one series per row) or a numeric vector (one series), not a character vector of length 26. Give the numbers as numbers: `storage.mode(resp) <- \"double\"` keeps its shape.",
       "zelk_type_error"),
  list(quote(fieldLm(factor(1:4), e_resp)),
       "fieldLm(): `pred` must be a numeric matrix (one series per row) or a numeric vector (one series), not a factor. Convert it with `as.numeric(as.character(pred))`.",
       "zelk_type_error"),
  list(quote(fieldCor(e_pred + 1i, e_resp)),
       "fieldCor(): `pred` must be a numeric matrix (one series per row) or a numeric vector (one series), not a 2 x 4 complex matrix. Take `Re(pred)` or `Mod(pred)` first.",
       "zelk_type_error"),
  list(quote(fieldCor(array(0, c(2, 4, 3)), e_resp)),
       "fieldCor(): `pred` must be a numeric matrix (one series per row) or a numeric vector (one series), not a 2 x 4 x 3 double array. Give one matrix, e.g. `pred[, , 1]`, or one row per series of the whole array.",
       "zelk_type_error"),
  list(quote(fieldCor(list(1:4, 4:1), e_resp)),
       "fieldCor(): `pred` must be a numeric matrix (one series per row) or a numeric vector (one series), not a list of length 2. If it holds one series per element, `do.call(rbind, pred)` makes the matrix.",
       "zelk_type_error"),
  list(quote(fieldScores(NULL, e_resp)),
       "fieldScores(): `pred` must be a numeric matrix (one series per row) or a numeric vector (one series), not NULL. Give a numeric matrix with one series per row.",
       "zelk_type_error"),
  # the same observations on both sides
  list(quote(fieldScores(e_wide, e_long)),
       "fieldScores(): `pred` has 500 columns but `resp` has 20,000 columns. Series are rows here, one observation per column: did you mean `t(resp)`?",
       "zelk_columns_error"),
  list(quote(fieldCor(t(e_resp), e_pred)),
       "fieldCor(): `pred` has 3 columns but `resp` has 4 columns. Series are rows here, one observation per column: did you mean `t(pred)`?",
       "zelk_columns_error"),
  list(quote(fieldLm(1:3, e_resp)),
       "fieldLm(): `pred` has 3 values but `resp` has 4 columns. Series are rows here, one observation per column: did you mean `t(resp)`?",
       "zelk_columns_error"),
  list(quote(fieldCor(e_pred, e_resp[, 1:3])),
       "fieldCor(): `pred` has 4 columns but `resp` has 3 columns. Series are rows here, one observation per column: give both the same observations.",
       "zelk_columns_error"),
  list(quote(fieldCor(e_pred, 1:3)),
       "fieldCor(): `pred` has 4 columns but `resp` has 3 values. Series are rows here, one observation per column: give both the same observations.",
       "zelk_columns_error"),
  # a series needs 3 observations: one value is refused on its own, before the columns are
  # compared
  list(quote(fieldCor(e_pred, 1)),
       "fieldCor(): `resp` is one series (a vector) of 1 value, and a series needs at least 3. Give a series of 3 observations or more.",
       "zelk_short_series_error"),
  # row: one row of pred, from 1 or by name
  list(quote(fieldLm(e_pred, e_resp, 0)),
       "fieldLm(): `row` is 0 but `pred` has 2 rows. Rows count from 1 here (respLmParam() counts from 0). Give a number from 1 to 2, or a row name.",
       "zelk_row_error"),
  list(quote(fieldLm(e_pred, e_resp, 3L)),
       "fieldLm(): `row` is 3 but `pred` has 2 rows. Give a number from 1 to 2, or a row name.",
       "zelk_row_error"),
  list(quote(fieldLm(e_pred[1, ], e_resp, -1)),
       "fieldLm(): `row` is -1 but `pred` has 1 row. Give a number from 1 to 1, or a row name.",
       "zelk_row_error"),
  list(quote(fieldLm(e_pred, e_resp, 1.5)),
       "fieldLm(): `row` must be one row of `pred`, not 1.5. Give a number from 1 to 2, or a row name.",
       "zelk_row_error"),
  list(quote(fieldLm(e_pred, e_resp, c(1, 2))),
       "fieldLm(): `row` must be one row of `pred`, not a double vector of length 2. Give a number from 1 to 2, or a row name.",
       "zelk_row_error"),
  list(quote(fieldLm(e_pred, e_resp, NA)),
       "fieldLm(): `row` must be one row of `pred`, not NA. Give a number from 1 to 2, or a row name.",
       "zelk_row_error"),
  list(quote(fieldLm(e_pred, e_resp, "c")),
       "fieldLm(): `row` is \"c\", which is not a row name of `pred`. Give one of \"a\", \"b\", or a number from 1 to 2.",
       "zelk_row_error"),
  list(quote(fieldLm(e_many, e_resp, "h")),
       "fieldLm(): `row` is \"h\", which is not a row name of `pred`. Give one of \"a\", \"b\", \"c\", \"d\", \"e\", ..., or a number from 1 to 7.",
       "zelk_row_error"),
  list(quote(fieldLm(e_unnamed, e_resp, "a")),
       "fieldLm(): `row` is \"a\" but `pred` has no row names. Give a number from 1 to 2.",
       "zelk_row_error"),
  list(quote(fieldLm(e_twins, e_resp, "a")),
       "fieldLm(): `row` is \"a\", which names rows 1, 3 of `pred`. Give the number of the one you mean, a number from 1 to 3.",
       "zelk_row_error"),
  list(quote(fieldLm(e_pred[0, , drop = FALSE], e_resp)),
       "fieldLm(): `pred` has no rows, so `row` = 1 names none. Give `pred` at least one series.",
       "zelk_row_error"),
  # use and score: one of the allowed words
  list(quote(fieldCor(e_pred, e_resp, use = "all.obs")),
       "fieldCor(): `use` must be one of \"everything\", \"pairwise.complete.obs\", \"complete.obs\", not \"all.obs\".",
       "zelk_choice_error"),
  list(quote(fieldLm(e_pred, e_resp, use = c("everything", "complete.obs"))),
       "fieldLm(): `use` must be one of \"everything\", \"pairwise.complete.obs\", \"complete.obs\", not a character vector of length 2.",
       "zelk_choice_error"),
  list(quote(fieldScores(e_pred, e_resp, "r")),
       "fieldScores(): `score` must be one of \"r2\", \"r2var\", \"agreement\", not \"r\".",
       "zelk_choice_error"),
  list(quote(fieldScores(e_pred, e_resp, 2)),
       "fieldScores(): `score` must be one of \"r2\", \"r2var\", \"agreement\", not 2.",
       "zelk_choice_error"),
  # residuals: TRUE or FALSE
  list(quote(fieldLm(e_pred, e_resp, residuals = NA)),
       "fieldLm(): `residuals` must be TRUE or FALSE, not NA.",
       "zelk_flag_error"),
  list(quote(fieldLm(e_pred, e_resp, residuals = "yes")),
       "fieldLm(): `residuals` must be TRUE or FALSE, not \"yes\".",
       "zelk_flag_error"),
  # cl: NULL, a cluster, or "future"
  list(quote(fieldScores(e_pred, e_resp, cl = 4)),
       "fieldScores(): `cl` must be NULL, a cluster of the parallel package (e.g. `parallel::makePSOCKcluster(2)`) or \"future\", not 4. For threads in this process, set `options(Zelk.threads = 4)` instead.",
       "zelk_cluster_error"),
  list(quote(fieldCor(e_pred, e_resp, cl = "futures")),
       "fieldCor(): `cl` must be NULL, a cluster of the parallel package (e.g. `parallel::makePSOCKcluster(2)`) or \"future\", not \"futures\".",
       "zelk_cluster_error"),
  list(quote(fieldLm(e_pred, e_resp, cl = e_cl_empty)),
       "fieldLm(): `cl` must be NULL, a cluster of the parallel package (e.g. `parallel::makePSOCKcluster(2)`) or \"future\", not a cluster without workers.",
       "zelk_cluster_error"),
  # complete.obs with nothing left
  list(quote(fieldCor(e_gaps, e_gaps, use = "complete.obs")),
       "fieldCor(): use = \"complete.obs\" leaves no observation: each of the 3 columns has a missing value in some row of `pred` or `resp`. Use \"pairwise.complete.obs\" to score each pair on the observations it has.",
       "zelk_observations_error")
)

zelk_classes <- c("zelk_argument_error", "zelk_error", "error", "condition")

test_that("every failure of the field functions has its message, classes and the user's call", {
  for (case in face_errors) {
    label <- deparse(case[[1]], width.cutoff = 500L)
    e <- caught(eval(case[[1]]))
    expect_s3_class(e, "error")
    if (is.null(e)) next
    expect_identical(conditionMessage(e), case[[2]], label = label)
    expect_identical(class(e), c(case[[3]], zelk_classes), label = label)
    expect_identical(conditionCall(e), case[[1]], label = label)
  }
})

test_that("arguments are checked in the order of the signature, before any native work", {
  # Two bad arguments: the first in the signature is the one reported.
  e <- outcome(fieldLm("a", e_resp, row = 9, use = "none"))
  expect_s3_class(e, "zelk_type_error")
  e <- outcome(fieldLm(e_pred, e_resp, row = 9, use = "none"))
  expect_s3_class(e, "zelk_row_error")
  # A bad thread setting is the native side's to report; it never meets a bad argument.
  old <- options(Zelk.threads = 2.5)
  on.exit(options(old))
  expect_s3_class(outcome(fieldScores(e_pred, e_resp, "nope")),
                  "zelk_choice_error")
})

test_that("the conditions carry the argument they are about", {
  e <- outcome(fieldCor(e_pred, e_resp, use = 1))
  expect_identical(e$argument, "use")
})
