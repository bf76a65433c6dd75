# ---- runner: one way to run the parts of a call, here, on a cluster or on the future plan ----

test_that("runner: in this process, map keeps the order of the parts and hands them on in order", {
  run <- Zelk:::runner(NULL, Zelk:::at_call("fieldScores", quote(f())))
  expect_true(run$here)
  got <- run$map(list(3, 1, 2), "row_number")
  expect_identical(got, list("3", "1", "2"))
  seen <- character()
  kept <- run$map(list(3, 1, 2), "row_number", each = function(v) seen <<- c(seen, v))
  expect_identical(seen, c("3", "1", "2"))
  expect_identical(kept, list(NULL, NULL, NULL))
})

test_that("runner: the chain over a source's slabs in this process is the scores of the field", {
  set.seed(11)
  pred <- matrix(stats::runif(3 * 12), 3)
  resp <- matrix(stats::runif(10 * 12), 10)
  src <- blockSource(function(i) if (i <= 5) resp[(2 * i - 1):(2 * i), , drop = FALSE], 5)
  at <- Zelk:::at_call("fieldScores", quote(f()))
  plan <- Zelk:::plan_use(Zelk:::plan_fields(pred, src, at), "everything", NULL, at)
  on.exit(Zelk:::end_plan(plan))
  for (score in c("r2", "r2var", "agreement")) {
    job <- Zelk:::slab_job(plan, "terms", score = score)
    got <- plan$run$chain(Zelk:::source_parts(plan), job, NULL)
    expect_true(identical(got$sums, Zelk:::field_scores_values(pred, resp, score, "everything")))
    # The tally of the warnings, block by block, is the whole field's.
    expect_identical(got$tally, Zelk:::row_tally(resp, "resp"))
  }
})

test_that("runner: a worker without Zelk is reported before an earlier part's failure", {
  at <- Zelk:::at_call("fieldCor", quote(fieldCor(p, r, cl = cl)))
  where <- list(host = "h", pid = 7L)
  failed <- c(where, list(failure = simpleError("boom"), reading = FALSE))
  lacks <- c(where, lacks = "Zelk", why = "there is none")
  e <- tryCatch(Zelk:::worker_values(list(failed, lacks), "worker", "1.0", at), error = identity)
  expect_identical(class(e), c("zelk_worker_error", "zelk_cluster_error", "zelk_error", "error",
                               "condition"))
  expect_identical(e$worker, 2L)
  expect_identical(conditionCall(e), quote(fieldCor(p, r, cl = cl)))
  # Without one, the first failing part's own condition, as it is.
  e <- tryCatch(Zelk:::worker_values(list(list(value = 1), failed), "worker", "1.0", at),
                error = identity)
  expect_identical(conditionMessage(e), "boom")
  # A source's reader failing on a worker is the worker's failure reading its slab.
  reading <- failed
  reading$reading <- TRUE
  e <- tryCatch(Zelk:::worker_values(list(reading), "future", "1.0", at), error = identity)
  expect_identical(conditionMessage(e),
                   "future 1 (host 'h', process 7) failed reading its slab of the source: boom")
  expect_identical(conditionMessage(e$parent), "boom")
})

# ---- conditions: the place decides a cluster failure's classes, once ------------------------

test_that("cluster_error: zelk_error and the call for the field functions, neither for the exact ones", {
  face <- Zelk:::cluster_error("m", "zelk_cluster_busy", worker = 1L,
                               at = Zelk:::at_call("fieldLm", quote(fieldLm(p, r, cl = cl))))
  expect_identical(class(face), c("zelk_cluster_busy", "zelk_cluster_error", "zelk_error",
                                  "error", "condition"))
  expect_identical(conditionCall(face), quote(fieldLm(p, r, cl = cl)))
  expect_identical(face$fn, "fieldLm")
  for (at in list(NULL, Zelk:::at_exact("iodaSumC", quote(iodaSumC(p, r, cl = cl))))) {
    exact <- Zelk:::cluster_error("m", "zelk_cluster_busy", worker = 1L, at = at)
    expect_identical(class(exact), c("zelk_cluster_busy", "zelk_cluster_error", "error",
                                     "condition"))
    expect_null(conditionCall(exact))
  }
})

# ---- shapers: one per result kind -----------------------------------------------------------

test_that("shapers: row names repaired once, for fieldLm and fieldTest alike", {
  v <- list(r = c(1, 2, 3), intercept = c(0, 0, 0), slope = c(1, 1, 1), t = c(2, 2, 2),
            df = c(1L, 1L, 1L), residuals = matrix(c(1, 2, 3, 4, 5, 6), 3))
  got <- Zelk:::shape_lm(v, c("a", NA, "a"), TRUE, 3L, c(1L, 3L), c("x", "y", "z"))
  expect_identical(row.names(got$summary), c("a", "NA", "a.1"))
  expect_identical(dimnames(got$residuals), list(c("a", NA, "a"), c("x", "y", "z")))
  expect_true(identical(unname(got$residuals[, 2]), rep(NA_real_, 3)))
  expect_true(identical(unname(got$residuals[, c(1, 3)]), v$residuals))
  expect_null(dimnames(Zelk:::shape_lm(v, NULL, TRUE, 2L, 1:2, NULL)$residuals))
  expect_identical(Zelk:::shape_cor(rbind(matrix(0, 0, 0), matrix(0, 0, 0)), NULL, NULL),
                   matrix(0, 0, 0))
})
