# writeField(): a result on the grid (field-grid.R) written to a CF netCDF file through ncdf4,
# so that ncdf4, terra, CDO and xarray read it as a map: the grid's dimensions with their
# coordinate variables and units, one variable per predictor row (fieldCor) or per column
# (fieldLm), each with its units, long_name and _FillValue, and the global Conventions and
# history.
#
# The values are written as they are (doubles, fieldLm's df as int), so a map read back is
# identical() to the one written. ncdf4 writes its missing value over the NA of the vector it is
# given, in place, so every vector handed to it is a fresh copy, never the user's result. The
# file is written under a temporary name in its folder and renamed when complete: a failure
# leaves no partial file, and with overwrite = TRUE the old one stays until the new one is whole.

writeField <- function(x, file, names = NULL, overwrite = FALSE, compression = NA) {
  at <- at_call("writeField", sys.call())
  if (!requireNamespace("ncdf4", quietly = TRUE)) {
    abort_write("writing netCDF needs the package ncdf4, which is not installed.",
                "Install it (on Debian `apt-get install r-cran-ncdf4`).", at)
  }
  layers <- grid_layers(x, at)
  g <- layers$grid
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    abort_write(sprintf("`file` must be the path of the netCDF file to write, not %s.",
                        describe(file)), "Give one path as a string.", at, argument = "file")
  }
  if (!is.null(names)) layers$names <- check_layer_names(names, layers, at)
  overwrite <- check_flag(overwrite, "overwrite", at)
  no_zlib <- (is.logical(compression) || is.numeric(compression)) && !is.object(compression) &&
    length(compression) == 1L && is.na(compression)
  if (!no_zlib &&
      !(is_one_number(compression, whole = TRUE) && compression >= 1 && compression <= 9)) {
    abort_number(sprintf("`compression` must be NA or a zlib level from 1 to 9, not %s.",
                         describe(compression)),
                 "Give NA for a classic netCDF file, or a level for a compressed netCDF-4 one.",
                 "compression", at)
  }
  folder <- dirname(file)
  if (!dir.exists(folder)) {
    abort_write(sprintf("`file` is %s, in a folder that does not exist.", describe(file)),
                "Make the folder first, or give another path.", at, argument = "file")
  }
  if (file.exists(file) && !overwrite) {
    abort_write(sprintf("`file` %s exists already.", describe(file)),
                "Give `overwrite = TRUE` to replace it, or another path.", at,
                argument = "file")
  }
  if (dir.exists(file)) {
    abort_write(sprintf("`file` %s is a folder.", describe(file)),
                "Give the path of a file in it.", at, argument = "file")
  }
  temporary <- tempfile(".writeField-", tmpdir = folder, fileext = ".nc")
  on.exit(unlink(temporary))
  tryCatch(quietly(write_layers(layers, temporary, compression)), error = function(e) {
    abort_write(sprintf("`file` %s could not be written: %s.", describe(file),
                        sub("[.[:space:]]+$", "", conditionMessage(e))),
                "Give a path in a folder you can write to.", at, argument = "file")
  })
  if (!file.rename(temporary, file)) {
    abort_write(sprintf("`file` %s could not be put in place of the file written.",
                        describe(file)), "Give a path in a folder you can write to.", at,
                argument = "file")
  }
  invisible(normalizePath(file))
}

# What x writes: list(grid, names, values = list of vectors (cells in grid order), long_names,
# units, prec, what), or a zelk_grid_error for anything not on a grid.
grid_layers <- function(x, at) {
  if (inherits(x, "zelk_lm") && inherits(x$summary, "zelk_grid_fit")) x <- x$summary
  if (inherits(x, "zelk_grid_fit") && length(x) && all(vapply(x, is_grid, TRUE))) {
    g <- attr(x[[1L]], "grid", exact = TRUE)
    return(list(grid = g, what = "fieldLm", names = names(x),
                values = lapply(x, fresh_values),
                long_names = vapply(x, function(a) attr(a, "grid")$quantity$long_name, ""),
                units = lapply(x, function(a) attr(a, "grid")$quantity$units),
                prec = vapply(x, function(a) if (is.integer(a)) "integer" else "double", "")))
  }
  if (!is_grid(x)) {
    abort_grid(sprintf("`x` is %s, which is not on a grid.", describe(x)),
               paste("writeField() writes what fieldCor() and fieldLm() return over a netCDF",
                     "variable (ncdfSource()), which carries its grid; a part of one taken with",
                     "`[` is a plain array, so give the whole result."), at, argument = "x")
  }
  g <- attr(x, "grid", exact = TRUE)
  q <- g$quantity
  if (!g$lead) {
    return(list(grid = g, what = "fieldLm", names = q$name, values = list(fresh_values(x)),
                long_names = q$long_name, units = list(q$units),
                prec = if (is.integer(x)) "integer" else "double"))
  }
  np <- dim(x)[[1L]]
  rows <- dimnames(x)[[1L]]
  m <- unclass(x)
  attributes(m) <- NULL
  dim(m) <- c(np, length(m) / max(np, 1))
  of <- g$var$long_name %||% g$var$name
  labels <- if (is.null(rows)) row_number(seq_len(np)) else encodeString(rows, quote = "\"")
  list(grid = g, what = "fieldCor", names = layer_names(rows, np, names(g$dims)),
       values = lapply(seq_len(np), function(p) m[p, ]),
       long_names = sprintf("correlation of %s with the predictor row %s", of, labels),
       units = rep(list(q$units), np), prec = rep("double", np))
}

