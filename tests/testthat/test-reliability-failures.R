# Nothing is held after a failure. Each kind of failing call is made many times with inputs of
# several MB; integer inputs are coerced to a fresh double copy before the call fails, so a
# copy (or a handle on one) that a failure path forgets to release would pile up. R's memory in
# use (gc()) and the process's resident size must come back to where they were, and the
# random-number scope must be closed again after every failure.
#
# ZELK_FAILURE_CALLS sets the number of calls of each kind (tools/check-native.sh runs 10,000).

fail_calls <- as.integer(Sys.getenv("ZELK_FAILURE_CALLS", "40"))

# Bytes R has in use after a full collection.
fail_r_bytes <- function() {
  g <- gc(full = TRUE)
  g["Ncells", "used"] * .Machine$sizeof.pointer * 7 + g["Vcells", "used"] * 8
}

# The resident size of this process in bytes: NA where /proc is not there, and under
# AddressSanitizer, whose quarantine keeps freed memory resident by design.
fail_rss <- function() {
  if (grepl("libasan", Sys.getenv("LD_PRELOAD"), fixed = TRUE)) return(NA_real_)
  status <- tryCatch(readLines("/proc/self/status"), error = function(e) character(0))
  line <- grep("^VmRSS:", status, value = TRUE)
  if (length(line) == 0) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}

set.seed(20240611)
fail_n <- 1e6                                            # 4 MB as integer, 8 MB coerced
fail_int <- sample(-50:50, fail_n, replace = TRUE)
fail_int_short <- fail_int[-1]
fail_int_matrix <- matrix(fail_int, 1000)                # 1000 rows of 1000 columns
fail_int_wide <- matrix(fail_int[1:999000], 999)         # 999 rows of 1000 columns
fail_int_narrow <- matrix(fail_int[1:999000], 1000)      # 1000 rows of 999 columns
fail_cplx <- complex(real = 1:10, imaginary = 1)         # imaginary parts: a warning
fail_lying <- lying_dims(matrix(fail_int[1:6], 2, 3), c(2L, 3000000L))
fail_m <- matrix(as.double(1:6), 2, 3)

# Each kind of failure, with its variants (called in turn): a failing call (the big integer input
# is converted before the failure), the message a translated failure carries or NA for a plain R
# error, and options(warn).
fail_variant <- function(message, call, warn = 0) list(message = message, call = call, warn = warn)
fail_kinds <- list(
  "bad type" = list(
    fail_variant("not compatible with REALSXP", function() zelk_cor(letters, fail_int)),
    fail_variant("not compatible with REALSXP", function() zelk_ioda_sum(list(1, 2), fail_int_matrix))),
  "bad shape" = list(
    fail_variant("not a matrix", function() zelk_rsq_sum(fail_int, fail_int_matrix, TRUE)),
    fail_variant("not a matrix", function() zelk_resp_lm(fail_lying, fail_int_matrix, 0L))),
  "bad length" = list(
    fail_variant("expecting a single value",
                 function() zelk_rsq_sum(fail_int_matrix, fail_int_matrix, fail_int)),
    fail_variant("expecting a single value",
                 function() zelk_resp_lm(fail_int_matrix, fail_int_matrix, fail_int))),
  "unequal lengths" = list(
    fail_variant("Input vectors must have equal length!", function() zelk_cor(fail_int, fail_int_short)),
    fail_variant("Input vectors must have equal length!", function() zelk_lm(fail_int_short, fail_int)),
    fail_variant("Input vectors must have equal length!", function() zelk_ioda(fail_int, fail_int_short)),
    fail_variant("Input vectors must have equal length!",
                 function() zelk_rsq_sum(fail_int_wide, fail_int_narrow, FALSE)),
    fail_variant("Input vectors must have equal length!",
                 function() zelk_ioda_sum(fail_int_narrow, fail_int_wide))),
  "bad predRow" = list(
    fail_variant("index out of bounds", function() zelk_resp_lm(fail_int_matrix, fail_int_wide, 1000L)),
    fail_variant("index out of bounds", function() zelk_resp_lm(fail_int_matrix, fail_int_wide, -1L))),
  "R error in conversion" = list(
    fail_variant(NA, function() zelk_cor(fail_cplx, fail_int), warn = 2),
    fail_variant(NA, function() zelk_rsq_sum(matrix(fail_cplx, 2), fail_int_matrix, TRUE), warn = 2),
    fail_variant(NA, function() zelk_resp_lm(fail_int_matrix, fail_int_matrix, 1e10), warn = 2))
)

# The condition of one call of a variant, under its options(warn).
fail_once <- function(v) {
  old <- options(warn = v$warn)
  on.exit(options(old))
  caught(v$call())
}

# ---- failures: nothing held ----------------------------------------------------------------

test_that("failures of every kind leave R's memory, the process size and the RNG scope as they were", {
  for (kind in names(fail_kinds)) {
    variants <- fail_kinds[[kind]]
    first <- lapply(variants, fail_once)
    for (j in seq_along(variants)) {
      label <- paste(kind, j)
      expect_s3_class(first[[j]], "error")
      if (is.na(variants[[j]]$message)) {
        expect_false(inherits(first[[j]], "C++Error"), label = label)
      } else {
        expect_identical(conditionMessage(first[[j]]), variants[[j]]$message, label = label)
        expect_true(inherits(first[[j]], "C++Error"), label = label)
      }
    }
    r_before <- fail_r_bytes()
    rss_before <- fail_rss()
    wrong <- 0L
    scope_open <- 0L
    for (i in seq_len(fail_calls)) {
      j <- (i - 1L) %% length(variants) + 1L
      check_scope <- i %% 10 == 1
      if (check_scope) rm(".Random.seed", envir = globalenv()) |> suppressWarnings()
      e <- fail_once(variants[[j]])
      if (!identical(class(e), class(first[[j]])) ||
          !identical(conditionMessage(e), conditionMessage(first[[j]]))) wrong <- wrong + 1L
      if (check_scope && !exists(".Random.seed", envir = globalenv())) scope_open <- scope_open + 1L
    }
    r_after <- fail_r_bytes()
    rss_after <- fail_rss()

    expect_identical(wrong, 0L, label = paste(kind, ": calls failing otherwise"))
    expect_identical(scope_open, 0L, label = paste(kind, ": calls leaving no .Random.seed"))
    # One leaked coerced copy is 8 MB, one leaked cons cell 56 bytes (560 kB over 10,000 calls);
    # a clean run grows R's memory by a few kB and the resident size by some 25 MB at most (the
    # allocator keeps freed copies around).
    expect_lt(r_after - r_before, 256e3, label = paste(kind, ": growth of R's memory in bytes"))
    if (!is.na(rss_before)) {
      expect_lt(rss_after - rss_before, 128e6, label = paste(kind, ": growth of the resident size"))
    }
  }
})

test_that("failures: a normal call after all the failures gives the normal result", {
  expect_bits(zelk_cor(c(1, 2, 3), c(1, 2, 3)), 1)
  expect_bits(zelk_findud(c(1, 3, 2)), c(1, -1))
  expect_bits(zelk_rsq_sum(fail_m, fail_m, TRUE), c(2, 2))
})
