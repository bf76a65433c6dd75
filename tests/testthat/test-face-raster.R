# ---- terra and stars objects as `resp`: their cells read block by block, results on their grid

# Every field function on the raster `resp` against the same call on its matrix `m`: the same
# numbers, bit for bit, and the same warnings, under every use that leaves observations, on
# every budget given, at every thread count given.
expect_raster_matches <- function(pred, resp, m, budgets = raster_budgets,
                                  threads = thread_counts(), calls = names(source_calls)) {
  f <- list(pred = pred, resp = m)
  for (use in face_uses) {
    if (use == "complete.obs" && !any(ref_complete_columns(pred, m))) next
    for (call in calls) {
      want <- matrix_outcome(source_calls[[call]](f, m, use, NULL))
      for (budget in budgets) {
        old <- options(Zelk.blockMemory = budget)
        for (k in threads) {
          got <- with_threads(k, grid_outcome(source_calls[[call]](f, resp, use, NULL)))
          expect_same_outcome(got, want, info = paste(use, call, budget, k))
        }
        options(old)
      }
    }
  }
}

expect_same_geometry <- function(out, r) {
  expect_identical(as.vector(terra::ext(out)), as.vector(terra::ext(r)))
  expect_identical(terra::res(out), terra::res(r))
  expect_identical(terra::crs(out), terra::crs(r))
  expect_identical(dim(out)[1:2], dim(r)[1:2])
}

test_that("a SpatRaster in memory gives the bits of the call on terra::values(r), land and all", {
  skip_if_not_installed("terra")
  pred <- raster_pred()
  for (land in c(TRUE, FALSE)) {
    r <- raster_fixture(land)
    expect_raster_matches(pred, r, terra::values(r))
  }
})

test_that("a block of a SpatRaster is the same rows of terra::values(r)", {
  skip_if_not_installed("terra")
  r <- raster_fixture()
  src <- Zelk:::raster_source(r, NULL, NULL)
  for (budget in raster_budgets) {
    reader <- Zelk:::source_reader(src, budget)
    n <- Zelk:::source_blocks(src, budget)
    blocks <- lapply(seq_len(n), reader$read)
    expect_null(reader$read(n + 1))
    reader$close()
    expect_bits(unname(do.call(rbind, blocks)), unname(terra::values(r)), info = budget)
    expect_true(all(vapply(blocks, function(b) nrow(b) == 1 || 8 * length(b) <= budget,
                           logical(1))), info = budget)
  }
  expect_identical(Zelk:::source_blocks(src, 8 * 9 * 3), 12)
  expect_identical(Zelk:::source_times(src), 9)
})

test_that("fieldCor and fieldLm over a SpatRaster come back on its grid, named by layer", {
  skip_if_not_installed("terra")
  r <- raster_fixture()
  pred <- raster_pred()
  cor <- suppressWarnings(fieldCor(pred, r, use = "pairwise.complete.obs"))
  expect_s4_class(cor, "SpatRaster")
  expect_same_geometry(cor, r)
  expect_identical(names(cor), c("nino", "amo"))
  unnamed <- suppressWarnings(fieldCor(unname(pred), r, use = "pairwise.complete.obs"))
  expect_identical(names(unnamed), c("pred1", "pred2"))
  # Land stays NA in every layer.
  expect_true(all(is.na(terra::values(cor)[c(3, 17), ])))
  lm <- suppressWarnings(fieldLm(pred, r, "amo", use = "pairwise.complete.obs"))
  expect_s4_class(lm, "SpatRaster")
  expect_same_geometry(lm, r)
  expect_identical(names(lm), c("r", "intercept", "slope", "t", "df", "p.value"))
  fit <- suppressWarnings(fieldLm(pred, r, residuals = TRUE, use = "pairwise.complete.obs"))
  expect_s3_class(fit, "zelk_raster_lm")
  expect_same_geometry(fit$residuals, r)
  expect_identical(names(fit$residuals), names(r))
  expect_identical(terra::time(fit$residuals), terra::time(r))
  expect_identical(residuals(fit), fit$residuals)
  expect_output(print(fit),
                "Residuals: a SpatRaster on the same grid, one layer per observation \\(`\\$residuals`\\)")
  scores <- suppressWarnings(fieldScores(pred, r, use = "pairwise.complete.obs"))
  expect_identical(names(scores), c("nino", "amo"))
  expect_null(dim(scores))
  # No predictor rows: a raster of no layers on the same grid.
  none <- suppressWarnings(fieldCor(pred[0L, , drop = FALSE], r))
  expect_identical(terra::nlyr(none), 0)
  expect_same_geometry(none, r)
  # terra's own plot draws them.
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error(terra::plot(cor), NA)
  expect_error(terra::plot(lm), NA)
})

