\name{ncdfSource}
\alias{ncdfSource}
\title{A Variable of netCDF Files as a Source of Response Rows}
\description{
  The cells of a netCDF variable as response rows and its times as columns, read in hyperslabs
  of cells x all times, never whole, from one file or from several files of the variable
  joined along time, all its times or those of a window: give it to \code{\link{fieldScores}},
  \code{\link{fieldCor}} or \code{\link{fieldLm}} in place of \code{resp} (see
  \code{\link{blockSource}} for how sources are read, here and across workers). Needs the
  suggested package \pkg{ncdf4} (Debian's \code{r-cran-ncdf4}, which the source's set-up
  commands install).
}
\usage{ncdfSource(file, var, time = "time", window = NULL)}
\arguments{
  \item{file}{the path of a netCDF file (classic, 64-bit offset or netCDF-4), or the paths of
    several files of one variable (one per decade, say, as model archives ship them), in any
    order: they are joined in the order of their times (see \emph{Several files}). Each is
    opened here to read the variable's description and times, and again each time the source
    is read; with \code{cl}, every worker opens them under the same paths. The files must stay
    as they are while the source is in use (see \emph{The file} under Details).}
  \item{var}{the name of a numeric variable of the file.}
  \item{time}{the name of the variable's dimension that counts the observations.}
  \item{window}{\code{NULL} (every time), or the first and last times to keep,
    \code{c(start, end)}: two \code{Date}s, two \code{POSIXct} instants, two dates as text
    (\code{"YYYY-MM-DD"}), or two numbers in the file's own time units (the values of its
    time coordinate variable). The times \eqn{t} kept are those with \code{start <= t <= end}:
    for Dates, the day each time falls in (UTC) is compared, so a time at noon of the last day
    is kept; for instants, the instant; for numbers, the value. See \emph{Time}.}
}
\details{
  \strong{Rows and columns.} A row is a cell: one combination of the variable's dimensions other
  than \code{time}, the first of them varying fastest, in \pkg{ncdf4}'s order of the
  dimensions (the file's own, as \code{ncdump} lists it, reversed). For \code{tas(time, lat,
  lon)} in the file, row \eqn{i + n_{lon}(j - 1)}{i + nlon (j - 1)} is longitude \eqn{i},
  latitude \eqn{j}. The columns are the times kept (all of them, or the window's), in time order
  (for one file, the file's order); \code{pred} needs one column per time kept.

  \strong{Blocks.} Each block is one hyperslab of each file it reads (of each run of
  consecutive kept times of one file, with several files or a window, placed side by side): the leading cell dimensions whole, a range of
  the next one, one index of each later one, as many cells as \code{Zelk.blockMemory} allows
  (cells x times x 8 bytes, at least one cell; see \code{\link{blockSource}}) and at most 16 MB
  of them, so the cells of a block are consecutive rows. Blocks of that size reuse the memory
  the block before them freed, which is faster than memory never touched, and two of them are
  held at once (below). In a netCDF-4 file whose variable is chunked, a block's range ends on a
  chunk's edge where the budget holds a whole chunk, so that no chunk is decompressed for two
  blocks; a chunk that spans more cells than 16 MB of blocks hold (as a time-first file chunked
  one time by the whole grid has: 64,800 cells of 480 times are 249 MB) makes the blocks as
  large as the whole budget allows. Then each block decompresses every chunk it covers a part
  of, so a file of \eqn{n} such blocks is decompressed \eqn{n} times over (about 0.45 s a time
  for a 480 x 180 x 360 float file with zlib), unless the budget also holds the decompressed
  chunks one block covers, which are then kept for the next block (the chunk cache, at most the
  budget more memory). With the default budget of 256 MB that file is one block, and a 1 GB one
  (0.5 degrees) four, each decompressing the whole file; a larger \code{Zelk.blockMemory} gives
  fewer blocks.

  \strong{Reading.} Where the package was built with the netCDF C library (\code{nc-config}
  found at installation; not on Windows), the library reads each block itself: in the file's
  own type, turned into cells x times, missing values marked and unpacked in C++; with
  \code{options(Zelk.threads)} above 1 the next block is read on a thread of its own while this
  one is scored, so that two blocks are held at once (by default no thread is started). Its failures are raised, after that thread has stopped, as errors of class
  \code{"zelk_source_error"}; an interrupt leaves no read running and the file closed. Without
  the netCDF C library each block is read through \pkg{ncdf4} as doubles on R's thread, and
  transposed in R where \code{time} is not the first dimension in the file's order (a block
  then holds about three times its size for a moment). Both give the same bits.

  \strong{Values.} The values are read raw and made doubles (every value of the netCDF numeric
  types is exactly a double, except 64-bit integers beyond \eqn{2^{53}}{2^53}). Then a value
  equal to the fill value, or to one of the values of \code{missing_value}, becomes \code{NA};
  the comparison is exact, in the variable's own type (an attribute is first rounded to it: a
  float variable's \code{missing_value} of \code{1e20}, often written as a double, is the float
  nearest \code{1e20}, as in the data). The fill value is the \code{_FillValue} attribute, or,
  without one, netCDF's default fill for the type (\code{9.969209968386869e36} for float and
  double, \code{-32767} for short, \code{-2147483647} for int; the byte types have none). A
  \code{NaN} in the file stays \code{NaN}, unless it is the fill value; an int equal to
  \eqn{-2^{31}}{-2^31} is \code{NA} (\pkg{ncdf4}'s integer \code{NA}). Then the other values
  are unpacked: times \code{scale_factor}, then plus \code{add_offset}, where present, one
  rounding each. \code{valid_min}, \code{valid_max} and \code{valid_range} are not applied.

  \strong{Several files.} The files must hold one variable on one grid, written the same
  way: the same dimensions in the same order, the same sizes and coordinate values of every
  dimension but \code{time}, the same type, fill value, \code{missing_value},
  \code{scale_factor} and \code{add_offset}; their times must be in the same units and
  calendar, increase within each file, and not overlap or repeat between files (each time in
  one file only). Each of these is refused with an error that names the two files (or the
  file) and says what differs. The files are put in the order of their first times, whatever
  order \code{file} gives them in, and a block holds the times of every file side by side, in
  that order: the rows are the same as for one file holding all the times, bit for bit.

  \strong{Time.} The time coordinate variable's \code{units} are read as CF writes them,
  \code{"<unit> since <date>[ <time>][ <zone>]"}, for example \code{"days since 1850-01-01"}
  or \code{"hours since 1900-01-01 00:00:0.0"}; seconds, minutes, hours and days are fixed
  lengths, and \code{"months since"} (\code{"years since"}: 12 months) are calendar months
  from the origin, for whole values only, from an origin on day 1 to 28 of its month (CF's own
  month is a twelfth of a mean year, which no monthly file means). Its \code{calendar} may be
  \code{"standard"} (the default when there is none), \code{"gregorian"} (the same) or
  \code{"proleptic_gregorian"}: then the times have dates. The standard calendar is Julian
  before 1582-10-15, as CF says: an origin before that day is a Julian date (the standard
  calendar's 1582-10-04 is the day before 1582-10-15, and its 1582-10-05 to 1582-10-14 do not
  exist), and a time is counted from it in days. The dates made are R's \code{Date}s, which
  show every day in the proleptic Gregorian calendar: a Julian 1500-03-01 shows as
  1500-03-10. Any other calendar (\code{"noleap"}, \code{"360_day"}, \code{"julian"},
  \dots), or units that are not of the form above, give no dates: the times are the file's
  numbers, which a numeric \code{window} selects in any calendar, and a window of dates is
  refused with an error that says why. The source holds the times it keeps as
  \code{src$times} (the numbers, in the file's units) and \code{src$dates} (their
  \code{Date}s, or \code{NULL} without dates), and \code{print()} shows their range.
  \code{pred} needs one column per time kept, in time order; a \code{pred} of another length
  is refused with an error that says how many times were kept, from which files or window,
  and the first and last of them.

  \strong{The file.} \code{ncdfSource()} records the file's size, modification time and inode
  and the layout of its header (the dimensions, the variable's type and shape). Each time the
  source is read, the header is compared once, and the file's size, time and inode before and
  after every block, in this process and on every worker of \code{cl}: a file replaced by
  another (even of the same shape), rewritten, cut short, grown or removed since the source was
  made is refused with an error (class \code{"zelk_source_error"}) that names the file and says
  what changed, and the call gives no result; make the source again. A worker on another host
  compares the size, the time to the second and the header, so there the same path must show
  the same file: a shared file system, or a copy that keeps its size and modification time (as
  \code{cp -p} or \code{rsync -a} make). A classic file (classic, 64-bit offset or CDF-5)
  shorter than its header says, such as a download cut short, is refused by \code{ncdfSource()}
  and again when it is read: the netCDF library would read the values past its end as zeros.
  So is a netCDF-4 file shorter than its HDF5 superblock says (which the HDF5 library would
  refuse too, in words that do not say why), for example
  \preformatted{ncdfSource(): `file` "tas.nc" is cut short: it has 1,700 bytes but the header
of this classic netCDF file describes 1,900. Give the whole file (copy or download it
again).}
}
\value{A source, of class \code{c("zelk_ncdf_source", "zelk_source")}, which prints the
  variable, its cells and times (their range, units and calendar, the window) and, for several
  files, the times each gives. Besides \code{times} and \code{dates} above, \code{file} is
  the files' paths in time order and \code{pieces} the reads that make a block: a list, in
  time order, of each run of consecutive kept times of one file (its \code{file},
  \code{start}, the index of its first time in the file, and \code{count}). It also holds
  the variable's grid (\code{$grid}): the cell dimensions (every dimension but \code{time}) with their sizes, in the order of the rows,
  the values of their coordinate variables (\code{1..n} for a dimension without one) and
  those variables' \code{units}, \code{long_name}, \code{standard_name}, \code{axis},
  \code{positive} and \code{calendar}, and the variable's name, \code{units} and
  \code{long_name}. \code{\link{fieldCor}()} and \code{\link{fieldLm}()} give their results
  on that grid (\code{\link{zelk_grid}}), and \code{\link{writeField}()} writes them back
  out; a variable of time alone has no grid (\code{NULL}).}
\section{Errors}{
  Class \code{"zelk_source_error"} (the messages are in \code{\link{zelk_error}}): \pkg{ncdf4}
  not installed; \code{file} not a path, not there, given twice, not netCDF, or cut short;
  \code{var} not a variable of the file, or a text variable; \code{time} not one of its
  dimensions; several files not of one variable on one grid, not counting time the same way,
  with times that do not increase, or overlapping in time, for example
  \preformatted{ncdfSource(): `file` "tas_1990s.nc" and "tas_2000s.nc" overlap in time: the
first runs from 1990-01-16 to 2000-01-16, the second from 2000-01-16 to 2009-12-16.
Give files whose times do not overlap or repeat: each time in one file only.}
  \code{window} not two times, reversed, of dates where the times have none, or keeping no
  time, for example
  \preformatted{ncdfSource(): `window` keeps no time: it runs from 2030-01-01 to 2039-12-31,
and the times of the 2 files from 1990-01-16 to 2009-12-16 (240 times). Give a window
that overlaps them.} While a field function reads: a block that cannot be read, for example
  \preformatted{fieldCor(): block 3 of the netCDF file of `resp`, "/data/sst.nc", could not be
read: cannot read /data/sst.nc: NetCDF: HDF error. Check that the file is whole and
readable, and make the source again with ncdfSource().} Later, in the field function: a \code{pred} whose columns are not the variable's
  times, for example
  \preformatted{fieldScores(): `resp` has 14,600 times per series (netCDF variable "tas",
dimension "time") but `pred` has 14,610 columns. Give `pred` one column per time of
the file, in the order of the file.}
  with a window (or several files) it says which times were kept:
  \preformatted{fieldCor(): `resp` has 120 times per series (netCDF variable "tas", dimension
"time"; of 2 files, kept by `window` = 1995-01-01 to 2004-12-31: 1995-01-16 to
2004-12-16) but `pred` has 240 columns. Give `pred` one column per time kept, in time
order (the source's `dates` or `times` list them).}
  and a file changed since \code{ncdfSource()} read it, for example
  \preformatted{fieldScores(): the netCDF file of `resp`, "/data/tas.nc", has changed since
ncdfSource() read it: another file has been put in its place (its inode is another); it
was last modified at 2024-03-01 10:00:00, and now at 2024-03-02 08:12:40. Make the
source again with ncdfSource() once the file is complete, and leave the file as it is
while it is read.}
  The condition's \code{file} is the file's path and its \code{block} the block that was to
  be read.
}
\seealso{\code{\link{blockSource}}, \code{\link{fieldScores}}, \code{\link{fieldScan}},
  \code{\link{zelk_grid}}, \code{\link{writeField}}.}
\examples{
if (requireNamespace("ncdf4", quietly = TRUE)) {
  # A small field: 6 x 4 cells, 36 months, a fill value in one place.
  set.seed(1)
  tas <- array(round(rnorm(6 * 4 * 36), 2), c(6, 4, 36))
  tas[2, 3, 10] <- NA                              # written as the fill value
  resp <- matrix(tas, 6 * 4, 36)                   # the same cells as rows
  days <- as.numeric(seq(as.Date("2001-01-16"), by = "month", length.out = 36) -
                     as.Date("2000-01-01"))
  # One file per year, each with its times as CF writes them.
  write_year <- function(k) {
    file <- tempfile(fileext = ".nc")
    months <- 12 * (k - 1) + 1:12
    dims <- list(ncdf4::ncdim_def("lon", "degrees_east", seq(5, 55, 10)),
                 ncdf4::ncdim_def("lat", "degrees_north", c(-30, -10, 10, 30)),
                 ncdf4::ncdim_def("time", "days since 2000-01-01", days[months],
                                  unlim = TRUE, calendar = "standard"))
    nc <- ncdf4::nc_create(file, ncdf4::ncvar_def("tas", "K", dims, missval = -999,
                                                  prec = "double"))
    # ncvar_put writes the fill value over the NA of the very array it is given, so the
    # matrix above was taken first.
    ncdf4::ncvar_put(nc, "tas", tas[, , months])
    ncdf4::nc_close(nc)
    file
  }
  files <- vapply(1:3, write_year, "")

  # The three years, given in any order, are one source of 36 times.
  src <- ncdfSource(rev(files), "tas")
  print(src)                                       # inside if(), nothing prints by itself
  pred <- matrix(rnorm(2 * 36), 2)
  print(identical(fieldScores(pred, src, use = "pairwise.complete.obs"),
                  fieldScores(pred, resp, use = "pairwise.complete.obs")))   # TRUE

  # The 18 months from July 2001 to December 2002, across two of the files.
  late <- ncdfSource(files, "tas", window = as.Date(c("2001-07-01", "2002-12-31")))
  print(range(late$dates))
  # The map comes on the grid (lon x lat); its values are those of the matrix of cells.
  map <- fieldCor(pred[, 7:24], late, use = "pairwise.complete.obs")
  print(identical(as.vector(map),
                  as.vector(fieldCor(pred[, 7:24], resp[, 7:24],
                                     use = "pairwise.complete.obs"))))  # TRUE
  unlink(files)
}
}
