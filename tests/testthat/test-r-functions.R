# ---- the exported functions against their entry points -----------------------------------

r_pred <- rbind(c(1, 2, 3, 5), c(2, 2, 2, 2), c(NA, 1, 0, 4))
r_resp <- rbind(c(2, 4, 6, 1), c(3, 1, NaN, 2))

# Each kernel's cases, lists of arguments, beside the normal call of the table
# (helper-entries.R).
r_cases <- list(
  corC = list(list(1:4, c(2, 4, 5, 4)), list(numeric(0), numeric(0)), list(1:3, 1:4),
              list("a", list())),
  lmC = list(list(c(1, 2, 3, 4), c(2, 4, 5, 4)), list(c(1, NA, 3), c(1, 2, 3)), list(1, 1:2)),
  findudC = list(list(c(1, 2, 2, 1, 3)), list(numeric(0)), list(matrix(c(1, 5, 2, 7), 2)),
                 list(NULL)),
  iodaC = list(list(c(1, 2, 3, 2), c(5, 6, 6, 7)), list(1:3, 1:2)),
  predRsquaredSum = list(list(r_pred, r_resp, TRUE), list(r_pred, r_resp, FALSE),
                         list(r_pred, r_resp[, -1], NA), list(1:3, letters, c(TRUE, FALSE))),
  respLmParam = list(list(r_pred, r_resp, 1.9), list(r_pred, r_resp[, -1], 3L),
                     list(r_pred, r_resp[0, , drop = FALSE], 7L)),
  iodaSumC = list(list(r_pred, r_resp), list(r_pred, r_resp[, -1]), list(1:3, r_resp))
)

test_that("every exported function gives its entry point's value or condition, bit for bit", {
  expect_identical(setdiff(names(r_cases), names(zelk_entries)), character(0))
  for (entry in zelk_entries) {
    exported <- exact_function(entry)
    wrapper <- get(entry$wrapper)
    cases <- c(r_cases[[entry$kernel]], list(normal_args(entry)))
    for (i in seq_along(cases)) {
      got <- outcome(do.call(exported, cases[[i]]))
      want <- outcome(do.call(wrapper, cases[[i]]))
      expect_true(identical(got, want), label = sprintf("%s case %d", entry$kernel, i))
    }
  }
})

test_that("respLmParam counts predRow from 0", {
  expect_true(identical(respLmParam(r_pred, r_resp, 0L)[[2]], lmC(r_pred[1, ], r_resp[2, ])))
})

test_that("the field functions with cl = NULL load no package beyond Rcpp", {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "before <- loadedNamespaces()",
    "library(Zelk)",
    "p <- matrix(1:6, 2); r <- matrix(c(2, 4, 5, 4, 1, 3), 2)",
    "invisible(predRsquaredSum(p, r, TRUE)); invisible(respLmParam(p, r, 0L))",
    "invisible(iodaSumC(p, r, cl = NULL))",
    "cat('new:', setdiff(loadedNamespaces(), c(before, 'Zelk', 'Rcpp')), '\\n')"
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- system2(rscript, c("--vanilla", shQuote(script)), stdout = TRUE,
                 env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
  expect_identical(trimws(out), "new:")
})
