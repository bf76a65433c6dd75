# ---- the library's own netCDF reader beside ncdf4's -----------------------------------------
#
# ncdfSource() reads through the library's reader when the package was built with netCDF-C, and
# through ncdf4 otherwise; ZELK_TEST_NCDF4=1 makes it take ncdf4's here, so both are compared on
# the same files. Every comparison is of bits.

skip_without_native <- function() {
  skip_if_not_installed("ncdf4")
  if (!isTRUE(.Call("Zelk_ncdfNativeC", PACKAGE = "Zelk"))) skip("built without netCDF-C")
}

with_ncdf4 <- function(expr) {
  Sys.setenv(ZELK_TEST_NCDF4 = "1")
  on.exit(Sys.unsetenv("ZELK_TEST_NCDF4"))
  force(expr)
}

# Every block of the source under `budget`, joined, and the blocks' row counts.
all_blocks <- function(src, budget) {
  reader <- Zelk:::source_reader(src, budget)
  on.exit(reader$close())
  n <- Zelk:::source_blocks(src, budget)
  blocks <- lapply(seq_len(n), reader$read)
  list(value = do.call(rbind, blocks), rows = vapply(blocks, nrow, 1L),
       after = reader$read(n + 1))
}

# Variables of every layout and type ncdf4 writes, in one file of `format`: "classic", "nc4" or
# "zlib" (netCDF-4, deflated, chunked across cells and times). Dimensions lon 5, lat 3, lev 2,
# time 7; the names say where time is in the file's order (ncdf4's is the reverse).
native_fixture <- function(format) {
  lon <- ncdf4::ncdim_def("lon", "degrees_east", seq(0, 288, 72))
  lat <- ncdf4::ncdim_def("lat", "degrees_north", c(-45, 0, 45))
  lev <- ncdf4::ncdim_def("lev", "hPa", c(500, 850))
  time <- ncdf4::ncdim_def("time", "days since 2000-01-01", 0:6)
  set.seed(41)
  values <- function(d) array(round(rnorm(prod(d)) * 40) / 8, d)
  shapes <- list(first = list(lon, lat, time), last = list(time, lon, lat),
                 middle = list(lon, lat, time, lev), middle2 = list(lon, time, lat))
  vars <- list(
    list(name = "f_first", dims = shapes$first, prec = "float", missval = -999),
    list(name = "d_last", dims = shapes$last, prec = "double", missval = 1e20),
    list(name = "i_middle", dims = shapes$middle, prec = "integer", missval = -9999,
         missing = c(-1000, 1000)),
    list(name = "s_first", dims = shapes$first, prec = "short", missval = -32767,
         scale = 0.25, offset = 273.15),
    list(name = "b_middle", dims = shapes$middle2, prec = "byte", missval = NULL,
         missing = -128),
    list(name = "f_nan", dims = shapes$last, prec = "float", missval = NaN))
  file <- tempfile(fileext = ".nc")
  defs <- lapply(vars, function(v) {
    sizes <- vapply(v$dims, function(d) d$len, 1L)
    chunks <- if (format == "zlib") pmax(1L, sizes %/% 2L) else NA
    ncdf4::ncvar_def(v$name, "1", v$dims, missval = v$missval, prec = v$prec,
                     compression = if (format == "zlib") 4 else NA, chunksizes = chunks)
  })
  nc <- ncdf4::nc_create(file, defs, force_v4 = format != "classic")
  for (v in vars) {
    d <- vapply(v$dims, function(x) x$len, 1L)
    a <- values(d)
    if (v$prec == "short") a <- round(a * 100)
    if (v$prec == "byte") a <- pmax(-128, pmin(127, round(a * 4)))
    if (v$prec == "integer") a <- round(a * 1000)
    a[1] <- if (is.null(v$missval)) -128 else v$missval
    a[length(a)] <- NaN
    if (v$prec %in% c("short", "byte", "integer")) a[length(a)] <- 3
    if (!is.null(v$missing)) {
      ncdf4::ncatt_put(nc, v$name, "missing_value", v$missing, prec = "double")
    }
    if (!is.null(v$scale)) {
      ncdf4::ncatt_put(nc, v$name, "scale_factor", v$scale)
      ncdf4::ncatt_put(nc, v$name, "add_offset", v$offset)
    }
    ncdf4::ncvar_put(nc, v$name, a)
  }
  ncdf4::nc_close(nc)
  list(file = file, vars = vapply(vars, `[[`, "", "name"))
}

