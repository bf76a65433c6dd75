# ---- plot() of fieldTest results: the null distribution and the observed score ---------------

# Draws `expr` on a pdf(NULL) device that records its display list; returns the value and the
# number of panels begun (plot.new() calls), the device closed again.
on_recorded_device <- function(expr) {
  grDevices::pdf(NULL)
  dev <- grDevices::dev.cur()
  on.exit(grDevices::dev.off(dev), add = TRUE)
  grDevices::dev.control(displaylist = "enable")
  value <- force(expr)
  recorded <- grDevices::recordPlot()
  calls <- vapply(recorded[[1]], function(op) {
    f <- op[[2]][[1]]
    if (is.list(f) && !is.null(f$name)) f$name else ""
  }, character(1))
  list(value = value, panels = sum(calls == "C_plot_new"), mfrow = graphics::par("mfrow"),
       calls = calls)
}

plot_case <- function(np = 3, seed = 8) {
  f <- face_clean(np = max(np, 4), nr = 7, m = 12)
  pred <- f$pred[rep_len(seq_len(nrow(f$pred)), np), , drop = FALSE]
  rownames(pred) <- paste0("p", seq_len(np))
  set.seed(seed)
  fieldTest(pred, f$resp, n = 49, keep = TRUE)
}

test_that("plot() of a kept fieldTest draws one histogram per predictor row, with the score", {
  res <- plot_case(3)
  got <- on_recorded_device(plot(res))
  expect_identical(got$panels, 3L)
  expect_identical(names(got$value), c("p1", "p2", "p3"))
  for (name in names(got$value)) {
    h <- got$value[[name]]
    expect_s3_class(h, "histogram")
    # The histogram counts the null scores of that row, every one of them.
    expect_identical(sum(h$counts), sum(is.finite(res$null[, name])))
  }
  # The observed score is drawn as a line of its own in each panel.
  expect_identical(sum(got$calls == "C_abline"), 3L)
  # The layout is put back as it was.
  expect_identical(got$mfrow, c(1L, 1L))
  # One row, and rows chosen by name or number.
  expect_identical(on_recorded_device(plot(res, which = "p2"))$panels, 1L)
  expect_identical(names(on_recorded_device(plot(res, which = c(3, 1)))$value), c("p3", "p1"))
})

test_that("plot() draws at most `limit` panels and says how many rows it left out", {
  res <- plot_case(9)
  expect_message(got <- on_recorded_device(plot(res)),
                 "^plot\\(\\): 3 more predictor rows not drawn \\(6 panels at most\\); give `which` to choose the rows, or a larger `limit`\\.")
  expect_identical(got$panels, 6L)
  expect_message(got <- on_recorded_device(plot(res, limit = 2)), "7 more predictor rows")
  expect_identical(got$panels, 2L)
  expect_silent(got <- on_recorded_device(plot(res, limit = 9)))
  expect_identical(got$panels, 9L)
})

test_that("plot() of a row without a defined score or null scores still draws its panel", {
  f <- face_clean(np = 4, nr = 7, m = 12)
  pred <- rbind(flat = rep(1, 12), ok = f$pred[1, ])
  res <- suppressWarnings(fieldTest(pred, f$resp, n = 9, keep = TRUE))
  got <- on_recorded_device(plot(res))
  expect_identical(got$panels, 2L)
  expect_null(got$value$flat)
  expect_s3_class(got$value$ok, "histogram")
  # Every score, "count" too, has its axis.
  for (score in c("r2var", "agreement", "count")) {
    res <- fieldTest(f$pred, f$resp, score, n = 9, keep = TRUE, method = "phase")
    expect_identical(on_recorded_device(plot(res))$panels, nrow(f$pred), info = score)
  }
})

test_that("plot() of fieldTest draws to a real png file", {
  skip_if_not(capabilities("png"), "no png device")
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  grDevices::png(file, width = 600, height = 400)
  plot(plot_case(2))
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)
})

# ---- plot()'s errors ---------------------------------------------------------------------

