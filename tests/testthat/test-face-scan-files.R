# ---- ncdfSource: the file read is the file the source was made of ----------------------------

# A copy of the fixture's file, dated in the past, so that any write to it gives it another
# modification time, however fast the write follows.
dated <- as.POSIXct("2020-01-02 03:04:05", tz = "UTC")
dated_copy <- function(file) {
  copy <- tempfile(fileext = ".nc")
  file.copy(file, copy)
  Sys.setFileTime(copy, dated)
  copy
}

file_bytes <- function(file) readBin(file, "raw", file.size(file))

# Writes `bytes` over the file in place: the same inode, as an editor or a download that
# rewrites the file does.
write_in_place <- function(file, bytes) {
  force(bytes)
  con <- file(file, "wb")
  writeBin(bytes, con)
  close(con)
}

# The condition `expr` raises, with its class, the user's call and the file checked.
expect_file_error <- function(expr, pattern, file, call) {
  e <- expect_error(expr, class = "zelk_source_error")
  expect_s3_class(e, "zelk_error")
  expect_match(conditionMessage(e), pattern)
  expect_match(conditionMessage(e), encodeString(file, quote = "\""), fixed = TRUE)
  expect_identical(e$call[[1L]], as.name(call))
  invisible(e)
}

changed <- "has changed since ncdfSource\\(\\) read it: "
again <- "Make the source again with ncdfSource\\(\\) once the file is complete"

test_that("a classic file cut short is refused when the source is made, however short", {
  skip_if_not_installed("ncdf4")
  fx <- ncdf_fixture()
  on.exit(unlink(fx$file), add = TRUE)
  whole <- file_bytes(fx$file)
  n <- length(whole)
  cuts <- list(
    list(keep = n - 200,
         words = sprintf("it has %s bytes but the header of this classic netCDF file describes %s",
                         format(n - 200, big.mark = ","), format(n, big.mark = ","))),
    list(keep = n - 1, words = "describes"),
    # Into the header: the netCDF library would take the file for one without variables.
    list(keep = 100,
         words = "it has 100 bytes and the header of this classic netCDF file runs past them"),
    list(keep = 30, words = "runs past them"))
  for (cut in cuts) {
    file <- tempfile(fileext = ".nc")
    on.exit(unlink(file), add = TRUE)
    writeBin(whole[seq_len(cut$keep)], file)
    for (var in c("tas", "deep")) {
      e <- expect_file_error(ncdfSource(file, var, if (var == "deep") "t5" else "time"),
                             cut$words, normalizePath(file), "ncdfSource")
      expect_identical(e$argument, "file")
      expect_match(conditionMessage(e),
                   "is cut short: .*Give the whole file \\(copy or download it again\\)\\.$")
    }
  }
  # The whole file is as long as its header says.
  expect_s3_class(ncdfSource(fx$file, "tas"), "zelk_ncdf_source")
})

test_that("a netCDF-4 file cut short is refused with the length its superblock gives", {
  skip_if_not_installed("ncdf4")
  fx <- ncdf_fixture(TRUE)
  on.exit(unlink(fx$file), add = TRUE)
  whole <- file_bytes(fx$file)
  n <- length(whole)
  expect_s3_class(ncdfSource(fx$file, "tas"), "zelk_ncdf_source")
  file <- tempfile(fileext = ".nc")
  on.exit(unlink(file), add = TRUE)
  for (cut in c(1, 200, n - 40)) {
    writeBin(head(whole, -cut), file)
    expect_file_error(ncdfSource(file, "tas"),
                      sprintf("is cut short: it has %s bytes but the superblock of this netCDF-4 \\(HDF5\\) file describes %s\\.",
                              format(n - cut, big.mark = ","), format(n, big.mark = ",")),
                      normalizePath(file), "ncdfSource")
  }
  # Cut inside the superblock itself.
  writeBin(head(whole, 20), file)
  expect_file_error(ncdfSource(file, "tas"),
                    "it has 20 bytes and the superblock of this netCDF-4 \\(HDF5\\) file runs past them",
                    normalizePath(file), "ncdfSource")
  # After a user block of 512 bytes, the superblock is found there.
  writeBin(c(raw(512), head(whole, -1)), file)
  expect_file_error(ncdfSource(file, "tas"), "superblock .* describes",
                    normalizePath(file), "ncdfSource")
})

