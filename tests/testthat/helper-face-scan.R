# Fields and readers for the block-wise scan's tests (test-face-scan-*.R).

# The row ranges of blocks of `size` consecutive rows of n, in order (none when n is 0).
scan_cuts <- function(n, size) {
  if (n == 0) return(list())
  starts <- seq.int(1, n, by = size)
  lapply(starts, function(s) seq.int(s, min(n, s + size - 1)))
}

# The blocks of a matrix, in order.
scan_blocks <- function(resp, size) {
  lapply(scan_cuts(nrow(resp), size), function(rows) resp[rows, , drop = FALSE])
}

# fieldScan over the blocks of `size` rows of resp, each given with its first row number.
scan_by <- function(pred, resp, size, score, use) {
  s <- fieldScan(pred, score, use)
  for (rows in scan_cuts(nrow(resp), size)) {
    s <- scanBlock(s, resp[rows, , drop = FALSE], from = rows[1])
  }
  scanResult(s)
}

# What `expr` writes to stderr (R's own connection, where the progress lines of the scans go),
# exactly, carriage returns included.
capture_stderr <- function(expr) {
  file <- tempfile()
  con <- file(file, "w")
  sink(con, type = "message")
  on.exit({
    sink(type = "message")
    close(con)
    unlink(file)
  })
  force(expr)
  sink(type = "message")
  close(con)
  on.exit(unlink(file))
  readChar(file, file.size(file), useBytes = TRUE)
}

# A reader of the blocks of `size` rows of resp, NULL after the last. Its environment holds only
# what it needs, so that it can be sent to a worker process.
matrix_reader <- function(resp, sizes) {
  if (length(sizes) == 1L) sizes <- rep(sizes, ceiling(nrow(resp) / sizes))
  ends <- pmin(cumsum(sizes), nrow(resp))
  fun <- function(i) {
    if (i > length(ends)) return(NULL)
    first <- if (i == 1) 1 else ends[i - 1] + 1
    resp[seq.int(first, length.out = ends[i] - first + 1), , drop = FALSE]
  }
  environment(fun) <- list2env(list(resp = resp, ends = ends), parent = globalenv())
  fun
}

# 260 response rows with the specials of messy_matrix scattered, a run of rows wholly NA
# (100-106) and one wholly NaN (107-110), so that blocks of 1, 7, 65 and 241 rows start, end
# and fall inside them; named rows and columns.
scan_field <- function(seed = 11, np = 4, nr = 260, m = 9) {
  set.seed(seed)
  pred <- messy_matrix(np, m, 0.03)
  resp <- messy_matrix(nr, m, 0.03)
  if (nr >= 110) {
    resp[100:106, ] <- NA
    resp[107:110, ] <- NaN
  }
  dimnames(pred) <- list(paste0("p", seq_len(np)), paste0("t", seq_len(m)))
  dimnames(resp) <- list(paste0("r", seq_len(nr)), paste0("t", seq_len(m)))
  list(pred = pred, resp = resp)
}

# The same field with a clean pred and scattered gaps in resp only, so that complete.obs keeps
# some of its columns.
scan_gaps <- function(seed = 12, np = 3, nr = 40, m = 8) {
  set.seed(seed)
  pred <- matrix(round(rnorm(np * m), 2), np, m)
  resp <- matrix(round(rnorm(nr * m), 2), nr, m,
                 dimnames = list(paste0("r", seq_len(nr)), paste0("t", seq_len(m))))
  resp[5, 2] <- NA
  resp[33, 7] <- NaN
  list(pred = pred, resp = resp)
}

scan_block_sizes <- c(1, 7, 65, 241, 260)

# Every field function, on `resp` (a matrix or a source) in place of the field's own.
source_calls <- list(
  r2 = function(f, resp, use, cl) fieldScores(f$pred, resp, "r2", use = use, cl = cl),
  r2var = function(f, resp, use, cl) fieldScores(f$pred, resp, "r2var", use = use, cl = cl),
  agreement = function(f, resp, use, cl) fieldScores(f$pred, resp, "agreement", use = use, cl = cl),
  cor = function(f, resp, use, cl) fieldCor(f$pred, resp, use = use, cl = cl),
  lm = function(f, resp, use, cl) fieldLm(f$pred, resp, 2, residuals = TRUE, use = use, cl = cl),
  lm_plain = function(f, resp, use, cl) fieldLm(f$pred, resp, 1, use = use, cl = cl)
)

# Every call on a source of the field's blocks (readers of `sizes`) against the call on the
# field, under every use that the field leaves observations to.
expect_sources_match <- function(f, sizes, cl = NULL, known = TRUE) {
  for (use in face_uses) {
    if (use == "complete.obs" && !any(ref_complete_columns(f$pred, f$resp))) next
    for (size in sizes) {
      reader <- matrix_reader(f$resp, size)
      src <- blockSource(reader, blocks = if (known) length(environment(reader)$ends))
      for (call in names(source_calls)) {
        info <- paste(use, call, paste(size, collapse = ","))
        # The same values and the same warnings, once each, as the matrix call, whose warnings
        # are the oracle's.
        want <- face_outcome(source_calls[[call]](f, f$resp, use, NULL))
        expect_same_outcome(face_outcome(source_calls[[call]](f, src, use, cl)), want, info = info)
        row <- c(lm = 2L, lm_plain = 1L)[call]
        expect_identical(outcome_classes(want), as.character(
                         ref_face_warnings(f$pred, f$resp, use, if (!is.na(row)) row)), info = info)
      }
    }
  }
}

