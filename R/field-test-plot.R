# plot() of a fieldTest result: for each predictor row, a histogram of its null scores with the
# observed score marked and its p-value in the title, one panel a row, at most `limit` of them
# (the rows left out said in a message). Base graphics only. The panels are laid out by
# par(mfrow), set for the call and put back afterwards; the histograms are returned,
# invisibly, one per panel, named as the rows.
#
# A table kept without its null scores (keep = FALSE) has nothing to draw: the error says to
# call fieldTest(keep = TRUE).

plot.zelk_test_null <- function(x, which = NULL, limit = 6L, ...) {
  at <- plot_place(sys.call())
  rows <- plot_rows(x, which, at)
  limit <- check_panel_limit(limit, at)
  if (length(rows) > limit) {
    message(sprintf(paste("plot(): %s not drawn (%d panels at most); give `which` to choose",
                          "the rows, or a larger `limit`."),
                    how_many(length(rows) - limit, "more predictor row"), limit))
    rows <- rows[seq_len(limit)]
  }
  about <- attr(x$summary, "test")
  label <- null_axis_label(about)
  old <- graphics::par(mfrow = panel_layout(length(rows)))
  on.exit(graphics::par(old), add = TRUE)
  drawn <- lapply(rows, function(i) {
    null_panel(x$null[, i], x$summary$score[[i]], x$summary$p.value[[i]],
               row.names(x$summary)[[i]], label, ...)
  })
  names(drawn) <- row.names(x$summary)[rows]
  invisible(drawn)
}

plot.zelk_test <- function(x, ...) {
  abort_plot(paste("`x` is a fieldTest() table without its null scores, so there is no null",
                   "distribution to draw."),
             paste("Call fieldTest(..., keep = TRUE) to keep them, then plot() the result."),
             "x", plot_place(sys.call()))
}

# The place of plot()'s failures: the user's call, written as plot(...) whichever method ran.
plot_place <- function(call) {
  call[[1L]] <- as.name("plot")
  at_call("plot", call)
}

# The predictor rows to draw, as numbers: all of them, or `which` (numbers or row names).
plot_rows <- function(x, which, at) {
  n <- nrow(x$summary)
  names <- row.names(x$summary)
  if (n == 0L) {
    abort_plot("`x` is a fieldTest() result of no predictor rows, so there is nothing to draw.",
               "Test at least one predictor row.", "x", at)
  }
  if (is.null(which)) return(seq_len(n))
  if (is.character(which) && length(which) > 0L && !anyNA(which)) {
    hits <- match(which, names)
    if (anyNA(hits)) {
      abort_plot(sprintf("`which` names %s, which %s not a predictor row of `x`.",
                         quote_all(which[is.na(hits)]),
                         if (sum(is.na(hits)) == 1L) "is" else "are"),
                 sprintf("Give row names of `x` (%s) or numbers from 1 to %d.",
                         quote_all(utils::head(names, 5L)), n), "which", at)
    }
    return(hits)
  }
  if (is.numeric(which) && length(which) > 0L && !anyNA(which) && all(which == round(which)) &&
      all(which >= 1) && all(which <= n)) {
    return(as.integer(which))
  }
  abort_plot(sprintf("`which` must be predictor rows of `x`, by number or name, not %s.",
                     describe(which)),
             sprintf("Give numbers from 1 to %d, or row names of `x`.", n), "which", at)
}

check_panel_limit <- function(limit, at) {
  if (!is_one_number(limit, whole = TRUE) || limit < 1) {
    abort_number(sprintf("`limit` must be a whole number of panels, 1 or more, not %s.",
                         describe(limit)),
                 "Give for example `limit = 6`.", "limit", at)
  }
  as.integer(limit)
}

null_axis_label <- function(about) {
  switch(about$score,
         r2 = "null scores (summed r^2)",
         r2var = "null scores (summed r^2 x variance)",
         agreement = "null scores (summed agreement)",
         count = sprintf("null scores (rows significant at %s)", format(about$alpha)))
}

# One panel: the histogram of the defined null scores, the observed score as a vertical line
# (the x range widened to hold it), the row and its p-value as the title.
null_panel <- function(null, observed, p, name, label, ...) {
  title <- sprintf("%s: p = %s", name, if (is.na(p)) "NA" else format(signif(p, 3)))
  scores <- null[is.finite(null)]
  if (length(scores) == 0L) {
    graphics::plot.new()
    graphics::title(main = title, xlab = label)
    graphics::text(0.5, 0.5, "no defined null score")
    return(NULL)
  }
  span <- range(scores, if (is.finite(observed)) observed)
  breaks <- if (span[[1L]] == span[[2L]]) span[[1L]] + c(-0.5, 0.5) else "Sturges"
  h <- graphics::hist(scores, breaks = breaks, plot = FALSE)
  graphics::plot(h, main = title, xlab = label, col = "grey85", border = "grey40",
                 xlim = range(h$breaks, span), ...)
  if (is.finite(observed)) graphics::abline(v = observed, col = "firebrick", lwd = 2)
  h
}

# Rows and columns for n panels on the current device: as many columns as keep the panels about
# as wide as they are high, so that a wide, low figure lays two panels side by side (R's
# n2mfrow() stacks up to three whatever the device, which leaves no room for their margins).
panel_layout <- function(n) {
  din <- graphics::par("din")
  asp <- if (all(din > 0)) din[[1L]] / din[[2L]] else 1
  cols <- max(1L, min(n, as.integer(ceiling(sqrt(n * asp)))))
  c(as.integer(ceiling(n / cols)), cols)
}

