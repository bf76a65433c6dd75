# Results on the grid: a field analysis over a gridded source gives its per-cell values in the
# grid's own shape, with the coordinates as dimnames, rather than as one long row of cells.
#
# The grid of a source is what ncdfSource() read of the variable's cell dimensions (every
# dimension but time, in ncdf4's order, the first varying fastest, as the response rows are
# numbered):
#   list(dims       = c(lon = 360, lat = 180)    the sizes, named by the dimensions
#        coords     = list(lon = <double>, ...)  the coordinate variables' values; 1..n
#                                                (integer) for a dimension without one
#        coord_var  = c(lon = TRUE, ...)         whether the file has the coordinate variable
#        coord_atts = list(lon = c(units = "degrees_east", ...), ...)
#                                                the coordinate variables' text attributes that
#                                                a reader of the map needs (grid_coord_atts)
#        var        = list(name, units, long_name)   the variable's, NULL where absent
#        file       = the path of the file)
# A variable whose only dimension is time has no grid (NULL): its results are as on a matrix.
#
# A result on the grid is a double (or integer) array of class "zelk_grid": fieldCor's
# predictor rows x the grid's dimensions, or one of fieldLm's columns over the grid's
# dimensions. Its attribute "grid" is the source's grid with two more fields: `quantity`,
# list(name, long_name, units) of the values, and `lead`, TRUE when the first dimension is the
# predictor rows. The values are the bits of the call on the matrix, in the same order: only
# the dim and dimnames are new, since the cells are numbered with the first dimension varying
# fastest, as an R array is laid out. Subsetting gives a plain array (R's own `[`).

# ---- the grid of a netCDF variable ---------------------------------------------------------

# The coordinate variables' attributes a map keeps: CF's words for what the coordinate is,
# its units and its direction (a depth's "positive").
grid_coord_atts <- c("units", "long_name", "standard_name", "axis", "positive", "calendar")

# `nc` an open file, `v` its variable (ncdf4's description), `time` the name of the time
# dimension.
ncdf_grid <- function(nc, v, time, path) {
  cell <- Filter(function(d) d$name != time, v$dim)
  if (!length(cell)) return(NULL)
  names <- vapply(cell, `[[`, "", "name")
  text_att <- function(var, name) {
    a <- ncdf4::ncatt_get(nc, var, name)
    if (isTRUE(a$hasatt) && is.character(a$value)) a$value[[1L]]
  }
  coord <- function(d) {
    if (!isTRUE(d$create_dimvar)) return(seq_len(d$len))
    # A cell dimension may be the unlimited one, whose values nc_open(readunlim = FALSE)
    # leaves unread.
    vals <- if (isTRUE(d$unlim)) ncdf4::ncvar_get(nc, d$name) else d$vals
    as.double(as.vector(vals))
  }
  atts <- function(d) {
    if (!isTRUE(d$create_dimvar)) return(character())
    got <- lapply(grid_coord_atts, function(a) text_att(d$name, a))
    names(got) <- grid_coord_atts
    unlist(Filter(Negate(is.null), got))
  }
  list(dims = stats::setNames(vapply(cell, function(d) as.double(d$len), 0), names),
       coords = stats::setNames(lapply(cell, coord), names),
       coord_var = stats::setNames(vapply(cell, function(d) isTRUE(d$create_dimvar), TRUE),
                                   names),
       coord_atts = stats::setNames(lapply(cell, atts), names),
       var = list(name = v$name, units = text_att(v$name, "units"),
                  long_name = text_att(v$name, "long_name")),
       file = path)
}

# The grid of what stood for `resp`, or NULL: a matrix and a blockSource have none.
source_grid <- function(src) {
  if (inherits(src, "zelk_ncdf_source")) src$grid
}

# ---- a result put on the grid ------------------------------------------------------------

