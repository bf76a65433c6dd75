# ---- na.rm: undefined terms left out of the scores, and counted ------------------------------
#
# With na.rm = TRUE, fieldScores, fieldTest and the scan leave out every NA or NaN term (a
# missing pair under "everything", a constant row, a pair of fewer than 3 observations, no
# counted step for agreement, infinite values) and give per predictor row the number of terms
# they added: attribute "terms" of the scores, column "terms" of fieldTest's table. The oracle
# is centred_scores(..., na.rm = TRUE) (helper-oracle-centred.R), compared with identical(),
# which sees every bit and tells NA from NaN. The calls warn about constant rows and missing
# values; those warnings have tests of their own, so they are muffled here.

quiet <- function(expr) {
  withCallingHandlers(expr, zelk_warning = function(w) invokeRestart("muffleWarning"))
}

# A field of m observations with nothing undefined in it.
na_rm_base <- function(np, nr, m = 12, seed = 28) {
  set.seed(seed)
  list(pred = matrix(round(rnorm(np * m), 2), np), resp = matrix(round(rnorm(nr * m), 2), nr))
}

# (name, field, uses): each case a small field with undefined terms of one kind.
na_rm_cases <- local({
  cases <- list()
  add <- function(name, f, uses) cases[[length(cases) + 1L]] <<- list(name = name, f = f, uses = uses)
  every_use <- c("everything", "pairwise.complete.obs", "complete.obs")

  f <- na_rm_base(3, 5)
  f$resp[2, 5] <- NA
  f$pred[3, 7] <- NA
  add("NA under everything: a pair with a gap, a predictor row with one", f, every_use)

  f <- na_rm_base(3, 5)
  f$resp[4, 1:10] <- NA           # 2 observations left: no term with any predictor row
  f$resp[5, 1:8] <- NA            # 4 left
  f$pred[1, 9] <- NA              # 3 shared with resp[5, ]: defined
  f$pred[2, 9:10] <- NA           # 2 shared: undefined
  add("pairwise gaps leaving fewer than 3 observations", f, "pairwise.complete.obs")

  f <- na_rm_base(3, 5)
  f$resp[3, ] <- 101325           # a stuck station
  f$resp[4, ] <- c(rep(0.1, 10), 1, 2)
  f$pred[2, 11:12] <- NA          # resp[4, ] constant at the observations it shares with it
  add("a constant row, and a row constant at a pair's observations", f, every_use)

  f <- na_rm_base(3, 5)
  f$pred[2, ] <- 0.1
  add("an all-undefined predictor row: score 0, count 0", f, every_use)

  f <- na_rm_base(3, 5)
  f$resp[5, ] <- c(0, rep(5, 11))   # moves only from observation 1 to 2
  f$pred[2, 1:2] <- c(1, 1)         # level there: no counted step with resp[5, ]
  f$pred[3, ] <- c(2, 3, rep(4, 10))
  add("agreement with no counted step (r2 still defined)", f, c("everything", "pairwise.complete.obs"))

  f <- na_rm_base(3, 5)
  f$resp[2, 3] <- Inf
  f$resp[4, 6:7] <- c(-Inf, Inf)
  add("NaN terms from infinities", f, c("everything", "pairwise.complete.obs"))

  f <- na_rm_base(2, 4)
  f$resp[, 2] <- NA
  f$resp[1, ] <- NA
  f$pred[1, 4:12] <- NA
  add("rows wholly missing, gaps everywhere", f, c("everything", "pairwise.complete.obs"))
  cases
})

# Whether agreement's complete.obs (a dropped column a gap) is the face's yet: it is another
# change's, so a case under complete.obs compares agreement only once the face gives it.
na_rm_scores <- function(use) if (use == "complete.obs") c("r2", "r2var") else c("r2", "r2var", "agreement")

test_that("fieldScores(na.rm = TRUE) leaves out undefined terms and counts the rest, as the oracle", {
  for (case in na_rm_cases) {
    for (use in case$uses) {
      for (score in na_rm_scores(use)) {
        info <- paste(case$name, use, score)
        want <- centred_scores(case$f$pred, case$f$resp, score, use, na.rm = TRUE)
        got <- quiet(fieldScores(case$f$pred, case$f$resp, score, use, na.rm = TRUE))
        expect_true(identical(got, want), info = info)
        expect_type(attr(got, "terms"), "double")
        # Every count is a whole number between 0 and the response rows.
        expect_true(all(attr(got, "terms") %in% 0:nrow(case$f$resp)), info = info)
      }
    }
  }
})