native_formats <- c("classic", "nc4", "zlib")

test_that("the native reader gives ncdf4's blocks, bit for bit, on every layout, type and format", {
  skip_without_native()
  for (format in native_formats) {
    fx <- native_fixture(format)
    on.exit(unlink(fx$file), add = TRUE)
    for (var in fx$vars) {
      src <- ncdfSource(fx$file, var)
      cells <- prod(src$dims[-src$time_pos])
      for (budget in 8 * 7 * c(1, 3, 5, 16, 1e6)) {
        info <- paste(format, var, budget)
        native <- all_blocks(src, budget)
        ncdf4 <- with_ncdf4(all_blocks(src, budget))
        expect_bits(native$value, ncdf4$value, info = info)
        expect_identical(native$rows, ncdf4$rows, info = info)
        expect_identical(nrow(native$value), as.integer(cells), info = info)
        expect_null(native$after, info = info)
      }
    }
  }
})

test_that("the native reader reads the classic and 64-bit offset files of helper-sources.R", {
  skip_without_native()
  for (version in c(1, 2)) {
    fx <- classic_file(version)
    on.exit(unlink(fx$file), add = TRUE)
    for (var in c("a", "b")) {
      src <- ncdfSource(fx$file, var)
      for (budget in 8 * 4 * c(1, 2, 3)) {
        native <- all_blocks(src, budget)
        expect_bits(native$value, fx[[var]], info = paste(version, var, budget))
        expect_bits(native$value, with_ncdf4(all_blocks(src, budget))$value)
      }
    }
  }
})

test_that("the field functions give the in-memory call's bits from the native reader", {
  skip_without_native()
  set.seed(42)
  for (format in c("classic", "zlib")) {
    fx <- native_fixture(format)
    on.exit(unlink(fx$file), add = TRUE)
    for (var in c("f_first", "i_middle", "s_first")) {
      src <- ncdfSource(fx$file, var)
      resp <- with_ncdf4(all_blocks(src, 1e9)$value)
      pred <- matrix(round(rnorm(2 * 7), 2), 2)
      for (budget in 8 * 7 * c(1, 4, 1e6)) {
        old <- options(Zelk.blockMemory = budget)
        for (threads in c(1L, 3L)) {
          info <- paste(format, var, budget, threads)
          for (use in c("everything", "pairwise.complete.obs")) {
            expect_same_outcome(
              face_outcome(off_grid(with_threads(threads, fieldCor(pred, src, use = use)))),
              face_outcome(with_threads(threads, fieldCor(pred, resp, use = use))), info = info)
          }
          expect_same_outcome(face_outcome(off_grid(with_threads(threads, fieldLm(pred, src)))),
                              face_outcome(with_threads(threads, fieldLm(pred, resp))),
                              info = info)
          expect_same_outcome(face_outcome(with_threads(threads, fieldScores(pred, src))),
                              face_outcome(with_threads(threads, fieldScores(pred, resp))),
                              info = info)
        }
        options(old)
      }
    }
  }
})

# ---- pieces: columns from several files (or several ranges of one), side by side ------------

