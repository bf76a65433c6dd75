# The field analysis in R's own terms: names, missing values through `use` as in cor(), rows
# counted from 1, errors that say what to do. Each function is the face's pipeline (plan.R):
# every argument checked first (checks.R), in the order of the usage, then the plan (the columns
# under "complete.obs", the source's blocks), the runner (here or over `cl`, runner.R) and the
# shaper (shapers.R). The numbers are the same bits every way, since each value depends on its
# own predictor (or response) row alone. `resp` may also be a source (blockSource,
# ncdfSource), read block by block; over a source with a grid (a netCDF variable) fieldCor and
# fieldLm give their per-cell values on it (on_grid, field-grid.R). Memory the system cannot
# give fails as zelk_memory_error (conditions.R, with_memory_face): what the kernels allocate is
# checked by the library, what R code here allocates (a result joined from the workers,
# residuals put back in their columns) by check_memory. Once the values are computed, the call warns (once each) of response rows
# with missing values under "everything" and of rows with all values equal (plan_warnings).

fieldScores <- function(pred, resp, score = c("r2", "r2var", "agreement"), use = "everything",
                        na.rm = FALSE, cl = NULL) {
  at <- at_call("fieldScores", sys.call())
  with_memory_face(at, {
    plan <- plan_fields(pred, resp, at)
    on.exit(end_plan(plan))
    score <- check_score(score, at)
    use <- check_use(use, at)
    na.rm <- check_flag(na.rm, "na.rm", at)
    plan <- plan_use(plan, use, cl, at, gaps = score == "agreement")
    v <- run_values(plan, "scores", list(score, plan$use, na.rm = na.rm))
    plan_warnings(plan, v)
    shape_scores(if (is.null(plan$source)) drop_codes(v) else v$values, rownames(plan$pred),
                 na.rm)
  })
}

fieldCor <- function(pred, resp, use = "everything", cl = NULL) {
  at <- at_call("fieldCor", sys.call())
  with_memory_face(at, {
    plan <- plan_fields(pred, resp, at)
    on.exit(end_plan(plan))
    plan <- plan_use(plan, check_use(use, at), cl, at)
    if (is.null(plan$source)) {
      if (!is.null(cl)) {
        # The blocks the workers send back, and the matrix they are joined into.
        np <- as.double(nrow(plan$pred))
        nr <- as.double(nrow(plan$resp))
        check_memory(sprintf("the %s x %s correlations joined from the workers of `cl`",
                             row_number(np), row_number(nr)), 16 * np * nr, np * nr)
      }
      v <- run_values(plan, "cor", list(plan$use))
      plan_warnings(plan, v)
      return(shape_cor(drop_codes(v), rownames(plan$pred), rownames(plan$resp)))
    }
    got <- run_values(plan, "cor", list(plan$use))
    plan_warnings(plan, got)
    on_grid(shape_cor(got$values, rownames(plan$pred), got$names), plan, "cor")
  })
}

fieldLm <- function(pred, resp, row = 1L, residuals = FALSE, use = "everything", cl = NULL) {
  at <- at_call("fieldLm", sys.call())
  with_memory_face(at, {
    plan <- plan_fields(pred, resp, at)
    on.exit(end_plan(plan))
    row <- check_row(row, plan$full, "row", at)
    residuals <- check_flag(residuals, "residuals", at)
    plan <- plan_use(plan, check_use(use, at), cl, at)
    extra <- list(row, plan$use, residuals)
    if (is.null(plan$source)) {
      full <- plan$resp_full
      if (residuals) {
        # The residuals put back in their columns, and with `cl` the blocks of them the workers
        # send back and the matrix they are joined into.
        nr <- as.double(nrow(full))
        joined <- if (is.null(cl)) 0 else 16 * nr * ncol(plan$resp)
        check_memory(sprintf("the residuals of %s response rows", row_number(nr)),
                     8 * nr * ncol(full) + joined, nr * ncol(full))
      }
      v <- run_values(plan, "lm", extra)
      plan_warnings(plan, row = row)
      return(with_predictor(shape_lm(v, rownames(full), residuals, ncol(full), plan$columns,
                                     colnames(full)), plan, row))
    }
    got <- run_values(plan, "lm", extra)
    plan_warnings(plan, got, row = row)
    on_grid(with_predictor(shape_lm(got$values, got$names, residuals, ncol(plan$full),
                                    plan$columns, got$columns), plan, row), plan, "lm", row)
  })
}

print.zelk_lm <- function(x, ...) {
  print(x$summary, ...)
  cat(sprintf("Residuals: a %d x %d matrix, one row per response row (`$residuals`)\n",
              nrow(x$residuals), ncol(x$residuals)))
  invisible(x)
}

residuals.zelk_lm <- function(object, ...) object$residuals

# A fit with its residuals keeps the predictor row too (attribute "x", every observation), for
# fitted() (field-fit-methods.R).
with_predictor <- function(fit, plan, row) {
  if (inherits(fit, "zelk_lm")) attr(fit, "x") <- unname(plan$full[row, ])
  fit
}

# The table as a plain data frame.
as.data.frame.zelk_fit <- function(x, ...) {
  class(x) <- "data.frame"
  x
}

# Over a grid the summary is a zelk_grid_fit, whose long form is the table.
as.data.frame.zelk_lm <- function(x, ...) {
  if (inherits(x$summary, "zelk_grid_fit")) as.data.frame(x$summary, ...) else x$summary
}

