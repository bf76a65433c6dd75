# ---- ncdfSource: the grid of a variable ---------------------------------------------------

test_that("ncdfSource records the cell dimensions, their coordinates and units, and the variable", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  g <- ncdfSource(fx$file, "sst")$grid
  expect_identical(g$dims, c(lon = 4, lat = 3))
  expect_true(identical(g$coords, list(lon = fx$lon, lat = fx$lat)))
  expect_identical(g$coord_var, c(lon = TRUE, lat = TRUE))
  expect_identical(g$coord_atts$lon, c(units = "degrees_east", long_name = "longitude",
                                       standard_name = "longitude"))
  expect_identical(g$coord_atts$lat, c(units = "degrees_north", long_name = "latitude"))
  expect_identical(g$var, list(name = "sst", units = "K", long_name = "sea surface temperature"))
  expect_identical(g$file, normalizePath(fx$file))
  # Time first: the cell dimensions are the others, in ncdf4's order; depth keeps "positive".
  g <- ncdfSource(fx$file, "ocean", "t8")$grid
  expect_identical(g$dims, c(x = 3, y = 2, depth = 2))
  expect_true(identical(g$coords$depth, c(5, 15)))
  expect_identical(g$coord_atts$depth[["positive"]], "down")
  # Without a long_name attribute, none.
  expect_identical(g$var, list(name = "ocean", units = "degC", long_name = NULL))
  # A dimension without a coordinate variable is counted 1..n and has no attributes.
  g <- ncdfSource(fx$file, "rain", "t8")$grid
  expect_identical(g$coords, list(station = 1:5))
  expect_identical(g$coord_var, c(station = FALSE))
  expect_identical(g$coord_atts, list(station = character()))
  # A variable of time alone has no grid.
  expect_null(ncdfSource(fx$file, "index", "t8")$grid)
})

test_that("ncdfSource reads the coordinates of a cell dimension that is the unlimited one", {
  skip_if_not_installed("ncdf4")
  when <- ncdf4::ncdim_def("when", "days", 1:4)
  member <- ncdf4::ncdim_def("member", "1", c(3, 1, 2), unlim = TRUE)
  file <- tempfile(fileext = ".nc")
  on.exit(unlink(file))
  nc <- ncdf4::nc_create(file, ncdf4::ncvar_def("v", "1", list(when, member), prec = "double"))
  ncdf4::ncvar_put(nc, "v", matrix(1:12 / 4, 4))
  ncdf4::nc_close(nc)
  g <- ncdfSource(file, "v", "when")$grid
  expect_true(identical(g$coords, list(member = c(3, 1, 2))))
})

# ---- fieldCor on the grid ------------------------------------------------------------------

grid_cases <- function(fx) {
  list(sst = list(var = "sst", time = "time", want = ncdf_expected(fx$sst, 3),
                  dims = c(lon = 4, lat = 3),
                  names = list(lon = c("0.5", "1.5", "2.5", "3.5"), lat = c("10", "0", "-10"))),
       ocean = list(var = "ocean", time = "t8", want = ncdf_expected(fx$ocean, 1),
                    dims = c(x = 3, y = 2, depth = 2),
                    names = list(x = c("100", "101", "102"), y = c("-1", "1"),
                                 depth = c("5", "15"))),
       station = list(var = "rain", time = "t8", want = ncdf_expected(fx$station, 2),
                      dims = c(station = 5), names = list(station = as.character(1:5))))
}

