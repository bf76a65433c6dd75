\name{zelk_grid}
\alias{zelk_grid}
\alias{zelk_grid_fit}
\alias{print.zelk_grid}
\alias{print.zelk_grid_fit}
\alias{plot.zelk_grid}
\alias{as.data.frame.zelk_grid}
\alias{as.data.frame.zelk_grid_fit}
\alias{plot.zelk_grid_fit}
\alias{coef.zelk_grid_fit}
\alias{fitted.zelk_grid_fit}
\alias{residuals.zelk_grid_fit}
\title{Results on the Grid of a netCDF Variable}
\description{
  Over a gridded source (\code{\link{ncdfSource}()}), \code{\link{fieldCor}()} and
  \code{\link{fieldLm}()} return their per-cell values in the grid's own shape, with the
  coordinates as dimnames: a correlation map is \code{r["nino34", , ]}, not a row of 64,800
  cells to be put back on the grid by hand.
}
\usage{
\method{print}{zelk_grid}(x, ...)
\method{print}{zelk_grid_fit}(x, ...)
\method{plot}{zelk_grid}(x, y, which = 1L, ...)
\method{as.data.frame}{zelk_grid}(x, row.names = NULL, optional = FALSE, ...)
\method{as.data.frame}{zelk_grid_fit}(x, row.names = NULL, optional = FALSE, ...)
\method{plot}{zelk_grid_fit}(x, y, what = "r", alpha = 0.05, fdr = c("wilks", "BH"),
     stipple = TRUE, ...)
\method{coef}{zelk_grid_fit}(object, ...)
\method{fitted}{zelk_grid_fit}(object, ...)
\method{residuals}{zelk_grid_fit}(object, ...)
}
\arguments{
  \item{x}{a result on the grid: \code{"zelk_grid"} (an array) or \code{"zelk_grid_fit"} (a
    list of arrays).}
  \item{row.names, optional}{ignored: the long form's rows are numbered.}
  \item{y}{ignored.}
  \item{which}{the predictor row of a \code{fieldCor()} result to draw: a number from 1, or
    a row name.}
  \item{object}{a \code{"zelk_grid_fit"}: \code{coef()} gives an array of the grid's
    dimensions by \code{coefficient} (\code{"(Intercept)"}, \code{"slope"});
    \code{fitted()} and \code{residuals()} need the residuals, kept by
    \code{fieldLm(residuals = TRUE)}, and say so.}
  \item{what}{the map of a \code{fieldLm()} result to draw: \code{"r"} (the default),
    \code{"intercept"}, \code{"slope"}, \code{"t"} or \code{"p.value"}.}
  \item{alpha, fdr}{the false-discovery test of the cells' p-values whose passing cells are
    stippled: \code{\link{fieldFdr}(x$p.value, alpha, fdr)}.}
  \item{stipple}{\code{TRUE} (the default) to draw a dot on every cell that passes that
    test, as the significant cells of climate maps are drawn; \code{FALSE} for the map alone.}
  \item{...}{for \code{plot()}, arguments of \code{\link[graphics]{image}()} (\code{col},
    \code{zlim}, \code{main}, ...); ignored by the others.}
}
\details{
  \strong{The grid.} The grid of a netCDF variable is its dimensions other than time, in
  \pkg{ncdf4}'s order (the file's, as \code{ncdump} lists it, reversed: \code{sst(time, lat,
  lon)} has the grid \code{lon x lat}), the first varying fastest, which is the order of the
  response rows of the source. Each dimension's coordinates are the values of its
  coordinate variable, or \code{1..n} for a dimension without one.

  \strong{A \code{"zelk_grid"}} is a double (for \code{df} an integer) array with the
  attribute \code{"grid"}, which keeps the coordinates as numbers, their units and names and
  the variable's name, units and long name, for \code{\link{writeField}()}.
  \describe{
    \item{from \code{fieldCor()}}{predictor rows x the grid's dimensions, for example
      \code{2 x 360 x 180}; the dimnames are named \code{pred} (the row names of \code{pred},
      or \code{NULL}) and after the dimensions, the coordinates as text
      (\code{as.character()}: \code{"0.5"}, \code{"-89.75"}). A single predictor row keeps
      its dimension (\code{1 x 360 x 180}). A grid of one dimension (stations) gives a
      matrix, predictor rows x stations.}
    \item{from \code{fieldLm()}}{one array per column of the summary (\code{r},
      \code{intercept}, \code{slope}, \code{t}, \code{df}) over the grid's dimensions,
      together a \code{"zelk_grid_fit"}: \code{fit$slope} is the map of slopes.}
  }
  Its values are \code{identical()} to those of the same call on the matrix of the cells
  (\code{fieldCor(pred, m)[p, c]} is the value of cell \code{c} in the grid's order), on every
  block size and thread count: only the shape is new. \code{dim()}, \code{dimnames()} and
  \code{[} work as on any array; \code{[} gives a plain array, without the grid.

  A variable whose only dimension is time has no grid; its results are those of a matrix of
  one row. A matrix or a \code{\link{blockSource}} as \code{resp} gives the plain results as
  always.

  \strong{Printing} shows the shape, the coordinates' ranges and units, the variable, and the
  range and the number of \code{NA} of the values, rather than the values themselves (a map
  of 64,800 cells does not print usefully); \code{print(r[1, , ])} prints them.

  \strong{Plotting} a result over a grid of two dimensions draws it with \code{image()}
  on its coordinates, both put in increasing order (a latitude that runs from north to south
  in the file is drawn north up), the axes labelled with the dimensions and their units:
  \code{plot(r, which = "nino34")} is the correlation map of that predictor row, on the
  fixed scale from -1 to 1 in a diverging palette, \code{plot(fit$slope)} the map of slopes on
  their range. A grid of one dimension, or of three, is refused with an error
  (\code{"zelk_grid_error"}) that shows how to draw it.

  \strong{The long form}, \code{as.data.frame()}, has one row per value in the order of the
  array (the first dimension fastest): for \code{fieldCor()}, a column \code{pred} (the
  predictor rows' names, or their numbers), a column per dimension of the grid holding its
  coordinates as numbers (exactly the file's), then \code{r}; for \code{fieldLm()} the
  coordinate columns, then \code{r}, \code{intercept}, \code{slope}, \code{t} and
  \code{df}, which are the columns of the data frame \code{fieldLm()} gives on a matrix, with
  the same rows in the same order.
}
\value{
  \code{print()} and \code{plot()} return \code{x} invisibly; \code{as.data.frame()} a data
  frame.
}
\seealso{\code{\link{writeField}}, \code{\link{ncdfSource}}, \code{\link{fieldCor}},
  \code{\link{fieldLm}}.}
\examples{
if (requireNamespace("ncdf4", quietly = TRUE)) {
  # A small file: sst(time, lat, lon) as ncdump lists it, 6 x 4 cells, 24 months.
  set.seed(1)
  lon <- seq(0.5, 5.5)
  lat <- c(15, 5, -5, -15)
  sst <- array(round(rnorm(6 * 4 * 24), 2), c(6, 4, 24))
  sst[3, 2, ] <- NA                                # a land cell
  file <- tempfile(fileext = ".nc")
  dims <- list(ncdf4::ncdim_def("lon", "degrees_east", lon),
               ncdf4::ncdim_def("lat", "degrees_north", lat),
               ncdf4::ncdim_def("time", "days since 2000-01-01", 30 * (0:23), unlim = TRUE))
  nc <- ncdf4::nc_create(file, ncdf4::ncvar_def("sst", "K", dims, missval = -999,
                                                prec = "double"))
  ncdf4::ncvar_put(nc, "sst", sst)
  ncdf4::nc_close(nc)

  index <- rbind(nino = rnorm(24))
  r <- fieldCor(index, ncdfSource(file, "sst"))    # warns of the land cell
  print(r)
  print(dim(r))                                    # 1 x 6 x 4
  print(round(r["nino", , ], 2))                   # the map, lon x lat
  print(head(as.data.frame(r)))
  plot(r, which = "nino")                          # the map, north up, land blank
  fit <- fieldLm(index, ncdfSource(file, "sst"))
  print(round(fit$slope[, ], 2))                   # `[` gives the plain array
  unlink(file)
}
}
