# ---- the field analysis functions' warnings: message, classes, call, once per call ----------
#
# A response row with missing values under "everything" (every value that pairs with it is NA)
# and rows whose present values are all equal (no correlation): each is one warning per call,
# at its end, whatever the blocks, threads, tasks, workers of `cl` or blocks of a scan.

w_pred <- rbind(a = c(1, 2, 3, 5, 4, 6), stuck = rep(101325, 6))
w_resp <- rbind(x = c(2, 4, 6, 1, 3, 5), y = c(3, NA, 0, 2, 1, 4), flat = rep(0.1, 6),
                z = c(1, 2, 3, 4, 6, 5))
w_clean <- w_resp[c("x", "z"), ]
# Constant over the columns complete.obs keeps (1, 3, 4, 5, 6) but not over all of them.
w_kept <- rbind(w_resp, kept_flat = c(7, 8, 7, 7, 7, 7))
w_unnamed <- unname(w_resp)
# Eight constant rows (rows 3 to 10, unnamed), one with a NaN: with pred's, the first five are
# shown, then "and 4 more".
w_many <- rbind(w_clean, matrix(rep(c(1, 2, 3, 4, 5, 6, 7, 8), 6), 8, 6))
w_many[9, 2] <- NaN
w_source <- function(v, size = 2) {
  blockSource(function(i) {
    first <- (i - 1) * size + 1
    if (first <= nrow(v)) v[first:min(i * size, nrow(v)), , drop = FALSE]
  }, blocks = ceiling(nrow(v) / size))
}
w_scan <- function(pred, resp, use = "everything") {
  s <- fieldScan(pred, use = use)
  for (k in seq_len(nrow(resp))) s <- scanBlock(s, resp[k, , drop = FALSE])
  s
}

w_missing <- function(fn, n = 1) {
  sprintf(paste0("%s(): %s missing values, so under use = \"everything\" every value that ",
                 "pairs with %s is NA. Give use = \"pairwise.complete.obs\" to use the ",
                 "observations each pair has."), fn,
          if (n == 1) "1 response row holds" else paste(n, "response rows hold"),
          if (n == 1) "it" else "them")
}
w_constant <- function(fn, n, rows) {
  sprintf(paste0("%s(): the standard deviation is zero: %s all %s values equal, so %s no ",
                 "correlation (NA): %s."), fn,
          if (n == 1) "1 row has" else paste(n, "rows have"), if (n == 1) "its" else "their",
          if (n == 1) "it has" else "they have", rows)
}
w_both <- "`pred` row \"stuck\"; `resp` row \"flat\""

