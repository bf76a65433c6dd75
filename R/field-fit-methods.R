# coef(), fitted() and residuals() of fieldLm's results, as R users call them on lm():
#
#   coef(fit)       the intercept and the slope of every response row: an nr x 2 matrix
#                   ("(Intercept)", "slope"), or over a grid an array of the grid's dimensions
#                   by those two
#   fitted(fit)     intercept + slope * x at the observations each fit used (NA elsewhere), x
#                   the predictor row: only where the residuals were kept, whose places say
#                   which observations those are (fieldLm(residuals = TRUE))
#   residuals(fit)  the residuals kept; without them an error that says to keep them
#
# fieldLm's table (a data frame of class "zelk_fit") and its grid (a "zelk_grid_fit") hold the
# fits only; with residuals = TRUE the result is a "zelk_lm", which also holds the predictor row
# (attribute "x").

coef.zelk_fit <- function(object, ...) {
  out <- cbind(`(Intercept)` = object$intercept, slope = object$slope)
  rownames(out) <- attr(object, "row.names")
  if (is.integer(attr(object, "row.names"))) rownames(out) <- NULL
  out
}

coef.zelk_grid_fit <- function(object, ...) {
  a <- unclass(object$intercept)
  d <- dim(a)
  names <- dimnames(a)
  out <- c(as.vector(a), as.vector(unclass(object$slope)))
  dim(out) <- c(d, 2L)
  dimnames(out) <- c(names, list(coefficient = c("(Intercept)", "slope")))
  out
}

coef.zelk_lm <- function(object, ...) coef(object$summary)

fitted.zelk_lm <- function(object, ...) {
  x <- attr(object, "x", exact = TRUE)
  e <- object$residuals
  if (is.null(x) || !is.matrix(e)) {
    abort_kept("`fitted()` has no predictor row in this result.",
               "Take the fitted values of a fieldLm() result on a matrix or a netCDF source.",
               at_call("fitted", sys.call()))
  }
  a <- as.vector(unclass(object$summary$intercept))
  b <- as.vector(unclass(object$summary$slope))
  f <- a + outer(b, x)
  f[is.na(e)] <- NA_real_
  dimnames(f) <- dimnames(e)
  f
}

fitted.zelk_fit <- function(object, ...) not_kept("fitted", sys.call())
fitted.zelk_grid_fit <- function(object, ...) not_kept("fitted", sys.call())
residuals.zelk_fit <- function(object, ...) not_kept("residuals", sys.call())
residuals.zelk_grid_fit <- function(object, ...) not_kept("residuals", sys.call())

not_kept <- function(fn, call) {
  abort_kept(sprintf("`%s()` needs the residuals, which this fieldLm() result does not keep.",
                     fn),
             "Call fieldLm(..., residuals = TRUE) to keep them.", at_call(fn, call))
}