test_that("64-bit offset and CDF-5 files, with one or two record variables, are checked too", {
  skip_if_not_installed("ncdf4")
  for (version in c(1, 2, 5)) {
    for (one_record in c(FALSE, TRUE)) {
      cf <- classic_file(version, one_record)
      on.exit(unlink(cf$file), add = TRUE)
      info <- paste(version, one_record)
      format <- c("classic", "64-bit offset", "", "", "CDF-5")[[version]]
      if (version < 5) {
        # The netCDF library reads the file as written: its bytes are right, and all there.
        for (var in c("a", if (!one_record) "b")) {
          reader <- Zelk:::source_reader(ncdfSource(cf$file, var), 1e6)
          expect_bits(reader$read(1), cf[[var]], info = info)
          reader$close()
        }
      } else {
        # ncdf4 does not know CDF-5 (and warns as it fails); the length is checked before it
        # is asked.
        expect_error(suppressWarnings(ncdfSource(cf$file, "a")), "cannot be opened as netCDF",
                     info = info, class = "zelk_source_error")
      }
      whole <- file_bytes(cf$file)
      for (cut in c(1, 7, 3 * 8 + 6)) {
        writeBin(head(whole, -cut), cf$file)
        expect_file_error(ncdfSource(cf$file, "a"),
                          sprintf("is cut short: it has %s bytes but the header of this %s netCDF file describes %s\\.",
                                  length(whole) - cut, format, length(whole)),
                          normalizePath(cf$file), "ncdfSource")
      }
    }
  }
})

test_that("a file replaced, rewritten, cut short or removed after ncdfSource() is refused at read", {
  skip_if_not_installed("ncdf4")
  set.seed(41)
  pred <- matrix(round(rnorm(2 * 6), 2), 2)
  changes <- list(
    replaced = list(do = function(file, other) file.rename(other, file),
                    words = "another file has been put in its place"),
    rewritten = list(do = function(file, other) write_in_place(file, file_bytes(other)),
                     words = paste0("it was last modified at ",
                                    format(dated, "%Y-%m-%d %H:%M:%S", tz = ""), ", and now at ")),
    cut = list(do = function(file, other) write_in_place(file, head(file_bytes(file), -200)),
               words = "it had ([0-9,]+) bytes and now has "),
    removed = list(do = function(file, other) unlink(file),
                   words = "it is no longer there, or cannot be read"))
  for (format4 in c(FALSE, TRUE)) {
    fx <- ncdf_fixture(format4)
    on.exit(unlink(fx$file), add = TRUE)
    for (change in names(changes)) {
      file <- dated_copy(fx$file)
      other <- dated_copy(fx$file)
      on.exit(unlink(c(file, other)), add = TRUE)
      src <- ncdfSource(file, "tas")
      # The file's missing values make the same warnings as on the matrix.
      expect_same_outcome(face_outcome(fieldScores(pred, src)),
                          face_outcome(fieldScores(pred, ncdf_cases(fx)$tas$want)))
      changes[[change]]$do(file, other)
      for (call in c("fieldScores", "fieldCor", "fieldLm")) {
        e <- expect_file_error(do.call(call, list(pred, src)),
                               paste0(changed, changes[[change]]$words), src$file, call)
        expect_match(conditionMessage(e),
                     paste0(again, ", and leave the file as it is while it is read\\.$"))
        expect_identical(e$argument, "resp")
      }
    }
  }
})

test_that("a file whose variable has grown is refused, by its identity and by its header", {
  skip_if_not_installed("ncdf4")
  fx <- ncdf_fixture()
  file <- dated_copy(fx$file)
  on.exit(unlink(c(fx$file, file)))
  src <- ncdfSource(file, "tas")
  nc <- ncdf4::nc_open(file, write = TRUE)
  ncdf4::ncvar_put(nc, "tas", array(1, c(4, 3, 1)), start = c(1, 1, 7), count = c(4, 3, 1))
  ncdf4::nc_close(nc)
  pred <- matrix(0.5 * (1:12), 2)
  expect_file_error(fieldScores(pred, src), paste0(changed, "it had [0-9,]+ bytes and now has"),
                    src$file, "fieldScores")
  # A source that knows only the header (as one saved by an earlier Zelk): the header says it.
  old <- src
  old$identity <- NULL
  old$pieces <- NULL                        # which it had no more than the identity
  expect_file_error(fieldScores(pred, old),
                    paste0(changed, "its variable \"tas\" was float \\(x = 4, y = 3, time = 6\\) ",
                           "and is now float \\(x = 4, y = 3, time = 7\\)\\."),
                    src$file, "fieldScores")
})