# (call, list of (first class, message, rows field)) in the order they come; list() for none.
face_warnings <- list(
  list(quote(fieldCor(w_pred, w_resp)),
       list(list("zelk_missing_rows_warning", w_missing("fieldCor"), 1),
            list("zelk_constant_rows_warning", w_constant("fieldCor", 2, w_both),
                 c(pred = 1, resp = 1)))),
  list(quote(fieldScores(w_pred, w_resp, "r2var")),
       list(list("zelk_missing_rows_warning", w_missing("fieldScores"), 1),
            list("zelk_constant_rows_warning", w_constant("fieldScores", 2, w_both),
                 c(pred = 1, resp = 1)))),
  # pairwise: no warning of the missing values, which each pair leaves out
  list(quote(fieldScores(w_pred, w_resp, "agreement", use = "pairwise.complete.obs")),
       list(list("zelk_constant_rows_warning", w_constant("fieldScores", 2, w_both),
                 c(pred = 1, resp = 1)))),
  # fieldLm fits on its predictor row alone: only that one of pred counts
  list(quote(fieldLm(w_pred, w_resp, "a")),
       list(list("zelk_missing_rows_warning", w_missing("fieldLm"), 1),
            list("zelk_constant_rows_warning",
                 w_constant("fieldLm", 1, "`resp` row \"flat\""), c(pred = 0, resp = 1)))),
  list(quote(fieldLm(w_pred, w_clean, 2, use = "pairwise.complete.obs")),
       list(list("zelk_constant_rows_warning",
                 w_constant("fieldLm", 1, "`pred` row \"stuck\""), c(pred = 1, resp = 0)))),
  # complete.obs: counted over the kept columns; no missing value is left in them
  list(quote(fieldCor(w_pred, w_kept, use = "complete.obs")),
       list(list("zelk_constant_rows_warning",
                 w_constant("fieldCor", 3, "`pred` row \"stuck\"; `resp` rows \"flat\", \"kept_flat\""),
                 c(pred = 1, resp = 2)))),
  list(quote(fieldScores(w_pred, w_kept, "agreement", use = "complete.obs")),
       list(list("zelk_constant_rows_warning",
                 w_constant("fieldScores", 3, "`pred` row \"stuck\"; `resp` rows \"flat\", \"kept_flat\""),
                 c(pred = 1, resp = 2)))),
  # unnamed rows by number, from 1
  list(quote(fieldCor(unname(w_pred), w_unnamed)),
       list(list("zelk_missing_rows_warning", w_missing("fieldCor"), 1),
            list("zelk_constant_rows_warning",
                 w_constant("fieldCor", 2, "`pred` row 2; `resp` row 3"), c(pred = 1, resp = 1)))),
  # the first five, then how many more; a NaN is missing, not a value
  list(quote(fieldCor(w_pred, w_many)),
       list(list("zelk_missing_rows_warning", w_missing("fieldCor"), 1),
            list("zelk_constant_rows_warning",
                 w_constant("fieldCor", 9, "`pred` row \"stuck\"; `resp` rows 3, 4, 5, 6 and 4 more"),
                 c(pred = 1, resp = 8)))),
  list(quote(fieldTest(w_pred, w_resp, n = 9)),
       list(list("zelk_missing_rows_warning", w_missing("fieldTest"), 1),
            list("zelk_constant_rows_warning", w_constant("fieldTest", 2, w_both),
                 c(pred = 1, resp = 1)))),
  list(quote(fieldTest(w_pred, w_kept, "agreement", n = 9, use = "complete.obs")),
       list(list("zelk_constant_rows_warning",
                 w_constant("fieldTest", 3, "`pred` row \"stuck\"; `resp` rows \"flat\", \"kept_flat\""),
                 c(pred = 1, resp = 2)))),
  # a source, counted block by block, its unnamed rows numbered across the blocks
  list(quote(fieldScores(w_pred, w_source(w_unnamed))),
       list(list("zelk_missing_rows_warning", w_missing("fieldScores"), 1),
            list("zelk_constant_rows_warning",
                 w_constant("fieldScores", 2, "`pred` row \"stuck\"; `resp` row 3"),
                 c(pred = 1, resp = 1)))),
  list(quote(fieldLm(w_pred, w_source(w_many, 3), 2, use = "pairwise.complete.obs")),
       list(list("zelk_constant_rows_warning",
                 w_constant("fieldLm", 9, "`pred` row \"stuck\"; `resp` rows 3, 4, 5, 6 and 4 more"),
                 c(pred = 1, resp = 8)))),
  # a scan: once, at scanResult, over every block
  list(quote(scanResult(w_scan(w_pred, w_resp))),
       list(list("zelk_missing_rows_warning", w_missing("scanResult"), 1),
            list("zelk_constant_rows_warning", w_constant("scanResult", 2, w_both),
                 c(pred = 1, resp = 1)))),
  # nothing to say
  list(quote(fieldCor(w_pred["a", ], w_clean)), list()),
  list(quote(fieldScores(w_pred["a", ], w_resp[c("x", "y"), ], use = "pairwise.complete.obs")),
       list())
)

