# The time of a netCDF variable: the coordinate values of its time dimension, what CF's units
# and calendar say they are (dates, where R's Dates can say them), the window of them a source
# keeps, and the words that show them.
#
# CF time units are "<unit> since <date>[ <time>][ <zone>]": seconds, minutes, hours and days
# are fixed lengths, so a time is the origin plus value x unit, in any calendar whose days R
# counts. The calendars R's Dates follow are proleptic_gregorian and standard (= gregorian),
# which is Julian before 1582-10-15: there an origin is a Julian date, turned into the day it
# names; every Date made is R's, proleptic Gregorian, whatever the calendar labelled it. Months
# and years have no fixed length (udunits' month is a twelfth of a mean tropical year, which
# no monthly file means), so "months since" and "years since" are read as calendar months
# (years: 12 of them) from the origin, for whole values only, and only when the origin's day of
# the month is in every month (1 to 28). Anything else has no Dates: its times are numbers in
# the file's own units, which a numeric window still selects.

# ---- the time axis of one file -------------------------------------------------------------

# The time coordinate of an open file: its values (NULL when the time dimension has no
# coordinate variable), units and calendar attributes (NULL when absent).
ncdf_time_axis <- function(nc, time) {
  d <- nc$dim[[time]]
  if (is.null(d) || !isTRUE(d$create_dimvar)) {
    return(list(values = NULL, units = NULL, calendar = NULL))
  }
  text <- function(name) {
    a <- ncdf4::ncatt_get(nc, time, name)
    if (isTRUE(a$hasatt) && is.character(a$value)) trimws(a$value[[1L]])
  }
  values <- if (d$len == 0) numeric() else as.double(ncdf4::ncvar_get(nc, time))
  list(values = values, units = text("units"), calendar = text("calendar"))
}

# The calendars whose days R's Dates count, by their CF names (absent means standard).
date_calendars <- c("standard", "gregorian", "proleptic_gregorian")

calendar_name <- function(calendar) if (is.null(calendar)) "standard" else tolower(calendar)

# ---- CF units ------------------------------------------------------------------------------

unit_seconds <- c(second = 1, minute = 60, hour = 3600, day = 86400)

unit_names <- c(s = "second", sec = "second", secs = "second", second = "second",
                seconds = "second", min = "minute", mins = "minute", minute = "minute",
                minutes = "minute", h = "hour", hr = "hour", hrs = "hour", hour = "hour",
                hours = "hour", d = "day", day = "day", days = "day", month = "month",
                months = "month", year = "year", years = "year", yr = "year")

# "<unit> since <date>[ <time>][ <zone>]" as list(unit, origin = list(y, m, d, seconds of the day,
# less the zone's offset)), or NULL when `units` is not of that form.
cf_units <- function(units) {
  if (is.null(units)) return(NULL)
  parts <- regmatches(units, regexec("^([A-Za-z]+)[[:space:]]+since[[:space:]]+(.+)$", units))[[1L]]
  if (length(parts) != 3L) return(NULL)
  unit <- unit_names[tolower(parts[[2L]])]
  if (is.na(unit)) return(NULL)
  when <- regmatches(parts[[3L]], regexec(paste0(
    "^([+-]?[0-9]{1,4})-([0-9]{1,2})-([0-9]{1,2})",
    "(?:(?:T|[[:space:]]+)([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}(?:\\.[0-9]*)?))?)?",
    "[[:space:]]*(.*)$"), parts[[3L]], perl = TRUE))[[1L]]
  if (length(when) != 8L) return(NULL)
  number <- function(x) if (nzchar(x)) as.double(x) else 0
  zone <- zone_seconds(when[[8L]])
  if (is.null(zone)) return(NULL)
  clock <- 3600 * number(when[[5L]]) + 60 * number(when[[6L]]) + number(when[[7L]])
  list(unit = unname(unit),
       origin = list(y = as.double(when[[2L]]), m = as.double(when[[3L]]),
                     d = as.double(when[[4L]]), seconds = clock - zone))
}

# The offset east of UTC of a zone as CF writes it ("", "UTC", "GMT", "Z", "+5", "-03:30",
# "+0530"), in seconds; NULL for anything else.
zone_seconds <- function(zone) {
  zone <- trimws(zone)
  if (toupper(zone) %in% c("", "UTC", "GMT", "Z")) return(0)
  m <- regmatches(zone, regexec("^(UTC|GMT)?([+-])([0-9]{1,2})(?::?([0-9]{2}))?$", zone))[[1L]]
  if (length(m) != 5L) return(NULL)
  sign <- if (m[[3L]] == "-") -1 else 1
  sign * (3600 * as.double(m[[4L]]) + 60 * (if (nzchar(m[[5L]])) as.double(m[[5L]]) else 0))
}

# ---- days -----------------------------------------------------------------------------------