# The values of an array as a new vector of its type, sharing no memory with it.
fresh_values <- function(a) {
  v <- vector(typeof(a), length(a))
  v[] <- unclass(a)
  attributes(v) <- NULL
  v
}

# Variables named after the predictor rows, in CF's letters (letters, digits and underscores,
# a letter first), unique and apart from the dimensions' names; "r", or r1, r2, ..., without
# row names.
layer_names <- function(rows, np, dims) {
  if (is.null(rows)) return(if (np == 1L) "r" else paste0("r", seq_len(np)))
  clean <- gsub("[^A-Za-z0-9_]", "_", ifelse(is.na(rows), "NA", rows))
  clean <- ifelse(grepl("^[A-Za-z]", clean), clean, paste0("r_", clean))
  utils::tail(make.unique(c(dims, clean), sep = "_"), np)
}

check_layer_names <- function(names, layers, at) {
  n <- length(layers$names)
  valid <- "^[A-Za-z_][A-Za-z0-9_.@+-]*$"
  dims <- names(layers$grid$dims)
  fail <- function(problem, advice) abort_write(problem, advice, at, argument = "names")
  if (!is.character(names) || length(names) != n || anyNA(names)) {
    fail(sprintf("`names` must be %s, one for each variable written, not %s.",
                 if (n == 1L) "a string" else sprintf("%d strings", n), describe(names)),
         sprintf("Give NULL for the names %s, or names of your own.", quote_all(layers$names)))
  }
  bad <- names[!grepl(valid, names)]
  if (length(bad)) {
    fail(sprintf("`names` %s %s not a netCDF name.", quote_all(bad),
                 if (length(bad) == 1L) "is" else "are"),
         paste("Give names of a letter or an underscore first, then letters, digits and",
               "the characters _.@+-."))
  }
  if (anyDuplicated(names)) {
    fail(sprintf("`names` repeats %s.", quote_all(unique(names[duplicated(names)]))),
         "Give each variable a name of its own.")
  }
  if (any(names %in% dims)) {
    fail(sprintf("`names` %s would be the name of a dimension too.",
                 quote_all(names[names %in% dims])),
         sprintf("Give each variable a name apart from the dimensions' (%s).", quote_all(dims)))
  }
  names
}

write_layers <- function(layers, path, compression) {
  g <- layers$grid
  dims <- lapply(names(g$dims), function(k) {
    atts <- g$coord_atts[[k]]
    if (!g$coord_var[[k]]) {
      return(ncdf4::ncdim_def(k, "", seq_len(g$dims[[k]]), create_dimvar = FALSE))
    }
    ncdf4::ncdim_def(k, if ("units" %in% names(atts)) atts[["units"]] else "",
                     as.double(g$coords[[k]]),
                     longname = if ("long_name" %in% names(atts)) atts[["long_name"]] else k)
  })
  fill <- c(double = 9.969209968386869e36, integer = -2147483647)
  vars <- lapply(seq_along(layers$names), function(i) {
    prec <- layers$prec[[i]]
    ncdf4::ncvar_def(layers$names[[i]], layers$units[[i]] %||% "", dims,
                     missval = if (prec == "integer") as.integer(fill[[prec]]) else fill[[prec]],
                     longname = layers$long_names[[i]], prec = prec,
                     compression = compression)
  })
  nc <- ncdf4::nc_create(path, vars, force_v4 = !is.na(compression))
  on.exit(ncdf4::nc_close(nc))
  for (k in names(g$dims)[g$coord_var]) {
    atts <- g$coord_atts[[k]]
    for (a in setdiff(names(atts), c("units", "long_name"))) {
      ncdf4::ncatt_put(nc, k, a, atts[[a]])
    }
  }
  ncdf4::ncatt_put(nc, 0, "Conventions", "CF-1.8")
  ncdf4::ncatt_put(nc, 0, "source", sprintf("Zelk %s", utils::packageVersion("Zelk")))
  ncdf4::ncatt_put(nc, 0, "history", sprintf(
    "%s: %s() of \"%s\" in %s, written by Zelk's writeField()",
    format(Sys.time(), "%Y-%m-%dT%H:%M:%SZ", tz = "UTC"), layers$what, g$var$name,
    paste(basename(g$file), collapse = ", ")))
  for (i in seq_along(layers$names)) ncdf4::ncvar_put(nc, layers$names[[i]], layers$values[[i]])
  invisible()
}
