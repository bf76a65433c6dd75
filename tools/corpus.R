# Writes the results of every entry point on a fixed corpus to the file given as the second
# argument, using the package installed in the library given as the first. Two builds agree to
# the bit when their files are byte-identical.
args <- commandArgs(trailingOnly = TRUE)
library(Zelk, lib.loc = args[[1]])
call <- function(name, ...) .Call(name, ..., PACKAGE = "Zelk")

set.seed(20261220)
messy <- function(n, p = 0.02) {
  x <- rnorm(n) * 10^sample(-3:3, n, replace = TRUE)
  hit <- runif(n) < p
  x[hit] <- sample(c(NA, NaN, Inf, -Inf, -0, 0), sum(hit), replace = TRUE)
  x
}
shapes <- list(c(1, 1, 1), c(1, 37, 65), c(13, 1, 64), c(7, 9, 0), c(25, 77, 130), c(241, 301, 33))
out <- list()
for (s in shapes) {
  pred <- matrix(messy(s[1] * s[3]), s[1]); resp <- matrix(messy(s[2] * s[3]), s[2])
  clean_pred <- matrix(rnorm(s[1] * s[3]), s[1]); clean_resp <- matrix(rnorm(s[2] * s[3]), s[2])
  key <- paste(s, collapse = "x")
  out[[key]] <- list(
    call("Zelk_predRsquaredSum", pred, resp, TRUE), call("Zelk_predRsquaredSum", pred, resp, FALSE),
    call("Zelk_predRsquaredSum", clean_pred, clean_resp, FALSE),
    call("Zelk_iodaSumC", pred, resp), call("Zelk_iodaSumC", clean_pred, clean_resp),
    call("Zelk_respLmParam", pred, resp, 0L), call("Zelk_respLmParam", clean_pred, clean_resp, 0L))
}
for (n in c(0, 1, 2, 17, 1000)) {
  x <- messy(n); y <- messy(n)
  out[[paste0("series", n)]] <- list(call("Zelk_corC", x, y), call("Zelk_lmC", x, y),
                                     call("Zelk_findudC", x), call("Zelk_iodaC", x, y))
}
writeBin(serialize(out, NULL, xdr = FALSE), args[[2]])
