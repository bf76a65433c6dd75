# ---- writeField: a result on the grid to a CF netCDF file, and back ----------------------------

# The values of variable `name` of `file` and its attributes, as ncdf4 reads them, with the
# coordinate variables' values and attributes.
read_back <- function(file, name) {
  nc <- ncdf4::nc_open(file)
  on.exit(ncdf4::nc_close(nc))
  v <- nc$var[[name]]
  dims <- vapply(v$dim, `[[`, "", "name")
  list(values = ncdf4::ncvar_get(nc, name, collapse_degen = FALSE), dims = dims,
       atts = ncdf4::ncatt_get(nc, name),
       coords = lapply(stats::setNames(v$dim, dims), function(d) {
         if (d$create_dimvar) as.vector(ncdf4::ncvar_get(nc, d$name))
       }),
       coord_atts = lapply(stats::setNames(v$dim, dims), function(d) {
         if (d$create_dimvar) ncdf4::ncatt_get(nc, d$name)
       }),
       global = ncdf4::ncatt_get(nc, 0), vars = names(nc$var), format = nc$format)
}

# The values of an array as a plain vector.
plain <- function(a) {
  v <- unclass(a)
  attributes(v) <- NULL
  v
}

test_that("writeField writes fieldCor on the grid, one variable per predictor row, read back the same", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  out <- tempfile(fileext = ".nc")
  on.exit(unlink(c(fx$file, out)))
  set.seed(71)
  pred <- rbind(nino = round(rnorm(8), 2), `amo 3.4` = round(rnorm(8), 2))
  r <- suppressWarnings(fieldCor(pred, ncdfSource(fx$file, "sst")))
  kept <- r
  expect_identical(writeField(r, out), normalizePath(out))
  # ncdf4 writes its fill value over the NA of what it is given: not over the result.
  expect_bits(r, kept)
  for (p in 1:2) {
    name <- c("nino", "amo_3_4")[p]
    got <- read_back(out, name)
    expect_identical(got$vars, c("nino", "amo_3_4"))
    expect_identical(got$dims, c("lon", "lat"))
    expect_bits(c(got$values), plain(r[p, , ]), info = name)
    expect_true(all(is.na(got$values[2, 2])))
    expect_true(identical(got$coords, list(lon = fx$lon, lat = fx$lat)))
    expect_identical(got$coord_atts$lon[c("units", "long_name", "standard_name")],
                     list(units = "degrees_east", long_name = "longitude",
                          standard_name = "longitude"))
    expect_identical(got$coord_atts$lat$units, "degrees_north")
    expect_identical(got$atts, list(
      units = "1", `_FillValue` = 9.969209968386869e36,
      long_name = sprintf("correlation of sea surface temperature with the predictor row \"%s\"",
                          rownames(pred)[p])))
    expect_identical(got$global$Conventions, "CF-1.8")
    expect_match(got$global$history, paste0(
      "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z: fieldCor\\(\\) of \"sst\" in ",
      basename(fx$file), ", written by Zelk's writeField\\(\\)$"))
    expect_identical(got$format, "NC_FORMAT_CLASSIC")
  }
  # Without row names: r1, r2; one row: r.
  writeField(suppressWarnings(fieldCor(unname(pred), ncdfSource(fx$file, "sst"))), out,
             overwrite = TRUE)
  expect_identical(read_back(out, "r1")$vars, c("r1", "r2"))
  writeField(suppressWarnings(fieldCor(unname(pred[1, , drop = FALSE]),
                                       ncdfSource(fx$file, "sst"))), out, overwrite = TRUE)
  expect_identical(read_back(out, "r")$vars, "r")
})

