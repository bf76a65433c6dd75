\name{zelk_rasters}
\alias{zelk_rasters}
\title{terra and stars Objects as Fields, and Results on Their Grid}
\description{
  A terra \code{SpatRaster} or a stars object (\code{stars}, or \code{stars_proxy} read
  lazily) can be given as \code{resp} to \code{\link{fieldCor}}, \code{\link{fieldScores}},
  \code{\link{fieldLm}} and \code{\link{fieldTest}}, and as the \code{block} of
  \code{\link{scanBlock}}. Its cells are the response rows and its layers (the times) the
  observations, so \code{pred} has one column per layer. The per-cell results of
  \code{fieldCor} and \code{fieldLm} come back as the same kind of object on the same grid,
  ready for \code{plot()}.
}
\section{Cells and layers}{
  \describe{
    \item{SpatRaster}{The rows are terra's cells in terra's order, row by row from the top
      left (the order of \code{terra::values(r)}), the columns the layers in order. The values
      are terra's own: a missing cell of a file comes back from terra as \code{NaN}, one set
      to \code{NA} in memory as \code{NA}; both are missing here (\code{is.na()}), so a land
      cell stays missing in the result.}
    \item{stars}{The object has one attribute. The observations are its one dimension besides
      \code{x} and \code{y} (times or bands), or, when there are several, the one named
      \code{"time"}; the rows are the combinations of the other dimensions in the order the
      array holds them (\code{x} fastest), which is terra's order for a raster whose \code{y}
      runs down from the top. The time may come first or last in the array.}
  }
  The field functions read such an object block by block, as they read
  \code{\link{ncdfSource}}, never copying more than one block of its values (the option
  \code{Zelk.blockMemory}, see \code{\link{Zelk}}): a SpatRaster through
  \code{terra::readValues()} of a window of whole raster rows (or of part of one row), a
  stars object through a slab of its array, a \code{stars_proxy} by reading that slab from
  its files. Every result is \code{identical()} to that of the same call on the matrix of the
  object's values, on every block size and thread count. \code{fieldTest} and
  \code{scanBlock} take the whole field as a matrix, so there the values are read at once.

  With \code{cl}, each worker reads its own blocks: a SpatRaster must then be read from files
  (\code{terra::rast(file)}), since one held in memory lives in this process only; a stars
  object, in memory or a proxy, travels as it is.
}
\section{Results}{
  \describe{
    \item{\code{fieldCor}}{a SpatRaster with the extent, resolution and CRS of \code{resp},
      one layer per predictor row, named by the row names of \code{pred} (\code{"pred1"},
      \code{"pred2"}, \dots when it has none); or a stars object with the dimensions of
      \code{resp} other than the time, one attribute per predictor row.}
    \item{\code{fieldLm}}{the same, with the five layers (attributes) \code{r},
      \code{intercept}, \code{slope}, \code{t} and \code{df}. With \code{residuals = TRUE}, a
      list of class \code{"zelk_raster_lm"} (and \code{"zelk_lm"}): \code{$summary}, those
      five layers, and \code{$residuals}, an object like \code{resp} itself, one layer per
      observation, with its layer names and times.}
    \item{\code{fieldScores}, \code{fieldTest}}{as for a matrix: one score per predictor row.}
  }
  The numbers are put on the grid as they are, bit for bit. \code{plot()} of a result is
  terra's or stars' own (for a SpatRaster, with terra attached or as \code{terra::plot()}).
}
\section{Errors}{
  A raster that cannot be a field is refused as a \code{"zelk_source_error"} (with
  \code{"zelk_error"}), its message saying what to do, for example:
  \preformatted{fieldCor(): `resp` has 9 layers (a SpatRaster, one observation per layer;
times 2000-01-15 to 2000-09-15) but `pred` has 8 columns. Give `pred` one column per layer
of `resp`, in the order of the layers.}
  Likewise a SpatRaster without layers or without values, a stars object with several
  attributes, without a dimension of observations or with several that could be one, a
  raster given as \code{pred}, and a SpatRaster in memory with \code{cl}.
}
\seealso{\code{\link{fieldCor}}, \code{\link{fieldLm}}, \code{\link{ncdfSource}} (a netCDF
  variable read directly), \code{\link{Zelk}} (the options).}
\examples{
if (requireNamespace("terra", quietly = TRUE)) {
  # A monthly field of 4 x 6 cells over 24 months, two of them land.
  set.seed(1)
  idx <- rbind(index = round(sin(seq_len(24) / 2), 3))
  v <- outer(seq(-1, 1, length.out = 24), idx[1, ]) + round(rnorm(24 * 24, sd = 0.3), 2)
  v[c(7, 8), ] <- NA
  r <- terra::rast(nrows = 4, ncols = 6, nlyrs = 24, xmin = 0, xmax = 60, ymin = -20,
                   ymax = 20, crs = "EPSG:4326")
  terra::values(r) <- v
  terra::time(r) <- seq(as.Date("2001-01-15"), by = "month", length.out = 24)

  # The correlation map on the raster's grid. The land cells have no correlation: NA, and a
  # warning that says so (muffled here).
  map <- suppressWarnings(fieldCor(idx, r, use = "pairwise.complete.obs"))
  print(map)
  terra::plot(map)
  m <- suppressWarnings(fieldCor(idx, terra::values(r), use = "pairwise.complete.obs"))
  print(identical(terra::values(map)[, "index"], m[1, ]))        # the same bits
  fit <- suppressWarnings(fieldLm(idx, r, use = "pairwise.complete.obs"))
  print(names(fit))

  if (requireNamespace("stars", quietly = TRUE)) {
    # The same field as stars, in memory and read lazily from a file.
    s <- stars::st_as_stars(r)
    print(suppressWarnings(fieldCor(idx, s, use = "pairwise.complete.obs")))
    file <- tempfile(fileext = ".tif")
    terra::writeRaster(r, file)
    lazy <- stars::read_stars(file, proxy = TRUE)
    plot(suppressWarnings(fieldCor(idx, lazy, use = "pairwise.complete.obs")))
    unlink(file)
  }
}
}
