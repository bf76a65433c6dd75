# R's series objects and short series, read the R way before any native work (checks.R's
# check_fields and the scan's check_scan_pred call these):
#   - A `ts` (one series) or an `mts` (one series per column, R's convention) is turned into
#     Zelk's layout, one series per row, its column names becoming the row names.
#   - Two series objects whose times differ (their `tsp`) are cut to their common window, as
#     stats::ts.intersect() does: the same frequency and phase (within getOption("ts.eps"))
#     and overlapping times, else abort_series.
#   - A series object against a plain matrix or vector: the plain one is read as it is, one
#     series per row, so its columns must be the series' times (abort_columns says so).
#   - A series of fewer than 3 observations is refused (abort_short): its correlation is +-1 or
#     undefined and its regression has no degree of freedom, which is what a matrix given the
#     other way round (series in columns) looks like. 3 is the fewest that leave a regression
#     one degree of freedom.
#
#   series_side(x, arg, at)          list(field, tsp): the double matrix as_field() makes, a
#                                    series object turned, and its tsp (NULL when plain).
#                                    abort_type.
#   align_series(p, r, at)           the two sides of series_side() cut to their common window
#                                    when both are series objects. abort_series.
#   check_length(side, arg, at)      the side, refused when its series have fewer than 3
#                                    observations (a cut side names the common window).
#                                    abort_short.

least_observations <- 3L

is_series_object <- function(x) inherits(x, "ts") && !is.null(stats::tsp(x))

series_side <- function(x, arg, at) {
  if (!is_series_object(x)) {
    return(list(field = as_field(x, arg, at), tsp = NULL, vector = is.null(dim(x))))
  }
  times <- stats::tsp(x)
  if (!is_series_data(unclass(x))) abort_type(x, arg, at)
  field <- if (is.null(dim(x))) {
    matrix(as.double(x), nrow = 1L)
  } else {
    matrix(as.double(t(unclass(x))), ncol(x), nrow(x), dimnames = list(colnames(x), NULL))
  }
  list(field = field, tsp = times, vector = FALSE)
}

align_series <- function(p, r, at) {
  if (is.null(p$tsp) || is.null(r$tsp) || identical(p$tsp, r$tsp)) return(list(p, r))
  eps <- getOption("ts.eps")
  fp <- p$tsp[[3L]]
  fr <- r$tsp[[3L]]
  if (abs(fp - fr) > eps) abort_series_frequency(fp, fr, at)
  phase <- exp(2i * pi * ((c(p$tsp[[1L]], r$tsp[[1L]]) * c(fp, fr)) %% 1))
  if (Mod(phase[[1L]] - phase[[2L]]) > eps) abort_series_phase(p$tsp, r$tsp, at)
  first <- max(p$tsp[[1L]], r$tsp[[1L]])
  last <- min(p$tsp[[2L]], r$tsp[[2L]])
  if (first > last) abort_series_apart(p$tsp, r$tsp, at)
  f <- (fp + fr) / 2
  n <- round(f * (last - first) + 1)
  cut <- function(side) {
    from <- round(f * (first - side$tsp[[1L]])) + 1
    side$field <- side$field[, seq.int(from, length.out = n), drop = FALSE]
    side$tsp <- c(first, last, f)
    side$window <- TRUE
    side
  }
  list(cut(p), cut(r))
}

check_length <- function(side, arg, at) {
  m <- ncol(side$field)
  if (m < least_observations) abort_short(side, m, nrow(side$field), arg, at)
  side
}