test_that("writeField writes fieldLm on the grid, a variable per column, on 3-d and 1-d grids", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  out <- tempfile(fileext = ".nc")
  on.exit(unlink(c(fx$file, out)))
  set.seed(72)
  pred <- rbind(nino = round(rnorm(8), 2))
  fit <- suppressWarnings(fieldLm(pred, ncdfSource(fx$file, "ocean", "t8"),
                                  use = "pairwise.complete.obs"))
  writeField(fit, out)
  for (k in names(fit)) {
    got <- read_back(out, k)
    expect_identical(got$vars, names(fit))
    expect_identical(got$dims, c("x", "y", "depth"))
    expect_bits(c(got$values), plain(fit[[k]]), info = k)
  }
  expect_identical(read_back(out, "df")$atts[["_FillValue"]], -2147483647L)
  expect_identical(read_back(out, "slope")$atts$units, "degC")
  got <- read_back(out, "slope")
  expect_identical(got$coord_atts$depth[c("units", "positive")],
                   list(units = "m", positive = "down"))
  expect_identical(got$atts$long_name,
                   "slope of ocean on the predictor row \"nino\", per unit of the predictor")
  # The residuals are not written: the summary is. One column alone is one variable.
  with_res <- suppressWarnings(fieldLm(pred, ncdfSource(fx$file, "rain", "t8"),
                                       residuals = TRUE))
  writeField(with_res, out, overwrite = TRUE)
  got <- read_back(out, "r")
  expect_identical(got$vars, names(fit))
  expect_identical(got$dims, "station")
  expect_null(got$coords$station)
  expect_bits(c(got$values), plain(with_res$summary$r))
  writeField(with_res$summary$slope, out, overwrite = TRUE)
  expect_identical(read_back(out, "slope")$vars, "slope")
})

test_that("writeField with compression writes netCDF-4 with zlib, the same values", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  out <- tempfile(fileext = ".nc")
  on.exit(unlink(c(fx$file, out)))
  pred <- rbind(nino = c(1, 3, 2, 5, 4, 6, 8, 7))
  r <- suppressWarnings(fieldCor(pred, ncdfSource(fx$file, "sst")))
  writeField(r, out, compression = 4)
  got <- read_back(out, "nino")
  expect_identical(got$format, "NC_FORMAT_NETCDF4")
  expect_bits(c(got$values), plain(r[1, , ]))
})

test_that("writeField's file reads in terra as the same map on the same coordinates", {
  skip_if_not_installed("ncdf4")
  skip_if_not_installed("terra")
  fx <- grid_fixture()
  out <- tempfile(fileext = ".nc")
  on.exit(unlink(c(fx$file, out)))
  set.seed(73)
  pred <- rbind(nino = round(rnorm(8), 2), amo = round(rnorm(8), 2))
  r <- suppressWarnings(fieldCor(pred, ncdfSource(fx$file, "sst")))
  writeField(r, out)
  map <- terra::rast(out)
  expect_identical(names(map), c("nino", "amo"))
  expect_identical(dim(map), c(3, 4, 2))
  # terra's cells run west to east along each row, rows from north to south.
  expect_equal(terra::xFromCol(map, 1:4), fx$lon)
  expect_equal(terra::yFromRow(map, 1:3), sort(fx$lat, decreasing = TRUE))
  values <- terra::values(map)
  for (p in 1:2) {
    want <- plain(r[p, order(fx$lon), order(fx$lat, decreasing = TRUE)])
    # terra's missing value is NaN: compare where both are present, and the places of NA.
    expect_identical(is.na(values[, p]), is.na(want))
    expect_bits(values[!is.na(want), p], want[!is.na(want)])
  }
})

test_that("writeField replaces a file only when asked, and leaves nothing else behind", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  folder <- tempfile("write-")
  dir.create(folder)
  out <- file.path(folder, "map.nc")
  on.exit(unlink(c(fx$file, folder), recursive = TRUE))
  pred <- rbind(nino = c(1, 3, 2, 5, 4, 6, 8, 7))
  r <- suppressWarnings(fieldCor(pred, ncdfSource(fx$file, "sst")))
  writeField(r, out)
  writeField(r, out, names = "index", overwrite = TRUE)
  expect_identical(read_back(out, "index")$vars, "index")
  expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "map.nc")
})

