# ---- the field analysis functions on threads and over processes: the same bits ------------

# Every function under every use, on a field with gaps (one that complete.obs keeps columns of).
face_calls <- list(
  cor = function(f, use, cl) fieldCor(f$pred, f$resp, use = use, cl = cl),
  r2 = function(f, use, cl) fieldScores(f$pred, f$resp, "r2", use = use, cl = cl),
  r2var = function(f, use, cl) fieldScores(f$pred, f$resp, "r2var", use = use, cl = cl),
  agreement = function(f, use, cl) fieldScores(f$pred, f$resp, "agreement", use = use, cl = cl),
  lm = function(f, use, cl) fieldLm(f$pred, f$resp, "p2", residuals = TRUE, use = use, cl = cl),
  lm_plain = function(f, use, cl) fieldLm(f$pred, f$resp, 3, use = use, cl = cl)
)

face_split_fields <- function() {
  big <- face_gaps()
  set.seed(61)
  big$resp <- rbind(big$resp, matrix(round(rnorm(90 * 9), 2), 90, 9))
  big$resp[50, 2] <- NA
  list(gaps = face_gaps(), big = big)
}

expect_same_everywhere <- function(run) {
  fields <- face_split_fields()
  for (name in names(fields)) {
    f <- fields[[name]]
    for (use in face_uses) {
      for (call in names(face_calls)) {
        # The same bits, and the same warnings once each, as the call in this process.
        expect_same_outcome(face_outcome(run(function(cl) face_calls[[call]](f, use, cl))),
                            face_outcome(face_calls[[call]](f, use, NULL)),
                            info = paste(name, use, call))
      }
    }
  }
}

test_that("the field functions give the same bits with options(Zelk.threads = 4)", {
  expect_same_everywhere(function(call) with_threads(4L, call(NULL)))
  # Cut into the smallest tasks, so that even these small fields run on the threads.
  expect_same_everywhere(function(call) with_threads(4L, call(NULL), tiny = TRUE))
})

test_that("the field functions give the same bits over a PSOCK cluster of two", {
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  expect_same_everywhere(function(call) call(cl))
  # No predictor (or response) rows to split: answered in this process.
  f <- face_gaps()
  expect_same_outcome(face_outcome(fieldCor(f$pred[0, , drop = FALSE], f$resp, cl = cl)),
                      face_outcome(fieldCor(f$pred[0, , drop = FALSE], f$resp)))
  expect_same_outcome(face_outcome(fieldLm(f$pred, f$resp[0, , drop = FALSE], cl = cl)),
                      face_outcome(fieldLm(f$pred, f$resp[0, , drop = FALSE])))
})

test_that("a worker without Zelk fails as the field functions do, naming the worker", {
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(1)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  hide_zelk(cl)
  f <- face_gaps()
  e <- outcome(fieldScores(f$pred, f$resp, cl = cl))
  expect_identical(class(e), c("zelk_worker_error", "zelk_cluster_error", "zelk_error", "error",
                               "condition"))
  expect_identical(conditionCall(e), quote(fieldScores(f$pred, f$resp, cl = cl)))
  expect_match(conditionMessage(e), "^worker 1 \\(host '[^']+', process [0-9]+\\) lacks Zelk")
})