test_that("fieldCor over a netCDF variable is predictor rows x the grid, the matrix call's bits", {
  skip_if_not_installed("ncdf4")
  for (format4 in c(FALSE, TRUE)) {
    fx <- grid_fixture(format4)
    on.exit(unlink(fx$file), add = TRUE)
    set.seed(62)
    pred <- rbind(nino = round(rnorm(8), 2), amo = round(rnorm(8), 2))
    for (case in grid_cases(fx)) {
      src <- ncdfSource(fx$file, case$var, case$time)
      for (use in c("everything", "pairwise.complete.obs")) {
        info <- paste(case$var, use, format4)
        flat <- suppressWarnings(fieldCor(pred, case$want, use = use))
        want <- grid_expected(flat, case$dims, c(list(pred = c("nino", "amo")), case$names))
        got <- suppressWarnings(fieldCor(pred, src, use = use))
        expect_identical(class(got), "zelk_grid", info = info)
        expect_identical(dim(got), as.integer(c(2, case$dims)), info = info)
        expect_bits(bare_grid(got), want, info = info)
        g <- attr(got, "grid")
        expect_identical(g[c("dims", "var")], src$grid[c("dims", "var")], info = info)
        expect_true(g$lead, info = info)
        expect_identical(g$quantity$name, "r", info = info)
        # Without row names the predictor dimension has none.
        unnamed <- suppressWarnings(fieldCor(unname(pred), src, use = use))
        expect_identical(dimnames(unnamed), c(list(pred = NULL), case$names), info = info)
        expect_bits(c(unclass(unnamed)), c(flat), info = info)
      }
    }
  }
})

test_that("fieldCor on the grid keeps its bits on every block size and thread count", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  set.seed(63)
  pred <- rbind(a = round(rnorm(8), 2), b = round(rnorm(8), 2), c = round(rnorm(8), 2))
  pred[2, 5] <- NA
  for (case in grid_cases(fx)) {
    src <- ncdfSource(fx$file, case$var, case$time)
    want <- suppressWarnings(fieldCor(pred, src, use = "pairwise.complete.obs"))
    flat <- suppressWarnings(fieldCor(pred, case$want, use = "pairwise.complete.obs"))
    expect_bits(bare_grid(want), grid_expected(flat, case$dims,
                                               c(list(pred = c("a", "b", "c")), case$names)))
    for (cells in c(1, 3, 5, 1e6)) {
      for (threads in c(1L, 3L)) {
        old <- options(Zelk.blockMemory = 8 * 8 * cells)
        got <- with_threads(threads, suppressWarnings(
          fieldCor(pred, src, use = "pairwise.complete.obs")))
        options(old)
        expect_bits(got, want, info = paste(case$var, cells, threads))
      }
    }
  }
})

test_that("fieldCor on the grid keeps array behaviour: `[`, dim and dimnames", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  set.seed(64)
  pred <- rbind(nino = round(rnorm(8), 2))
  r <- suppressWarnings(fieldCor(pred, ncdfSource(fx$file, "sst")))
  flat <- suppressWarnings(fieldCor(pred, ncdf_expected(fx$sst, 3)))
  map <- r["nino", , ]
  expect_bits(map, matrix(flat[1, ], 4, 3, dimnames = list(lon = c("0.5", "1.5", "2.5", "3.5"),
                                                             lat = c("10", "0", "-10"))))
  expect_bits(r[1, "2.5", "-10"], unname(flat[1, 3 + 4 * 2]))
  # The land cell is NA at every predictor row.
  expect_true(is.na(r[1, 2, 2]))
  expect_identical(names(dimnames(r)), c("pred", "lon", "lat"))
})

test_that("a matrix, a blockSource and a variable of time alone keep the plain results", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  set.seed(65)
  pred <- rbind(nino = round(rnorm(8), 2))
  m <- ncdf_expected(fx$station, 2)
  reader <- blockSource(function(i) if (i == 1) m)
  expect_bits(fieldCor(pred, reader), fieldCor(pred, m))
  expect_identical(class(fieldCor(pred, reader)), c("matrix", "array"))
  expect_bits(fieldLm(pred, reader), fieldLm(pred, m))
  # "index" has one cell and no grid: the 1 x 1 matrix and the one-row data frame.
  src <- ncdfSource(fx$file, "index", "t8")
  one <- matrix(fx$index, 1)
  expect_bits(fieldCor(pred, src), fieldCor(pred, one))
  expect_bits(fieldLm(pred, src), fieldLm(pred, one))
})