# The last step of fieldCor and fieldLm, after their shaper (shapers.R): `value` is the result
# as shape_cor() or shape_lm() made it, `plan` the call's plan, whose source decides, `kind`
# "cor" or "lm", `row` fieldLm's predictor row (its number). Returns `value` as it is when the
# source has no grid (a matrix, a blockSource, a variable with no dimension but time);
# otherwise
#   "cor": the np x ncells matrix as an array np x dims, dimnames list(pred = the predictor
#          rows' names (or NULL), <dim> = the coordinates as text, ...)
#   "lm":  the data frame as a "zelk_grid_fit" (a list of one array per column over the
#          grid's dimensions), or a zelk_lm whose summary is one, its residuals as they were
# A source of another kind with a grid of its own (a raster) adds its branch here.
on_grid <- function(value, plan, kind, row = NULL) {
  # A raster's results come back as its own class, on its own geometry (field-raster.R).
  if (inherits(plan$source, "zelk_raster_source")) return(raster_result(value, plan$source, kind))
  grid <- source_grid(plan$source)
  if (is.null(grid)) return(value)
  if (kind == "cor") {
    names <- rownames(value)
    return(grid_array(value, grid, grid_quantity("r", grid), lead = names))
  }
  fit <- if (inherits(value, "zelk_lm")) value$summary else value
  label <- predictor_label(plan$full, row)
  columns <- lapply(names(fit), function(k) {
    grid_array(fit[[k]], grid, grid_quantity(k, grid, label))
  })
  names(columns) <- names(fit)
  columns <- structure(columns, class = "zelk_grid_fit", row = label)
  if (!inherits(value, "zelk_lm")) return(columns)
  value$summary <- columns
  value
}

# `values` laid out with the cells in grid order, made the array: a vector over the grid, or
# with `lead` not FALSE the np x ncells matrix, given a leading dimension of predictor rows
# named by `lead` (their names, or NULL). The dimnames are the coordinates as text
# (as.character(), 15 significant digits); the grid keeps them exact.
grid_array <- function(values, grid, quantity, lead = FALSE) {
  has_lead <- !isFALSE(lead)
  np <- if (has_lead) nrow(values)
  coords <- lapply(grid$coords, as.character)
  attributes(values) <- NULL
  dim(values) <- unname(c(np, grid$dims))
  dimnames(values) <- if (has_lead) c(list(pred = lead), coords) else coords
  grid$quantity <- quantity
  grid$lead <- has_lead
  attr(values, "grid") <- grid
  class(values) <- "zelk_grid"
  values
}

# What the values of column `k` are, in CF's words: a name, a long name and units. The slope
# and the intercept have the variable's units (the predictor's are not known: per unit of it).
grid_quantity <- function(k, grid, label = NULL) {
  of <- grid$var$long_name %||% grid$var$name
  on <- if (!is.null(label)) sprintf(" on the predictor row %s", label) else ""
  switch(k,
    r = list(name = "r", units = "1", long_name = if (is.null(label)) {
      sprintf("correlation of %s with the predictor rows", of)
    } else sprintf("correlation of %s with the predictor row %s", of, label)),
    intercept = list(name = k, units = grid$var$units,
                     long_name = sprintf("intercept of %s%s", of, on)),
    slope = list(name = k, units = grid$var$units,
                 long_name = sprintf("slope of %s%s, per unit of the predictor", of, on)),
    t = list(name = k, units = "1", long_name = sprintf("t statistic of the slope of %s%s",
                                                        of, on)),
    df = list(name = k, units = "1",
              long_name = sprintf("residual degrees of freedom of the fit of %s%s", of, on)),
    p.value = list(name = "p_value", units = "1",
                   long_name = sprintf("two-sided p-value of the slope of %s%s", of, on)))
}

# The predictor row of a fit in words: its name, quoted, or its number.
predictor_label <- function(pred, row) {
  if (is.null(row)) return(NULL)
  name <- rownames(pred)[row]
  if (!is.null(name) && !is.na(name) && nzchar(name)) encodeString(name, quote = "\"")
  else row_number(row)
}

is_grid <- function(x) inherits(x, "zelk_grid") && is.list(attr(x, "grid", exact = TRUE))

# The predictor rows of a fieldCor result, as its variables' labels: names, else numbers.
grid_lead_names <- function(x) {
  names <- dimnames(x)[[1L]]
  if (is.null(names)) seq_len(dim(x)[[1L]]) else names
}

# ---- methods: print, the long form --------------------------------------------------------

# A short account, not the values: a map of 64,800 cells does not print usefully. `x[1, , ]`
# (a plain array) prints them.
print.zelk_grid <- function(x, ...) {
  g <- attr(x, "grid", exact = TRUE)
  d <- dim(x)
  what <- if (g$lead) {
    sprintf("%s x %s", how_many(d[[1L]], "predictor row"), grid_shape(g))
  } else grid_shape(g)
  cat(sprintf("<%s on a grid: %s>\n", g$quantity$name, what))
  cat(sprintf("  %s\n", g$quantity$long_name))
  grid_print_dims(g)
  grid_print_values(list(unclass(x)), g$quantity$name)
  invisible(x)
}

