# The files of one netCDF variable as one source: their descriptions (ncdf_describe(), in
# field-ncdf.R) checked to be one variable on one grid, put in the order of their times, the
# window applied, and the reads that make a block: the pieces.
#
# A piece is one run of consecutive kept times of one file: list(file, identity, layout,
# start, count), `start` the index of its first time in the file (from 1), `count` its times.
# The pieces are in time order, and a block is the pieces' columns side by side: block column
# sum(count of the pieces before) + j is time start + j - 1 of the piece's file. A source of one
# file without a window is one piece of all its times. Each piece carries its file's identity
# and layout (as the one-file source always did), so the reader checks every file it reads.

ncdf_join <- function(parts, var, time, window, at) {
  several <- length(parts) > 1L
  if (several) {
    for (p in parts[-1L]) ncdf_check_same(parts[[1L]], p, at)
    parts <- ncdf_time_order(parts, at)
  }
  first <- parts[[1L]]
  counts <- vapply(parts, function(p) p$dims[[p$time_pos]], 0)
  values <- if (several) unlist(lapply(parts, function(p) p$axis$values)) else first$axis$values
  axis <- time_axis(values, first$axis$units, first$axis$calendar)
  axis$count <- sum(counts)
  axis$time <- time
  named <- if (several) sprintf("the %d files", length(parts)) else describe(first$given)
  keep <- window_keep(window, axis, named, at)
  dims <- first$dims
  dims[[first$time_pos]] <- length(keep)
  kept <- kept_axis(axis, keep)
  structure(list(file = vapply(parts, `[[`, "", "file"), var = var, time = time, dims = dims,
                 time_pos = first$time_pos, type = first$type, missing = first$missing,
                 scale = first$scale, offset = first$offset,
                 identity = if (!several) first$identity, layout = if (!several) first$layout,
                 pieces = ncdf_pieces(parts, counts, keep),
                 times = kept$values, dates = axis_dates(kept), axis = kept, window = window,
                 grid = joined_grid(first$grid, vapply(parts, `[[`, "", "file")),
                 chunks = first$chunks),
            class = c("zelk_ncdf_source", "zelk_source"))
}

# The grid of the files (one grid, as ncdf_check_same() made sure), naming them all.
joined_grid <- function(grid, files) {
  if (!is.null(grid)) grid$file <- files
  grid
}

# The axis at the kept times only: what the source shows and its messages say.
kept_axis <- function(axis, keep) {
  list(values = axis$values[keep], units = axis$units, calendar = axis$calendar,
       seconds = axis$seconds[keep], why = axis$why, count = length(keep), time = axis$time)
}

# The runs of consecutive kept times of each file, in order.
ncdf_pieces <- function(parts, counts, keep) {
  ends <- cumsum(counts)
  pieces <- list()
  for (k in seq_along(parts)) {
    local <- keep[keep > ends[[k]] - counts[[k]] & keep <= ends[[k]]] - (ends[[k]] - counts[[k]])
    if (!length(local)) next
    breaks <- c(0L, which(diff(local) != 1), length(local))
    for (r in seq_len(length(breaks) - 1L)) {
      run <- local[(breaks[[r]] + 1L):breaks[[r + 1L]]]
      p <- parts[[k]]
      pieces[[length(pieces) + 1L]] <- list(file = p$file, identity = p$identity,
                                            layout = p$layout, start = as.double(run[[1L]]),
                                            count = as.double(length(run)))
    }
  }
  pieces
}

# The pieces of a source; one made of the source's own file for a source without them (as one
# saved by an earlier Zelk).
source_pieces <- function(src) {
  if (!is.null(src$pieces)) return(src$pieces)
  times <- src$dims[[src$time_pos]]
  if (times == 0) return(list())
  list(list(file = src$file, identity = src$identity, layout = src$layout, start = 1,
            count = times))
}

# ---- one variable on one grid --------------------------------------------------------------

