# Writes inst/extdata/sst-5deg.nc, the small netCDF file the vignette and help pages read: a
# made-up monthly sea surface temperature on a 5-degree grid, laid out as CF files from models
# and reanalyses are (time first in the file, an unlimited time of "days since", lon/lat
# coordinates with units, land as the fill value, values packed as shorts with scale_factor and
# add_offset, netCDF-4 chunked one month a chunk with zlib), and beside it the index that drives
# part of it, "nino34", a series of its own over the same times.
#
#   Rscript tools/example-sst.R [out]
#
# The field: a climatology that cools towards the poles, a seasonal cycle of opposite sign in
# each hemisphere, red noise in every cell, and in the tropical Pacific (and, weaker and
# reversed, in a band to its west) the index itself. Land is a few rough blobs where continents
# are. Deterministic: the same bytes of data every run (the file's own header stamps aside).
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[[1L]] else file.path("inst", "extdata", "sst-5deg.nc")

set.seed(29)
lon <- seq(2.5, 357.5, by = 5)
lat <- seq(-87.5, 87.5, by = 5)
months <- 120L
first <- as.Date("1990-01-15")
dates <- seq(first, by = "month", length.out = months)
time <- as.numeric(dates - as.Date("1990-01-01"))

# The index: red noise with a few-year rhythm, in degrees.
index <- numeric(months)
for (t in 2:months) index[t] <- 0.85 * index[t - 1] + stats::rnorm(1, sd = 0.35)
index <- round(index + 0.8 * sin(2 * pi * seq_len(months) / 44), 2)

land <- function(x, y) {
  (x > 235 & x < 300 & y > 15 & y < 70) |                     # North America
    (x > 280 & x < 325 & y > -55 & y < 10) |                  # South America
    (x > 345 | x < 50) & y > -35 & y < 35 |                   # Africa
    (x > 0 & x < 140 & y > 35 & y < 75) |                     # Eurasia
    (x > 65 & x < 120 & y > 5 & y < 35) |                     # South and East Asia
    (x > 115 & x < 150 & y > -38 & y < -12) |                 # Australia
    y < -70                                                   # Antarctica
}
grid <- expand.grid(lon = lon, lat = lat)
mask <- land(grid$lon, grid$lat)
nino <- grid$lon >= 170 & grid$lon <= 280 & abs(grid$lat) <= 12.5
west <- grid$lon >= 120 & grid$lon < 170 & abs(grid$lat) <= 20

cells <- nrow(grid)
sst <- matrix(0, cells, months)
clim <- 28 - 30 * abs(sin(grid$lat * pi / 180))^1.5
season <- 3 * sin(grid$lat * pi / 180)
noise <- stats::rnorm(cells, sd = 0.4)
for (t in seq_len(months)) {
  noise <- 0.6 * noise + stats::rnorm(cells, sd = 0.4)
  sst[, t] <- clim + season * cos(2 * pi * (t - 1) / 12) + noise +
    ifelse(nino, 1.1 * index[t], 0) - ifelse(west, 0.5 * index[t], 0)
}
sst <- pmax(sst, -1.8)
sst[mask, ] <- NA

# CF layout: ncdf4 takes the dimensions fastest first, so (lon, lat, time) is time first in the
# file; the values go in as lon varies fastest, then lat, then time.
dim_lon <- ncdf4::ncdim_def("lon", "degrees_east", lon, longname = "longitude")
dim_lat <- ncdf4::ncdim_def("lat", "degrees_north", lat, longname = "latitude")
dim_time <- ncdf4::ncdim_def("time", "days since 1990-01-01 00:00:00", time, unlim = TRUE,
                             calendar = "standard", longname = "time")
var_sst <- ncdf4::ncvar_def("sst", "degC", list(dim_lon, dim_lat, dim_time), missval = -32767,
                            longname = "sea surface temperature", prec = "short",
                            compression = 4, chunksizes = c(length(lon), length(lat), 1L))
var_idx <- ncdf4::ncvar_def("nino34", "degC", list(dim_time), longname = "the index",
                            prec = "float")
dir.create(dirname(out), showWarnings = FALSE, recursive = TRUE)
unlink(out)
nc <- ncdf4::nc_create(out, list(var_sst, var_idx), force_v4 = TRUE)
scale <- 0.01
offset <- 15
ncdf4::ncatt_put(nc, "sst", "scale_factor", scale, prec = "float")
ncdf4::ncatt_put(nc, "sst", "add_offset", offset, prec = "float")
ncdf4::ncatt_put(nc, "lon", "axis", "X")
ncdf4::ncatt_put(nc, "lat", "axis", "Y")
ncdf4::ncatt_put(nc, "time", "axis", "T")
ncdf4::ncatt_put(nc, 0, "Conventions", "CF-1.8")
ncdf4::ncatt_put(nc, 0, "title", "A made-up monthly sea surface temperature, for Zelk's examples")
ncdf4::ncatt_put(nc, 0, "source", "tools/example-sst.R of the Zelk package")
# ncdf4 writes the values as given: packed here, each (value - add_offset) / scale_factor
# rounded to a short; land stays NA, which it writes as the fill value.
packed <- round((sst - offset) / scale)
ncdf4::ncvar_put(nc, "sst", array(packed, c(length(lon), length(lat), months)))
ncdf4::ncvar_put(nc, "nino34", index)
ncdf4::nc_close(nc)
cat(sprintf("wrote %s: %d lon x %d lat x %d months, %d land cells, %.0f kB\n", out, length(lon),
            length(lat), months, sum(mask), file.size(out) / 1024))
