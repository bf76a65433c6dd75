# A netCDF variable as a source of response rows, through ncdf4 (a suggested package).
#
# Rows are the cells: every combination of the variable's dimensions other than `time`, the first
# of them (in ncdf4's order, which is the file's reversed) varying fastest; columns are the
# times, in the file's order. A block is one hyperslab, cells x all times: the leading cell
# dimensions whole, a range of the next one, one index of each later one, as many cells as the
# memory budget allows (at least one). So the cells of a block are consecutive rows, and the
# variable is never read whole.
#
# Values are read raw and made doubles; then a value equal to the fill value (the _FillValue
# attribute, or netCDF's default fill for the type when there is none; byte types have no
# default) or to one of missing_value's values becomes NA, compared exactly in the variable's
# own type (an attribute is first rounded to it: a float variable's 1e20 is float(1e20)); then scale_factor and add_offset, where present, unpack the others: value *
# scale_factor, then + add_offset, one rounding each.

ncdfSource <- function(file, var, time = "time") {
  at <- at_call("ncdfSource", sys.call())
  if (!requireNamespace("ncdf4", quietly = TRUE)) {
    abort_source("reading netCDF needs the package ncdf4, which is not installed.",
                 paste("Install it (on Debian `apt-get install r-cran-ncdf4`), or read the file",
                       "with a function of your own through blockSource()."), at)
  }
  if (!is.character(file) || length(file) != 1L || is.na(file)) {
    abort_source(sprintf("`file` must be the path of a netCDF file, not %s.", describe(file)),
                 "Give one path as a string.", at, argument = "file")
  }
  if (!file.exists(file)) {
    abort_source(sprintf("`file` is %s, which does not exist.", describe(file)),
                 sprintf("Give the path of a netCDF file (the working directory is %s).",
                         encodeString(getwd(), quote = "\"")), at, argument = "file")
  }
  for (arg in c("var", "time")) {
    x <- get(arg)
    if (!is.character(x) || length(x) != 1L || is.na(x)) {
      abort_source(sprintf("`%s` must be a name, as a string, not %s.", arg, describe(x)),
                   sprintf("Give the name of the %s in the file.",
                           if (arg == "var") "variable" else "time dimension"),
                   at, argument = arg)
    }
  }
  path <- normalizePath(file)
  # ncdf4 prints its own account of a failure before raising it; the error says it all.
  nc <- tryCatch(quietly(ncdf4::nc_open(path, readunlim = FALSE)), error = function(e) {
    abort_source(sprintf("`file` %s cannot be opened as netCDF: %s.", describe(file),
                         sub("[.[:space:]]+$", "", conditionMessage(e))),
                 "Give a netCDF file (classic, 64-bit offset or netCDF-4).", at,
                 argument = "file")
  })
  on.exit(ncdf4::nc_close(nc))
  names <- names(nc$var)
  if (!var %in% names) {
    abort_source(sprintf("`var` is %s, which is not a variable of the file.", describe(var)),
                 if (length(names)) sprintf("Give one of %s.", quote_all(names))
                 else "The file has no variables.", at, argument = "var")
  }
  v <- nc$var[[var]]
  if (v$prec %in% c("char", "string")) {
    abort_source(sprintf("`var` %s holds text (%s), not numbers.", describe(var), v$prec),
                 "Give a numeric variable.", at, argument = "var")
  }
  dims <- stats::setNames(as.double(v$varsize), vapply(v$dim, `[[`, "", "name"))
  if (!time %in% names(dims)) {
    abort_source(sprintf("`time` is %s, which is not a dimension of %s.", describe(time),
                         describe(var)),
                 sprintf("Give the one of %s that counts the observations.",
                         quote_all(names(dims))), at, argument = "time")
  }
  attribute <- function(name) {
    a <- ncdf4::ncatt_get(nc, var, name)
    if (isTRUE(a$hasatt)) as.double(a$value)
  }
  fill <- attribute("_FillValue")[1L]
  if (is.null(fill)) fill <- unname(default_fill[v$prec])
  # A fill value of NaN is kept (NaN marks it); only "no default" (byte types) is dropped.
  if (length(fill) && is.na(fill) && !is.nan(fill)) fill <- NULL
  structure(list(file = path, var = var, time = time, dims = dims,
                 time_pos = match(time, names(dims)), type = v$prec,
                 missing = in_file_type(c(fill, attribute("missing_value")), v$prec),
                 scale = attribute("scale_factor")[1L], offset = attribute("add_offset")[1L]),
            class = c("zelk_ncdf_source", "zelk_source"))
}

quietly <- function(expr) {
  value <- NULL
  utils::capture.output(value <- expr)
  value
}