# ---- fieldLm on the grid -------------------------------------------------------------------

test_that("fieldLm over a netCDF variable gives one array per column, the data frame's bits", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  set.seed(66)
  pred <- rbind(nino = round(rnorm(8), 2), trend = 1:8)
  for (case in grid_cases(fx)) {
    src <- ncdfSource(fx$file, case$var, case$time)
    for (use in c("everything", "pairwise.complete.obs")) {
      info <- paste(case$var, use)
      frame <- suppressWarnings(fieldLm(pred, case$want, "trend", use = use))
      fit <- suppressWarnings(fieldLm(pred, src, "trend", use = use))
      expect_identical(class(fit), "zelk_grid_fit", info = info)
      expect_identical(names(fit), c("r", "intercept", "slope", "t", "df", "p.value"), info = info)
      for (k in names(fit)) {
        want <- grid_expected(matrix(frame[[k]], 1), case$dims)
        want <- array(want, unname(case$dims), case$names)
        expect_bits(bare_grid(fit[[k]]), want, info = paste(info, k))
        expect_identical(class(fit[[k]]), "zelk_grid", info = info)
        expect_false(attr(fit[[k]], "grid")$lead)
        # The variable's name in a written file: netCDF names take no dot.
        expect_identical(attr(fit[[k]], "grid")$quantity$name, sub(".", "_", k, fixed = TRUE))
      }
      expect_true(is.integer(fit$df))
      expect_bits(off_grid(fit), frame, info = info)
    }
  }
})

test_that("fieldLm on the grid with residuals: the fit on the grid, the residuals a matrix", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  set.seed(67)
  pred <- rbind(nino = round(rnorm(8), 2))
  want <- suppressWarnings(fieldLm(pred, ncdf_expected(fx$sst, 3), residuals = TRUE,
                                   use = "pairwise.complete.obs"))
  for (cells in c(1, 5, 1e6)) {
    for (threads in c(1L, 3L)) {
      old <- options(Zelk.blockMemory = 8 * 8 * cells)
      fit <- with_threads(threads, suppressWarnings(
        fieldLm(pred, ncdfSource(fx$file, "sst"), residuals = TRUE,
                use = "pairwise.complete.obs")))
      options(old)
      info <- paste(cells, threads)
      expect_s3_class(fit, "zelk_lm")
      expect_s3_class(fit$summary, "zelk_grid_fit")
      expect_bits(residuals(fit), want$residuals, info = info)
      expect_bits(off_grid(fit), want, info = info)
    }
  }
  expect_bits(as.data.frame(fit), as.data.frame(fit$summary))
})

# ---- the long form -------------------------------------------------------------------------

test_that("as.data.frame of fieldCor on the grid: a row per predictor row and cell", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  set.seed(68)
  pred <- rbind(nino = round(rnorm(8), 2), amo = round(rnorm(8), 2))
  r <- suppressWarnings(fieldCor(pred, ncdfSource(fx$file, "sst")))
  flat <- suppressWarnings(fieldCor(pred, ncdf_expected(fx$sst, 3)))
  long <- as.data.frame(r)
  cols <- list(pred = character(), lon = numeric(), lat = numeric(), r = numeric())
  for (j in 1:3) for (i in 1:4) for (p in 1:2) {
    row <- list(rownames(pred)[p], fx$lon[i], fx$lat[j], flat[p, i + 4 * (j - 1)])
    for (k in 1:4) cols[[k]] <- c(cols[[k]], row[[k]])
  }
  expect_bits(long, data.frame(cols))
  # Without row names, the predictor rows are numbered; a 3-d grid has a column per dimension.
  long <- as.data.frame(suppressWarnings(fieldCor(unname(pred), ncdfSource(fx$file, "ocean", "t8"))))
  expect_identical(names(long), c("pred", "x", "y", "depth", "r"))
  expect_identical(long$pred, rep(1:2, 12))
  expect_true(identical(long$depth, rep(c(5, 15), each = 12)))
  expect_true(identical(long$x, rep(rep(c(100, 101, 102), each = 2), 4)))
})