test_that("fieldScores(na.rm = TRUE): a row with no defined term scores +0 with a count of 0", {
  f <- na_rm_cases[[4]]$f
  for (use in c("everything", "pairwise.complete.obs")) {
    got <- quiet(fieldScores(f$pred, f$resp, "r2", use, na.rm = TRUE))
    expect_true(identical(got[2], 0) && identical(1 / got[2], Inf), info = use)
    expect_identical(attr(got, "terms")[2], 0)
  }
  # No response rows: every score 0, every count 0.
  got <- quiet(fieldScores(f$pred, f$resp[0, , drop = FALSE], "r2var", na.rm = TRUE))
  expect_true(identical(got, structure(c(0, 0, 0), terms = c(0, 0, 0))))
})

test_that("fieldScores(na.rm = FALSE) has no attribute, and the scores' names stay on the scores", {
  f <- na_rm_base(3, 5)
  rownames(f$pred) <- c("a", "b", "c")
  expect_null(attr(fieldScores(f$pred, f$resp), "terms"))
  got <- fieldScores(f$pred, f$resp, na.rm = TRUE)
  expect_identical(names(got), c("a", "b", "c"))
  expect_identical(attr(got, "terms"), c(5, 5, 5))
  expect_identical(as.vector(got), unname(fieldScores(f$pred, f$resp)))
})

# ---- every way of running the call gives the same bits ---------------------------------------

# One field with every kind of undefined term, large enough for several tasks and threads: 9
# predictor rows (four folded at a time, and the rest) against 150 response rows.
na_rm_field <- function() {
  f <- na_rm_base(9, 150, m = 30, seed = 7)
  f$resp[3, 4] <- NA
  f$resp[10:12, ] <- 7.25
  f$resp[20, 1:27] <- NA
  f$resp[21, c(2, 9, 20)] <- NaN
  f$resp[40, 5] <- Inf
  f$resp[41, ] <- c(0, rep(1, 29))
  f$resp[60:62, 1:28] <- NA
  f$resp[149, ] <- NA
  f$pred[2, ] <- 3
  f$pred[5, 1:2] <- c(2, 2)
  f$pred[6, 10] <- NA
  f$pred[9, 11:13] <- NA
  f
}

# The response rows a use is scored on: under complete.obs those of fewer than 3 present
# values are left out, since each of them would leave fewer than 3 columns for every row.
na_rm_resp <- function(f, use) {
  if (use == "complete.obs") f$resp[-c(20, 60:62, 149), , drop = FALSE] else f$resp
}

# The scores of every use and score, with `as_resp` making resp (a matrix, or a source of it).
na_rm_calls <- function(f, as_resp = identity, cl = NULL) {
  out <- list()
  for (use in c("everything", "pairwise.complete.obs", "complete.obs")) {
    resp <- as_resp(na_rm_resp(f, use))
    for (score in na_rm_scores(use)) {
      out[[paste(use, score)]] <- quiet(fieldScores(f$pred, resp, score, use, na.rm = TRUE,
                                                    cl = cl))
    }
  }
  out
}

na_rm_want <- local({
  want <- NULL
  function() {
    if (is.null(want)) {
      f <- na_rm_field()
      want <<- list()
      for (use in c("everything", "pairwise.complete.obs", "complete.obs")) {
        for (score in na_rm_scores(use)) {
          want[[paste(use, score)]] <<- centred_scores(f$pred, na_rm_resp(f, use), score, use,
                                                       na.rm = TRUE)
        }
      }
    }
    want
  }
})

expect_na_rm_calls <- function(got, info) {
  want <- na_rm_want()
  for (k in names(want)) expect_true(identical(got[[k]], want[[k]]), info = paste(info, k))
}

test_that("fieldScores(na.rm = TRUE) on a matrix: the oracle's bits on every thread count, tiny tasks too", {
  skip_under_valgrind()
  f <- na_rm_field()
  for (threads in thread_counts()) {
    for (tiny in c(FALSE, TRUE)) {
      got <- with_threads(threads, na_rm_calls(f), tiny = tiny)
      expect_na_rm_calls(got, paste("threads", threads, "tiny", tiny))
    }
  }
})

