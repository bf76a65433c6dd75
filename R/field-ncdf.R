# A netCDF variable as a source of response rows, through ncdf4 (a suggested package), from one
# file or several joined along time (field-ncdf-files.R), all its times or a window of them
# (field-ncdf-time.R).
#
# Rows are the cells: every combination of the variable's dimensions other than `time`, the first
# of them (in ncdf4's order, which is the file's reversed) varying fastest; columns are the
# times kept, in time order (the file's order for one file): the pieces' times side by side. A block is one hyperslab, cells x all times: the leading cell
# dimensions whole, a range of the next one, one index of each later one, as many cells as the
# memory budget allows (at least one). So the cells of a block are consecutive rows, and the
# variable is never read whole.
#
# Values are read raw and made doubles; then a value equal to the fill value (the _FillValue
# attribute, or netCDF's default fill for the type when there is none; byte types have no
# default) or to one of missing_value's values becomes NA, compared exactly in the variable's
# own type (an attribute is first rounded to it: a float variable's 1e20 is float(1e20)); then scale_factor and add_offset, where present, unpack the others: value *
# scale_factor, then + add_offset, one rounding each.
#
# Every file is the one the source was made of, or nothing is read: see "the file as
# ncdfSource() found it" below.

ncdfSource <- function(file, var, time = "time", window = NULL) {
  at <- at_call("ncdfSource", sys.call())
  if (!requireNamespace("ncdf4", quietly = TRUE)) {
    abort_source("reading netCDF needs the package ncdf4, which is not installed.",
                 paste("Install it (on Debian `apt-get install r-cran-ncdf4`), or read the file",
                       "with a function of your own through blockSource()."), at)
  }
  if (!is.character(file) || !length(file) || anyNA(file)) {
    abort_source(sprintf("`file` must be the path of a netCDF file, or the paths of several, not %s.",
                         describe(file)),
                 "Give one path as a string, or the files of one variable as a character vector.",
                 at, argument = "file")
  }
  for (path in file) {
    if (!file.exists(path)) {
      abort_source(sprintf("`file` is %s, which does not exist.", describe(path)),
                   sprintf("Give the path of a netCDF file (the working directory is %s).",
                           encodeString(getwd(), quote = "\"")), at, argument = "file")
    }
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
  if (!is.null(window)) check_window(window, at)
  paths <- normalizePath(file)
  twice <- anyDuplicated(paths)
  if (twice) {
    abort_source(sprintf("`file` gives %s twice.", describe(file[[twice]])),
                 "Give each file of the variable once.", at, argument = "file")
  }
  several <- length(file) > 1L
  parts <- lapply(seq_along(file), function(k) {
    ncdf_describe(paths[[k]], file[[k]], var, time, at, several)
  })
  ncdf_join(parts, var, time, window, at)
}

# One file's variable as ncdfSource() reads it: the description every file of a source must
# share (dimensions, type, missing values, packing), the file's identity and layout, and its
# time axis. `given` is the path as the user wrote it, for the messages; with `several` files,
# the messages that concern one of them name it.
ncdf_describe <- function(path, given, var, time, at, several) {
  # Before the netCDF library reads it: it takes a classic file cut short for one with fewer
  # variables, or reads the values past its end as zeros.
  identity <- file_identity(path)
  need <- if (!is.null(identity)) file_need(path, identity$size)
  if (!is.null(need) && need$need > identity$size) {
    abort_source(sprintf("`file` %s is cut short: %s.", describe(given),
                         short_words(need, identity$size)),
                 "Give the whole file (copy or download it again).", at, argument = "file")
  }
  # ncdf4 prints its own account of a failure before raising it; the error says it all.
  nc <- tryCatch(quietly(ncdf4::nc_open(path, readunlim = FALSE)), error = function(e) {
    abort_source(sprintf("`file` %s cannot be opened as netCDF: %s.", describe(given),
                         sub("[.[:space:]]+$", "", conditionMessage(e))),
                 "Give a netCDF file (classic, 64-bit offset or netCDF-4).", at,
                 argument = "file")
  })
  on.exit(ncdf4::nc_close(nc))
  of_file <- if (several) paste("of", describe(given)) else "of the file"
  names <- names(nc$var)
  if (!var %in% names) {
    abort_source(sprintf("`var` is %s, which is not a variable %s.", describe(var), of_file),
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
    abort_source(sprintf("`time` is %s, which is not a dimension of %s%s.", describe(time),
                         describe(var), if (several) paste(" in", describe(given)) else ""),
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
  cells <- setdiff(names(dims), time)
  list(file = path, given = given, var = var, time = time, dims = dims,
       time_pos = match(time, names(dims)), type = v$prec,
       missing = in_file_type(c(fill, attribute("missing_value")), v$prec),
       scale = attribute("scale_factor")[1L], offset = attribute("add_offset")[1L],
       identity = identity, layout = ncdf_layout(nc, var),
       coordinates = lapply(stats::setNames(cells, cells), function(d) nc$dim[[d]]$vals),
       axis = ncdf_time_axis(nc, time), grid = ncdf_grid(nc, v, time, path),
       chunks = ncdf_chunks(v))
}

# The variable's chunk shape in ncdf4's order, or NULL when it is not chunked (netCDF-3, or a
# contiguous netCDF-4 variable), for the block plan. ncdf4's storage is 2 for a chunked
# variable; for a contiguous one its chunksizes are whatever memory held.
ncdf_chunks <- function(v) {
  if (!identical(as.integer(v$storage), 2L)) return(NULL)
  chunks <- suppressWarnings(as.double(v$chunksizes))
  if (length(chunks) == length(v$varsize) && all(is.finite(chunks) & chunks >= 1)) chunks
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
  files <- length(x$file)
  cat(sprintf("<field source: netCDF variable \"%s\" (%s) of %s>\n", x$var, x$type,
              if (files == 1L) x$file else sprintf("%d files", files)))
  cat(sprintf("  %s x %s (dimensions %s; time is \"%s\")\n", how_many(cells, "cell"),
              how_many(x$dims[[x$time_pos]], "time"),
              paste(sprintf("%s = %s", names(x$dims), format(x$dims, big.mark = ",",
                                                             trim = TRUE)), collapse = ", "),
              x$time))
  if (!is.null(x$axis)) cat(sprintf("  %s\n", source_time_words(x)))
  if (files > 1L) {
    pieces <- source_pieces(x)
    for (f in x$file) {
      mine <- vapply(pieces, function(p) identical(p$file, f), TRUE)
      cat(sprintf("  %s: %s\n", f, how_many(sum(vapply(pieces[mine], `[[`, 0, "count")), "time")))
    }
  }
  invisible(x)
}

# ---- blocks from the budget ---------------------------------------------------------------

# The cut of the cells into hyperslabs: `lead` leading cell dimensions whole, `width` indices of
# the next one per slab. slab(b) gives start and count of slab b (over all the variable's
# dimensions, in ncdf4's order) and its number of cells.
#
# A chunked variable (netCDF-4) is decompressed a chunk at a time, whatever part of the chunk a
# read wants: so `width` is a whole number of chunks of its dimension where the budget allows
# one, and no chunk is then read by two blocks along it. A chunk that spans more cells than a
# block holds (a time-first file chunked one time by the whole grid, under a budget smaller than
# the field) is decompressed once by every block that covers part of it: ncdf_cache_bytes() says
# what the reader keeps of it for the next block. The plan is the same whichever path reads the
# file (here, on the workers of `cl`, native or through ncdf4), so the blocks are the same too.
ncdf_plan <- function(src, budget) {
  times <- ncdf_times(src)
  fit <- max(1, floor(ncdf_block_bytes(src, budget) / (8 * max(times, 1))))
  chunk <- 1
  cells <- cell_slabs(src$dims[-src$time_pos], fit)
  if (length(src$chunks) && cells$blocks > 1) {
    # The dimension a slab cuts takes whole chunks of the file, where one fits.
    split <- which(cells$slab(1)$count < src$dims[-src$time_pos])[[1L]]
    chunk <- src$chunks[-src$time_pos][[split]]
    cells <- cell_slabs(src$dims[-src$time_pos], fit, chunk)
  }
  if (cells$blocks == 0) return(cells)
  at_time <- function(v, t) append(v, t, after = src$time_pos - 1L)
  list(blocks = cells$blocks, slab = function(b) {
    s <- cells$slab(b)
    list(start = at_time(s$start, 1), count = at_time(s$count, times), cells = s$cells)
  })
}

# A block holds at most ncdf_block_cap bytes, under a larger budget too: two blocks are held at
# once (the one scored, the one read meanwhile), and blocks of this size come back from the
# memory R freed for the block before instead of from new pages, whose first touch costs as
# much as reading the values (measured in bench/results-ncdf-read.md). Only a chunk that spans
# more cells than such a block holds takes the whole budget: fewer blocks, each decompressing it
# again.
ncdf_block_cap <- 2^24

ncdf_block_bytes <- function(src, budget) {
  capped <- min(budget, ncdf_block_cap)
  if (length(src$chunks)) {
    chunk_cells <- prod(src$chunks[-src$time_pos])
    if (chunk_cells > floor(capped / (8 * max(ncdf_times(src), 1)))) return(budget)
  }
  capped
}

ncdf_times <- function(src) {
  sum(vapply(source_pieces(src), function(p) as.double(p$count), 0))
}

# ---- reading the blocks -------------------------------------------------------------------
#
# Two readers, the same bits: the library's own (when it was built with the netCDF C library:
# the file's own type read, turned into cells x times and unpacked in C++, the next block read on
# a background thread while this one is scored), and ncdf4's (each block read on R's thread as
# doubles, unpacked and aperm()ed here), which reads wherever the native one is not built.
# ZELK_TEST_NCDF4=1 in the environment, which only the tests set, makes the ncdf4 one read
# everywhere, so that both are tried on the same machine.

ncdf_native <- function() {
  !identical(Sys.getenv("ZELK_TEST_NCDF4"), "1") &&
    isTRUE(.Call("Zelk_ncdfNativeC", PACKAGE = "Zelk"))
}

ncdf_reader <- function(src, budget, at = at_call("ncdfSource", NULL)) {
  if (ncdf_native()) ncdf_native_reader(src, budget, at) else ncdf4_reader(src, budget, at)
}

# Every piece's file as ncdfSource() found it (before and after each block's read).
ncdf_check_pieces <- function(src, at, i) {
  for (p in source_pieces(src)) ncdf_check_file(piece_source(src, p), at, i)
  invisible()
}

# The source as one piece's file is checked: its path, identity and (where the piece has its
# own) header layout.
piece_source <- function(src, p) {
  src$file <- p$file
  src["identity"] <- list(p$identity)
  if (!is.null(p$layout)) src$layout <- p$layout
  src
}

# The same checks, answering whether they pass instead of raising: before a block is read in
# advance, whose failure is the block's own, raised when that block is asked for.
ncdf_pieces_unchanged <- function(src) {
  for (p in source_pieces(src)) {
    if (is.null(p$identity)) next
    if (length(identity_changes(p$identity, file_identity(p$file)))) return(FALSE)
  }
  TRUE
}

# The checks at open, of every piece: complete, and its header as the source recorded it.
ncdf_open_checks <- function(src, at) {
  for (p in source_pieces(src)) {
    one <- piece_source(src, p)
    ncdf_check_file(one, at, 1L)
    ncdf_check_length(one, at)
  }
}

ncdf4_reader <- function(src, budget, at) {
  plan <- ncdf_plan(src, budget)
  ncdf_open_checks(src, at)
  pieces <- source_pieces(src)
  ncs <- list()
  on.exit(for (nc in ncs) ncdf4::nc_close(nc))
  for (p in pieces) {
    ncs[[length(ncs) + 1L]] <- ncdf4::nc_open(p$file, readunlim = FALSE)
    ncdf_check_layout(piece_source(src, p), ncs[[length(ncs)]], at)
  }
  on.exit()
  times <- ncdf_times(src)
  read <- function(i) {
    if (i > plan$blocks) return(NULL)
    s <- plan$slab(i)
    if (times == 0) return(matrix(0, s$cells, 0L))
    # Before the read, so that nothing is read from a file cut short or replaced; after it, so
    # that a block read while the file was rewritten is not taken either.
    ncdf_check_pieces(src, at, i)
    parts <- lapply(seq_along(pieces), function(k) {
      p <- pieces[[k]]
      s$start[[src$time_pos]] <- p$start
      s$count[[src$time_pos]] <- p$count
      v <- tryCatch(ncdf4::ncvar_get(ncs[[k]], src$var, start = s$start, count = s$count,
                                     raw_datavals = TRUE, collapse_degen = FALSE),
                    # A read that fails on a file changed under it says so.
                    error = function(e) {
                      ncdf_check_pieces(src, at, i)
                      stop(e)
                    })
      ncdf_check_pieces(src, at, i)
      if (!is.double(v)) storage.mode(v) <- "double"
      ncdf_unpack(v, src, s$cells, p$count)
    })
    if (length(parts) == 1L) parts[[1L]] else do.call(cbind, parts)
  }
  list(read = read, close = function() for (nc in ncs) ncdf4::nc_close(nc))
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

# The library's reader. read(i) takes block i: read in advance while block i - 1 was scored when
# it was, else read now; then, before it returns, it starts the read of block i + 1 on the
# reader's thread, into a matrix made here (so two blocks are held at once: the one scored and
# the one read). That thread is a worker like the kernels' own: only where the call's settings
# allow more than one thread (options(Zelk.threads)); by default every block is read on R's
# thread, and no thread is started. The file checks run on R's thread as the ncdf4 reader's do: before a block's
# read starts and after it has ended; a read failure is raised after the thread has stopped, as
# the same condition as a failure of the read made here.
ncdf_native_reader <- function(src, budget, at) {
  plan <- ncdf_plan(src, budget)
  ncdf_open_checks(src, at)
  pieces <- source_pieces(src)
  # The layout is ncdf4's account of the header, taken once at open as the ncdf4 reader does.
  for (p in pieces) {
    nc <- ncdf4::nc_open(p$file, readunlim = FALSE)
    tryCatch(ncdf_check_layout(piece_source(src, p), nc, at),
             finally = ncdf4::nc_close(nc))
  }
  n <- length(src$dims)
  times <- ncdf_times(src)
  # The file's order is ncdf4's reversed, and counts from 0.
  file_order <- function(v) rev(as.double(v))
  fail <- function(i, text, what = sprintf("block %d of ", i), doing = "read") {
    ncdf_check_pieces(src, at, i)
    abort_source(sprintf("%sthe netCDF file of `resp`, %s, could not be %s: %s.", what,
                         encodeString(src$file, quote = "\""), doing,
                         sub("[.[:space:]]+$", "", text)),
                 paste("Check that the file is whole and readable, and make the source again",
                       "with ncdfSource()."),
                 at, argument = "resp", file = src$file, block = i)
  }
  handle <- tryCatch(
    .Call("Zelk_ncdfOpenC", vapply(pieces, function(p) p$file, ""),
          vapply(pieces, function(p) as.double(p$start) - 1, 0),
          vapply(pieces, function(p) as.double(p$count), 0), src$var,
          c(n, n - src$time_pos), list(src$missing, src$scale, src$offset),
          c(ncdf_cache_bytes(src, plan, budget), ncdf_run_bytes), PACKAGE = "Zelk"),
    # ncdf4 has just opened the same files: only one spoilt since fails here.
    error = function(e) fail(1L, conditionMessage(e), "", "opened"))
  ahead <- NULL          # list(i, block) of the block read in advance
  read_ahead <- library_settings(at, progress = FALSE)[[1L]] > 1
  start_read <- function(i, background) {
    s <- plan$slab(i)
    got <- .Call("Zelk_ncdfReadC", handle, file_order(s$start - 1), file_order(s$count),
                 background, PACKAGE = "Zelk")
    if (is.character(got)) list(i = i, text = got) else list(i = i, block = got)
  }
  read <- function(i) {
    if (i > plan$blocks) {
      ahead <<- NULL
      return(NULL)
    }
    if (times == 0) return(matrix(0, plan$slab(i)$cells, 0L))
    if (!is.null(ahead) && ahead$i == i) {
      got <- ahead
      ahead <<- NULL
      got$text <- .Call("Zelk_ncdfFinishC", handle, PACKAGE = "Zelk")
    } else {
      ahead <<- NULL
      ncdf_check_pieces(src, at, i)
      got <- start_read(i, FALSE)
    }
    if (!is.null(got$text)) fail(i, got$text)
    ncdf_check_pieces(src, at, i)
    # The next block's read starts only from a file as it was: were it changed, that block's
    # own read, made when it is asked for, raises the change.
    if (read_ahead && i < plan$blocks && ncdf_pieces_unchanged(src)) {
      ahead <<- start_read(i + 1L, TRUE)
    }
    got$block
  }
  list(read = read, close = function() {
    ahead <<- NULL
    invisible(.Call("Zelk_ncdfCloseC", handle, PACKAGE = "Zelk"))
  })
}

# The raw values one run of times reads at most (whole time chunks, at least one): a buffer of
# the file's own type beside the block.
ncdf_run_bytes <- 2^23

# The chunk cache of each piece's variable: 0 (netCDF's default) unless chunks span several
# blocks. Within a block every chunk is decompressed once anyway (a run of times holds whole
# chunks); across blocks a chunk is decompressed again unless the cache still holds it.
ncdf_cache_bytes <- function(src, plan, budget) {
  if (!length(src$chunks) || plan$blocks <= 1) return(0)
  chunks <- src$chunks[-src$time_pos]
  cell <- src$dims[-src$time_pos]
  s <- plan$slab(1)$count[-src$time_pos]
  # A block's chunks along each cell dimension: as many as its cells need, one more where its
  # edge cuts a chunk, and never more than the dimension has.
  across <- pmin(ceiling(cell / chunks), ceiling(s / chunks) + (s %% chunks != 0))
  if (all(s %% chunks == 0 | s == cell)) return(0)          # no chunk spans two blocks
  time_chunks <- ceiling(ncdf_times(src) / src$chunks[[src$time_pos]])
  need <- prod(across) * time_chunks * prod(src$chunks) * ncdf_type_bytes(src$type)
  # Held for the next block only when the budget holds it: otherwise each block decompresses
  # the chunks it covers part of again.
  if (need <= budget) need else 0
}

ncdf_type_bytes <- function(type) {
  bytes <- c(byte = 1, `unsigned byte` = 1, short = 2, `unsigned short` = 2, int = 4,
             `unsigned int` = 4, float = 4, double = 8)
  if (type %in% names(bytes)) bytes[[type]] else 8
}

# ---- the file as ncdfSource() found it -----------------------------------------------------
#
# A source records what it read: the file's identity (size, modification time to the
# nanosecond, inode, and the host that looked) and the layout of its header (the dimensions and
# the variable's type and shape). The reader compares the layout once, when it opens the file,
# and the identity before and after every block, here or on a worker (the check lives in the
# reader, so the workers run it too). Another host sees another inode and perhaps a coarser time
# even for the same file on a shared file system, so there the size, the whole seconds of the
# modification time and the layout are compared.
#
# A classic file (netCDF-3: classic, 64-bit offset, CDF-5) must also be as long as its header
# says: the netCDF library reads the values past the end of a file cut short as zeros.

file_identity <- function(path) {
  id <- .Call("Zelk_fileIdentityC", path, PACKAGE = "Zelk")
  if (is.null(id)) return(NULL)
  list(size = id[[1L]], mtime = id[2:3], inode = id[4:5], host = Sys.info()[["nodename"]])
}

ncdf_layout <- function(nc, var) {
  shape <- function(names, sizes) {
    paste(sprintf("%s = %s", names, format(sizes, big.mark = ",", trim = TRUE)), collapse = ", ")
  }
  v <- nc$var[[var]]
  list(var = if (!is.null(v)) {
         sprintf("%s (%s)", v$prec,
                 shape(vapply(v$dim, `[[`, "", "name"), as.double(v$varsize)))
       },
       dims = shape(names(nc$dim), vapply(nc$dim, function(d) as.double(d$len), 0)))
}

# The differences between the identity `was` and `now`, in words (none when it is the same file).
identity_changes <- function(was, now) {
  if (is.null(now)) return("it is no longer there, or cannot be read")
  changes <- character()
  if (now$size != was$size) {
    changes <- sprintf("it had %s bytes and now has %s", row_number(was$size),
                       row_number(now$size))
  }
  here <- identical(now$host, was$host)
  if (here && !identical(now$inode, was$inode)) {
    changes <- c(changes, "another file has been put in its place (its inode is another)")
  }
  if (if (here) !identical(now$mtime, was$mtime) else now$mtime[[1L]] != was$mtime[[1L]]) {
    changes <- c(changes, sprintf("it was last modified at %s, and now at %s",
                                  file_time(was$mtime, now$mtime), file_time(now$mtime, was$mtime)))
  }
  changes
}

# A modification time in words: to the second, or to the nanosecond when `other` is the same
# second.
file_time <- function(mtime, other) {
  at <- format(as.POSIXct(mtime[[1L]], origin = "1970-01-01"), "%Y-%m-%d %H:%M:%S")
  if (mtime[[1L]] == other[[1L]]) at <- sprintf("%s.%09.0f", at, mtime[[2L]])
  at
}

ncdf_check_file <- function(src, at, i) {
  if (is.null(src$identity)) return(invisible())
  now <- file_identity(src$file)
  changes <- identity_changes(src$identity, now)
  if (length(changes)) abort_file_changed(src, changes, now, at, i)
  invisible()
}

ncdf_check_layout <- function(src, nc, at) {
  now <- ncdf_layout(nc, src$var)
  was <- src$layout
  if (!is.null(was) && !identical(now, was)) {
    changes <- if (is.null(now$var)) {
      sprintf("it no longer has the variable \"%s\"", src$var)
    } else if (!identical(now$var, was$var)) {
      sprintf("its variable \"%s\" was %s and is now %s", src$var, was$var, now$var)
    } else {
      sprintf("its dimensions were %s and are now %s", was$dims, now$dims)
    }
    abort_file_changed(src, changes, file_identity(src$file), at, 1L)
  }
  invisible()
}

ncdf_check_length <- function(src, at) {
  size <- file_identity(src$file)$size
  need <- if (!is.null(size)) file_need(src$file, size)
  if (!is.null(need) && need$need > size) {
    abort_source(sprintf("the netCDF file of `resp`, %s, is cut short: %s.",
                         encodeString(src$file, quote = "\""), short_words(need, size)),
                 paste("Give the whole file (copy or download it again), and make the source",
                       "again with ncdfSource()."),
                 at, argument = "resp", file = src$file)
  }
  invisible()
}

short_words <- function(need, size) {
  if (need$header) {
    return(sprintf("it has %s bytes and %s runs past them", row_number(size), need$what))
  }
  sprintf("it has %s bytes but %s describes %s", row_number(size), need$what,
          row_number(need$need))
}

# The bytes the file says it holds: list(need, header, what), `what` being the part of the file
# that says it; NULL when the file does not say, or says it in a way this does not follow.
file_need <- function(path, size) {
  con <- file(path, "rb")
  on.exit(close(con))
  classic_need(con, size) %||% hdf5_need(con, size)
}

# The bytes a classic file's header says the file holds: the end of the last value of every
# variable, fixed ones at their begin offset, record ones one record size apart for each record
# of the header's count. The format is netCDF's published one (big-endian; counts of 4 bytes, 8 in
# CDF-5; offsets of 4 bytes in the classic format, 8 in the others). NULL for a file that is not
# classic (netCDF-4's HDF5 checks its own length when it is opened) or a header this does not
# follow; need$header is TRUE when the header itself runs past the end of the file.
classic_need <- function(con, size) {
  seek(con, 0)
  magic <- readBin(con, "raw", 4L)
  if (length(magic) < 4L || !identical(magic[1:3], charToRaw("CDF"))) return(NULL)
  version <- as.integer(magic[[4L]])
  if (!version %in% c(1L, 2L, 5L)) return(NULL)
  what <- sprintf("the header of this %s netCDF file",
                  c("classic", "64-bit offset", "", "", "CDF-5")[[version]])
  pos <- 4
  fail <- function(kind) {
    stop(structure(class = c(kind, "condition"), list(message = kind, call = NULL)))
  }
  short <- function() fail("zelk_header_short")
  take <- function(n) {
    if (pos + n > size) short()
    pos <<- pos + n
    readBin(con, "raw", n)
  }
  number <- function(bytes) sum(as.double(as.integer(bytes)) * 256^(rev(seq_along(bytes)) - 1))
  count_size <- if (version == 5L) 8 else 4
  count <- function() number(take(count_size))
  pad <- function(n) ceiling(n / 4) * 4
  type_size <- c(1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8)
  skip_name <- function() take(pad(count()))
  list_of <- function(tag, each) {
    found <- number(take(4))
    n <- count()
    if (found == 0 && n == 0) return(list())
    if (found != tag) fail("zelk_header_unknown")
    lapply(seq_len(n), function(k) each())
  }
  skip_attributes <- function() {
    list_of(12, function() {
      skip_name()
      type <- number(take(4))
      if (!type %in% seq_along(type_size)) {
        fail("zelk_header_unknown")
      }
      take(pad(count() * type_size[[type]]))
      NULL
    })
  }
  read_header <- function() {
    numrecs <- take(count_size)
    streaming <- all(numrecs == as.raw(255))
    numrecs <- number(numrecs)
    dims <- unlist(list_of(10, function() {
      skip_name()
      count()
    }))
    skip_attributes()
    vars <- list_of(11, function() {
      skip_name()
      ids <- vapply(seq_len(count()), function(k) count(), 0)
      skip_attributes()
      type <- number(take(4))
      take(count_size)                          # vsize: computed below, as it may overflow
      begin <- number(take(if (version == 1L) 4 else 8))
      if (!type %in% seq_along(type_size) || any(ids + 1 > length(dims))) {
        fail("zelk_header_unknown")
      }
      lengths <- dims[ids + 1]
      record <- length(ids) > 0L && lengths[[1L]] == 0
      list(begin = begin, record = record,
           bytes = prod(if (record) lengths[-1L] else lengths) * type_size[[type]])
    })
    ends <- pos
    record <- Filter(function(v) v$record, vars)
    for (v in Filter(function(v) !v$record, vars)) ends <- c(ends, v$begin + v$bytes)
    if (length(record) && !streaming && numrecs > 0) {
      # One record variable is packed without padding; several are each padded to 4 bytes.
      step <- if (length(record) == 1L) record[[1L]]$bytes
              else sum(vapply(record, function(v) pad(v$bytes), 0))
      for (v in record) ends <- c(ends, v$begin + (numrecs - 1) * step + v$bytes)
    }
    list(need = max(ends), header = FALSE, what = what)
  }
  tryCatch(read_header(),
           zelk_header_short = function(e) list(need = Inf, header = TRUE, what = what),
           zelk_header_unknown = function(e) NULL)
}

# A netCDF-4 file is an HDF5 file, whose superblock gives the address of the file's end. The
# HDF5 library refuses a file shorter than that when it opens it, with words that say nothing of
# the length; this says it first. The superblock is at 0, or after a user block of 512 bytes
# times a power of 2; its end-of-file address (little-endian, of the superblock's size of
# offsets, at byte 24 (version 0), 28 (1) or 12 (2 and 3) of it plus two offsets) counts from
# the base address, which is the superblock's own.
hdf5_need <- function(con, size) {
  signature <- as.raw(c(0x89, 0x48, 0x44, 0x46, 0x0d, 0x0a, 0x1a, 0x0a))
  what <- "the superblock of this netCDF-4 (HDF5) file"
  at <- 0
  while (at + 8 <= size) {
    seek(con, at)
    if (identical(readBin(con, "raw", 8L), signature)) break
    at <- if (at == 0) 512 else 2 * at
  }
  if (at + 8 > size) return(NULL)
  version <- as.integer(readBin(con, "raw", 1L))
  if (!version %in% 0:3) return(NULL)
  sizes <- if (version <= 1L) {
    readBin(con, "raw", 4L)
    as.integer(readBin(con, "raw", 2L))
  } else {
    as.integer(readBin(con, "raw", 2L))
  }
  offset <- sizes[1L]
  if (length(offset) != 1L || !offset %in% c(2L, 4L, 8L)) return(NULL)
  first <- at + c(24, 28, 12, 12)[[version + 1L]]
  if (first + 3 * offset > size) return(list(need = Inf, header = TRUE, what = what))
  seek(con, first)
  number <- function(bytes) sum(as.double(as.integer(bytes)) * 256^(seq_along(bytes) - 1))
  readBin(con, "raw", 2 * offset)             # the base address and the one after it
  eof <- readBin(con, "raw", offset)
  if (all(eof == as.raw(255))) return(NULL)
  list(need = at + number(eof), header = FALSE, what = what)
}