test_that("as.data.frame of fieldLm on the grid: the coordinates, then the data frame of today", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  set.seed(69)
  pred <- rbind(nino = round(rnorm(8), 2))
  fit <- suppressWarnings(fieldLm(pred, ncdfSource(fx$file, "rain", "t8")))
  frame <- suppressWarnings(fieldLm(pred, ncdf_expected(fx$station, 2)))
  long <- as.data.frame(fit)
  expect_identical(names(long), c("station", names(frame)))
  expect_identical(long$station, 1:5)
  expect_bits(long[names(frame)], as.data.frame(frame))
  long <- as.data.frame(suppressWarnings(fieldLm(pred, ncdfSource(fx$file, "sst"))))
  expect_true(identical(long$lon, rep(fx$lon, 3)))
  expect_true(identical(long$lat, rep(fx$lat, each = 4)))
})

# ---- print ---------------------------------------------------------------------------------

test_that("a result on the grid prints its shape, coordinates and values in brief", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  pred <- rbind(nino = c(1, 3, 2, 5, 4, 6, 8, 7), up = 1:8)
  r <- suppressWarnings(fieldCor(pred, ncdfSource(fx$file, "sst")))
  out <- utils::capture.output(print(r))
  expect_identical(out[-5L], c(
    "<r on a grid: 2 predictor rows x 4 lon x 3 lat>",
    "  correlation of sea surface temperature with the predictor rows",
    "  lon: 0.5 to 3.5 (degrees_east)",
    "  lat: 10 to -10 (degrees_north)",
    sprintf("  r: %s to %s, 4 NA", format(min(r, na.rm = TRUE), digits = 4),
            format(max(r, na.rm = TRUE), digits = 4))))
  expect_identical(out[[5L]], sprintf("  from \"sst\" of %s", normalizePath(fx$file)))
  fit <- suppressWarnings(fieldLm(pred, ncdfSource(fx$file, "rain", "t8"), "up"))
  out <- utils::capture.output(print(fit))
  expect_identical(out[1:2], c(
    "<fieldLm on a grid: 5 station, each response cell on the predictor row \"up\">",
    "  station: no coordinate variable: 1 to 5"))
  expect_identical(out[[8L]], "  df: 6 to 6, 0 NA")
})

test_that("a grid of no cells (an unlimited cell dimension without records) gives empty arrays", {
  skip_if_not_installed("ncdf4")
  when <- ncdf4::ncdim_def("when", "days", 1:4)
  member <- ncdf4::ncdim_def("member", "1", integer(), unlim = TRUE)
  file <- tempfile(fileext = ".nc")
  on.exit(unlink(file))
  nc <- ncdf4::nc_create(file, ncdf4::ncvar_def("v", "1", list(when, member), prec = "double"))
  ncdf4::nc_close(nc)
  src <- ncdfSource(file, "v", "when")
  r <- fieldCor(rbind(a = c(1, 3, 2, 4)), src)
  expect_identical(dim(r), c(1L, 0L))
  expect_identical(nrow(as.data.frame(r)), 0L)
  expect_identical(utils::capture.output(print(r))[3], "  member: no cells (1)")
  fit <- fieldLm(rbind(a = c(1, 3, 2, 4)), src)
  expect_identical(lengths(unclass(fit)), c(r = 0L, intercept = 0L, slope = 0L, t = 0L, df = 0L,
                                                 p.value = 0L))
})

# ---- plot ----------------------------------------------------------------------------------

