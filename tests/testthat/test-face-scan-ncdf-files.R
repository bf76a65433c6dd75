# ---- ncdfSource: several files of one variable, and time windows ---------------------------

q <- function(x) encodeString(x, quote = "\"")

test_that("ncdfSource of several files, cut at random times and given shuffled, reads the one file's bits", {
  skip_if_not_installed("ncdf4")
  f <- files_field()
  set.seed(42)
  for (layout in list(list(time_last = FALSE, format4 = FALSE),
                      list(time_last = TRUE, format4 = FALSE),
                      list(time_last = FALSE, format4 = TRUE))) {
    whole <- do.call(write_times, c(list(f, seq_len(f$nt)), layout))
    on.exit(unlink(whole), add = TRUE)
    one <- ncdfSource(whole, "tas")
    for (parts in 2:4) {
      cuts <- sort(sample(2:f$nt, parts - 1))
      files <- do.call(cut_files, c(list(f, cuts), layout))
      on.exit(unlink(files), add = TRUE)
      src <- ncdfSource(files, "tas")
      info <- paste(layout$time_last, layout$format4, paste(cuts, collapse = ","))
      # The files in the order of their times, one piece each, of all their times.
      expect_identical(src$file, normalizePath(files[order(sapply(files, function(x) {
        nc <- ncdf4::nc_open(x)
        on.exit(ncdf4::nc_close(nc))
        ncdf4::ncvar_get(nc, "time")[1]
      }))]), info = info)
      expect_identical(vapply(src$pieces, `[[`, 0, "start"), rep(1, parts), info = info)
      expect_identical(vapply(src$pieces, `[[`, 0, "count"), diff(c(1, cuts, f$nt + 1)),
                       info = info)
      expect_true(identical(src$times, one$times) && identical(src$dates, one$dates), info = info)
      for (budget in files_budgets) {
        got <- read_all(src, budget)
        expect_bits(got, read_all(one, budget), info = paste(info, budget))
        expect_bits(got, files_matrix(f), info = paste(info, budget))
      }
    }
  }
})

test_that("the field functions over several files give the bits of the call on the matrix, on every block size and thread count", {
  skip_if_not_installed("ncdf4")
  f <- files_field()
  set.seed(43)
  files <- cut_files(f, c(5, 11, 19))
  on.exit(unlink(files))
  src <- ncdfSource(files, "tas")
  field <- list(pred = matrix(round(rnorm(3 * f$nt), 2), 3), resp = files_matrix(f))
  field$pred[2, 4] <- NA
  for (budget in files_budgets[c(1, 2, 4)]) {
    old <- options(Zelk.blockMemory = budget)
    for (threads in c(1L, 3L)) {
      for (use in face_uses) {
        if (use == "complete.obs" && !any(ref_complete_columns(field$pred, field$resp))) next
        for (call in names(source_calls)) {
          info <- paste(budget, threads, use, call)
          expect_same_outcome(with_threads(threads, face_outcome(off_grid(source_calls[[call]](field, src, use, NULL)))),
                              face_outcome(source_calls[[call]](field, field$resp, use, NULL)),
                              info = info)
        }
      }
    }
    options(old)
  }
})

test_that("a window of Dates, instants, ISO text or numbers keeps the times it holds, across files", {
  skip_if_not_installed("ncdf4")
  f <- files_field()
  set.seed(44)
  files <- cut_files(f, c(7, 10))
  whole <- write_times(f, seq_len(f$nt))
  on.exit(unlink(c(files, whole)))
  # Times are 15, 45, ... days since 2000-01-01: 2000-01-16, 2000-02-15, ...; the window keeps
  # 5 (2000-05-15) to 11 (2000-11-11).
  kept <- 5:11
  dates <- as.Date("2000-01-01") + f$times[kept]
  windows <- list(
    dates = as.Date(c("2000-05-15", "2000-12-10")),
    last_day = c(as.Date("2000-05-15"), dates[[length(dates)]]),
    instants = as.POSIXct(c("2000-05-15 00:00", "2000-12-10 00:00"), tz = "UTC"),
    text = c("2000-05-15", "2000-12-10"),
    numbers = c(f$times[[5]], f$times[[11]] + 0.5))
  for (name in names(windows)) {
    for (given in list(files, whole)) {
      src <- ncdfSource(given, "tas", window = windows[[name]])
      info <- paste(name, length(given))
      expect_identical(src$times, f$times[kept], info = info)
      expect_identical(src$dates, dates, info = info)
      expect_identical(unname(src$dims[["time"]]), as.double(length(kept)), info = info)
      for (budget in files_budgets) {
        expect_bits(read_all(src, budget), files_matrix(f, kept), info = paste(info, budget))
      }
    }
  }
  # Across the cuts at 7 and 10: three pieces, each of the times of its file in the window.
  src <- ncdfSource(files, "tas", window = windows$dates)
  expect_identical(lapply(src$pieces, function(p) c(p$start, p$count)),
                   list(c(5, 2), c(1, 3), c(1, 2)))
  # One time, and a window of every time.
  one <- ncdfSource(files, "tas", window = rep(as.Date("2000-01-16"), 2))
  expect_identical(one$times, 15)
  expect_bits(read_all(one, files_budgets[[2]]), files_matrix(f, 1))
  all <- ncdfSource(files, "tas", window = as.Date(c("1999-01-01", "2003-01-01")))
  expect_bits(read_all(all, files_budgets[[3]]), files_matrix(f))
})

