# ---- ncdfSource: a netCDF variable read in hyperslabs of cells x all times -----------------

# A file made here: "tas", float (x = 4, y = 3, time = 6), time the record dimension, with a
# _FillValue, a missing_value and a NaN; "packed", short (when = 6, x = 4), time first, packed
# with scale_factor and add_offset and no _FillValue (so netCDF's default fill marks missing);
# "deep", double (x = 2, y = 3, z = 2, time = 5). Returns the file and the arrays written.
ncdf_fixture <- function(format4 = FALSE) {
  x <- ncdf4::ncdim_def("x", "", 1:4)
  y <- ncdf4::ncdim_def("y", "", 1:3)
  t6 <- ncdf4::ncdim_def("time", "days", 1:6, unlim = TRUE)
  when <- ncdf4::ncdim_def("when", "days", 1:6)     # a record dimension must come last
  x2 <- ncdf4::ncdim_def("x2", "", 1:2)
  z <- ncdf4::ncdim_def("z", "", 1:2)
  t5 <- ncdf4::ncdim_def("t5", "days", 1:5)
  set.seed(31)
  tas <- array(round(rnorm(4 * 3 * 6) * 8) / 4, c(4, 3, 6))
  tas[2, 1, 3] <- -999                 # the fill value
  tas[4, 3, 1] <- 1e20                 # a missing_value
  tas[1, 2, 5] <- NaN                  # a NaN that is not missing
  packed <- array(as.integer(round(rnorm(6 * 4) * 100)), c(6, 4))
  packed[3, 2] <- -32767L              # netCDF's default fill for short
  deep <- array(round(rnorm(2 * 3 * 2 * 5), 3), c(2, 3, 2, 5))
  vars <- list(ncdf4::ncvar_def("tas", "K", list(x, y, t6), missval = -999, prec = "float"),
               ncdf4::ncvar_def("packed", "1", list(when, x), missval = NULL, prec = "short"),
               ncdf4::ncvar_def("deep", "1", list(x2, y, z, t5), missval = NULL,
                                prec = "double"))
  file <- tempfile(fileext = ".nc")
  nc <- ncdf4::nc_create(file, vars, force_v4 = format4)
  ncdf4::ncatt_put(nc, "tas", "missing_value", 1e20)
  ncdf4::ncatt_put(nc, "packed", "scale_factor", 0.5)
  ncdf4::ncatt_put(nc, "packed", "add_offset", 10)
  ncdf4::ncvar_put(nc, "tas", tas)
  ncdf4::ncvar_put(nc, "packed", packed)
  ncdf4::ncvar_put(nc, "deep", deep)
  ncdf4::nc_close(nc)
  list(file = file, tas = tas, packed = packed, deep = deep)
}

# The field a variable stands for, written out with loops: cell c (the first dimension varying
# fastest) is row c, time t column t; missing values NA, packed values unpacked.
ncdf_expected <- function(a, time_pos, missing = numeric(), scale = NULL, offset = NULL) {
  d <- dim(a)
  cell_dims <- d[-time_pos]
  cells <- prod(cell_dims)
  out <- matrix(0, cells, d[time_pos])
  for (c in seq_len(cells)) {
    index <- integer(length(cell_dims))
    rest <- c - 1
    for (k in seq_along(cell_dims)) {
      index[k] <- rest %% cell_dims[k] + 1
      rest <- rest %/% cell_dims[k]
    }
    for (t in seq_len(d[time_pos])) {
      v <- as.double(do.call(`[`, c(list(a), as.list(append(index, t, after = time_pos - 1)))))
      if (!is.nan(v) && v %in% missing) v <- NA_real_
      else {
        if (!is.null(scale)) v <- v * scale
        if (!is.null(offset)) v <- v + offset
      }
      out[c, t] <- v
    }
  }
  out
}

ncdf_cases <- function(fx) {
  list(tas = list(var = "tas", time = "time",
                  want = ncdf_expected(fx$tas, 3, c(-999, 1e20))),
       packed = list(var = "packed", time = "when",
                     want = ncdf_expected(fx$packed, 1, -32767, 0.5, 10)),
       deep = list(var = "deep", time = "t5", want = ncdf_expected(fx$deep, 4)))
}

# Budgets of one cell, 3 cells, 5 cells (a leading dimension whole) and everything, in bytes of
# a block of cells x 6 times.
ncdf_budgets <- 8 * 6 * c(1, 3, 5, 1e6)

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
          expect_bits(source_calls[[call]](f, src, use, NULL),
                      source_calls[[call]](f, f$resp, use, NULL),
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
