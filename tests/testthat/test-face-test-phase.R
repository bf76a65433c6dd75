# ---- fieldTest(method = "phase"): phase-randomised surrogates ---------------------------------

phase_shapes <- c(3, 4, 5, 8, 9, 60, 61)

test_that("phase_draws takes m %/% 2 uniforms a draw, draw after draw, however the draws are cut", {
  for (m in phase_shapes) {
    set.seed(21)
    got <- Zelk:::phase_draws(7, m)
    set.seed(21)
    want <- matrix(0, 7, m %/% 2)
    for (d in 1:7) want[d, ] <- ref_phase_uniforms(m)
    expect_true(identical(got, want), info = m)
    set.seed(21)
    parts <- rbind(Zelk:::phase_draws(1, m), Zelk:::phase_draws(4, m), Zelk:::phase_draws(2, m))
    expect_true(identical(parts, got), info = m)
  }
})

test_that("phase_stack is the surrogate made frequency by frequency, bit for bit", {
  set.seed(22)
  for (m in phase_shapes) {
    pred <- matrix(round(rnorm(3 * m), 3), 3, m)
    u <- Zelk:::phase_draws(4, m)
    got <- Zelk:::phase_stack(Zelk:::row_spectra(pred), u)
    want <- matrix(0, 12, m)
    for (d in 1:4) for (i in 1:3) want[(d - 1) * 3 + i, ] <- ref_phase_surrogate(pred[i, ], u[d, ])
    expect_true(identical(got, want), info = m)
    # One draw at a time, or one row: the same surrogates.
    expect_true(identical(Zelk:::phase_stack(Zelk:::row_spectra(pred), u[3, , drop = FALSE]),
                          want[7:9, , drop = FALSE]), info = m)
    expect_true(identical(Zelk:::phase_stack(Zelk:::row_spectra(pred[2, , drop = FALSE]), u),
                          want[c(2, 5, 8, 11), , drop = FALSE]), info = m)
  }
})

test_that("a surrogate keeps its series' amplitude spectrum and mean, and only those", {
  set.seed(23)
  for (m in c(9, 60, 480)) {
    x <- as.numeric(arima.sim(list(ar = 0.7), m))
    s <- Zelk:::phase_stack(Zelk:::row_spectra(rbind(x)), Zelk:::phase_draws(5, m))
    for (d in 1:5) {
      expect_equal(Mod(fft(s[d, ])), Mod(fft(x)), tolerance = 1e-10, info = m)
      expect_equal(mean(s[d, ]), mean(x), tolerance = 1e-10, info = m)
      expect_false(isTRUE(all.equal(s[d, ], x)))
    }
    # Different draws, different phases.
    expect_gt(min(dist(s)), 0)
  }
  # A constant series has no amplitude but its mean: every surrogate is that constant, up to
  # rounding, and its correlation is undefined or noise; the observed one is NA.
  flat <- Zelk:::phase_stack(Zelk:::row_spectra(rbind(rep(2, 8))), Zelk:::phase_draws(2, 8))
  expect_equal(flat, matrix(2, 2, 8), tolerance = 1e-12)
})

test_that("fieldTest(method = \"phase\") is the plain-R loop over the same draws, bit for bit", {
  clean <- face_clean(np = 3, nr = 5, m = 9)
  gappy <- face_gaps()
  gappy$pred <- clean$pred
  even <- face_clean(seed = 4, np = 4, nr = 7, m = 8)
  fields <- list(clean = clean, gappy = gappy, even = even)
  for (name in names(fields)) {
    f <- fields[[name]]
    for (use in face_uses) {
      for (score in c("r2", "r2var", "agreement", "count")) {
        info <- paste(name, use, score)
        set.seed(12)
        got <- expect_face_warnings(fieldTest(f$pred, f$resp, score, n = 17, alpha = 0.2,
                                              use = use, keep = TRUE, method = "phase"),
                                    ref_face_warnings(f$pred, f$resp, use), info = info)
        after <- .Random.seed
        want <- ref_field_test_phase(f$pred, f$resp, score, 17, 0.2, use, seed = 12)
        expect_bits(got$summary$score, want$score, info = info)
        expect_bits(got$summary$p.value, want$p.value, info = info)
        expect_bits(unname(got$null), want$null, info = info)
        # The draws take 17 * (m %/% 2) uniforms and nothing else draws.
        set.seed(12)
        runif(17 * (ncol(f$pred) %/% 2))
        expect_true(identical(after, .Random.seed), info = info)
      }
    }
  }
})