# netCDF's default fill values by ncdf4's type names (its spelling of the unsigned 64-bit type
# included); the byte types have none that readers should take for missing.
default_fill <- c(short = -32767, int = -2147483647, float = 9.969209968386869e36,
                  double = 9.969209968386869e36, byte = NA, `unsigned byte` = NA,
                  `unsigned short` = 65535, `unsigned int` = 4294967295,
                  `8 byte int` = -9223372036854775806,
                  `unsigned 8 byte int` = 18446744073709551614,
                  `unsinged 8 byte int` = 18446744073709551614)

# Values as the variable's own type holds them: a float variable's missing_value of 1e20, often
# written as a double, is the float nearest 1e20 in the data, and only that matches.
in_file_type <- function(values, type) {
  if (type != "float" || !length(values)) return(values)
  readBin(writeBin(values, raw(), size = 4L), "double", n = length(values), size = 4L)
}

print.zelk_ncdf_source <- function(x, ...) {
  cells <- prod(x$dims[-x$time_pos])
  cat(sprintf("<field source: netCDF variable \"%s\" (%s) of %s>\n", x$var, x$type, x$file))
  cat(sprintf("  %s x %s (dimensions %s; time is \"%s\")\n", how_many(cells, "cell"),
              how_many(x$dims[[x$time_pos]], "time"),
              paste(sprintf("%s = %s", names(x$dims), format(x$dims, big.mark = ",",
                                                             trim = TRUE)), collapse = ", "),
              x$time))
  invisible(x)
}

# ---- blocks from the budget ---------------------------------------------------------------

# The cut of the cells into hyperslabs: `lead` leading cell dimensions whole, `width` indices of
# the next one per slab. slab(b) gives start and count of slab b (over all the variable's
# dimensions, in ncdf4's order) and its number of cells.
ncdf_plan <- function(src, budget) {
  cell <- src$dims[-src$time_pos]
  times <- src$dims[[src$time_pos]]
  fit <- max(1, floor(budget / (8 * max(times, 1))))
  lead <- 0L
  whole <- 1
  while (lead < length(cell) && whole * cell[[lead + 1L]] <= fit) {
    whole <- whole * cell[[lead + 1L]]
    lead <- lead + 1L
  }
  if (any(cell == 0)) return(list(blocks = 0, slab = NULL))
  if (lead == length(cell)) {
    return(list(blocks = 1, slab = function(b) {
      list(start = rep(1, length(src$dims)), count = src$dims, cells = whole)
    }))
  }
  split <- lead + 1L
  width <- max(1, floor(fit / whole))
  pieces <- ceiling(cell[[split]] / width)
  later <- cell[-seq_len(split)]
  slab <- function(b) {
    q <- (b - 1) %/% pieces
    p <- (b - 1) %% pieces
    start <- rep(1, length(cell))
    size <- cell
    start[split] <- p * width + 1
    size[split] <- min(width, cell[[split]] - p * width)
    for (d in seq_along(later)) {
      start[split + d] <- q %% later[[d]] + 1
      size[split + d] <- 1
      q <- q %/% later[[d]]
    }
    at_time <- function(v, t) append(v, t, after = src$time_pos - 1L)
    list(start = at_time(start, 1), count = at_time(size, times), cells = prod(size))
  }
  list(blocks = pieces * prod(later), slab = slab)
}

ncdf_reader <- function(src, budget) {
  plan <- ncdf_plan(src, budget)
  nc <- ncdf4::nc_open(src$file, readunlim = FALSE)
  now <- as.double(nc$var[[src$var]]$varsize)
  if (!identical(now, unname(src$dims))) {
    ncdf4::nc_close(nc)
    stop(sprintf("the variable \"%s\" of %s has changed since ncdfSource() read it", src$var,
                 src$file), call. = FALSE)
  }
  times <- src$dims[[src$time_pos]]
  read <- function(i) {
    if (i > plan$blocks) return(NULL)
    s <- plan$slab(i)
    if (times == 0) return(matrix(0, s$cells, 0L))
    v <- ncdf4::ncvar_get(nc, src$var, start = s$start, count = s$count, raw_datavals = TRUE,
                          collapse_degen = FALSE)
    if (!is.double(v)) storage.mode(v) <- "double"
    ncdf_unpack(v, src, s$cells, times)
  }
  list(read = read, close = function() ncdf4::nc_close(nc))
}

# Raw values of one hyperslab (an array in ncdf4's order) to the block: missing values to NA,
# then unpacking, then cells as rows and times as columns.
ncdf_unpack <- function(v, src, cells, times) {
  # One pass of the library's, in place of a comparison per missing value and an assignment.
  if (length(src$missing)) v <- .Call("Zelk_markMissingC", v, src$missing, PACKAGE = "Zelk")
  if (!is.null(src$scale)) v <- v * src$scale
  if (!is.null(src$offset)) v <- v + src$offset
  if (src$time_pos != length(src$dims)) {
    v <- aperm(v, c(seq_along(src$dims)[-src$time_pos], src$time_pos))
  }
  dim(v) <- c(cells, times)
  v
}
