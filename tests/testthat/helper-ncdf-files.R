# A field written whole and cut into several netCDF files along time, for the tests of sources
# of several files and of time windows (test-face-scan-ncdf-files.R).

# The field: "tas", lon = 4 x lat = 3 cells x nt times, with a fill value, a missing_value and a
# NaN among the values; the times `times` (in `units`).
files_field <- function(nt = 24, seed = 41) {
  set.seed(seed)
  a <- array(round(rnorm(4 * 3 * nt) * 8) / 4, c(4, 3, nt))
  a[2, 1, 3] <- -999                   # the fill value
  a[4, 3, nt - 1] <- 1e20              # a missing_value
  a[1, 2, min(5, nt)] <- NaN           # a NaN that is not missing
  list(tas = a, times = 15 + 30 * (seq_len(nt) - 1), nt = nt)
}

# Writes times `idx` of the field to a new file: time the record dimension, first in the file
# (ncdf4's last) or, with `time_last`, a fixed dimension last in the file (ncdf4's first).
# `changes` alters the file's description: units, calendar, prec, lon (coordinates), missval,
# scale (a scale_factor), times (the time values), no_time (no coordinate variable of time).
write_times <- function(f, idx, units = "days since 2000-01-01", calendar = NA,
                        time_last = FALSE, format4 = FALSE, changes = list()) {
  lon <- changes$lon %||% c(0, 90, 180, 270)
  x <- ncdf4::ncdim_def("lon", "degrees_east", lon)
  y <- ncdf4::ncdim_def("lat", "degrees_north", c(-45, 0, 45))
  times <- changes$times %||% f$times[idx]
  # Without its coordinate variable, ncdf4 wants no units and the values 1, 2, ...
  if (!is.null(changes$no_time)) {
    units <- ""
    times <- seq_along(idx)
  }
  t <- ncdf4::ncdim_def("time", changes$units %||% units, times, unlim = !time_last && is.null(changes$no_time),
                        calendar = changes$calendar %||% calendar,
                        create_dimvar = is.null(changes$no_time))
  values <- f$tas[, , idx, drop = FALSE]
  dims <- list(x, y, t)
  if (time_last) {
    values <- aperm(values, c(3, 1, 2))
    dims <- list(t, x, y)
  }
  file <- tempfile(fileext = ".nc")
  var <- ncdf4::ncvar_def("tas", "K", dims, missval = changes$missval %||% -999,
                          prec = changes$prec %||% "float")
  nc <- ncdf4::nc_create(file, var, force_v4 = format4)
  ncdf4::ncatt_put(nc, "tas", "missing_value", 1e20)
  if (!is.null(changes$scale)) ncdf4::ncatt_put(nc, "tas", "scale_factor", changes$scale)
  ncdf4::ncvar_put(nc, "tas", values)
  ncdf4::nc_close(nc)
  file
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The field's matrix (cells as rows, the first dimension fastest), missing values as NA: what
# every source of its files must read, at the times `idx`.
files_matrix <- function(f, idx = seq_len(f$nt)) {
  ncdf_expected(f$tas, 3, c(-999, 1e20))[, idx, drop = FALSE]
}

# The field cut at `cuts` (the first time of each file after the first) into files, returned
# in a shuffled order.
cut_files <- function(f, cuts, ...) {
  starts <- c(1, cuts)
  ends <- c(cuts - 1, f$nt)
  files <- mapply(function(s, e) write_times(f, s:e, ...), starts, ends)
  files[sample(length(files))]
}

# Every block of a source, read with the budget, bound.
read_all <- function(src, budget) {
  reader <- Zelk:::source_reader(src, budget)
  on.exit(reader$close())
  n <- Zelk:::source_blocks(src, budget)
  blocks <- lapply(seq_len(n), reader$read)
  testthat::expect_null(reader$read(n + 1))
  do.call(rbind, blocks)
}

# Budgets of one cell, 3 cells, 5 cells (a leading dimension whole) and everything, for blocks
# of cells x 24 times.
files_budgets <- 8 * 24 * c(1, 3, 5, 1e6)
