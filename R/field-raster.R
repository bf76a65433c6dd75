# terra's SpatRaster and stars' objects as fields: the cells are the response rows, the layers
# (or the indices of a stars object's time dimension) the observations, in their order. Both
# packages are suggested; an object of theirs can only exist once its package is loaded.
#
# Such an object is read as a source (field-sources.R), block by block, so that no more than one
# block of its values is copied at a time:
#   - a SpatRaster by terra::readValues() of a window of consecutive cells (whole raster rows,
#     or a run of columns of one row), in terra's cell order: row by row from the top left. The
#     values are terra's own (a file's missing cells come back as NaN, an in-memory NA as NA),
#     so a block is identical() to the same rows of terra::values(r).
#   - a stars object by a slab of its one attribute's array; a stars_proxy by reading the slab
#     from its files (its dimensions' from and to moved to the slab, as stars' own `[` does, and
#     st_as_stars()). The cells are every combination of the dimensions other than the time, the
#     first varying fastest, as the array holds them: for a raster read from a file with y
#     running down (a negative delta), terra's order.
# The results of fieldCor and fieldLm over such a field come back on its grid
# (raster_result()): a SpatRaster with the raster's extent, resolution and CRS, or a stars
# object with the field's dimensions other than the time, one layer (attribute) per predictor
# row, or per column of fieldLm's summary. The values are put there as they are, bit for bit.
#
# Hooks from the rest of the face: plan_fields() makes the source of a raster `resp`
# (raster_source()), as_field() reads a raster given where a whole matrix is taken (fieldTest's
# `resp`, scanBlock's `block`; raster_matrix()), and fieldCor and fieldLm put their result on
# the grid (raster_result()).

is_raster <- function(x) inherits(x, "SpatRaster") || inherits(x, "stars")

# The source of the raster `x`, given as `arg`; with `pred` (checked), its columns matched to
# the observations of `x`.
raster_source <- function(x, pred, at, arg = "resp") {
  force(pred)                       # pred is checked before resp
  src <- if (inherits(x, "SpatRaster")) terra_source(x, at, arg) else stars_source(x, at, arg)
  if (!is.null(pred) && src$times != ncol(pred)) abort_raster_times(src, pred, at)
  src
}

# The whole of the raster `x` as a matrix of cells x observations: one block as large as the
# field (fieldTest and scanBlock take the whole matrix).
raster_matrix <- function(x, arg, at) {
  if (arg == "pred") {
    abort_source(sprintf("`pred` is %s, which can stand only in place of `resp`.",
                         raster_kind(x)),
                 "Give the predictor rows as a numeric matrix (one series per row).", at,
                 argument = "pred")
  }
  src <- raster_source(x, NULL, at, arg)
  reader <- raster_reader(src, Inf, at)
  on.exit(reader$close())
  reader$read(1L) %||% matrix(0, 0L, src$times)
}

raster_kind <- function(x) {
  if (inherits(x, "SpatRaster")) "a SpatRaster"
  else if (inherits(x, "stars_proxy")) "a stars_proxy object"
  else "a stars object"
}

# ---- the sources --------------------------------------------------------------------------

# `dims` are the sizes of the cell dimensions in their order of storage (the first fastest) and
# then the observations'; `time_pos` where the observations are among them.
new_raster_source <- function(kind, object, dims, time_pos, times, names, extra = list()) {
  structure(c(list(kind = kind, object = object, dims = dims, time_pos = time_pos,
                   times = as.double(dims[[time_pos]]), time_values = times,
                   layer_names = names), extra),
            class = c("zelk_raster_source", "zelk_source"))
}

terra_source <- function(r, at, arg) {
  layers <- terra::nlyr(r)
  if (layers == 0) {
    abort_source(sprintf("`%s` is a SpatRaster without layers, so its cells have no observations.",
                         arg),
                 "Give a raster with one layer per time (terra::nlyr() counts them).", at,
                 argument = arg)
  }
  if (!terra::hasValues(r)) {
    abort_source(sprintf("`%s` is a SpatRaster without values (terra::hasValues() is FALSE).",
                         arg),
                 "Give it values (`terra::values(r) <- ...`), or read it from a file with terra::rast().",
                 at, argument = arg)
  }
  times <- terra::time(r)
  if (all(is.na(times))) times <- NULL
  # A raster whose every layer is read from a file travels to a worker as the names of its
  # files (terra::wrap(proxy = TRUE)); a SpatRaster itself is a pointer into this process.
  files <- terra::sources(r)
  packed <- if (all(nzchar(files))) terra::wrap(r, proxy = TRUE)
  new_raster_source("terra", r, c(x = terra::ncol(r), y = terra::nrow(r), layer = layers), 3L,
                    times, names(r), list(packed = packed))
}