print.zelk_grid_fit <- function(x, ...) {
  g <- attr(x[[1L]], "grid", exact = TRUE)
  cat(sprintf("<fieldLm on a grid: %s, each response cell on the predictor row %s>\n",
              grid_shape(g), attr(x, "row", exact = TRUE)))
  grid_print_dims(g)
  grid_print_values(lapply(x, unclass), names(x))
  invisible(x)
}

grid_shape <- function(g) {
  paste(sprintf("%s %s", format(g$dims, big.mark = ",", trim = TRUE), names(g$dims)),
        collapse = " x ")
}

grid_print_dims <- function(g) {
  for (k in names(g$dims)) {
    v <- g$coords[[k]]
    units <- unname(g$coord_atts[[k]]["units"])
    span <- if (!length(v)) {
      "no cells"
    } else if (!g$coord_var[[k]]) {
      sprintf("no coordinate variable: 1 to %s", row_number(length(v)))
    } else {
      sprintf("%s to %s", format(v[[1L]], digits = 7L), format(v[[length(v)]], digits = 7L))
    }
    cat(sprintf("  %s: %s%s\n", k, span,
                if (!is.na(units) && nzchar(units)) sprintf(" (%s)", units) else ""))
  }
  files <- if (length(g$file) > 1L) sprintf("%s and %s more", g$file[[1L]], length(g$file) - 1L)
           else g$file
  cat(sprintf("  from \"%s\" of %s\n", g$var$name, files))
}

grid_print_values <- function(values, names) {
  for (i in seq_along(values)) {
    v <- values[[i]]
    present <- v[!is.na(v)]
    range <- if (length(present)) {
      sprintf("%s to %s", format(min(present), digits = 4L), format(max(present), digits = 4L))
    } else "none present"
    cat(sprintf("  %s: %s, %s NA\n", names[[i]], range, row_number(sum(is.na(v)))))
  }
}

# The long form: one row per value, in the array's order (the first dimension fastest), the
# coordinates as numbers (the grid's own, exact), then the values.
as.data.frame.zelk_grid <- function(x, row.names = NULL, optional = FALSE, ...) {
  g <- attr(x, "grid", exact = TRUE)
  cols <- grid_coord_columns(g, if (g$lead) grid_lead_names(x))
  values <- unclass(x)
  attributes(values) <- NULL
  cols[[g$quantity$name]] <- values
  as.data.frame(cols, stringsAsFactors = FALSE, optional = TRUE)
}

as.data.frame.zelk_grid_fit <- function(x, row.names = NULL, optional = FALSE, ...) {
  g <- attr(x[[1L]], "grid", exact = TRUE)
  cols <- grid_coord_columns(g)
  for (k in names(x)) {
    values <- unclass(x[[k]])
    attributes(values) <- NULL
    cols[[k]] <- values
  }
  as.data.frame(cols, stringsAsFactors = FALSE, optional = TRUE)
}

# The coordinate columns of the long form, with a leading `pred` column of `lead` when given.
grid_coord_columns <- function(g, lead = NULL) {
  each <- if (is.null(lead)) 1 else length(lead)
  cols <- if (!is.null(lead)) list(pred = rep(lead, times = prod(g$dims))) else list()
  for (k in names(g$dims)) {
    before <- prod(g$dims[seq_len(match(k, names(g$dims)) - 1L)])
    cols[[k]] <- rep(rep(g$coords[[k]], each = each * before),
                     times = prod(g$dims) / (before * g$dims[[k]]))
  }
  cols
}

# ---- a map drawn ---------------------------------------------------------------------------

