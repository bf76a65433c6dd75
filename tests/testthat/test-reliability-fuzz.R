# A short run of the fuzz loop of tools/native/fuzz.R (tools/check-native.sh runs 20,000 calls
# of it against the sanitizer build): random objects of every kind into every entry point, each
# call checked against a model of the documented rules, for unchanged arguments, for the
# random-number state and, for a share of the calls, for the same outcome under gctorture.
# ZELK_FUZZ_TEST_CALLS sets the number of calls.

# ---- fuzz ----------------------------------------------------------------------------------

test_that("fuzz: random calls of every entry point behave as documented", {
  path <- test_path("..", "..", "tools", "native", "fuzz.R")
  skip_if_not(file.exists(path), "tools/native/fuzz.R is not beside these tests")
  fuzz <- new.env()
  sys.source(path, envir = fuzz)
  calls <- as.integer(Sys.getenv("ZELK_FUZZ_TEST_CALLS", "400"))
  res <- fuzz$fuzz_run(calls, seed = 7, shares = fuzz$fz_shares(torture = 0.02, warn2 = 0.2))
  expect_identical(res$problems, character(0))
  expect_identical(res$counts[["calls"]], as.double(calls))
  # The run reached both ways out of every entry point.
  for (name in vapply(fuzz$fz_entries, `[[`, "", "name")) {
    outcomes <- names(res$seen)[startsWith(names(res$seen), paste0(name, " "))]
    expect_true(paste(name, "value") %in% outcomes, label = paste(name, "returned a value"))
    expect_true(any(outcomes != paste(name, "value")), label = paste(name, "failed"))
  }
})
