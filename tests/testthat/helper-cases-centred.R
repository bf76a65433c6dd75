# The data the centred arithmetic is proved on (test-field-centred-oracle.R, and the tables of
# tools/centred-order.md made by tools/centred-accuracy.R): the offset cases of issue 28, and
# every data set of the `datasets` package that holds series. Rows are series here, as in the
# field functions; each case is list(name, pred, resp, use).

# Offset fields: values far from 0 against their spread, where raw sums lose their digits. Each
# is small (a few rows of a year of days) so that the 256-bit reference stays quick.
centred_offset_cases <- function() {
  set.seed(2028)
  m <- 365
  ar <- function(n) as.numeric(stats::filter(rnorm(n), 0.7, method = "recursive"))
  unit <- function(v) (v - mean(v)) / stats::sd(v)
  signal <- unit(ar(m))
  # Daily temperatures in kelvin to 0.01 K with an sd of 1.1 K, correlated with a signal from
  # -0.9 to 0.9 (and so also near 0).
  kelvin <- function(w) round(288.15 + 1.1 * (w * signal + sqrt(1 - w^2) * unit(ar(m))), 2)
  pred_k <- rbind(signal = kelvin(1), part = kelvin(0.6), other = round(285 + 1.1 * unit(ar(m)), 2))
  resp_k <- t(sapply(seq(-0.9, 0.9, length.out = 12), kelvin))
  day <- seq_len(m) / m
  warming <- resp_k + outer(seq(-1, 2, length.out = 12), day)
  dates <- as.numeric(seq(as.Date("2019-01-01"), by = "day", length.out = m))
  seconds <- as.numeric(seq(as.POSIXct("2019-01-01", tz = "UTC"), by = "day", length.out = m))
  # Sea-ice fractions within 1e-6 of 1, following the signal, with a cell of their own.
  ice <- t(sapply(seq(-0.9, 0.9, length.out = 6), function(w) {
    1 - 1e-6 * stats::plogis(w * signal + sqrt(1 - w^2) * unit(ar(m)))
  }))
  pressure <- rbind(t(sapply(1:5, function(i) round(101325 + 800 * unit(ar(m)), 1))),
                    stuck = rep(101325, m), stuck2 = rep(1013.2, m))
  belts <- t(unclass(datasets::Seatbelts))
  list(
    list(name = "temperatures in kelvin (sd 1.1 K)", pred = pred_k, resp = resp_k),
    list(name = "the same minus 273.15", pred = pred_k - 273.15, resp = resp_k - 273.15),
    list(name = "a trend on time(Seatbelts)",
         pred = rbind(time = as.numeric(stats::time(datasets::Seatbelts))),
         resp = matrix(as.double(belts), nrow(belts), dimnames = dimnames(belts))),
    list(name = "time as Date numbers", pred = rbind(date = dates), resp = warming),
    list(name = "time as POSIXct seconds", pred = rbind(seconds = seconds), resp = warming),
    list(name = "a near-constant cell (1 +- 1e-6)", pred = rbind(pred_k, ice = ice[1, ]),
         resp = ice),
    list(name = "stuck stations (rep(101325, 365))", pred = pred_k, resp = pressure)
  )
}

# ---- the datasets table --------------------------------------------------------------------

# One data set as a matrix of series in rows, or NULL with the reason it does not fit:
#   - a ts: its time and its series (one, or the columns of an mts);
#   - a numeric matrix (a two-way table included): its columns;
#   - a data frame: its numeric columns (factors left out);
#   - anything else (lists, dist objects, arrays of more than two ways, factors, character
#     and plain vectors, which have no second series to pair with), or fewer than two series
#     or fewer than three observations: NULL.
centred_dataset_rows <- function(obj) {
  cols <- NULL
  if (stats::is.ts(obj)) {
    values <- if (is.null(dim(obj))) cbind(value = as.double(obj)) else unclass(obj)
    cols <- cbind(time = as.double(stats::time(obj)), matrix(as.double(values), nrow(values),
                                                              dimnames = list(NULL, colnames(values))))
    if (is.null(dim(obj))) colnames(cols) <- c("time", "value")
  } else if (is.data.frame(obj)) {
    numeric <- vapply(obj, function(v) is.numeric(v) && !is.factor(v), logical(1))
    if (sum(numeric) >= 2) cols <- sapply(obj[numeric], as.double)
  } else if (is.matrix(obj) && is.numeric(obj) && length(dim(obj)) == 2L) {
    cols <- matrix(as.double(obj), nrow(obj), dimnames = list(NULL, colnames(obj)))
  } else {
    return(list(rows = NULL, why = "not a ts, numeric matrix or data frame"))
  }
  if (is.null(cols) || ncol(cols) < 2L) return(list(rows = NULL, why = "fewer than 2 series"))
  if (nrow(cols) < 3L) return(list(rows = NULL, why = "fewer than 3 observations"))
  if (is.null(colnames(cols))) colnames(cols) <- paste0("V", seq_len(ncol(cols)))
  list(rows = t(cols), why = "")
}

# Every data set of `datasets` that fits, as list(name, rows, pairs): `pairs` the (i, j), i < j,
# of the series to correlate and to regress (series j on series i), all of them or, with
# `most` pairs at most, that many spread evenly over them in order.
centred_datasets <- function(most = Inf) {
  items <- sub(" .*", "", utils::data(package = "datasets")$results[, "Item"])
  out <- list()
  for (name in items) {
    fit <- centred_dataset_rows(get(name, envir = asNamespace("datasets")))
    if (is.null(fit$rows)) next
    p <- nrow(fit$rows)
    pairs <- which(upper.tri(diag(p)), arr.ind = TRUE)
    pairs <- pairs[order(pairs[, 1], pairs[, 2]), , drop = FALSE]
    if (nrow(pairs) > most) pairs <- pairs[unique(round(seq(1, nrow(pairs), length.out = most))), ,
                                           drop = FALSE]
    out[[length(out) + 1L]] <- list(name = name, rows = fit$rows, pairs = unname(pairs))
  }
  out
}

# The data sets left out, with why.
centred_datasets_left_out <- function() {
  items <- sub(" .*", "", utils::data(package = "datasets")$results[, "Item"])
  why <- vapply(items, function(name) {
    centred_dataset_rows(get(name, envir = asNamespace("datasets")))$why
  }, character(1))
  why[nzchar(why)]
}

# lm(y ~ x)'s summary values as summary.lm forms them (lm.fit on cbind(1, x), then the
# standard error from the QR's R), without the model frame's cost; the test checks them against
# summary(lm()) once. NA where the slope is aliased.
centred_lm_values <- function(x, y) {
  z <- stats::lm.fit(cbind(1, x), y)
  if (z$rank < 2L) return(c(intercept = NA, slope = NA, sigma = NA, t = NA))
  rdf <- length(y) - 2L
  resvar <- sum(z$residuals^2) / rdf
  R <- chol2inv(z$qr$qr[1:2, 1:2, drop = FALSE])
  est <- z$coefficients[z$qr$pivot[1:2]]
  se <- sqrt(diag(R) * resvar)
  c(intercept = est[[1]], slope = est[[2]], sigma = sqrt(resvar), t = est[[2]] / se[[2]])
}
