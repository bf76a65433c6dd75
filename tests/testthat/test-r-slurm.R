# cl = "future" on a real batch scheduler: future.batchtools' Slurm plan with the package's own
# template (inst/batchtools/slurm.tmpl), each future a Slurm job, that is a new R process that
# finds Zelk through the library path the template gives it (the caller's .libPaths()). The
# results must be identical() to the single call's, draws and all.
#
# It runs where a Slurm is up: ZELK_TEST_SLURM names the folder of tools/slurm-local.sh's
# scheduler (.ci/run starts one and sets it). The plan has two workers, so each call sends two
# or three jobs; batchtools polls the scheduler for them, and no wait here is sized by the clock.

slurm_dir <- Sys.getenv("ZELK_TEST_SLURM")

# The Slurm plan for `code`, with the scheduler's config for sbatch and squeue, and the jobs'
# files in a folder of the scheduler's own, removed afterwards; the caller's plan, SLURM_CONF
# and options come back after.
with_slurm_plan <- function(code) {
  conf <- file.path(slurm_dir, "etc", "slurm.conf")
  old_conf <- Sys.getenv("SLURM_CONF", unset = NA)
  Sys.setenv(SLURM_CONF = conf)
  on.exit(if (is.na(old_conf)) Sys.unsetenv("SLURM_CONF") else Sys.setenv(SLURM_CONF = old_conf),
          add = TRUE)
  jobs <- tempfile("zelk-slurm-", tmpdir = file.path(slurm_dir, "jobs"))
  dir.create(jobs, recursive = TRUE)
  on.exit(unlink(jobs, recursive = TRUE), add = TRUE)
  old_options <- options(future.cache.path = jobs)
  on.exit(options(old_options), add = TRUE)
  template <- system.file("batchtools", "slurm.tmpl", package = "Zelk")
  old_plan <- future::plan(future.batchtools::batchtools_slurm, template = template,
                           workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  force(code)
}

skip_unless_slurm <- function() {
  if (!nzchar(slurm_dir)) {
    skip("no Slurm to send jobs to: set ZELK_TEST_SLURM to the folder of tools/slurm-local.sh start")
  }
  if (!file.exists(file.path(slurm_dir, "etc", "slurm.conf"))) {
    skip(sprintf("ZELK_TEST_SLURM = %s holds no etc/slurm.conf: start it with tools/slurm-local.sh",
                 slurm_dir))
  }
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  skip_if_not_installed("future.batchtools")
}

test_that("the batchtools template for Slurm is installed with the package", {
  template <- system.file("batchtools", "slurm.tmpl", package = "Zelk")
  expect_true(nzchar(template))
  lines <- readLines(template)
  expect_true(any(grepl("batchtools::doJobCollection", lines, fixed = TRUE)))
  expect_true(any(grepl("export R_LIBS=", lines, fixed = TRUE)))
})

test_that("cl = \"future\" on Slurm jobs: fieldTest's draws and a source's fieldScores are the single calls' bits", {
  skip_unless_slurm()
  set.seed(30)
  pred <- matrix(round(rnorm(3 * 40), 2), 3, dimnames = list(c("a", "b", "c"), NULL))
  resp <- matrix(round(rnorm(24 * 40), 2), 24)
  pred[2, 5] <- NA
  resp[7, 11] <- NaN
  src <- blockSource(local({
    r <- resp
    function(i) if (i <= 3) r[(i - 1) * 8 + 1:8, , drop = FALSE]
  }), blocks = 3)

  # A budget that holds 30 of the draws' orders a round, so that the draws of the second round
  # are made after the first round's jobs were sent: sending them must leave R's random-number
  # stream as it was (batchtools draws random numbers for its own files while it polls a job).
  old <- options(Zelk.testMemory = 30 * (4 * ncol(pred) + 8 * nrow(pred)))
  on.exit(options(old), add = TRUE)
  set.seed(7)
  single_test <- fieldTest(pred, resp, n = 59, use = "pairwise.complete.obs")
  single_seed <- .Random.seed
  single_scores <- suppressWarnings(fieldScores(pred, src, "r2var"))

  with_slurm_plan({
    expect_true(inherits(future::plan(), "batchtools_slurm"))
    expect_equal(future::nbrOfWorkers(), 2)
    set.seed(7)
    split_test <- fieldTest(pred, resp, n = 59, use = "pairwise.complete.obs", cl = "future")
    split_seed <- .Random.seed
    split_scores <- suppressWarnings(fieldScores(pred, src, "r2var", cl = "future"))
  })
  expect_true(identical(split_test, single_test))
  expect_true(identical(split_seed, single_seed))
  expect_true(identical(split_scores, single_scores))
  expect_true(identical(split_scores, suppressWarnings(fieldScores(pred, resp, "r2var"))))
})

# The same guard without a scheduler: what a call over the future plan runs in this process is
# held by with_random_state(), which puts R's random-number state back as it was, present or
# absent, whatever the plan drew.
test_that("a call over the future plan leaves the caller's random-number state as it found it", {
  keep <- get("with_random_state", envir = asNamespace("Zelk"))
  set.seed(5)
  before <- .Random.seed
  expect_identical(keep({ stats::runif(3); "value" }), "value")
  expect_true(identical(.Random.seed, before))
  expect_error(keep({ stats::runif(1); stop("failed") }), "failed")
  expect_true(identical(.Random.seed, before))
  saved <- .Random.seed
  rm(".Random.seed", envir = globalenv())
  on.exit(assign(".Random.seed", saved, envir = globalenv()), add = TRUE)
  keep(stats::runif(1))
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
})
