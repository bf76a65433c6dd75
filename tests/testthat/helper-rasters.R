# Rasters for test-face-raster.R: terra and stars objects made here, in memory or in files of
# tempdir(), and their results read back as plain matrices for bit comparisons.

# A raster of 6 rows x 5 columns (30 cells) and 9 layers, one per month of 2000, with the
# extent and CRS of a small lon/lat grid; with `land`, cells 3 and 17 are land (NA in every
# layer), cell 22 has one gap, and cell 8 is a NaN in one layer. Values are multiples of 1/4
# (exact in a float file).
raster_fixture <- function(land = TRUE) {
  set.seed(61)
  cells <- 30
  layers <- 9
  v <- matrix(round(rnorm(cells * layers) * 8) / 4, cells, layers)
  if (land) {
    v[c(3, 17), ] <- NA
    v[22, 4] <- NA
    v[8, 6] <- NaN
  }
  r <- terra::rast(nrows = 6, ncols = 5, nlyrs = layers, xmin = 10, xmax = 15, ymin = 40,
                   ymax = 46, crs = "EPSG:4326")
  terra::values(r) <- v
  names(r) <- sprintf("sst_%d", seq_len(layers))
  terra::time(r) <- seq(as.Date("2000-01-15"), by = "month", length.out = layers)
  r
}

# Predictor rows for the fixture's 9 layers: two named indices, one with a gap.
raster_pred <- function(layers = 9, names = c("nino", "amo")) {
  set.seed(62)
  p <- matrix(round(rnorm(2 * layers), 2), 2, dimnames = list(names, NULL))
  p[2, 3] <- NA
  p
}

# Budgets of one cell, 3 cells (a run of one raster row), 10 cells (two whole rows) and
# everything, in bytes of a block of cells x 9 observations.
raster_budgets <- 8 * 9 * c(1, 3, 10, 1e6)

# The cells x observations matrix of a stars object's one attribute: its dimensions other than
# the one besides x and y flattened in order (the first fastest), that one last.
stars_matrix <- function(s) {
  a <- unclass(s[[1L]])
  dims <- dim(a)
  d <- stars::st_dimensions(s)
  tp <- match(setdiff(names(d), attr(d, "raster")$dimensions), names(d))
  if (tp != length(dims)) a <- aperm(a, c(seq_along(dims)[-tp], tp))
  matrix(as.vector(a), ncol = dims[[tp]])
}

# A result as plain numbers: a SpatRaster's values (cells x layers), a stars object's
# attributes as columns, fieldLm's parts each; the same call's matrix result brought to that
# shape by as_grid_shape().
grid_numbers <- function(x) {
  if (inherits(x, "SpatRaster")) return(unname(terra::values(x)))
  if (inherits(x, "stars")) {
    cells <- prod(dim(x[[1L]]))
    return(unname(do.call(cbind, lapply(seq_along(x), function(k) {
      matrix(as.vector(unclass(x[[k]])), cells)
    }))))
  }
  if (inherits(x, "zelk_raster_lm")) {
    residuals <- if (inherits(x$residuals, "stars")) unname(stars_matrix(x$residuals))
                 else grid_numbers(x$residuals)
    return(list(summary = grid_numbers(x$summary), residuals = residuals))
  }
  x
}

as_grid_shape <- function(x) {
  if (inherits(x, "zelk_lm")) {
    return(list(summary = as_grid_shape(x$summary), residuals = unname(x$residuals)))
  }
  if (is.data.frame(x)) return(unname(as.matrix(x)))
  if (is.matrix(x)) return(t(unname(x)))
  x
}

# The outcome of a call on a raster, in numbers, beside the outcome of the same call on its
# matrix.
grid_outcome <- function(expr) {
  o <- face_outcome(expr)
  o$value <- grid_numbers(o$value)
  o
}

matrix_outcome <- function(expr) {
  o <- face_outcome(expr)
  o$value <- as_grid_shape(o$value)
  o
}
