# ---- the exported functions against their entry points -----------------------------------

# A call's value, or the condition it signals.
outcome <- function(expr) tryCatch(expr, error = identity)

r_pred <- rbind(c(1, 2, 3, 5), c(2, 2, 2, 2), c(NA, 1, 0, 4))
r_resp <- rbind(c(2, 4, 6, 1), c(3, 1, NaN, 2))

# Each case: the exported function, the entry point's wrapper from helper-zelk.R, the arguments.
r_cases <- list(
  list(corC, zelk_cor, list(1:4, c(2, 4, 5, 4))),
  list(corC, zelk_cor, list(numeric(0), numeric(0))),
  list(corC, zelk_cor, list(1:3, 1:4)),
  list(corC, zelk_cor, list("a", list())),
  list(lmC, zelk_lm, list(c(1, 2, 3, 4), c(2, 4, 5, 4))),
  list(lmC, zelk_lm, list(c(1, NA, 3), c(1, 2, 3))),
  list(lmC, zelk_lm, list(1, 1:2)),
  list(findudC, zelk_findud, list(c(1, 2, 2, 1, 3))),
  list(findudC, zelk_findud, list(numeric(0))),
  list(findudC, zelk_findud, list(matrix(c(1, 5, 2, 7), 2))),
  list(findudC, zelk_findud, list(NULL)),
  list(iodaC, zelk_ioda, list(c(1, 2, 3, 2), c(5, 6, 6, 7))),
  list(iodaC, zelk_ioda, list(1:3, 1:2)),
  list(predRsquaredSum, zelk_rsq_sum, list(r_pred, r_resp, TRUE)),
  list(predRsquaredSum, zelk_rsq_sum, list(r_pred, r_resp, FALSE)),
  list(predRsquaredSum, zelk_rsq_sum, list(r_pred, r_resp[, -1], NA)),
  list(predRsquaredSum, zelk_rsq_sum, list(1:3, letters, c(TRUE, FALSE))),
  list(respLmParam, zelk_resp_lm, list(r_pred, r_resp, 1.9)),
  list(respLmParam, zelk_resp_lm, list(r_pred, r_resp[, -1], 3L)),
  list(respLmParam, zelk_resp_lm, list(r_pred, r_resp[0, , drop = FALSE], 7L)),
  list(iodaSumC, zelk_ioda_sum, list(r_pred, r_resp)),
  list(iodaSumC, zelk_ioda_sum, list(r_pred, r_resp[, -1])),
  list(iodaSumC, zelk_ioda_sum, list(1:3, r_resp))
)

test_that("every exported function gives its entry point's value or condition, bit for bit", {
  for (i in seq_along(r_cases)) {
    case <- r_cases[[i]]
    got <- outcome(do.call(case[[1]], case[[3]]))
    want <- outcome(do.call(case[[2]], case[[3]]))
    expect_true(identical(got, want), label = sprintf("case %d", i))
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