test_that("the field functions over a window of several files give the bits of the call on the matrix's columns", {
  skip_if_not_installed("ncdf4")
  f <- files_field()
  set.seed(45)
  files <- cut_files(f, c(4, 10, 16))
  on.exit(unlink(files))
  src <- ncdfSource(files, "tas", window = as.Date(c("2000-03-01", "2001-03-01")))
  kept <- which(as.Date("2000-01-01") + f$times >= as.Date("2000-03-01") &
                  as.Date("2000-01-01") + f$times <= as.Date("2001-03-01"))
  field <- list(pred = matrix(round(rnorm(2 * length(kept)), 2), 2),
                resp = files_matrix(f, kept))
  for (budget in files_budgets[c(1, 3)]) {
    old <- options(Zelk.blockMemory = budget)
    for (threads in c(1L, 2L)) {
      for (call in names(source_calls)) {
        for (use in face_uses[1:2]) {
          expect_same_outcome(with_threads(threads, face_outcome(off_grid(source_calls[[call]](field, src, use, NULL)))),
                              face_outcome(source_calls[[call]](field, field$resp, use, NULL)),
                              info = paste(budget, threads, call, use))
        }
      }
    }
    options(old)
  }
  # fieldScan over the blocks of the source, as read, is fieldScores on the matrix.
  reader <- Zelk:::source_reader(src, files_budgets[[2]])
  on.exit(reader$close(), add = TRUE)
  s <- fieldScan(field$pred, "r2", use = "pairwise.complete.obs")
  for (i in seq_len(Zelk:::source_blocks(src, files_budgets[[2]]))) s <- scanBlock(s, reader$read(i))
  expect_same_outcome(face_outcome(scanResult(s)),
                      face_outcome(fieldScores(field$pred, field$resp, "r2",
                                               use = "pairwise.complete.obs")))
})

test_that("a pred of another length than the times kept says which were kept", {
  skip_if_not_installed("ncdf4")
  f <- files_field()
  files <- cut_files(f, 13)
  on.exit(unlink(files))
  src <- ncdfSource(files, "tas", window = as.Date(c("2000-05-15", "2000-12-10")))
  e <- tryCatch(fieldCor(matrix(1, 2, 24), src), error = identity)
  expect_identical(class(e), c("zelk_source_error", "zelk_argument_error", "zelk_error", "error",
                               "condition"))
  expect_identical(conditionMessage(e), paste(
    "fieldCor(): `resp` has 7 times per series (netCDF variable \"tas\", dimension \"time\";",
    "of 2 files, kept by `window` = 2000-05-15 to 2000-12-10: 2000-05-15 to 2000-11-11) but",
    "`pred` has 24 columns. Give `pred` one column per time kept, in time order (the source's",
    "`dates` or `times` list them)."))
  # Times 105 to 195 of the first file.
  numeric <- ncdfSource(src$file[[1]], "tas", window = c(100, 200))
  e <- tryCatch(fieldScores(matrix(1, 2, 5), numeric), error = identity)
  expect_identical(conditionMessage(e), paste(
    "fieldScores(): `resp` has 4 times per series (netCDF variable \"tas\", dimension \"time\";",
    "kept by `window` = 100 to 200: 2000-04-15 to 2000-07-14) but `pred` has 5 columns. Give",
    "`pred` one column per time kept, in time order (the source's `dates` or `times` list",
    "them)."))
  whole <- ncdfSource(files, "tas")
  e <- tryCatch(fieldScores(matrix(1, 2, 5), whole), error = identity)
  expect_identical(conditionMessage(e), paste(
    "fieldScores(): `resp` has 24 times per series (netCDF variable \"tas\", dimension \"time\";",
    "of 2 files: 2000-01-16 to 2001-12-06) but `pred` has 5 columns. Give `pred` one column per",
    "time kept, in time order (the source's `dates` or `times` list them)."))
})