stars_source <- function(s, at, arg) {
  kind <- raster_kind(s)
  if (length(s) != 1L) {
    advice <- if (length(s)) sprintf("Give one of them, e.g. `%s[%s]`.", arg,
                                      encodeString(names(s)[[1L]], quote = "\""))
              else "Give a stars object with one attribute of numbers."
    abort_source(sprintf("`%s` is %s with %s%s; a field is one of them.", arg, kind,
                         how_many(length(s), "attribute"),
                         if (length(s)) sprintf(" (%s)", quote_all(names(s))) else ""),
                 advice, at, argument = arg)
  }
  d <- stars::st_dimensions(s)
  dims <- dim(d)
  spatial <- attr(d, "raster")$dimensions
  others <- setdiff(names(dims), spatial)
  time <- if (length(others) == 1L) others else intersect(others, "time")
  if (length(time) != 1L) {
    shown <- sprintf("%s (%s)", kind, paste(sprintf("%s = %s", names(dims), dims),
                                          collapse = ", "))
    if (!length(others)) {
      abort_source(sprintf("`%s` is %s, with no dimension of observations besides %s.", arg,
                           shown, quote_all(names(dims))),
                   "Give a stars object with a dimension of times (or bands), one observation each.",
                   at, argument = arg)
    }
    abort_source(sprintf("`%s` is %s, and any of %s could hold the observations.", arg, shown,
                         quote_all(others)),
                 "Name the dimension of times \"time\", or keep one index of the others (e.g. with stars' slice()).",
                 at, argument = arg)
  }
  if (!inherits(s, "stars_proxy")) {
    a <- s[[1L]]
    if (is.factor(a) || !(is.numeric(unclass(a)) || is.logical(a))) {
      abort_source(sprintf("`%s` is %s whose attribute %s holds %s, not numbers.", arg, kind,
                           encodeString(names(s), quote = "\""),
                           if (is.factor(a)) "a factor" else typeof(a)),
                   "Give a stars object of numbers.", at, argument = arg)
    }
  }
  time_pos <- match(time, names(dims))
  values <- stars::st_get_dimension_values(s, time)
  times <- if (inherits(values, c("Date", "POSIXt", "PCICt"))) values
  new_raster_source("stars", s, dims, time_pos, times, NULL,
                    list(time = time, cells = d[-time_pos], proxy = inherits(s, "stars_proxy")))
}

print.zelk_raster_source <- function(x, ...) {
  cells <- prod(x$dims[-x$time_pos])
  what <- if (x$kind == "terra") "a SpatRaster" else raster_kind(x$object)
  cat(sprintf("<field source: %s of %s x %s>\n", what, how_many(cells, "cell"),
              how_many(x$times, "observation")))
  invisible(x)
}

# ---- the three questions (field-sources.R) ------------------------------------------------

raster_blocks <- function(src, budget) raster_plan(src, budget)$blocks

raster_times <- function(src) src$times

# The cut of the cells into slabs of as many cells as the budget holds (cell_slabs(),
# field-sources.R): slab(b) gives start and count over the cell dimensions.
raster_plan <- function(src, budget) {
  cell_slabs(src$dims[-src$time_pos], max(1, floor(budget / (8 * max(src$times, 1)))))
}

raster_reader <- function(src, budget, at) {
  plan <- raster_plan(src, budget)
  slab <- switch(src$kind, terra = terra_slabs(src, at), stars = stars_slabs(src, at))
  read <- function(i) {
    if (i > plan$blocks) return(NULL)
    s <- plan$slab(i)
    slab$read(s$start, s$count)
  }
  list(read = read, close = slab$close)
}

# A SpatRaster here is the object itself; on a worker, the one its files make again.
terra_slabs <- function(src, at) {
  r <- src$object
  if (!terra_alive(r)) {
    if (is.null(src$packed)) {
      abort_source("`resp` is a SpatRaster held in memory, which the workers of `cl` cannot reach.",
                   paste("Write it to a file first (terra::writeRaster()) and give the raster read",
                         "from it, or leave out `cl`."), at, argument = "resp")
    }
    r <- terra::rast(src$packed)
  }
  terra::readStart(r)
  read <- function(start, count) {
    terra::readValues(r, row = start[[2L]], nrows = count[[2L]], col = start[[1L]],
                      ncols = count[[1L]], mat = TRUE)
  }
  list(read = read, close = function() invisible(terra::readStop(r)))
}

# A SpatRaster that came from another process through serialize() points at nothing.
terra_alive <- function(r) {
  isTRUE(tryCatch(terra::nlyr(r) >= 0, error = function(e) FALSE))
}