test_that("a source of pieces puts the pieces' times side by side, on both readers", {
  skip_without_native()
  fx <- native_fixture("zlib")
  classic <- native_fixture("classic")
  on.exit(unlink(c(fx$file, classic$file)))
  for (var in c("f_first", "d_last", "i_middle")) {
    src <- ncdfSource(fx$file, var)
    whole <- with_ncdf4(all_blocks(src, 1e9)$value)
    other <- ncdfSource(classic$file, var)
    # Times 5-7 of the netCDF-4 file, then 1-4 of the classic one (the same values).
    src$pieces <- list(list(file = fx$file, start = 5, count = 3, identity = src$identity),
                       list(file = classic$file, start = 1, count = 4,
                            identity = other$identity))
    want <- whole[, c(5:7, 1:4)]
    expect_identical(Zelk:::source_times(src), 7)
    for (budget in 8 * 7 * c(1, 3, 1e6)) {
      info <- paste(var, budget)
      expect_bits(all_blocks(src, budget)$value, want, info = info)
      expect_bits(with_ncdf4(all_blocks(src, budget)$value), want, info = info)
    }
    pred <- matrix(c(1:7, 7:1) / 4, 2, byrow = TRUE)
    old <- options(Zelk.blockMemory = 8 * 7 * 4)
    expect_same_outcome(face_outcome(off_grid(fieldCor(pred, src))),
                        face_outcome(fieldCor(pred, want)))
    options(old)
    # Every piece's file is checked: the second one replaced is refused at the block after.
    copy <- tempfile(fileext = ".nc")
    file.copy(classic$file, copy)
    src$pieces[[2]]$file <- copy
    src$pieces[[2]]$identity <- Zelk:::file_identity(copy)
    reader <- Zelk:::source_reader(src, 8 * 7 * 3, list(fn = "fieldCor", call = quote(f())))
    first <- reader$read(1L)
    expect_bits(first, want[seq_len(nrow(first)), ])
    unlink(copy)
    file.copy(fx$file, copy)
    e <- expect_error(reader$read(2L), class = "zelk_source_error")
    expect_match(conditionMessage(e), "has changed since ncdfSource\\(\\) read it",
                 info = var)
    expect_match(conditionMessage(e), encodeString(copy, quote = "\""), fixed = TRUE)
    reader$close()
    unlink(copy)
  }
})

# ---- the chunks ----------------------------------------------------------------------------

test_that("the block plan puts block edges on chunk edges where the budget allows a chunk", {
  skip_if_not_installed("ncdf4")
  lon <- ncdf4::ncdim_def("lon", "", 1:12)
  lat <- ncdf4::ncdim_def("lat", "", 1:10)
  time <- ncdf4::ncdim_def("time", "", 1:4)
  file <- tempfile(fileext = ".nc")
  on.exit(unlink(file))
  v <- ncdf4::ncvar_def("v", "", list(lon, lat, time), prec = "float", compression = 1,
                        chunksizes = c(12L, 3L, 2L))
  nc <- ncdf4::nc_create(file, v, force_v4 = TRUE)
  ncdf4::ncvar_put(nc, "v", array(seq_len(480) / 8, c(12, 10, 4)))
  ncdf4::nc_close(nc)
  src <- ncdfSource(file, "v")
  expect_identical(src$chunks, c(12, 3, 2))
  # Room for 4 rows of latitude (48 cells): blocks of 3, which end on the chunks' edges.
  plan <- Zelk:::ncdf_plan(src, 8 * 4 * 48)
  starts <- vapply(seq_len(plan$blocks), function(b) plan$slab(b)$start[[2]], 0)
  expect_identical(starts, c(1, 4, 7, 10))
  # Room for less than one chunk: the budget decides.
  plan <- Zelk:::ncdf_plan(src, 8 * 4 * 24)
  expect_identical(plan$slab(2)$start[[2]], 3)
  # A classic file has no chunks, nor a contiguous netCDF-4 variable (whose chunk sizes ncdf4
  # gives as whatever its memory held).
  expect_null(ncdfSource(classic_file(1)$file, "a")$chunks)
  fx <- native_fixture("nc4")
  on.exit(unlink(fx$file), add = TRUE)
  for (k in 1:5) expect_null(ncdfSource(fx$file, "f_first")$chunks)
})

# ---- 8-byte and unsigned types: a CDF-5 file, read through the entry points -----------------

