\name{writeField}
\alias{writeField}
\title{Write a Result on the Grid to a CF netCDF File}
\description{
  Writes the map that \code{\link{fieldCor}()} or \code{\link{fieldLm}()} computed over a
  netCDF variable (\code{\link{ncdfSource}()}) to a netCDF file that follows the CF
  conventions, so that \pkg{ncdf4}, \pkg{terra}, \pkg{stars}, CDO, xarray or Panoply read it
  as a map on the grid it came from. Needs the suggested package \pkg{ncdf4}.
}
\usage{writeField(x, file, names = NULL, overwrite = FALSE, compression = NA)}
\arguments{
  \item{x}{a result on the grid (\code{\link{zelk_grid}}): \code{fieldCor()}'s array, one
    variable per predictor row; \code{fieldLm()}'s fit, one variable per column (\code{r},
    \code{intercept}, \code{slope}, \code{t}, \code{df}; with \code{residuals = TRUE} its
    summary is written, not the residuals); or one column of the fit, such as
    \code{fit$slope}.}
  \item{file}{the path of the file to write.}
  \item{names}{the names of the variables written, one per predictor row or column, or
    \code{NULL}: for \code{fieldCor()} the predictor rows' names, in the letters CF
    recommends (a character that is not a letter, digit or underscore becomes \code{_},
    \code{r_} goes before a name that does not start with a letter, and names that repeat
    or name a dimension are made unique with \code{_1}, \code{_2}, ...), or \code{r1},
    \code{r2}, ... without row names (\code{r} for one row); for \code{fieldLm()} the
    columns' names.}
  \item{overwrite}{\code{TRUE} to replace a file that exists; by default (\code{FALSE}) that
    is an error.}
  \item{compression}{\code{NA} (the default) for a classic netCDF file, or a zlib level from
    1 to 9 for a compressed netCDF-4 file.}
}
\details{
  The file holds:
  \itemize{
    \item the grid's dimensions, in the order of the source, with their coordinate variables
      (the values the source's file had, as doubles) and their \code{units},
      \code{long_name}, \code{standard_name}, \code{axis}, \code{positive} and
      \code{calendar} attributes where the source's file had them (so \code{lon} is in
      \code{"degrees_east"} and \code{lat} in \code{"degrees_north"} when the source said so).
      A dimension that had no coordinate variable has none here either.
    \item one variable per predictor row or column over those dimensions, as doubles
      (\code{df} as int), with \code{units} (\code{"1"} for \code{r}, \code{t} and \code{df};
      the variable's own units for \code{intercept} and \code{slope}, the slope being per unit
      of the predictor), a \code{long_name} that says what it is (\code{"correlation of sea
      surface temperature with the predictor row "nino34""}) and \code{_FillValue}
      (\code{9.969209968386869e36}, netCDF's default for doubles; \code{-2147483647} for int).
      \code{NA} and \code{NaN} are written as the fill value, so both read back as
      \code{NA}; every other value reads back \code{identical()} to the one written.
    \item the global attributes \code{Conventions = "CF-1.8"}, \code{source} (Zelk and its
      version) and \code{history} (the time in UTC, the function and the source's variable and
      file).
  }
  The file is written under a temporary name in its folder and renamed when it is complete,
  so a failure leaves no partial file, and a file replaced with \code{overwrite = TRUE} stays
  whole until the new one is.
}
\value{The normalized path of the file, invisibly.}
\section{Errors}{
  Errors of class \code{"zelk_grid_error"} for an \code{x} that is not on a grid (a matrix,
  a data frame, or a part taken with \code{[}, which is a plain array), and
  \code{"zelk_write_error"} for a \code{file} that exists (without \code{overwrite = TRUE}),
  is a folder, is in a folder that does not exist or cannot be written, and for
  \code{names} that are not one netCDF name per variable, repeat or name a dimension;
  \code{\link{zelk_error}} lists every message. For example
  \preformatted{writeField(): `file` "map.nc" exists already. Give `overwrite = TRUE` to
replace it, or another path.}
}
\seealso{\code{\link{zelk_grid}} (results on the grid), \code{\link{ncdfSource}},
  \code{\link{fieldCor}}, \code{\link{fieldLm}}.}
\examples{
if (requireNamespace("ncdf4", quietly = TRUE)) {
  # A small file: sst(time, lat, lon) as ncdump lists it, 6 x 4 cells, 24 months.
  set.seed(1)
  sst <- array(round(rnorm(6 * 4 * 24), 2), c(6, 4, 24))
  sst[3, 2, ] <- NA                                # a land cell
  file <- tempfile(fileext = ".nc")
  dims <- list(ncdf4::ncdim_def("lon", "degrees_east", seq(0.5, 5.5)),
               ncdf4::ncdim_def("lat", "degrees_north", c(15, 5, -5, -15)),
               ncdf4::ncdim_def("time", "days since 2000-01-01", 30 * (0:23), unlim = TRUE))
  nc <- ncdf4::nc_create(file, ncdf4::ncvar_def("sst", "K", dims, missval = -999,
                                                prec = "double"))
  ncdf4::ncvar_put(nc, "sst", sst)
  ncdf4::nc_close(nc)

  index <- rbind(nino34 = rnorm(24))
  r <- suppressWarnings(fieldCor(index, ncdfSource(file, "sst")))  # the land cell: NA
  map <- tempfile(fileext = ".nc")
  writeField(r, map)
  # Read back: the same values, NA on land, on the same coordinates.
  nc <- ncdf4::nc_open(map)
  back <- ncdf4::ncvar_get(nc, "nino34")
  print(identical(as.vector(back), as.vector(r["nino34", , ])))   # TRUE
  print(ncdf4::ncatt_get(nc, "lat", "units")$value)               # "degrees_north"
  ncdf4::nc_close(nc)
  unlink(c(file, map))
}
}