# `b` against `a`: the same dimensions in the same order, the same sizes and coordinate values
# but for time, the same type, missing values and packing; the first difference is refused.
ncdf_check_same <- function(a, b, at) {
  A <- describe(a$given)
  B <- describe(b$given)
  shown <- function(x) if (length(x)) paste(number_text(x), collapse = ", ") else "none"
  differ <- function(what) {
    abort_source(sprintf("`file` %s and %s are not one variable on one grid: %s.", A, B, what),
                 paste("Give the files of one variable, on one grid and written the same way",
                       "(type, missing values and packing)."), at, argument = "file")
  }
  if (!identical(names(a$dims), names(b$dims))) {
    differ(sprintf("\"%s\" has the dimensions (%s) in %s and (%s) in %s", a$var,
                   paste(names(a$dims), collapse = ", "), A,
                   paste(names(b$dims), collapse = ", "), B))
  }
  for (d in names(a$coordinates)) {
    if (a$dims[[d]] != b$dims[[d]]) {
      differ(sprintf("its dimension \"%s\" has %s in %s and %s in %s", d,
                     how_many(a$dims[[d]], "value"), A, row_number(b$dims[[d]]), B))
    }
    x <- a$coordinates[[d]]
    y <- b$coordinates[[d]]
    if (!identical(x, y)) {
      k <- which(!(x == y) | is.na(x) != is.na(y))[1L]
      if (is.na(k)) k <- 1L
      differ(sprintf("the coordinates of \"%s\" differ: its value %s is %s in %s and %s in %s",
                     d, row_number(k), shown(x[k]), A, shown(y[k]), B))
    }
  }
  if (a$type != b$type) {
    differ(sprintf("\"%s\" is %s in %s and %s in %s", a$var, a$type, A, b$type, B))
  }
  if (!identical(a$missing, b$missing)) {
    differ(sprintf("its missing values (the fill value, then missing_value) are %s in %s and %s in %s",
                   shown(a$missing), A, shown(b$missing), B))
  }
  for (att in c("scale", "offset")) {
    if (!identical(a[[att]], b[[att]])) {
      differ(sprintf("its %s is %s in %s and %s in %s",
                     c(scale = "scale_factor", offset = "add_offset")[[att]],
                     shown(a[[att]]), A, shown(b[[att]]), B))
    }
  }
  invisible()
}

# ---- the files in the order of their times -------------------------------------------------

# The parts in the order of their first times, each file's times increasing, counted in the same
# units and calendar, and no time in two files (a file without times goes last: it adds none).
ncdf_time_order <- function(parts, at) {
  for (p in parts) {
    if (is.null(p$axis$values)) {
      abort_source(sprintf(paste("`file` %s has no coordinate values for its time dimension",
                                 "\"%s\", so its times cannot be placed among the other files'."),
                           describe(p$given), p$time),
                   paste("Give files whose time dimension has its coordinate variable, or one",
                         "file at a time."), at, argument = "file")
    }
  }
  a <- parts[[1L]]
  for (b in parts[-1L]) {
    same <- identical(a$axis$units, b$axis$units) &&
            calendar_name(a$axis$calendar) == calendar_name(b$axis$calendar)
    if (!same) {
      how <- function(p) {
        sprintf("%s (calendar %s)",
                if (is.null(p$axis$units)) "no units" else encodeString(p$axis$units, quote = "\""),
                calendar_name(p$axis$calendar))
      }
      abort_source(sprintf("`file` %s and %s count time differently: %s and %s.",
                           describe(a$given), describe(b$given), how(a), how(b)),
                   paste("Give files whose times are in the same units and calendar (CDO's",
                         "setreftime can make them so), or one file at a time."),
                   at, argument = "file")
    }
  }
  for (p in parts) {
    t <- p$axis$values
    k <- which(!(diff(t) > 0))[1L]
    if (!is.na(k)) {
      abort_source(sprintf("`file` %s has times that do not increase: its time %s (%s) is not after its time %s (%s).",
                           describe(p$given), row_number(k + 1), shown_time(p, k + 1),
                           row_number(k), shown_time(p, k)),
                   paste("Give files whose times increase, each time once, or one file at a",
                         "time."), at, argument = "file")
    }
  }
  starts <- vapply(parts, function(p) if (length(p$axis$values)) p$axis$values[[1L]] else Inf, 0)
  parts <- parts[order(starts)]
  for (k in seq_len(length(parts) - 1L)) {
    a <- parts[[k]]
    b <- parts[[k + 1L]]
    n <- length(b$axis$values)
    if (!n) break
    if (a$axis$values[[length(a$axis$values)]] >= b$axis$values[[1L]]) {
      abort_source(sprintf("`file` %s and %s overlap in time: the first runs from %s to %s, the second from %s to %s.",
                           describe(a$given), describe(b$given),
                           shown_time(a, 1), shown_time(a, length(a$axis$values)),
                           shown_time(b, 1), shown_time(b, n)),
                   "Give files whose times do not overlap or repeat: each time in one file only.",
                   at, argument = "file")
    }
  }
  parts
}

# Time k of a part, in words (a date where the calendar has them).
shown_time <- function(p, k) {
  time_text(time_axis(p$axis$values, p$axis$units, p$axis$calendar), k)
}
