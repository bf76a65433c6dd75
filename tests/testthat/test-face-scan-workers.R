# ---- sources over workers: each worker reads its own slab; the sums travel through them ------

# What the workers of a cluster hold for the chain (nothing, between calls).
# Functions sent to the workers live in the global environment: one made here would carry this
# file's environment, and under R CMD check that is the package's namespace, which the worker
# then loads, before hide_zelk() can take it out of sight.
on_worker <- function(fun) {
  environment(fun) <- globalenv()
  fun
}

held_on <- function(cl) {
  unlist(parallel::clusterCall(cl, on_worker(function() {
    ls(getNamespace("Zelk")$worker_slabs, all.names = TRUE)
  })))
}

start_cluster <- function(n) {
  cl <- parallel::makePSOCKcluster(n)
  parallel::clusterCall(cl, on_worker(function(paths) invisible(.libPaths(paths))), .libPaths())
  cl
}

# Seven blocks of unequal sizes, three to a worker at most: slabs of 31, 56 and 173 rows.
slab_sizes <- c(30, 1, 49, 7, 100, 20, 53)

test_that("a blockSource over a PSOCK cluster of 3, on unequal slabs, gives the single call's bits", {
  skip_without_child_r()
  cl <- start_cluster(3)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  expect_sources_match(scan_field(), list(slab_sizes), cl = cl)
  expect_sources_match(scan_gaps(), list(c(1, 20, 19)), cl = cl)
  # Fewer blocks than workers: one worker idles.
  expect_sources_match(scan_field(nr = 30), list(c(10, 20)), cl = cl)
  expect_length(held_on(cl), 0L)
})

test_that("a netCDF variable over a PSOCK cluster of 3 gives the single call's bits", {
  skip_without_child_r()
  skip_if_not_installed("ncdf4")
  cl <- start_cluster(3)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  fx <- ncdf_fixture()
  on.exit(unlink(fx$file), add = TRUE)
  old <- options(Zelk.blockMemory = 8 * 6 * 3)
  on.exit(options(old), add = TRUE)
  want <- ncdf_cases(fx)$tas$want
  f <- list(pred = matrix(round(rnorm(3 * 6), 2), 3), resp = want)
  src <- ncdfSource(fx$file, "tas")
  for (call in names(source_calls)) {
    expect_bits(off_grid(source_calls[[call]](f, src, "pairwise.complete.obs", cl)),
                source_calls[[call]](f, want, "pairwise.complete.obs", NULL), info = call)
  }
})

test_that("several netCDF files with a window over a PSOCK cluster of 3 give the single call's bits", {
  skip_without_child_r()
  skip_if_not_installed("ncdf4")
  cl <- start_cluster(3)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  fx <- files_field()
  set.seed(46)
  files <- cut_files(fx, c(6, 15))
  on.exit(unlink(files), add = TRUE)
  old <- options(Zelk.blockMemory = files_budgets[[2]])
  on.exit(options(old), add = TRUE)
  src <- ncdfSource(files, "tas", window = as.Date(c("2000-03-01", "2001-06-30")))
  want <- files_matrix(fx, 3:18)
  f <- list(pred = matrix(round(rnorm(3 * 16), 2), 3), resp = want)
  for (call in names(source_calls)) {
    expect_bits(off_grid(source_calls[[call]](f, src, "pairwise.complete.obs", cl)),
                source_calls[[call]](f, want, "pairwise.complete.obs", NULL), info = call)
  }
})

test_that("over a future plan the slabs' terms are folded here, with the same bits", {
  skip_without_child_r()
  skip_if_not_installed("future")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  f <- scan_field(nr = 90)
  src <- blockSource(matrix_reader(f$resp, c(10, 50, 30)), blocks = 3)
  for (use in face_uses[1:2]) {
    for (call in names(source_calls)) {
      # The same bits and the same warnings, once each: the futures' counts come back here.
      expect_same_outcome(face_outcome(source_calls[[call]](f, src, use, "future")),
                          face_outcome(source_calls[[call]](f, f$resp, use, NULL)),
                          info = paste(use, call))
    }
  }
})