test_that("plot() of a fieldTest table without null scores says to keep them", {
  f <- face_clean()
  res <- fieldTest(f$pred, f$resp, n = 9)
  e <- tryCatch(plot(res), error = identity)
  expect_identical(conditionMessage(e), paste(
    "plot(): `x` is a fieldTest() table without its null scores, so there is no null",
    "distribution to draw. Call fieldTest(..., keep = TRUE) to keep them, then plot() the",
    "result."))
  expect_identical(class(e), c("zelk_plot_error", "zelk_argument_error", "zelk_error", "error",
                               "condition"))
  expect_identical(conditionCall(e), quote(plot(res)))
  expect_identical(e$argument, "x")
})

test_that("plot() refuses rows and limits it cannot draw, saying what to give", {
  res <- plot_case(3)
  none <- fieldTest(matrix(0, 0, 12), matrix(rnorm(24), 2), n = 3, keep = TRUE)
  cases <- list(
    list(quote(plot(res, which = "q")),
         "plot(): `which` names \"q\", which is not a predictor row of `x`. Give row names of `x` (\"p1\", \"p2\", \"p3\") or numbers from 1 to 3.",
         "zelk_plot_error"),
    list(quote(plot(res, which = c("q", "p1", "r"))),
         "plot(): `which` names \"q\", \"r\", which are not a predictor row of `x`. Give row names of `x` (\"p1\", \"p2\", \"p3\") or numbers from 1 to 3.",
         "zelk_plot_error"),
    list(quote(plot(res, which = 4)),
         "plot(): `which` must be predictor rows of `x`, by number or name, not 4. Give numbers from 1 to 3, or row names of `x`.",
         "zelk_plot_error"),
    list(quote(plot(res, which = TRUE)),
         "plot(): `which` must be predictor rows of `x`, by number or name, not TRUE. Give numbers from 1 to 3, or row names of `x`.",
         "zelk_plot_error"),
    list(quote(plot(res, limit = 0)),
         "plot(): `limit` must be a whole number of panels, 1 or more, not 0. Give for example `limit = 6`.",
         "zelk_number_error"),
    list(quote(plot(res, limit = 2.5)),
         "plot(): `limit` must be a whole number of panels, 1 or more, not 2.5. Give for example `limit = 6`.",
         "zelk_number_error"),
    list(quote(plot(none)),
         "plot(): `x` is a fieldTest() result of no predictor rows, so there is nothing to draw. Test at least one predictor row.",
         "zelk_plot_error"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  for (case in cases) {
    label <- deparse(case[[1]], width.cutoff = 500L)
    e <- tryCatch({ eval(case[[1]]); NULL }, error = identity)
    expect_s3_class(e, "error")
    if (is.null(e)) next
    expect_identical(conditionMessage(e), case[[2]], label = label)
    expect_identical(class(e), c(case[[3]], "zelk_argument_error", "zelk_error", "error",
                                 "condition"), label = label)
    expect_identical(conditionCall(e), case[[1]], label = label)
  }
})

test_that("plot() of a kept fieldTest lays its panels out for the device, wide side by side", {
  res <- plot_case(2)
  seen <- new.env()
  trace("par", where = asNamespace("graphics"), print = FALSE, tracer = bquote({
    if (!is.null(list(...)$mfrow)) assign("mfrow", list(...)$mfrow, envir = .(seen))
  }))
  on.exit(untrace("par", where = asNamespace("graphics")), add = TRUE)
  # A wide, low figure (a vignette's 7 x 3.6 inches): the two panels side by side, which
  # stacked would leave no room for their margins.
  for (size in list(c(7, 3.6, 1, 2), c(4, 8, 2, 1), c(6, 6, 1, 2))) {
    grDevices::pdf(NULL, width = size[[1]], height = size[[2]])
    expect_no_error(plot(res))
    grDevices::dev.off()
    expect_identical(seen$mfrow, as.integer(size[3:4]), info = toString(size))
  }
})