test_that("print shows the times, the window and the files", {
  skip_if_not_installed("ncdf4")
  f <- files_field()
  files <- cut_files(f, 13)
  on.exit(unlink(files))
  src <- ncdfSource(files, "tas", window = as.Date(c("2000-05-15", "2001-12-31")))
  out <- utils::capture.output(print(src))
  paths <- src$file
  expect_identical(out, c(
    "<field source: netCDF variable \"tas\" (float) of 2 files>",
    "  12 cells x 20 times (dimensions lon = 4, lat = 3, time = 20; time is \"time\")",
    paste("  times 2000-05-15 to 2001-12-06 (\"days since 2000-01-01\", calendar standard), in",
          "the window 2000-05-15 to 2001-12-31"),
    sprintf("  %s: 8 times", paths[[1]]),
    sprintf("  %s: 12 times", paths[[2]])))
  noleap <- write_times(f, 1:6, calendar = "noleap")
  on.exit(unlink(noleap), add = TRUE)
  expect_identical(utils::capture.output(print(ncdfSource(noleap, "tas", window = c(0, 100))))[[3]],
                   paste("  times 15 to 75 (days since 2000-01-01), in the window 0 to 100; no",
                         "dates: its calendar is \"noleap\", whose days R's Dates do not count"))
})

# ---- CF time: units and calendars --------------------------------------------------------

test_that("CF units and the calendars R's Dates count give the dates of the times", {
  skip_if_not_installed("ncdf4")
  f <- files_field(nt = 3)
  cases <- list(
    list(units = "days since 2000-01-01", calendar = NA, times = c(0, 31, 59.5),
         dates = c("2000-01-01", "2000-02-01", "2000-02-29")),
    list(units = "days since 2000-01-01 00:00:00", calendar = "gregorian", times = c(0, 1, 2),
         dates = c("2000-01-01", "2000-01-02", "2000-01-03")),
    list(units = "hours since 1900-01-01 00:00:0.0", calendar = "standard",
         times = c(0, 24, 24 * 365), dates = c("1900-01-01", "1900-01-02", "1901-01-01")),
    list(units = "seconds since 1970-01-01T00:00:00Z", calendar = "proleptic_gregorian",
         times = c(0, 86399, 86400), dates = c("1970-01-01", "1970-01-01", "1970-01-02")),
    # A zone east of UTC: its midnight is 23:00 UTC the day before.
    list(units = "hours since 1970-01-02 00:00 +01:00", calendar = NA, times = c(0, 1, 24),
         dates = c("1970-01-01", "1970-01-02", "1970-01-02")),
    list(units = "minutes since 2000-03-01 12:00", calendar = "standard",
         times = c(0, 720, 1440), dates = c("2000-03-01", "2000-03-02", "2000-03-02")),
    # Calendar months and years from a day that every month has.
    list(units = "months since 1850-01-15", calendar = "standard", times = c(0, 1, 13),
         dates = c("1850-01-15", "1850-02-15", "1851-02-15")),
    list(units = "years since 2000-02-28", calendar = "proleptic_gregorian", times = c(0, 1, 4),
         dates = c("2000-02-28", "2001-02-28", "2004-02-28")),
    # The standard calendar is Julian before 1582-10-15: its 1582-10-04 is the day before
    # 1582-10-15, which R shows as 1582-10-14; proleptic_gregorian is Gregorian throughout.
    list(units = "days since 1582-10-04", calendar = "standard", times = c(0, 1, 2),
         dates = c("1582-10-14", "1582-10-15", "1582-10-16")),
    list(units = "days since 1582-10-04", calendar = "proleptic_gregorian", times = c(0, 1, 2),
         dates = c("1582-10-04", "1582-10-05", "1582-10-06")),
    list(units = "hours since 1-1-1 00:00:0.0", calendar = "standard", times = c(0, 24, 48),
         dates = c("0000-12-30", "0000-12-31", "0001-01-01")))
  for (case in cases) {
    file <- write_times(f, 1:3, units = case$units, calendar = case$calendar,
                        changes = list(times = case$times))
    on.exit(unlink(file), add = TRUE)
    src <- ncdfSource(file, "tas")
    info <- paste(case$units, case$calendar)
    expect_identical(src$times, case$times, info = info)
    expect_true(identical(src$dates, as.Date(case$dates)), info = info)
  }
})

