# The native centred arithmetic of the correlation family (the analysis entry points called with
# centred = TRUE: fieldCor's correlations, the r2, r2var and count terms and scores, fieldLm's
# fits) against its oracle (helper-oracle-centred.R), bit for bit (identical(num.eq = FALSE)),
# on the cases of helper-centred-cases.R: offsets, constant rows, NA, NaN and infinities, gaps
# under each use, n = 2 and n < 2 pairs, 63 to 65 columns and row counts around the tiles'
# heights, on 1 and several threads, with the smallest tasks, and on every instruction-set path
# this CPU has (a child R process per path). The oracle runs once per case.

centred_cases <- centred_case_table()
centred_expected <- lapply(centred_cases, centred_oracle_values)

# What differs between the native values of every case and the oracle's, "case: value" each.
centred_all_differences <- function(natives) {
  unlist(lapply(names(centred_cases), function(name) {
    bad <- centred_differences(natives[[name]], centred_expected[[name]])
    if (length(bad) > 0) paste0(name, ": ", bad)
  }))
}

test_that("the oracle covers every value and use of every case", {
  counts <- vapply(centred_expected, length, 1L)
  expect_true(all(counts >= 27), label = paste(counts, collapse = " "))
})

for (plan in list(list(threads = 1L, tiny = FALSE), list(threads = 4L, tiny = FALSE),
                  list(threads = 3L, tiny = TRUE))) {
  label <- sprintf("%d threads%s", plan$threads, if (plan$tiny) ", the smallest tasks" else "")
  test_that(paste("centred values are the oracle's bits on", label), {
    natives <- with_threads(plan$threads, lapply(centred_cases, centred_native_values),
                            tiny = plan$tiny)
    bad <- centred_all_differences(natives)
    expect(length(bad) == 0, paste(c("values whose bits differ:", head(bad, 20)),
                                   collapse = "\n"))
  })
}

test_that("centred values are the oracle's bits on every instruction-set path", {
  skip_without_child_r()
  lib <- dirname(find.package("Zelk"))
  paths <- isa_child_paths(lib)$runs
  dir <- normalizePath(test_path("."))
  rscript <- file.path(R.home("bin"), "Rscript")
  run <- function(path) {
    out <- tempfile(fileext = ".rds")
    log <- suppressWarnings(system2(rscript, shQuote(c(file.path(dir, "centred-child.R"), dir,
                                                       lib, out)),
                                    env = paste0("ZELK_ISA=", path), stdout = TRUE,
                                    stderr = TRUE))
    list(log = log, runs = if (file.exists(out)) readRDS(out))
  }
  limited <- !tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", "false")) %in% c("", "false")
  cores <- if (.Platform$OS.type == "windows") 1L else if (limited) 2L else length(paths)
  results <- parallel::mclapply(paths, run, mc.cores = cores)
  names(results) <- paths
  for (path in paths) {
    res <- results[[path]]
    expect(!is.null(res$runs), sprintf("the %s path's child gave nothing:\n%s", path,
                                       paste(utils::tail(res$log, 20), collapse = "\n")))
    for (label in names(res$runs)) {
      bad <- centred_all_differences(res$runs[[label]])
      expect(length(bad) == 0, paste(c(paste0(label, ": values whose bits differ:"),
                                       head(bad, 20)), collapse = "\n"))
    }
  }
  # At least the plain path; a build capped at plain (ZELK_ISA_CAP=0) has no other.
  expect_true(length(paths) >= 1, label = paste(paths, collapse = " "))
})

test_that("centred = FALSE keeps the exact rule: corC of each pair, predRsquaredSum", {
  case <- centred_cases[["NA, NaN and Inf placements, 63 columns"]]
  p <- case$pred
  r <- case$resp
  exact <- matrix(0, nrow(p), nrow(r))
  shared <- exact
  for (i in seq_len(nrow(p))) {
    for (j in seq_len(nrow(r))) {
      ok <- !is.na(p[i, ]) & !is.na(r[j, ])
      exact[i, j] <- corC(p[i, ], r[j, ])
      shared[i, j] <- corC(p[i, ok], r[j, ok])
    }
  }
  expect_true(identical(native_cor(p, r, FALSE, FALSE), exact,
                        num.eq = FALSE))
  expect_true(identical(native_cor(p, r, TRUE, FALSE), shared,
                        num.eq = FALSE))
  expect_true(identical(native_scores(p, r, "r2", FALSE, NULL, NULL, FALSE),
                        predRsquaredSum(p, r, TRUE), num.eq = FALSE))
})