# A CDF-5 file of fixed variables (time = 3, x = 2, time first) of the types ncdf4 cannot write:
# unsigned byte, short and int, and the 64-bit integers, big-endian as the format has them.
cdf5_file <- function() {
  be <- function(x, size) as.raw(vapply(rev(seq_len(size)) - 1, function(k) (x %/% 256^k) %% 256, 0))
  count <- function(x) be(x, 8)
  tag <- function(x) be(x, 4)
  padded <- function(bytes) c(bytes, raw((4 - length(bytes) %% 4) %% 4))
  name <- function(s) c(count(nchar(s)), padded(charToRaw(s)))
  types <- list(ub = list(code = 7, size = 1, v = c(0, 200, 255, 17, 128, 1)),
                us = list(code = 8, size = 2, v = c(0, 40000, 65535, 65534, 1, 2)),
                ui = list(code = 9, size = 4, v = c(0, 3e9, 4294967295, 4294967294, 5, 6)),
                i64 = list(code = 10, size = 8, v = c(-2^62, 0, 2^53, -2^40, 7, 2^40)),
                u64 = list(code = 11, size = 8, v = c(0, 2^63, 2^53, 2^60, 9, 10)))
  bytes_of <- function(t) {
    unlist(lapply(t$v, function(x) {
      if (x < 0) x <- x + 2^(8 * t$size)       # two's complement
      be(x, t$size)
    }))
  }
  header <- function(begins) {
    vars <- unlist(lapply(seq_along(types), function(k) {
      t <- types[[k]]
      c(name(names(types)[k]), count(2), count(0), count(1), tag(0), count(0), tag(t$code),
        count(length(padded(bytes_of(t)))), be(begins[k], 8))
    }))
    c(charToRaw("CDF"), as.raw(5), count(0), tag(10), count(2), name("time"), count(3),
      name("x"), count(2), tag(0), count(0), tag(11), count(length(types)), vars)
  }
  data <- lapply(types, function(t) padded(bytes_of(t)))
  size <- length(header(rep(0, length(types))))
  begins <- size + cumsum(c(0, head(lengths(data), -1)))
  file <- tempfile(fileext = ".nc")
  writeBin(c(header(begins), unlist(data)), file)
  list(file = file, values = lapply(types, function(t) matrix(t$v, 2)))
}

test_that("the native reader reads unsigned and 64-bit integers as doubles, missing values marked", {
  skip_without_native()
  fx <- cdf5_file()
  on.exit(unlink(fx$file))
  for (var in names(fx$values)) {
    want <- fx$values[[var]]
    reader <- .Call("Zelk_ncdfOpenC", fx$file, 0, 3, var, c(2, 0), list(NULL, NULL, NULL),
                    c(0, 2^23), PACKAGE = "Zelk")
    expect_bits(.Call("Zelk_ncdfReadC", reader, c(0, 0), c(3, 2), FALSE, PACKAGE = "Zelk"),
                want, info = var)
    # A missing value, compared in doubles, and unpacking: value * scale, then + offset.
    m <- want[2, 2]
    reader2 <- .Call("Zelk_ncdfOpenC", fx$file, 1, 2, var, c(2, 0), list(m, 0.5, -1),
                     c(0, 2^23), PACKAGE = "Zelk")
    got <- .Call("Zelk_ncdfReadC", reader2, c(0, 1), c(3, 1), FALSE, PACKAGE = "Zelk")
    x <- want[2, 2:3]
    x[x == m] <- NA
    expect_bits(got, matrix(x * 0.5 + -1, 1), info = var)
    .Call("Zelk_ncdfCloseC", reader, PACKAGE = "Zelk")
    .Call("Zelk_ncdfCloseC", reader2, PACKAGE = "Zelk")
  }
})

# ---- failures and interrupts -----------------------------------------------------------------

# The value of `expr` with Zelk's warnings (the fields' missing values) muffled.
zelk_quiet <- function(expr) {
  withCallingHandlers(expr, zelk_warning = function(w) invokeRestart("muffleWarning"))
}