test_that("other calendars and units without dates keep numbers, and refuse a window of dates", {
  skip_if_not_installed("ncdf4")
  f <- files_field(nt = 3)
  window <- as.Date(c("2000-01-01", "2000-12-31"))
  cases <- list(
    list(units = "days since 2000-01-01", calendar = "noleap",
         why = "its calendar is \"noleap\", whose days R's Dates do not count"),
    list(units = "days since 2000-01-01", calendar = "360_day",
         why = "its calendar is \"360_day\", whose days R's Dates do not count"),
    list(units = "days since 2000-01-01", calendar = "julian",
         why = "its calendar is \"julian\", whose days R's Dates do not count"),
    list(units = "days", calendar = NA,
         why = "its time units \"days\" are not \"<unit> since <date>\""),
    list(units = "fortnights since 2000-01-01", calendar = NA,
         why = "its time units \"fortnights since 2000-01-01\" are not \"<unit> since <date>\""),
    list(units = "days since 1582-10-10", calendar = "standard",
         why = "the origin of its time units \"days since 1582-10-10\" is no day of the standard calendar"),
    list(units = "months since 2000-01-01", calendar = NA, times = c(0, 0.5, 1),
         why = paste("its time units \"months since 2000-01-01\" count months, which have no",
                     "fixed length, and 0.5 is not a whole number of them")),
    list(units = "months since 2000-01-31", calendar = NA,
         why = paste("its time units \"months since 2000-01-31\" count months from day 31 of a",
                     "month, which not every month has")))
  for (case in cases) {
    times <- case$times %||% c(10, 20, 30)
    file <- write_times(f, 1:3, units = case$units, calendar = case$calendar,
                        changes = list(times = times))
    on.exit(unlink(file), add = TRUE)
    info <- case$units
    src <- ncdfSource(file, "tas")
    expect_null(src$dates)
    expect_identical(src$times, times, info = info)
    # A numeric window works in any calendar.
    expect_bits(read_all(ncdfSource(file, "tas", window = times[2:3]), 1e6), files_matrix(f, 2:3),
                info = info)
    e <- tryCatch(ncdfSource(file, "tas", window = window), error = identity)
    expect_s3_class(e, "zelk_source_error")
    expect_identical(conditionMessage(e), sprintf(paste(
      "ncdfSource(): `window` is given as dates, but the times of %s have none: %s. Give",
      "`window` as two numbers in the file's own time units (\"%s\")."), q(file), case$why,
      case$units), info = info)
  }
})

# ---- what is refused -----------------------------------------------------------------------