# ---- netCDF files for ncdfSource (test-face-scan-ncdf.R, test-face-scan-workers.R) --------

# A file made here: "tas", float (x = 4, y = 3, time = 6), time the record dimension, with a
# _FillValue, a missing_value and a NaN; "packed", short (when = 6, x = 4), time first, packed
# with scale_factor and add_offset and no _FillValue (so netCDF's default fill marks missing);
# "deep", double (x = 2, y = 3, z = 2, time = 5). Returns the file and the arrays written.
ncdf_fixture <- function(format4 = FALSE) {
  x <- ncdf4::ncdim_def("x", "", 1:4)
  y <- ncdf4::ncdim_def("y", "", 1:3)
  t6 <- ncdf4::ncdim_def("time", "days", 1:6, unlim = TRUE)
  when <- ncdf4::ncdim_def("when", "days", 1:6)     # a record dimension must come last
  x2 <- ncdf4::ncdim_def("x2", "", 1:2)
  z <- ncdf4::ncdim_def("z", "", 1:2)
  t5 <- ncdf4::ncdim_def("t5", "days", 1:5)
  set.seed(31)
  tas <- array(round(rnorm(4 * 3 * 6) * 8) / 4, c(4, 3, 6))
  tas[2, 1, 3] <- -999                 # the fill value
  tas[4, 3, 1] <- 1e20                 # a missing_value
  tas[1, 2, 5] <- NaN                  # a NaN that is not missing
  packed <- array(as.integer(round(rnorm(6 * 4) * 100)), c(6, 4))
  packed[3, 2] <- -32767L              # netCDF's default fill for short
  deep <- array(round(rnorm(2 * 3 * 2 * 5), 3), c(2, 3, 2, 5))
  vars <- list(ncdf4::ncvar_def("tas", "K", list(x, y, t6), missval = -999, prec = "float"),
               ncdf4::ncvar_def("packed", "1", list(when, x), missval = NULL, prec = "short"),
               ncdf4::ncvar_def("deep", "1", list(x2, y, z, t5), missval = NULL,
                                prec = "double"))
  file <- tempfile(fileext = ".nc")
  nc <- ncdf4::nc_create(file, vars, force_v4 = format4)
  ncdf4::ncatt_put(nc, "tas", "missing_value", 1e20)
  ncdf4::ncatt_put(nc, "packed", "scale_factor", 0.5)
  ncdf4::ncatt_put(nc, "packed", "add_offset", 10)
  ncdf4::ncvar_put(nc, "tas", tas)
  ncdf4::ncvar_put(nc, "packed", packed)
  ncdf4::ncvar_put(nc, "deep", deep)
  ncdf4::nc_close(nc)
  list(file = file, tas = tas, packed = packed, deep = deep)
}

# The field a variable stands for, written out with loops: cell c (the first dimension varying
# fastest) is row c, time t column t; missing values NA, packed values unpacked.
ncdf_expected <- function(a, time_pos, missing = numeric(), scale = NULL, offset = NULL) {
  d <- dim(a)
  cell_dims <- d[-time_pos]
  cells <- prod(cell_dims)
  out <- matrix(0, cells, d[time_pos])
  for (c in seq_len(cells)) {
    index <- integer(length(cell_dims))
    rest <- c - 1
    for (k in seq_along(cell_dims)) {
      index[k] <- rest %% cell_dims[k] + 1
      rest <- rest %/% cell_dims[k]
    }
    for (t in seq_len(d[time_pos])) {
      v <- as.double(do.call(`[`, c(list(a), as.list(append(index, t, after = time_pos - 1)))))
      if (!is.nan(v) && v %in% missing) v <- NA_real_
      else {
        if (!is.null(scale)) v <- v * scale
        if (!is.null(offset)) v <- v + offset
      }
      out[c, t] <- v
    }
  }
  out
}

ncdf_cases <- function(fx) {
  list(tas = list(var = "tas", time = "time",
                  want = ncdf_expected(fx$tas, 3, c(-999, 1e20))),
       packed = list(var = "packed", time = "when",
                     want = ncdf_expected(fx$packed, 1, -32767, 0.5, 10)),
       deep = list(var = "deep", time = "t5", want = ncdf_expected(fx$deep, 4)))
}

# Budgets of one cell, 3 cells, 5 cells (a leading dimension whole) and everything, in bytes of
# a block of cells x 6 times.
ncdf_budgets <- 8 * 6 * c(1, 3, 5, 1e6)