# Every warning of evaluating `call` in `env`, muffled.
caught_warnings <- function(call, env = parent.frame()) {
  got <- list()
  withCallingHandlers(eval(call, env), warning = function(w) {
    got[[length(got) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  got
}

expect_face_warning_case <- function(case, label, env = parent.frame()) {
  got <- caught_warnings(case[[1]], env)
  want <- case[[2]]
  expect_identical(length(got), length(want), label = label)
  for (k in seq_along(want)[seq_along(want) <= length(got)]) {
    w <- got[[k]]
    expect_identical(class(w), c(want[[k]][[1]], "zelk_warning", "warning", "condition"),
                     label = label)
    expect_identical(conditionMessage(w), want[[k]][[2]], label = label)
    expect_identical(w$rows, want[[k]][[3]], label = label)
    expect_identical(conditionCall(w), case[[1]], label = label)
  }
}

test_that("every warning of the field functions has its message, classes, count and call, once", {
  for (case in face_warnings) expect_face_warning_case(case, deparse(case[[1]], 500L))
})

test_that("the warnings are the same, once each, on threads and in the smallest tasks", {
  for (threads in c(1L, 4L)) {
    for (tiny in c(FALSE, TRUE)) {
      with_threads(threads, tiny = tiny, {
        for (case in face_warnings) {
          expect_face_warning_case(case, paste(deparse(case[[1]], 500L), threads, tiny))
        }
      })
    }
  }
})

test_that("the warnings are the same, once each, over a PSOCK cluster of two", {
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  for (case in face_warnings) {
    call <- case[[1]]
    if (identical(call[[1]], quote(scanResult))) next
    with_cl <- as.call(c(as.list(call), list(cl = quote(cl))))
    expect_face_warning_case(list(with_cl, case[[2]]), deparse(with_cl, 500L))
  }
})

test_that("a scan warns at scanResult, not at its blocks, and only the first time", {
  s <- fieldScan(w_pred)
  expect_silent(s <- scanBlock(s, w_resp[1:2, ]))
  expect_silent(s <- scanBlock(s, w_resp[3:4, ]))
  first <- caught_warnings(quote(scanResult(s)))
  expect_identical(vapply(first, function(w) class(w)[1L], ""),
                   c("zelk_missing_rows_warning", "zelk_constant_rows_warning"))
  expect_identical(caught_warnings(quote(scanResult(s))), list())
})

test_that("the warnings count what the oracle counts, on the face's fields", {
  for (f in list(face_field(), face_gaps(), face_clean())) {
    for (use in face_uses) {
      if (use == "complete.obs" && !any(ref_complete_columns(f$pred, f$resp))) next
      want <- ref_face_warnings(f$pred, f$resp, use)
      expect_face_warnings(fieldCor(f$pred, f$resp, use = use), want, info = use)
      expect_face_warnings(fieldScores(f$pred, f$resp, "agreement", use = use), want, info = use)
    }
  }
})

test_that("a masked cell (a row with no value at all) is missing, never a row of equal values", {
  # A grid with land: the cells with no value are NA in every result. Under pairwise nothing is
  # said (as cor() says nothing); under "everything" they count as rows with missing values.
  set.seed(12)
  pred <- matrix(rnorm(2 * 12), 2)
  resp <- matrix(rnorm(30 * 12), 30)
  resp[c(4, 9, 17), ] <- NA
  for (call in list(quote(fieldCor(pred, resp, use = "pairwise.complete.obs")),
                    quote(fieldScores(pred, resp, use = "pairwise.complete.obs")),
                    quote(fieldLm(pred, resp, use = "pairwise.complete.obs")))) {
    expect_identical(caught_warnings(call), list(), info = deparse(call))
  }
  got <- caught_warnings(quote(fieldCor(pred, resp)))
  expect_identical(vapply(got, function(w) class(w)[[1L]], ""), "zelk_missing_rows_warning")
  expect_true(all(is.na(suppressWarnings(fieldCor(pred, resp))[, c(4, 9, 17)])))
})

test_that("a warning is raised after every error: a failing call only fails", {
  e <- tryCatch(fieldCor(w_pred, w_resp, use = "all"), warning = identity, error = identity)
  expect_s3_class(e, "zelk_choice_error")
})