open_files <- function(file) {
  fds <- list.files("/proc/self/fd", full.names = TRUE)
  sum(Sys.readlink(fds) == normalizePath(file), na.rm = TRUE)
}

test_that("a read failure on the reader's thread reaches R as the failure of a read made here", {
  # The next block is read ahead only where threads are allowed.
  old_threads <- options(Zelk.threads = 2)
  on.exit(options(old_threads), add = TRUE)
  skip_without_native()
  skip_if_not(dir.exists("/proc/self/fd"), "no /proc/self/fd to count the open files")
  fx <- native_fixture("zlib")
  on.exit(unlink(fx$file))
  src <- ncdfSource(fx$file, "f_first")
  pred <- matrix(1:14 / 4, 2)
  old <- options(Zelk.blockMemory = 8 * 7 * 3)
  on.exit(options(old), add = TRUE)
  threads <- process_threads()
  message <- function(k) {
    sprintf(paste0("fieldCor(): block %d of the netCDF file of `resp`, %s, could not be read: ",
                   "a failure planted by the test, in read %d. Check that the file is whole ",
                   "and readable, and make the source again with ncdfSource()."),
            k, encodeString(src$file, quote = "\""), k)
  }
  # Read 1 is made on R's thread, every later one on the reader's while the block before it is
  # scored.
  for (k in c(1L, 2L, 4L)) {
    Sys.setenv(ZELK_TEST_NCDF_FAIL_READ = k)
    e <- tryCatch(fieldCor(pred, src), error = identity)
    Sys.unsetenv("ZELK_TEST_NCDF_FAIL_READ")
    expect_s3_class(e, "zelk_source_error")
    expect_identical(conditionMessage(e), message(k))
    expect_identical(e$block, k)
    expect_identical(e$argument, "resp")
    # Nothing left running, and the file closed.
    expect_identical(process_threads(), threads, info = k)
    expect_identical(open_files(fx$file), 0L, info = k)
  }
  expect_no_error(zelk_quiet(fieldCor(pred, src)))
  expect_identical(open_files(fx$file), 0L)
})

test_that("a file the native reader cannot open is refused as a read failure is", {
  skip_without_native()
  fx <- native_fixture("nc4")
  on.exit(unlink(fx$file))
  src <- ncdfSource(fx$file, "f_first")
  # A source that knows no header layout (as one saved by an earlier Zelk), naming a variable
  # the file does not have: only the library's own open can find that out.
  src$var <- "gone"
  src$layout <- NULL
  src$pieces[[1L]]$layout <- NULL
  e <- tryCatch(fieldCor(matrix(1:14 / 4, 2), src), error = identity)
  expect_s3_class(e, "zelk_source_error")
  expect_identical(conditionMessage(e), sprintf(paste0(
    "fieldCor(): the netCDF file of `resp`, %s, could not be opened: cannot find \"gone\" in ",
    "%s: NetCDF: Variable not found. Check that the file is whole and readable, and make the ",
    "source again with ncdfSource()."), encodeString(src$file, quote = "\""), src$file))
  expect_identical(e$block, 1L)
})

test_that("a reader closed while its thread reads, or let go of, leaves nothing running", {
  old_threads <- options(Zelk.threads = 2)
  on.exit(options(old_threads), add = TRUE)
  skip_without_native()
  skip_if_not(dir.exists("/proc/self/fd"), "no /proc/self/fd to count the open files")
  fx <- native_fixture("zlib")
  on.exit(unlink(fx$file))
  src <- ncdfSource(fx$file, "f_first")
  threads <- process_threads()
  reader <- Zelk:::source_reader(src, 8 * 7 * 3)
  reader$read(1L)                           # and block 2 is being read
  expect_identical(open_files(fx$file), 1L)
  reader$close()
  reader$close()
  expect_identical(process_threads(), threads)
  expect_identical(open_files(fx$file), 0L)
  # Never closed: the finalizer closes it.
  reader <- Zelk:::source_reader(src, 8 * 7 * 3)
  reader$read(1L)
  rm(reader)
  gc()
  expect_identical(process_threads(), threads)
  expect_identical(open_files(fx$file), 0L)
})