test_that("every failure of several files and of a window has its message, classes and the user's call", {
  skip_if_not_installed("ncdf4")
  f <- files_field()
  a <- write_times(f, 1:12)
  b <- write_times(f, 13:24)
  b_overlap <- write_times(f, 10:20)
  b_repeat <- write_times(f, 12:20)
  b_lon <- write_times(f, 13:24, changes = list(lon = c(0, 90, 180, 271)))
  b_small <- write_times(f, 13:24, changes = list(lon = c(0, 90, 180)))
  b_order <- write_times(f, 13:24, time_last = TRUE)
  b_double <- write_times(f, 13:24, changes = list(prec = "double"))
  b_fill <- write_times(f, 13:24, changes = list(missval = -1))
  b_scale <- write_times(f, 13:24, changes = list(scale = 0.5))
  b_units <- write_times(f, 13:24, units = "days since 1999-12-01")
  b_calendar <- write_times(f, 13:24, calendar = "noleap")
  b_down <- write_times(f, 13:24, changes = list(times = c(f$times[13:23], f$times[[13]])))
  b_none <- write_times(f, 13:24, changes = list(no_time = TRUE))
  on.exit(unlink(c(a, b, b_overlap, b_repeat, b_lon, b_small, b_order, b_double, b_fill,
                   b_scale, b_units, b_calendar, b_down, b_none)))
  missing_file <- file.path(tempdir(), "no-such-file.nc")
  pair <- c(a, b)
  dates <- as.Date(c("2000-05-15", "2000-12-10"))
  grid <- function(other, what) {
    sprintf(paste("ncdfSource(): `file` %s and %s are not one variable on one grid: %s. Give the",
                  "files of one variable, on one grid and written the same way (type, missing",
                  "values and packing)."), q(a), q(other), what)
  }
  cases <- list(
    list(quote(ncdfSource(character(), "tas")),
         paste("ncdfSource(): `file` must be the path of a netCDF file, or the paths of several,",
               "not a character vector of length 0. Give one path as a string, or the files of",
               "one variable as a character vector.")),
    list(quote(ncdfSource(c(a, NA), "tas")),
         paste("ncdfSource(): `file` must be the path of a netCDF file, or the paths of several,",
               "not a character vector of length 2. Give one path as a string, or the files of",
               "one variable as a character vector.")),
    list(quote(ncdfSource(c(a, missing_file), "tas")),
         sprintf(paste("ncdfSource(): `file` is %s, which does not exist. Give the path of a",
                       "netCDF file (the working directory is %s)."), q(missing_file), q(getwd()))),
    list(quote(ncdfSource(c(a, b, a), "tas")),
         sprintf("ncdfSource(): `file` gives %s twice. Give each file of the variable once.", q(a))),
    list(quote(ncdfSource(pair, "pr")),
         sprintf(paste("ncdfSource(): `var` is \"pr\", which is not a variable of %s. Give one of",
                       "\"tas\"."), q(a))),
    list(quote(ncdfSource(c(a, b_lon), "tas")),
         grid(b_lon, sprintf("the coordinates of \"lon\" differ: its value 4 is 270 in %s and 271 in %s",
                             q(a), q(b_lon)))),
    list(quote(ncdfSource(c(a, b_small), "tas")),
         grid(b_small, sprintf("its dimension \"lon\" has 4 values in %s and 3 in %s", q(a),
                               q(b_small)))),
    list(quote(ncdfSource(c(a, b_order), "tas")),
         grid(b_order, sprintf("\"tas\" has the dimensions (lon, lat, time) in %s and (time, lon, lat) in %s",
                               q(a), q(b_order)))),
    list(quote(ncdfSource(c(a, b_double), "tas")),
         grid(b_double, sprintf("\"tas\" is float in %s and double in %s", q(a), q(b_double)))),
    list(quote(ncdfSource(c(a, b_fill), "tas")),
         grid(b_fill, sprintf(paste("its missing values (the fill value, then missing_value) are",
                                    "-999, 1.00000002004088e+20 in %s and -1, 1.00000002004088e+20",
                                    "in %s"), q(a), q(b_fill)))),
    list(quote(ncdfSource(c(a, b_scale), "tas")),
         grid(b_scale, sprintf("its scale_factor is none in %s and 0.5 in %s", q(a), q(b_scale)))),
    list(quote(ncdfSource(c(a, b_units), "tas")),
         sprintf(paste("ncdfSource(): `file` %s and %s count time differently: \"days since",
                       "2000-01-01\" (calendar standard) and \"days since 1999-12-01\" (calendar",
                       "standard). Give files whose times are in the same units and calendar",
                       "(CDO's setreftime can make them so), or one file at a time."),
                 q(a), q(b_units))),
    list(quote(ncdfSource(c(a, b_calendar), "tas")),
         sprintf(paste("ncdfSource(): `file` %s and %s count time differently: \"days since",
                       "2000-01-01\" (calendar standard) and \"days since 2000-01-01\" (calendar",
                       "noleap). Give files whose times are in the same units and calendar",
                       "(CDO's setreftime can make them so), or one file at a time."),
                 q(a), q(b_calendar))),
    list(quote(ncdfSource(c(b_overlap, a), "tas")),
         sprintf(paste("ncdfSource(): `file` %s and %s overlap in time: the first runs from",
                       "2000-01-16 to 2000-12-11, the second from 2000-10-12 to 2001-08-08. Give",
                       "files whose times do not overlap or repeat: each time in one file only."),
                 q(a), q(b_overlap))),
    list(quote(ncdfSource(c(b_repeat, a), "tas")),
         sprintf(paste("ncdfSource(): `file` %s and %s overlap in time: the first runs from",
                       "2000-01-16 to 2000-12-11, the second from 2000-12-11 to 2001-08-08. Give",
                       "files whose times do not overlap or repeat: each time in one file only."),
                 q(a), q(b_repeat))),
    list(quote(ncdfSource(c(a, b_down), "tas")),
         sprintf(paste("ncdfSource(): `file` %s has times that do not increase: its time 12",
                       "(2001-01-10) is not after its time 11 (2001-11-06). Give files whose times",
                       "increase, each time once, or one file at a time."), q(b_down))),
    list(quote(ncdfSource(c(a, b_none), "tas")),
         sprintf(paste("ncdfSource(): `file` %s has no coordinate values for its time dimension",
                       "\"time\", so its times cannot be placed among the other files'. Give files",
                       "whose time dimension has its coordinate variable, or one file at a time."),
                 q(b_none))),
    list(quote(ncdfSource(a, "tas", window = "2000")),
         paste("ncdfSource(): `window` must be the first and last times to keep, not \"2000\".",
               "Give two Dates, e.g. `as.Date(c(\"1981-01-01\", \"2010-12-31\"))`, or two numbers",
               "in the file's own time units.")),
    list(quote(ncdfSource(a, "tas", window = c(1, NA))),
         paste("ncdfSource(): `window` must be the first and last times to keep, not c(1, NA).",
               "Give two Dates, e.g. `as.Date(c(\"1981-01-01\", \"2010-12-31\"))`, or two numbers",
               "in the file's own time units.")),
    list(quote(ncdfSource(a, "tas", window = factor(1:2))),
         paste("ncdfSource(): `window` must be the first and last times to keep, not a factor",
               "of length 2. Give two Dates, e.g. `as.Date(c(\"1981-01-01\", \"2010-12-31\"))`,",
               "or two numbers in the file's own time units.")),
    list(quote(ncdfSource(a, "tas", window = rev(dates))),
         paste("ncdfSource(): `window` starts after it ends: 2000-12-10 is after 2000-05-15.",
               "Give the first time to keep, then the last.")),
    list(quote(ncdfSource(a, "tas", window = c(300, 20))),
         paste("ncdfSource(): `window` starts after it ends: 300 is after 20. Give the first",
               "time to keep, then the last.")),
    list(quote(ncdfSource(pair, "tas", window = as.Date(c("2010-01-01", "2010-12-31")))),
         paste("ncdfSource(): `window` keeps no time: it runs from 2010-01-01 to 2010-12-31, and",
               "the times of the 2 files from 2000-01-16 to 2001-12-06 (24 times). Give a window",
               "that overlaps them.")),
    list(quote(ncdfSource(a, "tas", window = c(16, 44))),
         sprintf(paste("ncdfSource(): `window` keeps no time: it runs from 16 to 44, and the times",
                       "of %s from 2000-01-16 to 2000-12-11 (12 times). Give a window that",
                       "overlaps them."), q(a))),
    list(quote(ncdfSource(b_none, "tas", window = c(16, 44))),
         sprintf(paste("ncdfSource(): `window` needs the times of the file, but %s has no",
                       "coordinate variable \"time\". Give a file whose time dimension has its",
                       "values, or leave `window` NULL."), q(b_none)))
  )
  for (case in cases) {
    label <- deparse(case[[1]], width.cutoff = 500L)
    e <- tryCatch({ eval(case[[1]]); NULL }, error = identity)
    expect_s3_class(e, "error")
    if (is.null(e)) next
    expect_identical(conditionMessage(e), case[[2]], label = label)
    expect_identical(class(e), c("zelk_source_error", "zelk_argument_error", "zelk_error",
                                 "error", "condition"), label = label)
    expect_identical(conditionCall(e), case[[1]], label = label)
  }
})