test_that("a multi-layer raster read from a file gives the bits of the call on its values", {
  skip_if_not_installed("terra")
  r <- raster_fixture()
  pred <- raster_pred()
  tif <- tempfile(fileext = ".tif")
  nc <- tempfile(fileext = ".nc")
  on.exit(unlink(c(tif, nc)))
  terra::writeRaster(r, tif)
  suppressWarnings(terra::writeCDF(r, nc, varname = "sst"))
  for (file in c(tif, nc)) {
    from <- terra::rast(file)
    expect_raster_matches(pred, from, terra::values(from), budgets = raster_budgets[2:3],
                          threads = c(1L, 3L))
    cor <- suppressWarnings(fieldCor(pred, from, use = "pairwise.complete.obs"))
    expect_same_geometry(cor, r)
  }
  # The netCDF file's times are the layers' and stay with the residuals.
  fit <- suppressWarnings(fieldLm(pred, terra::rast(nc), residuals = TRUE, use = "pairwise"))
  expect_identical(as.Date(terra::time(fit$residuals)), terra::time(r))
})

test_that("a SpatRaster read from files goes to the workers of a cluster; one in memory is refused", {
  skip_if_not_installed("terra")
  skip_without_child_r()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  r <- raster_fixture()
  pred <- raster_pred()
  tif <- tempfile(fileext = ".tif")
  on.exit(unlink(tif), add = TRUE)
  terra::writeRaster(r, tif)
  from <- terra::rast(tif)
  old <- options(Zelk.blockMemory = 8 * 9 * 3)
  on.exit(options(old), add = TRUE)
  f <- list(pred = pred)
  for (call in names(source_calls)) {
    expect_same_outcome(grid_outcome(source_calls[[call]](f, from, "pairwise.complete.obs", cl)),
                        grid_outcome(source_calls[[call]](f, from, "pairwise.complete.obs", NULL)),
                        info = call)
  }
  e <- tryCatch(fieldCor(pred, r, cl = cl), error = identity)
  expect_s3_class(e, "zelk_source_error")
  expect_identical(conditionMessage(e), paste(
    "fieldCor(): `resp` is a SpatRaster held in memory, which the workers of `cl` cannot reach.",
    "Write it to a file first (terra::writeRaster()) and give the raster read from it, or leave",
    "out `cl`."))
})

# ---- stars ----------------------------------------------------------------------------------

test_that("a stars object, in memory or read lazily, gives the bits of the call on its array", {
  skip_if_not_installed("terra")
  skip_if_not_installed("stars")
  r <- raster_fixture()
  pred <- raster_pred()
  s <- stars::st_as_stars(r)
  expect_bits(stars_matrix(s), unname(terra::values(r)))
  expect_raster_matches(pred, s, stars_matrix(s), threads = c(1L, 3L))
  # The time first: the same cells, in the same order.
  first <- aperm(s, c(3, 1, 2))
  expect_raster_matches(pred, first, stars_matrix(s), budgets = raster_budgets[2:3],
                        threads = 1L)
  tif <- tempfile(fileext = ".tif")
  nc <- tempfile(fileext = ".nc")
  on.exit(unlink(c(tif, nc)))
  terra::writeRaster(r, tif)
  suppressWarnings(terra::writeCDF(r, nc, varname = "sst"))
  for (file in c(tif, nc)) {
    proxy <- suppressWarnings(stars::read_stars(file, proxy = TRUE))
    expect_s3_class(proxy, "stars_proxy")
    m <- stars_matrix(suppressWarnings(stars::st_as_stars(proxy)))
    expect_raster_matches(pred, proxy, m, threads = c(1L, 3L))
  }
  # A proxy cut to some of its rows, and one with a lazy operation, read slab by slab.
  proxy <- stars::read_stars(tif, proxy = TRUE)
  for (lazy in list(proxy[, , 2:5], proxy * 2)) {
    expect_raster_matches(pred, lazy, stars_matrix(stars::st_as_stars(lazy)),
                          budgets = raster_budgets[2:3], threads = 1L,
                          calls = c("r2", "cor", "lm"))
  }
})