# What plot() draws of x: the values of predictor row `p` (fieldCor; a number) over a grid of
# two dimensions, as image() takes them: both coordinates increasing (a latitude from north to
# south is drawn the right way up), z reordered alike, and the labels.
grid_image_data <- function(x, p = 1L) {
  g <- attr(x, "grid", exact = TRUE)
  v <- unclass(x)
  attributes(v) <- NULL
  n <- prod(g$dims)
  label <- ""
  if (g$lead) {
    np <- dim(x)[[1L]]
    rows <- dimnames(x)[[1L]]
    v <- v[p + np * (seq_len(n) - 1)]
    label <- sprintf(", predictor row %s",
                     if (is.null(rows)) row_number(p) else encodeString(rows[[p]], quote = "\""))
  }
  k <- names(g$dims)
  z <- matrix(v, g$dims[[1L]], g$dims[[2L]])
  ox <- order(g$coords[[1L]])
  oy <- order(g$coords[[2L]])
  axis_label <- function(d) {
    units <- unname(g$coord_atts[[d]]["units"])
    if (!is.na(units) && nzchar(units)) sprintf("%s (%s)", d, units) else d
  }
  list(x = g$coords[[1L]][ox], y = g$coords[[2L]][oy], z = z[ox, oy, drop = FALSE],
       xlab = axis_label(k[[1L]]), ylab = axis_label(k[[2L]]),
       main = paste0(g$quantity$name, label))
}

# A map of a grid of two dimensions: image() on the coordinates, a correlation on the fixed
# scale -1 to 1 in a diverging palette (so that maps compare by eye), other values on their
# range; the arguments of image() in `...` go before these.
plot.zelk_grid <- function(x, y, which = 1L, ...) {
  at <- at_call("plot", sys.call())
  g <- attr(x, "grid", exact = TRUE)
  nd <- length(g$dims)
  if (nd != 2L) {
    example <- if (nd == 1L) {
      if (g$lead) "`plot(c(x[1, ]))`" else "`plot(c(x))`"
    } else {
      sprintf("`image(x[%s])`", paste(c(if (g$lead) "1", "", "", rep("1", nd - 2L)),
                                      collapse = ", "))
    }
    abort_grid(sprintf("the grid of `x` has %s (%s), and plot() draws a map over two.",
                       how_many(nd, "dimension"), paste(names(g$dims), collapse = ", ")),
               sprintf("Draw %s with %s.", if (nd == 1L) "its values" else "one level",
                       example), at, argument = "x")
  }
  p <- 1L
  if (g$lead) {
    np <- dim(x)[[1L]]
    rows <- dimnames(x)[[1L]]
    p <- if (is.character(which) && length(which) == 1L) match(which, rows)
         else if (is_one_number(which, whole = TRUE)) as.integer(which) else NA_integer_
    if (is.na(p) || p < 1L || p > np) {
      abort_row(sprintf("`which` is %s but `x` has %s.", describe(which),
                        how_many(np, "predictor row")),
                sprintf("Give a number from 1 to %d%s.", np,
                        if (is.null(rows)) "" else sprintf(" or one of %s",
                                                            quote_all(rows))),
                "which", at)
    }
  }
  d <- grid_image_data(x, p)
  args <- list(...)
  if (g$quantity$name == "r") {
    if (is.null(args$zlim)) args$zlim <- c(-1, 1)
    if (is.null(args$col)) args$col <- grDevices::hcl.colors(20, "Blue-Red 3")
  }
  for (k in c("xlab", "ylab", "main")) if (is.null(args[[k]])) args[[k]] <- d[[k]]
  do.call(graphics::image, c(list(x = d$x, y = d$y, z = d$z), args))
  invisible(x)
}

# fieldLm's maps drawn: the map of `what` (the correlations by default) as plot() of one map
# draws it, with a dot on every cell whose slope passes the false-discovery-rate test of its
# p-values (fieldFdr(fit$p.value, alpha, fdr)): the stippling of significant cells that climate
# papers draw (Wilks 2016). stipple = FALSE draws the map alone.
plot.zelk_grid_fit <- function(x, y, what = "r", alpha = 0.05, fdr = c("wilks", "BH"),
                               stipple = TRUE, ...) {
  at <- at_call("plot", sys.call())
  what <- check_choice(what, setdiff(names(x), "df"), "what", at)
  stipple <- check_flag(stipple, "stipple", at)
  map <- x[[what]]
  plot(map, ...)
  if (stipple && !is.null(x$p.value)) {
    pass <- fieldFdr(x$p.value, alpha = alpha, method = fdr)
    marks <- map
    marks[] <- as.numeric(pass %in% TRUE)
    d <- grid_image_data(marks)
    at_cells <- which(d$z == 1, arr.ind = TRUE)
    graphics::points(d$x[at_cells[, 1L]], d$y[at_cells[, 2L]], pch = 20, cex = 0.4)
  }
  invisible(x)
}