test_that("fieldScores(na.rm = TRUE) on a source, block by block: the oracle's bits", {
  skip_under_valgrind()
  f <- na_rm_field()
  for (sizes in list(rep(1, 150), c(rep(7, 21), 3), c(3, 0, 60, 1, 86), 150)) {
    as_src <- function(resp) blockSource(matrix_reader(resp, sizes))
    for (threads in c(1L, 3L)) {
      got <- with_threads(threads, na_rm_calls(f, as_src), tiny = threads > 1)
      expect_na_rm_calls(got, paste("blocks", paste(sizes, collapse = " "), "threads", threads))
    }
  }
})

test_that("fieldScores(na.rm = TRUE) over a PSOCK cluster, matrix and source: the oracle's bits", {
  skip_without_child_r()
  skip_under_valgrind()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  f <- na_rm_field()
  expect_na_rm_calls(na_rm_calls(f, cl = cl), "cluster, matrix")
  as_src <- function(resp) blockSource(matrix_reader(resp, c(40, 1, 59, 50)), blocks = 4)
  expect_na_rm_calls(na_rm_calls(f, as_src, cl), "cluster, source of 4 blocks")
})

test_that("fieldScores(na.rm = TRUE) over a future plan, whose slabs' terms are folded here", {
  skip_without_child_r()
  skip_under_valgrind()
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  f <- na_rm_field()
  as_src <- function(resp) blockSource(matrix_reader(resp, c(75, 10, 65)), blocks = 3)
  expect_na_rm_calls(na_rm_calls(f, as_src, "future"), "future, source of 3 blocks")
})

# ---- the scan ------------------------------------------------------------------------------

test_that("fieldScan(na.rm = TRUE): the blocks' counts add up to the one call's, bit for bit", {
  f <- na_rm_field()
  for (use in c("everything", "pairwise.complete.obs")) {
    for (score in c("r2", "r2var", "agreement")) {
      scan <- fieldScan(f$pred, score, use, na.rm = TRUE)
      for (rows in list(1:9, integer(0), 10:10, 11:80, 81:150)) {
        quiet(scanBlock(scan, f$resp[rows, , drop = FALSE]))
      }
      expect_true(identical(quiet(scanResult(scan)),
                            centred_scores(f$pred, f$resp, score, use, na.rm = TRUE)),
                  info = paste(use, score))
    }
  }
  # No block: the scores and the counts of a field without response rows.
  expect_true(identical(quiet(scanResult(fieldScan(f$pred[1:2, ], na.rm = TRUE))),
                        structure(c(0, 0), terms = c(0, 0))))
  expect_output(print(fieldScan(f$pred, na.rm = TRUE)), "use \"everything\", na.rm = TRUE>")
})

# ---- the values under the face: running counts, the fold of terms --------------------------

test_that("field_scores_values(na.rm = TRUE) carries the running counts handed in with init", {
  f <- na_rm_field()
  for (use in c("everything", "pairwise.complete.obs")) {
    for (score in c("r2", "r2var", "agreement")) {
      info <- paste(use, score)
      whole <- quiet(Zelk:::field_scores_values(f$pred, f$resp, score, use, na.rm = TRUE))
      first <- quiet(Zelk:::field_scores_values(f$pred, f$resp[1:70, ], score, use, na.rm = TRUE))
      rest <- quiet(Zelk:::field_scores_values(f$pred, f$resp[71:150, ], score, use, init = first,
                                               na.rm = TRUE))
      expect_true(identical(rest, whole), info = info)
      # The fold of the terms, left out and counted in the library's fold of columns.
      terms <- quiet(Zelk:::field_terms_values(f$pred, f$resp[71:150, ], score, use))
      expect_true(identical(Zelk:::fold_terms_values(first, terms, TRUE), whole), info = info)
      # The entry point alone gives this call's counts, from 0 whatever init holds.
      native <- quiet(native_scores(f$pred, f$resp[71:150, ], score,
                                    use == "pairwise.complete.obs", first, NULL, na.rm = TRUE))
      expect_identical(attr(native, "terms"), attr(whole, "terms") - attr(first, "terms"))
    }
  }
})

