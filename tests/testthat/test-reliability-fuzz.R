# Short runs of the fuzz model (fuzz-model.R, which tools/check-native.sh runs at length through
# tools/native/fuzz.R against the sanitizer builds): random objects of every kind into every
# entry point of the exact face, each call checked against a model of the documented rules, for
# unchanged arguments, for the random-number state and, for a share of the calls, for the same
# outcome under gctorture; beside each, a call of one of the table's other entry points, its
# arguments varied as its row says, checked for the same but without a model of its outcome,
# and for an unchanged signal mask; and the field analysis on fields with random missing values, against its
# plain-R oracle (a fifth of those fields 63 to 130 columns wide, with gaps beside the boundaries
# of the 64-column presence words). ZELK_FUZZ_TEST_CALLS and ZELK_FUZZ_TEST_FACE_CALLS set the
# numbers of calls.

source(test_path("fuzz-model.R"), local = TRUE)

# ---- fuzz ----------------------------------------------------------------------------------

test_that("fuzz: random calls of every entry point behave as documented", {
  calls <- as.integer(Sys.getenv("ZELK_FUZZ_TEST_CALLS", "400"))
  res <- fuzz_run(calls, seed = 7, shares = fz_shares(torture = 0.02, warn2 = 0.2))
  expect_identical(res$problems, character(0))
  expect_identical(res$counts[["calls"]], as.double(calls))
  expect_identical(res$counts[["other"]], as.double(calls))
  # The run reached both ways out of every entry point but those that fail on nothing: those
  # without arguments, and the SIGINT release.
  for (e in zelk_entry_points) {
    outcomes <- names(res$seen)[startsWith(names(res$seen), paste0(e$name, " "))]
    expect_true(paste(e$name, "value") %in% outcomes, label = paste(e$name, "returned a value"))
    if (length(e$args) > 0 && e$name != "Zelk_releaseSigintC") {
      expect_true(any(outcomes != paste(e$name, "value")), label = paste(e$name, "failed"))
    }
  }
})

test_that("fuzz: the field analysis on random missing values matches its plain-R oracle", {
  calls <- as.integer(Sys.getenv("ZELK_FUZZ_TEST_FACE_CALLS", "300"))
  res <- fuzz_face_run(calls, seed = 7)
  expect_identical(res$problems, character(0))
  expect_identical(res$calls, as.double(calls))
  # Every function gave values under both uses, and complete.obs refused a field at least once.
  for (fn in c("fieldScores", "fieldCor", "fieldLm")) {
    for (use in c("pairwise.complete.obs", "complete.obs")) {
      hit <- grepl(paste0("^", fn, " .*", use, " value$"), names(res$seen))
      expect_true(any(hit), label = paste(fn, use, "gave a value"))
    }
  }
  expect_true(any(endsWith(names(res$seen), "complete.obs error")),
              label = "complete.obs left no column at least once")
})