test_that("Ctrl-C while the reader's thread reads a block stops it and closes the file", {
  skip_without_native()
  skip_without_child_r()
  skip_if_not(dir.exists("/proc/self/fd"), "no /proc/self/fd to count the open files")
  fx <- native_fixture("zlib")
  on.exit(unlink(fx$file))
  child <- start_child(c(
    "library(Zelk)",
    sprintf("src <- ncdfSource(%s, 'f_first')", deparse(fx$file)),
    "options(Zelk.blockMemory = 8 * 7 * 3, Zelk.threads = 2)",
    "threads <- length(list.files('/proc/self/task'))",
    "Sys.setenv(ZELK_TEST_NCDF_HOLD = GATE)",
    "got <- tryCatch(fieldCor(matrix(1:14 / 4, 2), src), interrupt = function(e) 'interrupted')",
    "fds <- Sys.readlink(list.files('/proc/self/fd', full.names = TRUE))",
    "writeLines(c(got, length(list.files('/proc/self/task')) - threads,",
    "             sum(fds == normalizePath(src$file), na.rm = TRUE)), MARK)"))
  on.exit(stop_child(child), add = TRUE)
  # Block 2's read is held on the reader's thread, which R's thread waits for once block 1 is
  # scored.
  started <- paste0(child$gate, ".started")
  expect_identical(wait_for_file(started, 120, child), "held 2")
  interrupt_child(child)
  expect_identical(wait_for_marks(child, 3, 120), c("interrupted", "0", "0"))
})

test_that("forked children read while the parent's reader reads, and the parent goes on", {
  skip_without_native()
  skip_on_os("windows")
  fx <- native_fixture("zlib")
  on.exit(unlink(fx$file))
  src <- ncdfSource(fx$file, "f_first")
  whole <- with_ncdf4(all_blocks(src, 1e9)$value)
  pred <- matrix(c(1:7, 7:1) / 4, 2, byrow = TRUE)
  old <- options(Zelk.blockMemory = 8 * 7 * 3, Zelk.threads = 2)
  on.exit(options(old), add = TRUE)
  reader <- Zelk:::source_reader(src, 8 * 7 * 3)
  first <- reader$read(1L)                  # block 2 read meanwhile, in the background
  got <- parallel::mclapply(1:2, function(k) zelk_quiet(fieldCor(pred, src)), mc.cores = 2)
  for (g in got) expect_bits(off_grid(g), zelk_quiet(fieldCor(pred, whole)))
  both <- rbind(first, reader$read(2L))
  expect_bits(both, whole[seq_len(nrow(both)), ])
  reader$close()
})

test_that("without threads allowed the reader starts none: every block is read on R's thread", {
  skip_without_native()
  skip_if_not(dir.exists("/proc/self/task"), "no /proc/self/task to count the threads")
  fx <- native_fixture("zlib")
  on.exit(unlink(fx$file))
  src <- ncdfSource(fx$file, "f_first")
  old <- options(Zelk.threads = NULL)
  on.exit(options(old), add = TRUE)
  # A read ahead would be held at the gate, its thread alive, until the gate file appears.
  gate <- tempfile("zelk-gate-")
  on.exit(unlink(c(gate, paste0(gate, ".started"))), add = TRUE)
  Sys.setenv(ZELK_TEST_NCDF_HOLD = gate)
  on.exit(Sys.unsetenv("ZELK_TEST_NCDF_HOLD"), add = TRUE)
  threads <- process_threads()
  reader <- Zelk:::source_reader(src, 8 * 7 * 3)
  first <- reader$read(1L)
  expect_identical(process_threads(), threads)
  expect_false(file.exists(paste0(gate, ".started")))
  writeLines("go", gate)
  expect_bits(rbind(first, reader$read(2L)),
              with_ncdf4(all_blocks(src, 1e9)$value)[seq_len(2 * nrow(first)), ])
  reader$close()
})