test_that("phase draws: the same phases for every predictor row of a draw", {
  f <- face_clean(np = 4, nr = 7, m = 30)
  x <- f$pred[1, ]
  pred <- rbind(x = x, minus = -x, twice = 2 * x)
  got <- fieldTest(pred, f$resp, n = 30, keep = TRUE, method = "phase")
  # The transforms of -x and 2x are -1 and 2 times x's, exactly, so under the same turns their
  # surrogates are -1 and 2 times x's, bit for bit, and so are their correlations' squares.
  expect_bits(got$null[, "minus"], got$null[, "x"])
  expect_bits(got$null[, "twice"], got$null[, "x"])
  expect_gt(length(unique(got$null[, "x"])), 1)
})

test_that("phase draws keep the rows' relations: a circular shift stays that shift", {
  set.seed(24)
  x <- as.numeric(arima.sim(list(ar = 0.5), 40))
  shifted <- c(x[-(1:3)], x[1:3])
  s <- Zelk:::phase_stack(Zelk:::row_spectra(rbind(x, shifted)), Zelk:::phase_draws(6, 40))
  for (d in 1:6) {
    sx <- s[2 * d - 1, ]
    expect_equal(s[2 * d, ], c(sx[-(1:3)], sx[1:3]), tolerance = 1e-10)
  }
})

test_that("fieldTest(method = \"phase\") says what it drew, and k draws then j more are k + j", {
  f <- face_clean()
  out <- capture.output(print(fieldTest(f$pred, f$resp, n = 9, method = "phase")))
  expect_identical(out[1], "fieldTest: score \"r2\", 9 draws, phase-randomised surrogates")
  got <- fieldTest(f$pred, f$resp, n = 9, method = "ph")
  expect_identical(attr(got, "test")$method, "phase")
  expect_identical(attr(fieldTest(f$pred, f$resp, n = 9), "test")$method, "permutation")
  # The default is the permutation test, drawing as it always did.
  set.seed(3)
  a <- fieldTest(f$pred, f$resp, n = 9, keep = TRUE)
  set.seed(3)
  b <- fieldTest(f$pred, f$resp, n = 9, keep = TRUE, method = "permutation")
  expect_bits(a, b)
  set.seed(4)
  whole <- fieldTest(f$pred, f$resp, n = 12, keep = TRUE, method = "phase")$null
  set.seed(4)
  first <- fieldTest(f$pred, f$resp, n = 5, keep = TRUE, method = "phase")$null
  rest <- fieldTest(f$pred, f$resp, n = 7, keep = TRUE, method = "phase")$null
  expect_bits(rbind(first, rest), whole)
  # No predictor row: nothing to score, the draws made all the same.
  set.seed(5)
  none <- fieldTest(f$pred[0, , drop = FALSE], f$resp, n = 4, keep = TRUE, method = "phase")
  expect_identical(dim(none$null), c(4L, 0L))
  after <- .Random.seed
  set.seed(5)
  runif(4 * (ncol(f$pred) %/% 2))
  expect_true(identical(after, .Random.seed))
})

# ---- on threads, in chunks of any size and over processes: the same bits ---------------------