test_that("results over a stars object keep its dimensions other than the time", {
  skip_if_not_installed("terra")
  skip_if_not_installed("stars")
  r <- raster_fixture()
  pred <- raster_pred()
  s <- stars::st_as_stars(r)
  cells <- stars::st_dimensions(s)[c("x", "y")]
  cor <- suppressWarnings(fieldCor(pred, s, use = "pairwise.complete.obs"))
  expect_s3_class(cor, "stars")
  expect_identical(names(cor), c("nino", "amo"))
  expect_identical(stars::st_dimensions(cor), cells)
  lm <- suppressWarnings(fieldLm(pred, s, use = "pairwise.complete.obs"))
  expect_identical(names(lm), c("r", "intercept", "slope", "t", "df", "p.value"))
  expect_identical(stars::st_dimensions(lm), cells)
  fit <- suppressWarnings(fieldLm(pred, aperm(s, c(3, 1, 2)), residuals = TRUE,
                                  use = "pairwise.complete.obs"))
  expect_identical(stars::st_dimensions(fit$residuals),
                   stars::st_dimensions(aperm(s, c(3, 1, 2))))
  expect_output(print(fit), "Residuals: a stars object on the same grid")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error(plot(cor), NA)
})

# ---- a raster where a whole matrix is taken --------------------------------------------------

test_that("fieldTest and scanBlock take a raster as its matrix", {
  skip_if_not_installed("terra")
  skip_if_not_installed("stars")
  r <- raster_fixture()
  pred <- raster_pred()
  for (resp in list(r, stars::st_as_stars(r))) {
    set.seed(63)
    got <- face_outcome(fieldTest(pred, resp, n = 19, use = "pairwise.complete.obs"))
    set.seed(63)
    want <- face_outcome(fieldTest(pred, terra::values(r), n = 19,
                                   use = "pairwise.complete.obs"))
    expect_same_outcome(got, want)
    scan <- scanBlock(fieldScan(pred, use = "pairwise.complete.obs"), resp)
    got <- face_outcome(scanResult(scan))
    want <- face_outcome(fieldScores(pred, terra::values(r), use = "pairwise.complete.obs"))
    expect_bits(got$value, want$value)
    expect_identical(sub("scanResult()", "fieldScores()", got$warnings, fixed = TRUE),
                     want$warnings)
  }
})

# ---- failures ---------------------------------------------------------------------------------