# ---- the files as ncdfSource() found them -------------------------------------------------

test_that("every file of several is checked as the one file is, and a change names its file", {
  skip_if_not_installed("ncdf4")
  f <- files_field()
  files <- cut_files(f, c(9, 17))
  on.exit(unlink(files))
  src <- ncdfSource(files, "tas")
  second <- src$file[[2]]
  pred <- matrix(round(rnorm(2 * f$nt), 2), 2)
  expect_same_outcome(face_outcome(off_grid(fieldCor(pred, src))),
                      face_outcome(fieldCor(pred, files_matrix(f))))
  # The second file in time order replaced by another of the same shape.
  other <- write_times(f, 9:16)
  on.exit(unlink(other), add = TRUE)
  file.rename(other, second)
  e <- tryCatch(fieldCor(pred, src), error = identity)
  expect_s3_class(e, "zelk_source_error")
  expect_identical(e$file, second)
  expect_match(conditionMessage(e), paste0("^fieldCor\\(\\): the netCDF file of `resp`, ",
                                           gsub("([.\\\\])", "\\\\\\1", q(second)),
                                           ", has changed since ncdfSource\\(\\) read it: "))
})

test_that("a source without pieces, as an earlier Zelk saved it, reads its one file", {
  skip_if_not_installed("ncdf4")
  f <- files_field()
  file <- write_times(f, seq_len(f$nt))
  on.exit(unlink(file))
  src <- ncdfSource(file, "tas")
  old <- unclass(src)[c("file", "var", "time", "dims", "time_pos", "type", "missing", "scale",
                        "offset", "identity", "layout")]
  old <- structure(old, class = class(src))
  expect_bits(read_all(old, files_budgets[[2]]), files_matrix(f))
  expect_output(print(old), "12 cells x 24 times")
  e <- tryCatch(fieldCor(matrix(1, 2, 3), old), error = identity)
  expect_identical(conditionMessage(e), paste(
    "fieldCor(): `resp` has 24 times per series (netCDF variable \"tas\", dimension \"time\") but",
    "`pred` has 3 columns. Give `pred` one column per time of the file, in the order of the",
    "file."))
})