test_that("plot of a map on the grid draws the predictor row on increasing coordinates", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  set.seed(74)
  pred <- rbind(nino = round(rnorm(8), 2), amo = round(rnorm(8), 2))
  r <- suppressWarnings(fieldCor(pred, ncdfSource(fx$file, "sst")))
  d <- Zelk:::grid_image_data(r, 2L)
  # lat runs from north to south in the file: drawn from south to north.
  expect_true(identical(d$x, fx$lon))
  expect_true(identical(d$y, c(-10, 0, 10)))
  expect_bits(d$z, unname(unclass(r)["amo", , 3:1]))
  expect_identical(d[c("xlab", "ylab", "main")],
                   list(xlab = "lon (degrees_east)", ylab = "lat (degrees_north)",
                        main = "r, predictor row \"amo\""))
  fit <- suppressWarnings(fieldLm(pred, ncdfSource(fx$file, "sst")))
  expect_identical(Zelk:::grid_image_data(fit$slope)$main, "slope")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(plot(r, which = "amo"), r)
  expect_identical(plot(fit$slope), fit$slope)
  # A grid of three dimensions or of one, or no such row: an error that says what to draw.
  ocean <- suppressWarnings(fieldCor(pred, ncdfSource(fx$file, "ocean", "t8")))
  rain <- suppressWarnings(fieldLm(pred, ncdfSource(fx$file, "rain", "t8")))
  classes <- c("zelk_argument_error", "zelk_error", "error", "condition")
  cases <- list(
    list(quote(plot(ocean)), paste(
      "plot(): the grid of `x` has 3 dimensions (x, y, depth), and plot() draws a map over",
      "two. Draw one level with `image(x[1, , , 1])`."), "zelk_grid_error"),
    list(quote(plot(rain$r)), paste(
      "plot(): the grid of `x` has 1 dimension (station), and plot() draws a map over two.",
      "Draw its values with `plot(c(x))`."), "zelk_grid_error"),
    list(quote(plot(r, which = "pdo")), paste(
      "plot(): `which` is \"pdo\" but `x` has 2 predictor rows. Give a number from 1 to 2 or",
      "one of \"nino\", \"amo\"."), "zelk_row_error"),
    list(quote(plot(r, which = 3)), paste(
      "plot(): `which` is 3 but `x` has 2 predictor rows. Give a number from 1 to 2 or one of",
      "\"nino\", \"amo\"."), "zelk_row_error"))
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = identity)
    expect_identical(conditionMessage(e), case[[2]])
    expect_identical(class(e), c(case[[3]], classes))
  }
})

test_that("plot of fieldLm on the grid stipples the cells that pass the false-discovery test", {
  skip_if_not_installed("ncdf4")
  fx <- grid_fixture()
  on.exit(unlink(fx$file))
  set.seed(75)
  pred <- rbind(nino = round(rnorm(8), 2))
  fit <- suppressWarnings(fieldLm(pred, ncdfSource(fx$file, "sst"),
                                  use = "pairwise.complete.obs"))
  # The dots drawn: one per cell fieldFdr passes, at the cell's coordinates.
  seen <- new.env()
  trace("points.default", where = asNamespace("graphics"), print = FALSE,
        tracer = bquote(assign("drawn", list(x = x, y = y), envir = .(seen))))
  on.exit(untrace("points.default", where = asNamespace("graphics")), add = TRUE)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  fit$p.value[] <- c(1e-6, 0.5, 1e-4, rep(0.9, length(fit$p.value) - 3))
  expect_identical(plot(fit), fit)
  pass <- which(fieldFdr(fit$p.value) %in% TRUE)
  cells <- expand.grid(lon = fx$lon, lat = fx$lat)
  expect_identical(sort(paste(seen$drawn$x, seen$drawn$y)),
                   sort(paste(cells$lon[pass], cells$lat[pass])))
  rm("drawn", envir = seen)
  plot(fit, stipple = FALSE)
  expect_false(exists("drawn", envir = seen))
  e <- tryCatch(plot(fit, what = "df"), error = identity)
  expect_s3_class(e, "zelk_choice_error")
})