stars_slabs <- function(src, at) {
  s <- src$object
  tp <- src$time_pos
  n <- length(src$dims)
  cells <- seq_len(n)[-tp]
  # The slab's values as cells x observations: the time moved last, then the cells flattened.
  as_block <- function(v, count) {
    v <- unclass(v)
    if (tp != n) v <- aperm(v, c(cells, tp))
    dim(v) <- c(prod(count), src$times)
    v
  }
  if (!src$proxy) {
    a <- s[[1L]]
    read <- function(start, count) {
      index <- vector("list", n)
      index[cells] <- lapply(seq_along(cells), function(k) {
        seq.int(start[[k]], length.out = count[[k]])
      })
      index[[tp]] <- seq_len(src$times)
      as_block(do.call(`[`, c(list(a), index, list(drop = FALSE))), count)
    }
    return(list(read = read, close = function() invisible()))
  }
  d <- stars::st_dimensions(s)
  read <- function(start, count) {
    slab <- d
    for (k in seq_along(cells)) {
      j <- cells[[k]]
      slab[[j]]$from <- d[[j]]$from + start[[k]] - 1
      slab[[j]]$to <- slab[[j]]$from + count[[k]] - 1
    }
    p <- s
    attr(p, "dimensions") <- slab
    v <- stars::st_as_stars(p)[[1L]]
    want <- src$dims
    want[cells] <- count
    if (!identical(as.double(dim(v)), as.double(want))) {
      abort_source(sprintf(paste("`resp` is a stars_proxy object whose slab of %s read as %s",
                                 "values: its lazy operations change its cells."),
                           paste(want, collapse = " x "), paste(dim(v), collapse = " x ")),
                   "Read it into memory first with stars::st_as_stars().", at,
                   argument = "resp")
    }
    as_block(v, count)
  }
  list(read = read, close = function() invisible())
}

# ---- the results on the grid --------------------------------------------------------------

# fieldCor's matrix (kind "cor", predictor rows x cells) or fieldLm's summary, with or without
# its residuals (kind "lm"), on the grid of the source `src`; anything else as it is.
raster_result <- function(value, src, kind) {
  if (!inherits(src, "zelk_raster_source")) return(value)
  if (kind == "cor") {
    return(raster_layers(src, lapply(seq_len(nrow(value)), function(i) value[i, ]),
                         raster_layer_names(rownames(value), nrow(value))))
  }
  summary <- if (is.data.frame(value)) value else value$summary
  columns <- c("r", "intercept", "slope", "t", "df", "p.value")
  grid <- raster_layers(src, lapply(columns, function(k) summary[[k]]), columns)
  if (is.data.frame(value)) return(grid)
  structure(list(summary = grid, residuals = grid_residuals(src, value$residuals)),
            class = c("zelk_raster_lm", "zelk_lm"))
}

# "pred1", "pred2", ... for a pred without row names; NA and repeated names made unique, as a
# raster's layers and a stars object's attributes need.
raster_layer_names <- function(names, n) {
  if (is.null(names)) return(paste0("pred", seq_len(n)))
  names[is.na(names)] <- "NA"
  make.unique(names)
}

# One layer per element of `layers` (each the cells' values, in the source's cell order).
raster_layers <- function(src, layers, names) {
  if (src$kind == "terra") {
    r <- src$object
    if (!length(layers)) {
      return(terra::rast(nrows = terra::nrow(r), ncols = terra::ncol(r), nlyrs = 0,
                         extent = terra::ext(r), crs = terra::crs(r)))
    }
    out <- terra::rast(r, nlyrs = length(layers))
    terra::values(out) <- matrix(unlist(layers, use.names = FALSE), ncol = length(layers))
    names(out) <- names
    return(out)
  }
  shape <- dim(src$cells)
  arrays <- lapply(layers, function(v) array(v, shape))
  stars::st_as_stars(stats::setNames(arrays, names), dimensions = src$cells)
}

# The residuals (cells x observations, the dropped columns NA) on the field's own grid, its
# times and layer names kept.
grid_residuals <- function(src, residuals) {
  if (src$kind == "terra") {
    out <- terra::rast(src$object)
    terra::values(out) <- residuals
    return(out)
  }
  n <- length(src$dims)
  tp <- src$time_pos
  order <- c(seq_len(n)[-tp], tp)
  a <- array(residuals, src$dims[order])
  if (tp != n) a <- aperm(a, order(order))
  stars::st_as_stars(list(residuals = a), dimensions = stars::st_dimensions(src$object))
}

print.zelk_raster_lm <- function(x, ...) {
  print(x$summary, ...)
  cat(sprintf("Residuals: %s on the same grid, one layer per observation (`$residuals`)\n",
              raster_kind(x$residuals)))
  invisible(x)
}

as.data.frame.zelk_raster_lm <- function(x, ...) as.data.frame(x$summary, ...)

# ---- the failures -------------------------------------------------------------------------

abort_raster_times <- function(src, pred, at) {
  range <- if (!is.null(src$time_values)) {
    sprintf("; times %s to %s", format(src$time_values[[1L]]),
            format(src$time_values[[length(src$time_values)]]))
  } else ""
  what <- if (src$kind == "terra") {
    sprintf("%s (a SpatRaster, one observation per layer%s)", how_many(src$times, "layer"),
            range)
  } else {
    sprintf("%s (%s, one observation per index of its dimension \"%s\"%s)",
            how_many(src$times, "time"), raster_kind(src$object), src$time, range)
  }
  advice <- if (nrow(pred) == src$times) {
    "Series are rows here, one observation per column: did you mean `t(pred)`?"
  } else if (src$kind == "terra") {
    "Give `pred` one column per layer of `resp`, in the order of the layers."
  } else {
    sprintf("Give `pred` one column per index of the dimension \"%s\" of `resp`, in its order.",
            src$time)
  }
  abort_source(sprintf("`resp` has %s but `pred` has %s.", what, how_many(ncol(pred), "column")),
               advice, at, argument = "resp")
}