test_that("every failure of writeField has its message, classes and the user's call", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  out <- tempfile(fileext = ".nc")
  on.exit(unlink(c(fx$file, out)))
  pred <- rbind(nino = c(1, 3, 2, 5, 4, 6, 8, 7), amo = 1:8)
  r <- suppressWarnings(fieldCor(pred, ncdfSource(fx$file, "sst")))
  plain_r <- suppressWarnings(fieldCor(pred, ncdf_expected(fx$sst, 3)))
  writeField(r, out)
  q <- function(x) encodeString(x, quote = "\"")
  nowhere <- file.path(tempfile("no-folder-"), "map.nc")
  grid_words <- paste("writeField() writes what fieldCor() and fieldLm() return over a netCDF",
                      "variable (ncdfSource()), which carries its grid; a part of one taken",
                      "with `[` is a plain array, so give the whole result.")
  classes <- c("zelk_argument_error", "zelk_error", "error", "condition")
  cases <- list(
    list(quote(writeField(plain_r, out)),
         paste("writeField(): `x` is a 2 x 12 double matrix, which is not on a grid.",
               grid_words), "zelk_grid_error"),
    list(quote(writeField(r[1, , ], out)),
         paste("writeField(): `x` is a 4 x 3 double matrix, which is not on a grid.",
               grid_words), "zelk_grid_error"),
    list(quote(writeField(as.data.frame(r), out)),
         paste("writeField(): `x` is a data frame, which is not on a grid.", grid_words),
         "zelk_grid_error"),
    list(quote(writeField(r, 1)),
         paste("writeField(): `file` must be the path of the netCDF file to write, not 1.",
               "Give one path as a string."), "zelk_write_error"),
    list(quote(writeField(r, tempfile(), names = "a")),
         paste("writeField(): `names` must be 2 strings, one for each variable written, not",
               "\"a\". Give NULL for the names \"nino\", \"amo\", or names of your own."),
         "zelk_write_error"),
    list(quote(writeField(r, tempfile(), names = c("a", "2b"))),
         paste("writeField(): `names` \"2b\" is not a netCDF name. Give names of a letter or",
               "an underscore first, then letters, digits and the characters _.@+-."),
         "zelk_write_error"),
    list(quote(writeField(r, tempfile(), names = c("a", "a"))),
         "writeField(): `names` repeats \"a\". Give each variable a name of its own.",
         "zelk_write_error"),
    list(quote(writeField(r, tempfile(), names = c("a", "lat"))),
         paste("writeField(): `names` \"lat\" would be the name of a dimension too. Give each",
               "variable a name apart from the dimensions' (\"lon\", \"lat\")."),
         "zelk_write_error"),
    list(quote(writeField(r, tempfile(), overwrite = "yes")),
         "writeField(): `overwrite` must be TRUE or FALSE, not \"yes\".", "zelk_flag_error"),
    list(quote(writeField(r, tempfile(), compression = 10)),
         paste("writeField(): `compression` must be NA or a zlib level from 1 to 9, not 10.",
               "Give NA for a classic netCDF file, or a level for a compressed netCDF-4 one."),
         "zelk_number_error"),
    list(quote(writeField(r, nowhere)),
         sprintf(paste("writeField(): `file` is %s, in a folder that does not exist. Make the",
                       "folder first, or give another path."), q(nowhere)),
         "zelk_write_error"),
    list(quote(writeField(r, out)),
         sprintf(paste("writeField(): `file` %s exists already. Give `overwrite = TRUE` to",
                       "replace it, or another path."), q(out)), "zelk_write_error"),
    list(quote(writeField(r, tempdir(), overwrite = TRUE)),
         sprintf("writeField(): `file` %s is a folder. Give the path of a file in it.",
                 q(tempdir())), "zelk_write_error")
  )
  for (case in cases) {
    label <- deparse(case[[1]], width.cutoff = 500L)
    e <- tryCatch({ eval(case[[1]]); NULL }, error = identity)
    expect_s3_class(e, "error")
    if (is.null(e)) next
    expect_identical(conditionMessage(e), case[[2]], label = label)
    expect_identical(class(e), c(case[[3]], classes), label = label)
    expect_identical(conditionCall(e), case[[1]], label = label)
  }
})