test_that("a classic file cut short under a source without its identity is refused at read", {
  skip_if_not_installed("ncdf4")
  fx <- ncdf_fixture()
  file <- dated_copy(fx$file)
  on.exit(unlink(c(fx$file, file)))
  src <- ncdfSource(file, "deep", "t5")
  src$identity <- NULL                      # as a source saved by an earlier Zelk,
  src$pieces <- NULL                        # which had neither
  write_in_place(file, head(file_bytes(file), -200))
  e <- expect_file_error(fieldCor(matrix(1:10 / 4, 2), src),
                         "is cut short: it has [0-9,]+ bytes but the header of this classic netCDF file describes",
                         src$file, "fieldCor")
  expect_match(conditionMessage(e), "make the source again with ncdfSource\\(\\)\\.$")
})

test_that("a file rewritten between two blocks, or while a block is read, is refused", {
  skip_if_not_installed("ncdf4")
  fx <- ncdf_fixture()
  on.exit(unlink(fx$file), add = TRUE)
  other <- file_bytes(fx$file)
  # Another value at the end of "tas", the record variable, the last in the file.
  other[length(other) - 0:3] <- as.raw(c(0x41, 0x20, 0, 0))
  budget <- 8 * 6 * 3                       # blocks of 3 cells: 4 blocks of "tas"
  # Through the reader: block 1 read, the file rewritten, block 2 refused.
  file <- dated_copy(fx$file)
  on.exit(unlink(file), add = TRUE)
  src <- ncdfSource(file, "tas")
  reader <- Zelk:::source_reader(src, budget, list(fn = "fieldScores", call = quote(f())))
  on.exit(reader$close(), add = TRUE)
  expect_bits(reader$read(1L), ncdf_cases(fx)$tas$want[1:3, ])
  write_in_place(file, other)
  e <- expect_file_error(reader$read(2L), paste0(changed, "it was last modified at"), src$file, "f")
  expect_identical(e$block, 2L)
  # Through a field function: the file rewritten by the netCDF read of block `at` itself, before
  # it reads (the block's values would be the new file's), after (the values read are the old
  # file's, the blocks after them would not be), or making the read fail. ncdf4's read is the
  # one replaced here, so the ncdf4 reader reads (the library's own: test-face-scan-native.R).
  Sys.setenv(ZELK_TEST_NCDF4 = "1")
  on.exit(Sys.unsetenv("ZELK_TEST_NCDF4"), add = TRUE)
  ncdf4 <- asNamespace("ncdf4")
  get_values <- ncdf4$ncvar_get
  unlockBinding("ncvar_get", ncdf4)
  on.exit({
    assign("ncvar_get", get_values, envir = ncdf4)
    lockBinding("ncvar_get", ncdf4)
  }, add = TRUE)
  old <- options(Zelk.blockMemory = budget)
  on.exit(options(old), add = TRUE)
  for (when in c("before", "after", "failing")) {
    for (at in c(1, 3)) {
      file <- dated_copy(fx$file)
      on.exit(unlink(file), add = TRUE)
      src <- ncdfSource(file, "tas")
      reads <- 0
      assign("ncvar_get", function(...) {
        reads <<- reads + 1
        if (when == "before" && reads == at) write_in_place(file, other)
        v <- get_values(...)
        if (when != "before" && reads == at) write_in_place(file, other)
        if (when == "failing" && reads == at) stop("the library could not read the file")
        v
      }, envir = ncdf4)
      e <- expect_file_error(fieldLm(matrix(1:12 / 4, 2), src),
                             paste0(changed, "it was last modified at"), src$file, "fieldLm")
      expect_identical(e$block, as.integer(at), info = paste(when, at))
      expect_identical(reads, at, info = paste(when, at))
    }
  }
})

test_that("the workers of `cl` check the file as this process does", {
  skip_without_child_r()
  skip_if_not_installed("ncdf4")
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  set_paths <- function(paths) invisible(.libPaths(paths))
  environment(set_paths) <- globalenv()
  parallel::clusterCall(cl, set_paths, .libPaths())
  fx <- ncdf_fixture()
  file <- dated_copy(fx$file)
  other <- dated_copy(fx$file)
  on.exit(unlink(c(fx$file, file, other)), add = TRUE)
  old <- options(Zelk.blockMemory = 8 * 6 * 3)
  on.exit(options(old), add = TRUE)
  src <- ncdfSource(file, "tas")
  pred <- matrix(1:12 / 4, 2)
  expect_same_outcome(face_outcome(fieldScores(pred, src, cl = cl)),
                      face_outcome(fieldScores(pred, ncdf_cases(fx)$tas$want)))
  # Only the workers read the file here: this process opens no reader without complete.obs.
  file.rename(other, file)
  for (call in c("fieldScores", "fieldCor")) {
    expect_file_error(do.call(call, list(pred, src, cl = cl)),
                      paste0(changed, "another file has been put in its place"), src$file, call)
  }
})
