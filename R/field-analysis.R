# The field analysis in R's own terms: names, missing values through `use` as in cor(), rows
# counted from 1, errors that say what to do. Each function checks every argument first
# (checks.R), drops the incomplete columns itself under "complete.obs", and takes its numbers
# from field-values.R, in this process or split over `cl` (split.R): scores and correlations by
# blocks of predictor rows, regressions by blocks of response rows. The numbers are the same
# bits either way, since each value depends on its own predictor (or response) row alone.
# `resp` may also be a source (blockSource, ncdfSource), which scan-face.R reads block by block.
# Memory the system cannot give fails as zelk_memory_error (checks.R, with_memory_face): what the
# kernels allocate is checked by the library, what R code here allocates (a result joined from
# the workers, residuals put back in their columns) by check_memory.

use_choices <- c("everything", "pairwise.complete.obs", "complete.obs")
score_choices <- c("r2", "r2var", "agreement")

fieldScores <- function(pred, resp, score = c("r2", "r2var", "agreement"), use = "everything",
                        cl = NULL) {
  at <- at_call("fieldScores", sys.call())
  with_memory_face(at, {
    if (is_source(resp)) return(scan_scores(pred, resp, score, use, cl, at))
    field <- check_fields(pred, resp, at)
    score <- check_choice(score, score_choices, "score", at)
    use <- check_choice(use, use_choices, "use", at)
    check_cl(cl, at)
    field <- complete_field(field, use, at)
    values <- split_face("field_scores_values", field, list(score, value_use(use)), "pred", cl,
                         NULL, at)
    names(values) <- rownames(field$pred)
    values
  })
}

fieldCor <- function(pred, resp, use = "everything", cl = NULL) {
  at <- at_call("fieldCor", sys.call())
  with_memory_face(at, {
    if (is_source(resp)) return(scan_cor(pred, resp, use, cl, at))
    field <- check_fields(pred, resp, at)
    use <- check_choice(use, use_choices, "use", at)
    check_cl(cl, at)
    field <- complete_field(field, use, at)
    if (!is.null(cl)) {
      # The blocks the workers send back, and the matrix they are joined into.
      np <- as.double(nrow(field$pred))
      nr <- as.double(nrow(field$resp))
      check_memory(sprintf("the %s x %s correlations joined from the workers of `cl`",
                           row_number(np), row_number(nr)), 16 * np * nr, np * nr)
    }
    values <- split_face("field_cor_values", field, list(value_use(use)), "pred", cl,
                         function(parts) do.call(rbind, parts), at)
    # The names are the rows' alone: rbind() of the blocks of a split call puts list(NULL, NULL)
    # on a matrix without columns, which the call without `cl` does not have.
    dimnames(values) <- NULL
    names <- list(rownames(field$pred), rownames(field$resp))
    if (!all(vapply(names, is.null, logical(1)))) dimnames(values) <- names
    values
  })
}

fieldLm <- function(pred, resp, row = 1L, residuals = FALSE, use = "everything", cl = NULL) {
  at <- at_call("fieldLm", sys.call())
  with_memory_face(at, {
    if (is_source(resp)) return(scan_lm(pred, resp, row, residuals, use, cl, at))
    field <- check_fields(pred, resp, at)
    row <- check_row(row, field$pred, "row", at)
    residuals <- check_flag(residuals, "residuals", at)
    use <- check_choice(use, use_choices, "use", at)
    check_cl(cl, at)
    kept <- complete_field(field, use, at)
    if (residuals) {
      # The residuals put back in their columns, and with `cl` the blocks of them the workers
      # send back and the matrix they are joined into.
      nr <- as.double(nrow(field$resp))
      joined <- if (is.null(cl)) 0 else 16 * nr * ncol(kept$resp)
      check_memory(sprintf("the residuals of %s response rows", row_number(nr)),
                   8 * nr * ncol(field$resp) + joined, nr * ncol(field$resp))
    }
    v <- split_face("field_lm_values", kept, list(row, value_use(use), residuals), "resp", cl,
                    join_lm_values, at)
    summary <- data.frame(r = v$r, intercept = v$intercept, slope = v$slope, t = v$t, df = v$df)
    row_names <- rownames(field$resp)
    # A data frame's row names must be unique and not NA; a matrix's need be neither.
    if (!is.null(row_names)) {
      row_names[is.na(row_names)] <- "NA"
      row.names(summary) <- make.unique(row_names)
    }
    if (!residuals) return(summary)
    spread <- matrix(NA_real_, nrow(field$resp), ncol(field$resp),
                     dimnames = dimnames(field$resp))
    spread[, attr(kept, "columns")] <- v$residuals
    structure(list(summary = summary, residuals = spread), class = "zelk_lm")
  })
}

print.zelk_lm <- function(x, ...) {
  print(x$summary, ...)
  cat(sprintf("Residuals: a %d x %d matrix, one row per response row (`$residuals`)\n",
              nrow(x$residuals), ncol(x$residuals)))
  invisible(x)
}

residuals.zelk_lm <- function(object, ...) object$residuals

as.data.frame.zelk_lm <- function(x, ...) x$summary

# ---- the pieces ---------------------------------------------------------------------------

# Under "complete.obs", the columns with a value in every row of both matrices; the columns kept
# ride along as an attribute, so that residuals can be put back in their places.
complete_field <- function(field, use, at) {
  keep <- if (use == "complete.obs") {
    complete_columns(field$pred, field$resp, at)
  } else {
    rep(TRUE, ncol(field$pred))
  }
  if (!all(keep)) {
    field$pred <- field$pred[, keep, drop = FALSE]
    field$resp <- field$resp[, keep, drop = FALSE]
  }
  attr(field, "columns") <- which(keep)
  field
}

# What the values are computed under once complete.obs has dropped its columns.
value_use <- function(use) if (use == "complete.obs") "everything" else use

# The values in this process, or split over `cl`. A failure of the split itself (a worker
# without Zelk) gets the classes and the call of the face's own failures.
split_face <- function(values, field, extra, by, cl, join, at) {
  if (is.null(cl)) {
    return(do.call(values, c(list(field$pred, field$resp), extra)))
  }
  tryCatch(split_field(values, field$pred, field$resp, extra, by, cl, join),
           zelk_cluster_error = function(e) {
             class(e) <- c(setdiff(class(e), c("error", "condition")), "zelk_error", "error",
                           "condition")
             e$call <- at$call
             stop(e)
           })
}

join_lm_values <- function(parts) {
  joined <- lapply(c(r = "r", intercept = "intercept", slope = "slope", t = "t", df = "df"),
                   function(k) unlist(lapply(parts, `[[`, k), use.names = FALSE))
  joined["residuals"] <- list(if (!is.null(parts[[1L]]$residuals)) {
    do.call(rbind, lapply(parts, `[[`, "residuals"))
  })
  joined
}
