# The last step of the face's pipeline (plan.R): the values of a call given their names and
# their shape, one shaper per result kind, whether they were computed on a matrix or a source,
# here or over `cl`.
#
#   shape_scores(values, names, na.rm)          the scores, named by the predictor rows; with
#                                               na.rm, attribute "terms" (unnamed doubles, the
#                                               terms each score added; 0 where no response
#                                               row was read)
#   shape_cor(values, row_names, col_names)     the np x nr correlations, with dimnames when
#                                               either matrix has names
#   shape_lm(v, row_names, residuals, m, columns, col_names)
#                                               fieldLm's data frame (r, intercept, slope, t,
#                                               df, p.value), and with `residuals` the
#                                               residuals put back in their columns of m
#   test_result(observed, tally, n, names, about)
#                                               fieldTest's table (field-test.R)

shape_scores <- function(values, names, na.rm = FALSE) {
  terms <- attr(values, "terms", exact = TRUE)
  attributes(values) <- NULL
  names(values) <- names
  if (na.rm) attr(values, "terms") <- if (is.null(terms)) numeric(length(values)) else terms
  values
}

shape_cor <- function(values, row_names, col_names) {
  # The names are the rows' alone: rbind() of the blocks of a split call puts list(NULL, NULL)
  # on a matrix without columns, which the call without `cl` does not have.
  dimnames(values) <- NULL
  names <- list(row_names, col_names)
  if (!all(vapply(names, is.null, logical(1)))) dimnames(values) <- names
  values
}

shape_lm <- function(v, row_names, residuals, m, columns, col_names) {
  summary <- named_rows(data.frame(r = v$r, intercept = v$intercept, slope = v$slope, t = v$t,
                                   df = v$df, p.value = t_p_value(v$t, v$df)), row_names)
  class(summary) <- c("zelk_fit", "data.frame")
  if (!residuals) return(summary)
  spread <- matrix(NA_real_, length(v$r), m)
  if (!is.null(row_names) || !is.null(col_names)) dimnames(spread) <- list(row_names, col_names)
  spread[, columns] <- v$residuals
  structure(list(summary = summary, residuals = spread), class = "zelk_lm")
}

# The two-sided p-value of a t statistic on df degrees of freedom, as summary(lm()) and
# cor.test() give it: 2 * pt(-|t|, df); NA where t is NA or df < 1 (no residual freedom left:
# two observations or fewer).
t_p_value <- function(t, df) {
  p <- rep(NA_real_, length(t))
  ok <- !is.na(t) & !is.na(df) & df >= 1
  p[ok] <- 2 * stats::pt(-abs(t[ok]), df[ok])
  p
}

# A data frame's row names must be unique and not NA; a matrix's need be neither.
named_rows <- function(frame, names) {
  if (is.null(names)) return(frame)
  names[is.na(names)] <- "NA"
  row.names(frame) <- make.unique(names)
  frame
}