test_that("packed files (short, scale_factor and add_offset) join with the bits of the one file", {
  skip_if_not_installed("ncdf4")
  set.seed(47)
  raw <- array(as.integer(round(rnorm(4 * 3 * 10) * 100)), c(4, 3, 10))
  raw[3, 2, 4] <- -32767L              # netCDF's default fill for short
  times <- 0:9 * 31
  write_packed <- function(idx, format4) {
    x <- ncdf4::ncdim_def("lon", "degrees_east", 1:4)
    y <- ncdf4::ncdim_def("lat", "degrees_north", 1:3)
    t <- ncdf4::ncdim_def("time", "days since 1990-01-01", times[idx], unlim = TRUE)
    file <- tempfile(fileext = ".nc")
    nc <- ncdf4::nc_create(file, ncdf4::ncvar_def("sst", "K", list(x, y, t), missval = NULL,
                                                  prec = "short"), force_v4 = format4)
    # The raw values first, then the packing that reading applies to them.
    ncdf4::ncvar_put(nc, "sst", raw[, , idx, drop = FALSE])
    ncdf4::ncatt_put(nc, "sst", "scale_factor", 0.01)
    ncdf4::ncatt_put(nc, "sst", "add_offset", 273.15)
    ncdf4::nc_close(nc)
    file
  }
  want <- ncdf_expected(raw, 3, -32767, 0.01, 273.15)
  for (format4 in c(FALSE, TRUE)) {
    whole <- write_packed(1:10, format4)
    files <- c(write_packed(8:10, format4), write_packed(1:3, format4), write_packed(4:7, format4))
    on.exit(unlink(c(whole, files)), add = TRUE)
    src <- ncdfSource(files, "sst")
    for (budget in 8 * 10 * c(1, 3, 5, 1e6)) {
      got <- read_all(src, budget)
      expect_bits(got, read_all(ncdfSource(whole, "sst"), budget), info = paste(format4, budget))
      expect_bits(got, want, info = paste(format4, budget))
    }
    windowed <- ncdfSource(files, "sst", window = as.Date(c("1990-03-01", "1990-08-31")))
    expect_identical(windowed$times, times[3:8])
    expect_bits(read_all(windowed, 8 * 6 * 5), want[, 3:8])
  }
})

test_that("a window over one file whose times do not increase keeps its times in the file's order", {
  skip_if_not_installed("ncdf4")
  f <- files_field(nt = 6)
  file <- write_times(f, 1:6, changes = list(times = c(50, 10, 20, 80, 30, 40)))
  on.exit(unlink(file))
  src <- ncdfSource(file, "tas", window = c(20, 50))
  expect_identical(src$times, c(50, 20, 30, 40))
  expect_identical(lapply(src$pieces, function(p) c(p$start, p$count)),
                   list(c(1, 1), c(3, 1), c(5, 2)))
  for (budget in 8 * 4 * c(1, 3, 1e6)) {
    expect_bits(read_all(src, budget), files_matrix(f, c(1, 3, 5, 6)), info = budget)
  }
})
