# The field kernels. Without `cl` each function is its entry point and nothing more; with `cl`
# the same call is split over processes (split.R).

predRsquaredSum <- function(pred, resp, unitVariance, cl = NULL) {
  if (is.null(cl)) {
    return(.Call("Zelk_predRsquaredSum", pred, resp, unitVariance, PACKAGE = "Zelk"))
  }
  split_field("Zelk_predRsquaredSum", pred, resp, list(unitVariance), "pred", cl)
}

respLmParam <- function(pred, resp, predRow, cl = NULL) {
  if (is.null(cl)) {
    return(.Call("Zelk_respLmParam", pred, resp, predRow, PACKAGE = "Zelk"))
  }
  split_field("Zelk_respLmParam", pred, resp, list(predRow), "resp", cl)
}

iodaSumC <- function(pred, resp, cl = NULL) {
  if (is.null(cl)) {
    return(.Call("Zelk_iodaSumC", pred, resp, PACKAGE = "Zelk"))
  }
  split_field("Zelk_iodaSumC", pred, resp, list(), "pred", cl)
}