test_that("the count score with na.rm: its terms are NA where r is, and past the thresholds", {
  f <- na_rm_field()
  th <- Zelk:::count_thresholds(0.05, ncol(f$pred))
  for (use in c("everything", "pairwise.complete.obs")) {
    got <- quiet(Zelk:::field_scores_values(f$pred, f$resp, "count", use, threshold = th,
                                            na.rm = TRUE))
    expect_true(identical(got, centred_scores(f$pred, f$resp, "count", use, na.rm = TRUE,
                                              threshold = th)), info = use)
  }
})

# ---- fieldTest -----------------------------------------------------------------------------

test_that("fieldTest(na.rm = TRUE): the observed score and its terms beside it, and p-values", {
  f <- na_rm_cases[[3]]$f
  for (use in c("everything", "pairwise.complete.obs")) {
    for (score in c("r2", "r2var", "agreement", "count")) {
      info <- paste(use, score)
      th <- if (score == "count") Zelk:::count_thresholds(0.05, ncol(f$pred))
      want <- centred_scores(f$pred, f$resp, score, use, na.rm = TRUE, threshold = th)
      set.seed(5)
      got <- quiet(fieldTest(f$pred, f$resp, score, n = 39, use = use, na.rm = TRUE))
      expect_identical(names(got), c("score", "terms", "p.value", "n"))
      expect_true(identical(got$score, as.vector(want)), info = info)
      expect_true(identical(got$terms, attr(want, "terms")), info = info)
      # Null scores with na.rm are never NA, and neither is a p-value.
      expect_false(anyNA(got$p.value), info = info)
    }
  }
  set.seed(5)
  plain <- quiet(fieldTest(f$pred, f$resp, n = 39))
  expect_identical(names(plain), c("score", "p.value", "n"))
  expect_true(all(is.na(plain$p.value)))
  expect_output(print(got), "na.rm = TRUE")
})

test_that("fieldTest(na.rm = TRUE): the p-value counts the null scores taken with na.rm", {
  f <- na_rm_cases[[1]]$f
  set.seed(9)
  got <- quiet(fieldTest(f$pred, f$resp, "r2", n = 19, na.rm = TRUE, keep = TRUE))
  null <- got$null
  expect_false(anyNA(null))
  # The null scores are the draws' own na.rm scores, as fieldScores gives them.
  set.seed(9)
  perms <- Zelk:::draw_permutations(19, ncol(f$pred), 1L)
  for (d in c(1, 19)) {
    drawn <- quiet(fieldScores(f$pred[, perms[d, ], drop = FALSE], f$resp, na.rm = TRUE))
    expect_true(identical(null[d, ], as.vector(drawn)), info = d)
  }
  above <- colSums(null >= rep(got$summary$score, each = 19))
  expect_identical(got$summary$p.value, (1 + above) / 20)
})

test_that("fieldTest(na.rm = TRUE): under everything every r2 draw has the observed terms", {
  # A permutation keeps the observations, the gaps, constant rows and infinities: the draws'
  # defined terms are the observed score's. Not so for agreement, nor under pairwise with a
  # predictor that has gaps or repeated values (the help says so).
  f <- na_rm_field()
  obs <- quiet(Zelk:::field_scores_values(f$pred, f$resp, "r2", "everything", na.rm = TRUE))
  set.seed(2)
  perms <- Zelk:::draw_permutations(25, ncol(f$pred), 1L)
  draws <- quiet(Zelk:::field_scores_values(Zelk:::stack_draws(f$pred, perms), f$resp, "r2",
                                            "everything", na.rm = TRUE))
  expect_identical(attr(draws, "terms"), rep(attr(obs, "terms"), 25))
  pw <- quiet(Zelk:::field_scores_values(Zelk:::stack_draws(f$pred, perms), f$resp, "r2",
                                         "pairwise.complete.obs", na.rm = TRUE))
  counts <- matrix(attr(pw, "terms"), 25, byrow = TRUE)
  # Row 9 has a gap of 3: some draws move it onto resp[20, ]'s 3 present observations.
  expect_true(length(unique(counts[, 9])) > 1)
})