# The day (days since 1970-01-01, R's Date) that a label names, by Julian day numbers: the
# Gregorian rules, or the Julian ones (every fourth year a leap year).
label_day <- function(y, m, d, julian) {
  a <- (14 - m) %/% 12
  yy <- y + 4800 - a
  mm <- m + 12 * a - 3
  jdn <- d + (153 * mm + 2) %/% 5 + 365 * yy + yy %/% 4 - 32083
  jdn <- jdn + (!julian) * (38 - yy %/% 100 + yy %/% 400)
  jdn - 2440588
}

month_days <- function(y, m, julian) {
  leap <- y %% 4 == 0 & (julian | y %% 100 != 0 | y %% 400 == 0)
  c(31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)[m] + (m == 2 & leap)
}

# The day a label names in `calendar` (one of date_calendars), or NA when the calendar has no
# such day (the 10 days the standard calendar skips in October 1582 among them).
calendar_day <- function(y, m, d, calendar) {
  julian <- calendar != "proleptic_gregorian" & (y * 10000 + m * 100 + d) < 15821015
  ok <- m >= 1 & m <= 12 & d >= 1 & y == round(y) & m == round(m) & d == round(d)
  ok[ok] <- d[ok] <= month_days(y[ok], m[ok], julian[ok])
  if (calendar != "proleptic_gregorian") ok <- ok & !(y == 1582 & m == 10 & d > 4 & d < 15)
  ifelse(ok, label_day(y, m, d, julian), NA_real_)
}

# ---- the times as instants -----------------------------------------------------------------

# The instants (seconds since 1970-01-01 UTC) of `values` in `units` and `calendar`, or the
# reason there are none: list(seconds) or list(why).
cf_instants <- function(values, units, calendar) {
  calendar <- calendar_name(calendar)
  if (!calendar %in% date_calendars) {
    return(list(why = sprintf("its calendar is \"%s\", whose days R's Dates do not count",
                              calendar)))
  }
  u <- cf_units(units)
  if (is.null(u)) {
    return(list(why = if (is.null(units)) "its time has no units"
                      else sprintf("its time units \"%s\" are not \"<unit> since <date>\"",
                                   units)))
  }
  o <- u$origin
  day <- calendar_day(o$y, o$m, o$d, calendar)
  if (is.na(day)) {
    return(list(why = sprintf("the origin of its time units \"%s\" is no day of the %s calendar",
                              units, calendar)))
  }
  if (u$unit %in% names(unit_seconds)) {
    return(list(seconds = day * 86400 + o$seconds + values * unit_seconds[[u$unit]]))
  }
  # Calendar months (years: 12 of them) from the origin, whose day is in every month.
  months <- values * if (u$unit == "year") 12 else 1
  whole <- is.na(months) | months == round(months)
  if (!all(whole)) {
    return(list(why = sprintf(paste("its time units \"%s\" count %ss, which have no fixed length,",
                                    "and %s is not a whole number of them"),
                              units, u$unit, format(values[!whole][[1L]], digits = 15L))))
  }
  if (o$d > 28) {
    return(list(why = sprintf(paste("its time units \"%s\" count %ss from day %s of a month,",
                                    "which not every month has"), units, u$unit, o$d)))
  }
  k <- o$y * 12 + (o$m - 1) + months
  days <- calendar_day(k %/% 12, k %% 12 + 1, rep(o$d, length(k)), calendar)
  list(seconds = days * 86400 + o$seconds)
}

# ---- the axis of a source ------------------------------------------------------------------

# The time of a source: every time of its files in order (`values`, NULL when they have none),
# the units and calendar, and the instants and days where R can say them (`seconds`, `days`),
# else the reason (`why`).
time_axis <- function(values, units, calendar) {
  axis <- list(values = values, units = units, calendar = calendar)
  if (is.null(values)) return(c(axis, list(why = "its time dimension has no coordinate values")))
  c(axis, cf_instants(values, units, calendar))
}

# The Dates of an axis's times (the day each falls in, UTC), or NULL where it has none.
axis_dates <- function(axis) {
  if (!is.null(axis$seconds)) structure(floor(axis$seconds / 86400), class = "Date")
}

# Times in words: dates (with the time of day when some has one), or numbers with their units.
time_text <- function(axis, keep) {
  if (!is.null(axis$seconds)) {
    s <- axis$seconds[keep]
    clock <- any(s %% 86400 != 0, na.rm = TRUE)
    at <- as.POSIXct(s, origin = "1970-01-01", tz = "UTC")
    return(format(at, if (clock) "%Y-%m-%d %H:%M:%S" else "%Y-%m-%d", tz = "UTC"))
  }
  number_text(axis$values[keep])
}

# Numbers each with the digits it needs (format() of a vector gives them all the same).
number_text <- function(x) vapply(x, function(v) format(v, digits = 15L), "")