test_that("a failing slab fails as in one process, leaves nothing on the workers, and the cluster works on", {
  skip_without_child_r()
  cl <- start_cluster(3)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  f <- scan_field()
  broken <- function(kind) {
    reader <- matrix_reader(f$resp, slab_sizes)
    env <- environment(reader)
    env$kind <- kind
    env$read <- reader
    fun <- function(i) {
      if (i == 4) {
        if (kind == "stop") stop("the disk went away")
        return(read(i)[, -1])
      }
      read(i)
    }
    environment(fun) <- env
    blockSource(fun, blocks = 7)
  }
  for (kind in c("stop", "width")) {
    src <- broken(kind)
    for (score in c("r2", "agreement")) {
      here <- tryCatch(fieldScores(f$pred, src, score), error = identity)
      there <- tryCatch(fieldScores(f$pred, src, score, cl = cl), error = identity)
      if (kind == "stop") {
        # The reader's own failure, with the worker that read block 4 and its host.
        expect_identical(class(there), c("zelk_worker_error", "zelk_cluster_error", "zelk_error",
                                         "error", "condition"))
        expect_match(conditionMessage(there), paste0(
          "^worker 2 \\(host '[^']+', process [0-9]+\\) failed reading its slab of the source: ",
          "the disk went away$"))
        expect_identical(there$worker, 2L)
        expect_identical(conditionMessage(there$parent), conditionMessage(here))
        expect_identical(conditionCall(there), quote(fieldScores(f$pred, src, score, cl = cl)))
      } else {
        expect_identical(class(there), class(here), info = kind)
        expect_identical(conditionMessage(there), conditionMessage(here), info = kind)
      }
      if (kind == "width") {
        expect_s3_class(there, "zelk_block_error")
        expect_identical(conditionCall(there), quote(fieldScores(f$pred, src, score, cl = cl)))
      }
      expect_length(held_on(cl), 0L)
    }
  }
  src <- blockSource(matrix_reader(f$resp, slab_sizes), blocks = 7)
  expect_same_outcome(face_outcome(fieldScores(f$pred, src, cl = cl)),
                      face_outcome(fieldScores(f$pred, f$resp)))
})

test_that("what an interrupted call left on a worker goes with the next slab", {
  skip_without_child_r()
  cl <- start_cluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, on_worker(function() {
    assign("Zelk:0:1", list(matrix(1, 4, 3)), envir = getNamespace("Zelk")$worker_slabs)
  }))
  expect_length(held_on(cl), 2L)
  f <- scan_field(nr = 40)
  src <- blockSource(matrix_reader(f$resp, 10), blocks = 4)
  expect_same_outcome(face_outcome(fieldScores(f$pred, src, "r2var", cl = cl)),
                      face_outcome(fieldScores(f$pred, f$resp, "r2var")))
  expect_length(held_on(cl), 0L)
})

test_that("a worker without Zelk fails as the cl split does, naming the worker", {
  skip_without_child_r()
  cl <- start_cluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  hide_zelk(cl[2])
  f <- scan_field(nr = 40)
  src <- blockSource(matrix_reader(f$resp, 10), blocks = 4)
  for (call in list(quote(fieldScores(f$pred, src, cl = cl)),
                    quote(fieldLm(f$pred, src, cl = cl)))) {
    e <- tryCatch(eval(call), error = identity)
    expect_identical(class(e), c("zelk_worker_error", "zelk_cluster_error", "zelk_error",
                                 "error", "condition"))
    expect_identical(conditionCall(e), call)
    expect_match(conditionMessage(e), "^worker 2 \\(host '[^']+', process [0-9]+\\) lacks Zelk")
  }
  # Worker 1 read its slab and kept its terms; they were dropped when the call failed.
  expect_length(held_on(cl[1]), 0L)
})