test_that("fieldTest(na.rm = TRUE) over threads and a cluster gives the same table", {
  skip_without_child_r()
  skip_under_valgrind()
  f <- na_rm_field()
  run <- function(cl = NULL) {
    set.seed(4)
    quiet(fieldTest(f$pred, f$resp, "r2", n = 19, use = "pairwise.complete.obs", na.rm = TRUE,
                    cl = cl))
  }
  single <- run()
  expect_true(identical(with_threads(3L, run(), tiny = TRUE), single))
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  expect_true(identical(run(cl), single))
})

# ---- argument errors -----------------------------------------------------------------------

na_rm_p <- rbind(a = c(1, 2, 3, 5), b = c(2, 1, 2, 7))
na_rm_r <- rbind(x = c(2, 4, 6, 1), y = c(3, 1, 0, 2))

# (call, message, first class)
na_rm_errors <- list(
  list(quote(fieldScores(na_rm_p, na_rm_r, na.rm = NA)),
       "fieldScores(): `na.rm` must be TRUE or FALSE, not NA.", "zelk_flag_error"),
  list(quote(fieldScores(na_rm_p, na_rm_r, na.rm = "yes")),
       "fieldScores(): `na.rm` must be TRUE or FALSE, not \"yes\".", "zelk_flag_error"),
  list(quote(fieldScores(na_rm_p, na_rm_r, na.rm = c(TRUE, FALSE))),
       "fieldScores(): `na.rm` must be TRUE or FALSE, not a logical vector of length 2.",
       "zelk_flag_error"),
  list(quote(fieldScores(na_rm_p, na_rm_r, na.rm = 1)),
       "fieldScores(): `na.rm` must be TRUE or FALSE, not 1.", "zelk_flag_error"),
  list(quote(fieldTest(na_rm_p, na_rm_r, na.rm = NULL)),
       "fieldTest(): `na.rm` must be TRUE or FALSE, not NULL.", "zelk_flag_error"),
  list(quote(fieldScan(na_rm_p, na.rm = NA)),
       "fieldScan(): `na.rm` must be TRUE or FALSE, not NA.", "zelk_flag_error"),
  # In the order of the usage: use before na.rm, na.rm before keep and cl.
  list(quote(fieldScores(na_rm_p, na_rm_r, use = "all", na.rm = NA)),
       "fieldScores(): `use` must be one of \"everything\", \"pairwise.complete.obs\", \"complete.obs\", not \"all\".",
       "zelk_choice_error"),
  list(quote(fieldScores(na_rm_p, na_rm_r, na.rm = NA, cl = 4)),
       "fieldScores(): `na.rm` must be TRUE or FALSE, not NA.", "zelk_flag_error"),
  list(quote(fieldTest(na_rm_p, na_rm_r, na.rm = "no", keep = NA, cl = 4)),
       "fieldTest(): `na.rm` must be TRUE or FALSE, not \"no\".", "zelk_flag_error"),
  list(quote(fieldScan(na_rm_p, use = "complete.obs", na.rm = NA)),
       "fieldScan(): `use` must be one of \"everything\", \"pairwise.complete.obs\", not \"complete.obs\".",
       "zelk_choice_error")
)

test_that("na.rm: every bad value fails with its message, classes, argument and the user's call", {
  for (case in na_rm_errors) {
    label <- deparse(case[[1]], width.cutoff = 500L)
    e <- caught(eval(case[[1]]))
    expect_s3_class(e, "error")
    if (is.null(e)) next
    expect_identical(conditionMessage(e), case[[2]], label = label)
    expect_identical(class(e), c(case[[3]], "zelk_argument_error", "zelk_error", "error",
                                 "condition"), label = label)
    expect_identical(conditionCall(e), case[[1]], label = label)
    if (case[[3]] == "zelk_flag_error") expect_identical(e$argument, "na.rm", label = label)
  }
})

test_that("na.rm sits after use in the usage of fieldScores, fieldTest and fieldScan", {
  expect_identical(names(formals(fieldScores)),
                   c("pred", "resp", "score", "use", "na.rm", "cl"))
  expect_identical(names(formals(fieldTest)),
                   c("pred", "resp", "score", "n", "block", "alpha", "use", "na.rm", "keep", "cl",
                     "method"))
  expect_identical(names(formals(fieldScan)), c("pred", "score", "use", "na.rm"))
  for (f in list(fieldScores, fieldTest, fieldScan)) expect_identical(formals(f)$na.rm, FALSE)
})
