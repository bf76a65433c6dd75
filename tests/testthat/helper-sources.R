# Classic-format netCDF files written byte by byte (the format is netCDF's published one), for
# the formats ncdf4 cannot make: 64-bit offset (version 2) and CDF-5 (version 5) beside the
# classic one (version 1). test-face-scan-files.R reads them through ncdfSource, so the netCDF
# library itself says the bytes are right before their length is checked.
#
# The file: dimensions x = 3 and the record dimension time (4 records); a global attribute of
# two doubles; "fixed", double (x); then the record variables: "a", short (time, x), with a
# "units" attribute, and, unless `one_record`, "b", float (time, x). Returns the file and the
# values of each variable, cells as rows and times as columns. ncdf4 reads versions 1 and 2, not
# 5.
classic_file <- function(version, one_record = FALSE) {
  count_size <- if (version == 5) 8 else 4
  be <- function(x, size) {
    # A non-negative integer as `size` big-endian bytes.
    as.raw(vapply(rev(seq_len(size)) - 1, function(k) (x %/% 256^k) %% 256, 0))
  }
  count <- function(x) be(x, count_size)
  tag <- function(x) be(x, 4)
  padded <- function(bytes) c(bytes, raw((4 - length(bytes) %% 4) %% 4))
  name <- function(s) c(count(nchar(s)), padded(charToRaw(s)))
  short <- function(v) writeBin(as.integer(v), raw(), size = 2, endian = "big")
  float <- function(v) writeBin(as.double(v), raw(), size = 4, endian = "big")
  double <- function(v) writeBin(as.double(v), raw(), size = 8, endian = "big")
  fixed <- c(1.5, -2.25, 3)
  a <- matrix(c(1:12) * 10L - 60L, 3)       # x by time
  b <- matrix((1:12) / 4, 3)
  header <- function(begin_fixed) {
    begin_rec <- begin_fixed + 24
    var <- function(var_name, dims, type, vsize, begin, attrs = c(tag(0), count(0))) {
      c(name(var_name), count(length(dims)), unlist(lapply(dims, count)), attrs, tag(type),
        count(vsize), be(begin, if (version == 1) 4 else 8))
    }
    units <- c(tag(12), count(1), name("units"), tag(2), count(1), padded(charToRaw("K")))
    vars <- list(var("fixed", 1, 6, 24, begin_fixed),
                 var("a", c(0, 1), 3, 8, begin_rec, units))
    if (!one_record) vars <- c(vars, list(var("b", c(0, 1), 5, 12, begin_rec + 8)))
    c(charToRaw("CDF"), as.raw(version), count(4),
      tag(10), count(2), name("time"), count(0), name("x"), count(3),
      tag(12), count(1), name("about"), tag(6), count(2), double(c(0.5, 2)),
      tag(11), count(length(vars)), unlist(vars))
  }
  head <- header(0)
  head <- header(length(head))
  # The values, up to the last byte of the last one: a record variable's slice is padded to 4
  # bytes, unless it is the only record variable.
  data <- double(fixed)
  for (t in 1:4) {
    data <- c(data, if (one_record) short(a[, t]) else c(padded(short(a[, t])), float(b[, t])))
  }
  file <- tempfile(fileext = ".nc")
  writeBin(c(head, data), file)
  list(file = file, fixed = matrix(fixed, 3, 1), a = a * 1, b = b)
}