test_that("rasters that are not fields, and pred against the layers, are refused in words", {
  skip_if_not_installed("terra")
  skip_if_not_installed("stars")
  r <- raster_fixture()
  pred <- raster_pred()
  s <- stars::st_as_stars(r)
  two <- c(s, stats::setNames(s, "other"))
  names(two) <- c("sst", "other")
  deep <- stars::st_as_stars(list(v = array(1, c(5, 6, 2, 9))),
                             dimensions = stars::st_dimensions(x = 1:5, y = 1:6, depth = 1:2,
                                                               band = 1:9))
  tif <- tempfile(fileext = ".tif")
  on.exit(unlink(tif))
  terra::writeRaster(r, tif)
  proxy <- stars::read_stars(tif, proxy = TRUE)
  cases <- list(
    list(quote(fieldCor(pred, terra::rast(nrows = 2, ncols = 2, nlyrs = 0))), paste(
      "fieldCor(): `resp` is a SpatRaster without layers, so its cells have no observations.",
      "Give a raster with one layer per time (terra::nlyr() counts them).")),
    list(quote(fieldScores(pred, terra::rast(nrows = 2, ncols = 2, nlyrs = 9))), paste(
      "fieldScores(): `resp` is a SpatRaster without values (terra::hasValues() is FALSE).",
      "Give it values (`terra::values(r) <- ...`), or read it from a file with terra::rast().")),
    list(quote(fieldCor(pred[, 1:8], r)), paste(
      "fieldCor(): `resp` has 9 layers (a SpatRaster, one observation per layer; times",
      "2000-01-15 to 2000-09-15) but `pred` has 8 columns. Give `pred` one column per layer",
      "of `resp`, in the order of the layers.")),
    list(quote(fieldLm(matrix(1, 9, 4), r)), paste(
      "fieldLm(): `resp` has 9 layers (a SpatRaster, one observation per layer; times",
      "2000-01-15 to 2000-09-15) but `pred` has 4 columns. Series are rows here, one",
      "observation per column: did you mean `t(pred)`?")),
    list(quote(fieldCor(pred[, 1:8], s)), paste(
      "fieldCor(): `resp` has 9 times (a stars object, one observation per index of its",
      "dimension \"time\"; times 2000-01-15 to 2000-09-15) but `pred` has 8 columns. Give",
      "`pred` one column per index of the dimension \"time\" of `resp`, in its order.")),
    list(quote(fieldCor(pred[, 1:8], proxy)), paste(
      "fieldCor(): `resp` has 9 times (a stars_proxy object, one observation per index of its",
      "dimension \"band\") but `pred` has 8 columns. Give `pred` one column per index of the",
      "dimension \"band\" of `resp`, in its order.")),
    list(quote(fieldCor(pred, two)), paste(
      "fieldCor(): `resp` is a stars object with 2 attributes (\"sst\", \"other\"); a field is",
      "one of them. Give one of them, e.g. `resp[\"sst\"]`.")),
    list(quote(fieldCor(pred, s[, , , 1, drop = TRUE])), paste(
      "fieldCor(): `resp` is a stars object (x = 5, y = 6), with no dimension of observations",
      "besides \"x\", \"y\". Give a stars object with a dimension of times (or bands), one",
      "observation each.")),
    list(quote(fieldCor(pred, deep)), paste(
      "fieldCor(): `resp` is a stars object (x = 5, y = 6, depth = 2, band = 9), and any of",
      "\"depth\", \"band\" could hold the observations. Name the dimension of times \"time\",",
      "or keep one index of the others (e.g. with stars' slice()).")),
    list(quote(fieldCor(r, r)), paste(
      "fieldCor(): `pred` is a SpatRaster, which can stand only in place of `resp`. Give the",
      "predictor rows as a numeric matrix (one series per row).")),
    list(quote(fieldTest(pred, terra::rast(nrows = 2, ncols = 2, nlyrs = 0))), paste(
      "fieldTest(): `resp` is a SpatRaster without layers, so its cells have no observations.",
      "Give a raster with one layer per time (terra::nlyr() counts them).")),
    list(quote(scanBlock(fieldScan(pred), two)), paste(
      "scanBlock(): `block` is a stars object with 2 attributes (\"sst\", \"other\"); a field is",
      "one of them. Give one of them, e.g. `block[\"sst\"]`."))
  )
  for (case in cases) {
    e <- tryCatch(eval(case[[1L]]), error = identity)
    info <- deparse(case[[1L]])
    expect_s3_class(e, "zelk_source_error")
    expect_s3_class(e, "zelk_error")
    expect_identical(conditionMessage(e), case[[2L]], info = info)
    expect_identical(e$call, case[[1L]], info = info)
  }
  # pred is checked before resp.
  e <- tryCatch(fieldCor("a", terra::rast(nrows = 2, ncols = 2, nlyrs = 0)), error = identity)
  expect_s3_class(e, "zelk_type_error")
})

# ---- the help page --------------------------------------------------------------------------

test_that("?zelk_rasters's example prints the map, the TRUE it promises and the fit's layers", {
  skip_if_not_installed("terra")
  skip_if_not_installed("stars")
  seed <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (is.null(seed)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", seed, envir = globalenv()))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  out <- utils::capture.output(utils::example("zelk_rasters", package = "Zelk",
                                              lib.loc = dirname(find.package("Zelk")),
                                              echo = FALSE, ask = FALSE))
  expect_identical(out[[1L]], "class       : SpatRaster ")
  expect_true("name        :      index " %in% out)
  expect_true("[1] TRUE" %in% out)
  expect_true(any(grepl("\"r\" +\"intercept\" +\"slope\" +\"t\" +\"df\" +\"p.value\"", out)))
  expect_true("stars object with 2 dimensions and 1 attribute" %in% out)
})