# "1981-01-16 to 1990-12-16" (or "0 to 119 days since ..."): the first and last times of `keep`.
time_range <- function(axis, keep) {
  if (!length(keep)) return("none")
  ends <- time_text(axis, keep[c(1L, length(keep))])
  words <- if (length(keep) == 1L) ends[[1L]] else paste(ends, collapse = " to ")
  if (is.null(axis$seconds) && !is.null(axis$units)) words <- paste0(words, " (", axis$units, ")")
  words
}

# ---- the window ----------------------------------------------------------------------------

# The indices of the axis's times that `window` keeps (all when it is NULL): start <= t <= end,
# compared as days for Dates (a time of day within the last day is kept), as instants for
# POSIXct, as numbers in the file's units for numbers. `files` names the file or files in the
# messages; axis$count is the number of times, axis$time the dimension's name.
window_keep <- function(window, axis, files, at) {
  if (is.null(window)) return(seq_len(axis$count))
  window <- check_window(window, at)
  if (is.null(axis$values)) {
    abort_source(sprintf("`window` needs the times of the file, but %s has no coordinate variable \"%s\".",
                         files, axis$time),
                 "Give a file whose time dimension has its values, or leave `window` NULL.",
                 at, argument = "window")
  }
  if (is.numeric(window) && !is.object(window)) {
    shown <- number_text(window)
    t <- axis$values
  } else {
    if (is.null(axis$seconds)) {
      abort_source(sprintf("`window` is given as dates, but the times of %s have none: %s.",
                           files, axis$why),
                   sprintf("Give `window` as two numbers in the file's own time units%s.",
                           if (!is.null(axis$units)) sprintf(" (\"%s\")", axis$units) else ""),
                   at, argument = "window")
    }
    shown <- format(window, tz = "UTC")
    t <- if (inherits(window, "Date")) floor(axis$seconds / 86400) else axis$seconds
  }
  keep <- which(t >= as.double(window[[1L]]) & t <= as.double(window[[2L]]))
  if (!length(keep)) {
    abort_source(sprintf("`window` keeps no time: it runs from %s to %s, and the times of %s from %s (%s).",
                         shown[[1L]], shown[[2L]], files,
                         time_range(axis, seq_along(axis$values)),
                         how_many(length(axis$values), "time")),
                 "Give a window that overlaps them.", at, argument = "window")
  }
  keep
}

# A window as the user gave it, checked: two Dates, two POSIXct instants or two numbers (ISO
# dates as text are taken as Dates), the first not after the second.
check_window <- function(window, at) {
  if (is.character(window) && length(window) == 2L && !anyNA(window)) {
    dates <- as.Date(window, format = "%Y-%m-%d", optional = TRUE)
    if (!anyNA(dates)) window <- dates
  }
  kind <- inherits(window, "Date") || inherits(window, "POSIXct") ||
          (is.numeric(window) && !is.object(window))
  if (!kind || length(window) != 2L || anyNA(window)) {
    abort_source(sprintf("`window` must be the first and last times to keep, not %s.",
                         describe_setting(window)),
                 paste("Give two Dates, e.g. `as.Date(c(\"1981-01-01\", \"2010-12-31\"))`, or",
                       "two numbers in the file's own time units."), at, argument = "window")
  }
  if (window[[1L]] > window[[2L]]) {
    shown <- if (is.object(window)) format(window, tz = "UTC")
             else number_text(window)
    abort_source(sprintf("`window` starts after it ends: %s is after %s.", shown[[1L]], shown[[2L]]),
                 "Give the first time to keep, then the last.", at, argument = "window")
  }
  window
}

# ---- a source's times in words -------------------------------------------------------------

# For print(): the range of the times kept, their units and calendar (or why they have no
# dates), and the window that kept them.
source_time_words <- function(src) {
  axis <- src$axis
  words <- paste("times", time_range(axis, seq_len(axis$count)))
  if (!is.null(axis$seconds)) {
    words <- sprintf("%s (\"%s\", calendar %s)", words, axis$units, calendar_name(axis$calendar))
  }
  if (!is.null(src$window)) words <- paste0(words, ", in the window ", window_text(src$window))
  if (is.null(axis$seconds) && !is.null(axis$values)) words <- paste0(words, "; no dates: ", axis$why)
  words
}

window_text <- function(window) {
  window <- check_window(window, NULL)
  shown <- if (is.object(window)) format(window, tz = "UTC")
           else number_text(window)
  paste(shown, collapse = " to ")
}

# For the message of a `pred` of another length: which times the source kept and why they are
# not simply the file's (NULL for a source of one file, whole, whose times are the file's).
source_kept_words <- function(src) {
  files <- length(src$file)
  if (is.null(src$axis) || (files == 1L && is.null(src$window))) return(NULL)
  how <- paste(c(if (files > 1L) sprintf("of %d files", files),
                 if (!is.null(src$window)) sprintf("kept by `window` = %s", window_text(src$window))),
               collapse = ", ")
  sprintf("%s: %s", how, time_range(src$axis, seq_len(src$axis$count)))
}
