# Results on the grid (R/field-grid.R) taken back to the shape the same call gives on the matrix
# of the cells: fieldCor's array to the np x ncells matrix, fieldLm's arrays to the data frame.
# Written without the package's code, so that the tests of the values over a netCDF variable
# (which compare with the call on its matrix) see the values the array holds.
off_grid <- function(x) {
  if (inherits(x, "zelk_lm")) {
    x$summary <- off_grid(x$summary)
    return(x)
  }
  if (inherits(x, "zelk_grid_fit")) {
    columns <- lapply(unclass(x), function(a) {
      v <- unclass(a)
      attributes(v) <- NULL
      v
    })
    frame <- data.frame(r = columns$r, intercept = columns$intercept, slope = columns$slope,
                        t = columns$t, df = columns$df, p.value = columns$p.value)
    class(frame) <- c("zelk_fit", "data.frame")
    return(frame)
  }
  if (!inherits(x, "zelk_grid")) return(x)
  d <- dim(x)
  rows <- dimnames(x)[[1L]]
  m <- unclass(x)
  attributes(m) <- NULL
  dim(m) <- c(d[[1L]], prod(d[-1L]))
  if (!is.null(rows)) dimnames(m) <- list(rows, NULL)
  m
}

# ---- gridded netCDF files (test-face-grid.R) ------------------------------------------------

# A file made here, written as doubles (so that the matrix of its cells is the values written):
#   "sst"   (lon = 4, lat = 3, time = 8), time the record dimension, lat from north to south; a
#           land cell missing at every time (lon 2, lat 2), one gap (lon 4, lat 1, time 3)
#   "ocean" (time = 8, lon = 3, lat = 2, depth = 2) in ncdf4's order, time first (varying
#           fastest), depth with positive = "down"
#   "rain"  (station = 5, time = 8), station without a coordinate variable
#   "index" (time = 8) alone
# Returns the file, the arrays written and their coordinates.
grid_fixture <- function(format4 = FALSE) {
  lon <- c(0.5, 1.5, 2.5, 3.5)
  lat <- c(10, 0, -10)
  time <- ncdf4::ncdim_def("time", "days since 2000-01-01", (0:7) * 30, unlim = TRUE)
  d_lon <- ncdf4::ncdim_def("lon", "degrees_east", lon, longname = "longitude")
  d_lat <- ncdf4::ncdim_def("lat", "degrees_north", lat, longname = "latitude")
  t8 <- ncdf4::ncdim_def("t8", "days since 2000-01-01", (0:7) * 30)
  o_lon <- ncdf4::ncdim_def("x", "degrees_east", c(100, 101, 102))
  o_lat <- ncdf4::ncdim_def("y", "degrees_north", c(-1, 1))
  depth <- ncdf4::ncdim_def("depth", "m", c(5, 15))
  station <- ncdf4::ncdim_def("station", "", 1:5, create_dimvar = FALSE)
  set.seed(61)
  sst <- array(round(rnorm(4 * 3 * 8) * 16) / 8 + 280, c(4, 3, 8))
  sst[2, 2, ] <- NA
  sst[4, 1, 3] <- NA
  ocean <- array(round(rnorm(8 * 3 * 2 * 2) * 16) / 8, c(8, 3, 2, 2))
  stations <- array(round(rnorm(5 * 8), 3), c(5, 8))
  index <- round(rnorm(8), 2)
  vars <- list(ncdf4::ncvar_def("sst", "K", list(d_lon, d_lat, time), missval = -1e30,
                                longname = "sea surface temperature", prec = "double"),
               ncdf4::ncvar_def("ocean", "degC", list(t8, o_lon, o_lat, depth), missval = -1e30,
                                prec = "double"),
               ncdf4::ncvar_def("rain", "mm", list(station, t8), missval = -1e30,
                                prec = "double"),
               ncdf4::ncvar_def("index", "1", list(t8), missval = -1e30, prec = "double"))
  file <- tempfile(fileext = ".nc")
  nc <- ncdf4::nc_create(file, vars, force_v4 = format4)
  ncdf4::ncatt_put(nc, "depth", "positive", "down")
  ncdf4::ncatt_put(nc, "lon", "standard_name", "longitude")
  # ncvar_put writes the fill value over the NA of the array it is given: a copy each.
  ncdf4::ncvar_put(nc, "sst", sst + 0)
  ncdf4::ncvar_put(nc, "ocean", ocean)
  ncdf4::ncvar_put(nc, "rain", stations)
  ncdf4::ncvar_put(nc, "index", index)
  ncdf4::nc_close(nc)
  list(file = file, sst = sst, ocean = ocean, station = stations, index = index,
       lon = lon, lat = lat)
}

# The array of a result np x ncells on the cell dimensions `dims`, filled with loops: cell c
# has index i1 + n1 (i2 - 1) + n1 n2 (i3 - 1) ... (the first dimension fastest).
grid_expected <- function(m, dims, dimnames = NULL) {
  out <- array(NA_real_, unname(c(nrow(m), dims)))
  storage.mode(out) <- typeof(m)
  for (c in seq_len(ncol(m))) {
    index <- integer(length(dims))
    rest <- c - 1
    for (k in seq_along(dims)) {
      index[k] <- rest %% dims[k] + 1
      rest <- rest %/% dims[k]
    }
    for (p in seq_len(nrow(m))) out[matrix(c(p, index), 1L)] <- m[p, c]
  }
  if (!is.null(dimnames)) dimnames(out) <- dimnames
  out
}

# A result on the grid without its class and grid: the array the user indexes.
bare_grid <- function(x) {
  v <- unclass(x)
  attr(v, "grid") <- NULL
  v
}