phase_split_cases <- function() {
  set.seed(72)
  wide <- list(pred = matrix(round(rnorm(2 * 40), 2), 2, 40, dimnames = list(c("a", "b"), NULL)),
               resp = matrix(round(rnorm(300 * 40), 2), 300, 40))
  wide$resp[7, 3] <- NaN
  wide$pred[2, ] <- wide$pred[2, ] + wide$resp[1, ]
  gappy <- face_gaps()
  gappy$pred <- face_clean(np = 3, nr = 5, m = 9)$pred
  list(list(f = wide, score = "r2", use = "everything", n = 41),
       list(f = wide, score = "agreement", use = "everything", n = 41),
       list(f = wide, score = "count", use = "pairwise.complete.obs", n = 21),
       list(f = gappy, score = "r2var", use = "complete.obs", n = 19),
       list(f = gappy, score = "agreement", use = "complete.obs", n = 19))
}

run_phase_case <- function(case, cl = NULL) {
  set.seed(98)
  fieldTest(case$f$pred, case$f$resp, case$score, n = case$n, alpha = 0.1, use = case$use,
            keep = TRUE, cl = cl, method = "phase")
}

expect_same_phase <- function(run, label) {
  for (case in phase_split_cases()) {
    info <- paste(label, case$score, case$use)
    want <- face_outcome(run_phase_case(case))
    expect_same_outcome(face_outcome(run(function(cl) run_phase_case(case, cl))), want,
                        info = info)
  }
}

with_phase_memory <- function(bytes, expr) {
  old <- options(Zelk.testMemory = bytes)
  on.exit(options(old), add = TRUE)
  force(expr)
}

test_that("fieldTest(method = \"phase\") gives the same bits on every thread count", {
  for (threads in thread_counts()) {
    expect_same_phase(function(call) with_threads(threads, call(NULL)), paste(threads, "threads"))
  }
  expect_same_phase(function(call) with_threads(4L, call(NULL), tiny = TRUE), "tiny tasks")
})

test_that("fieldTest(method = \"phase\") gives the same bits for any chunk budget", {
  for (bytes in c(1, 5000, 1e12)) {
    expect_same_phase(function(call) with_phase_memory(bytes, call(NULL)), paste(bytes, "bytes"))
  }
})

test_that("fieldTest(method = \"phase\") gives the same bits over PSOCK clusters", {
  skip_without_child_r()
  for (workers in 2:3) {
    cl <- parallel::makePSOCKcluster(workers)
    parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
    expect_same_phase(function(call) call(cl), paste(workers, "workers"))
    # One draw a round, and one draw a worker's chunk.
    case <- phase_split_cases()[[1]]
    expect_same_outcome(face_outcome(with_phase_memory(1, run_phase_case(case, cl))),
                        face_outcome(run_phase_case(case)),
                        info = paste(workers, "workers, one draw a round"))
    parallel::stopCluster(cl)
  }
})

test_that("fieldTest(method = \"phase\") gives the same bits over a future plan", {
  skip_without_child_r()
  skip_under_valgrind()
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  case <- phase_split_cases()[[1]]
  expect_same_outcome(face_outcome(run_phase_case(case, "future")),
                      face_outcome(run_phase_case(case)), info = "future, 2 workers")
})

# ---- under a true null: the p-values it promises ---------------------------------------------

test_that("phase surrogates of a smooth predictor keep the test near its level", {
  # AR(1) with coefficient 0.9, 60 observations, as the calibration bench (bench/
  # field-test-calibration.R) runs at scale: single permutations reject most of the time,
  # phase randomisation near 5%.
  ar <- function(rows, m) {
    out <- matrix(0, rows, m)
    out[, 1] <- rnorm(rows)
    for (k in 2:m) out[, k] <- 0.9 * out[, k - 1] + rnorm(rows, sd = sqrt(1 - 0.81))
    out
  }
  set.seed(2031)
  p <- vapply(1:200, function(k) {
    pred <- ar(1, 60)
    resp <- ar(6, 60)
    c(phase = fieldTest(pred, resp, n = 99, method = "phase")$p.value,
      single = fieldTest(pred, resp, n = 99)$p.value)
  }, numeric(2))
  # 200 tests: 5% has a binomial standard error of 1.5 points; 0.12 is more than four above.
  expect_lt(mean(p["phase", ] <= 0.05), 0.12)
  expect_gt(mean(p["single", ] <= 0.05), 0.3)
})
