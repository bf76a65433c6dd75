# ---- ncdfSource: a netCDF variable read in hyperslabs of cells x all times -----------------

test_that("ncdfSource reads the cells as rows and the times as columns, fill and missing as NA", {
  skip_if_not_installed("ncdf4")
  for (format4 in c(FALSE, TRUE)) {
    fx <- ncdf_fixture(format4)
    on.exit(unlink(fx$file), add = TRUE)
    for (case in ncdf_cases(fx)) {
      src <- ncdfSource(fx$file, case$var, case$time)
      for (budget in ncdf_budgets) {
        reader <- Zelk:::source_reader(src, budget)
        n <- Zelk:::source_blocks(src, budget)
        blocks <- lapply(seq_len(n), reader$read)
        expect_null(reader$read(n + 1))
        reader$close()
        info <- paste(case$var, budget, format4)
        expect_bits(do.call(rbind, blocks), case$want, info = info)
        # No block is larger than the budget allows, unless it is one cell.
        expect_true(all(vapply(blocks, function(b) nrow(b) == 1 || 8 * length(b) <= budget,
                               logical(1))), info = info)
      }
    }
  }
})

test_that("the field functions on a netCDF variable give the bits of the call on its matrix", {
  skip_if_not_installed("ncdf4")
  fx <- ncdf_fixture()
  on.exit(unlink(fx$file))
  set.seed(32)
  for (case in ncdf_cases(fx)) {
    src <- ncdfSource(fx$file, case$var, case$time)
    f <- list(pred = matrix(round(rnorm(3 * ncol(case$want)), 2), 3), resp = case$want)
    f$pred[2, 2] <- NA
    for (budget in ncdf_budgets[c(2, 4)]) {
      old <- options(Zelk.blockMemory = budget)
      for (use in face_uses) {
        if (use == "complete.obs" && !any(ref_complete_columns(f$pred, f$resp))) next
        for (call in names(source_calls)) {
          # The same bits and the same warnings, once each, as the call on the matrix (the
          # values of fieldCor and fieldLm on their grid).
          expect_same_outcome(face_outcome(off_grid(source_calls[[call]](f, src, use, NULL))),
                              face_outcome(source_calls[[call]](f, f$resp, use, NULL)),
                              info = paste(case$var, budget, use, call))
        }
      }
      options(old)
    }
  }
})

test_that("ncdfSource prints what it reads", {
  skip_if_not_installed("ncdf4")
  fx <- ncdf_fixture()
  on.exit(unlink(fx$file))
  expect_output(print(ncdfSource(fx$file, "tas")),
                "12 cells x 6 times \\(dimensions x = 4, y = 3, time = 6; time is \"time\"\\)")
})

test_that("without ncdf4, ncdfSource says how to get it", {
  skip_without_child_r()
  # A child process that has loaded Zelk and then lost sight of every library holding ncdf4.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "suppressPackageStartupMessages(library(Zelk))",
    "paths <- .libPaths()",
    "keep <- paths[!file.exists(file.path(paths, 'ncdf4', 'DESCRIPTION'))]",
    "assign('.lib.loc', keep, envir = environment(.libPaths))",
    "e <- tryCatch(ncdfSource('a.nc', 'tas'), error = identity)",
    "cat(class(e)[1], conditionMessage(e), sep = '\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE,
                 stderr = TRUE)
  expect_identical(out, c("zelk_source_error", paste(
    "ncdfSource(): reading netCDF needs the package ncdf4, which is not installed. Install it",
    "(on Debian `apt-get install r-cran-ncdf4`), or read the file with a function of your own",
    "through blockSource().")))
})

test_that("?ncdfSource's example prints the source, its window and the TRUEs it promises", {
  skip_if_not_installed("ncdf4")
  seed <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (is.null(seed)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", seed, envir = globalenv()))
  out <- utils::capture.output(utils::example("ncdfSource", package = "Zelk",
                                              lib.loc = dirname(find.package("Zelk")),
                                              echo = FALSE, ask = FALSE))
  expect_identical(out[-c(1L, 4:6)], c(
    "  24 cells x 36 times (dimensions lon = 6, lat = 4, time = 36; time is \"time\")",
    "  times 2001-01-16 to 2003-12-16 (\"days since 2000-01-01\", calendar standard)",
    "[1] TRUE",
    "[1] \"2001-07-16\" \"2002-12-16\"",
    "[1] TRUE"))
  expect_identical(out[[1L]], "<field source: netCDF variable \"tas\" (double) of 3 files>")
  expect_match(out[4:6], "^  .*\\.nc: 12 times$")
})
