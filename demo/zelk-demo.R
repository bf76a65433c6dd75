# A tour of the seven functions on a small synthetic field.
library(Zelk)

show <- function(title, value) {
  cat("\n== ", title, "\n", sep = "")
  print(value)
}

set.seed(2026)
m <- 12                                   # observations per series
signal <- cumsum(rnorm(m))
pred <- rbind(signal + rnorm(m, sd = 0.3),  # predictor rows: two noisy copies of the signal
              -signal + rnorm(m, sd = 0.3),
              rnorm(m))                     # and one unrelated series
resp <- rbind(2 * signal + rnorm(m, sd = 0.5),
              signal + rnorm(m),
              rnorm(m),
              -signal + rnorm(m, sd = 0.2))
cat("pred: ", nrow(pred), " rows x ", m, " columns; resp: ", nrow(resp), " rows\n", sep = "")

x <- pred[1, ]; y <- resp[1, ]
show("corC(x, y): correlation", corC(x, y))
s <- lmC(x, y)
show("lmC(x, y): r, intercept, slope, t and df (residuals omitted)",
     c(r = s[[1]], intercept = s[[2]], slope = s[[3]], t = s[[5]], df = s[[6]]))
show("findudC(x): direction of each step (+1 rise, -1 fall or level)", findudC(x))
show("iodaC(x, y): share of steps moving alike", iodaC(x, y))

show("predRsquaredSum(pred, resp, TRUE): summed squared correlations per predictor row",
     predRsquaredSum(pred, resp, TRUE))
show("predRsquaredSum(pred, resp, FALSE): weighted by each response row's variance",
     predRsquaredSum(pred, resp, FALSE))
fits <- respLmParam(pred, resp, 0L)
show("respLmParam(pred, resp, 0L): slope of every response row on the first predictor row",
     vapply(fits, function(f) f[[3]], numeric(1)))
show("iodaSumC(pred, resp): summed directional agreement per predictor row",
     iodaSumC(pred, resp))

# The same field scored by two worker processes gives exactly the one-process result.
cl <- parallel::makePSOCKcluster(2)
invisible(parallel::clusterCall(cl, function(paths) .libPaths(paths), .libPaths()))
show("predRsquaredSum(..., cl = a cluster of two): identical to the single call",
     identical(predRsquaredSum(pred, resp, FALSE, cl = cl), predRsquaredSum(pred, resp, FALSE)))
parallel::stopCluster(cl)

show("a failure is an R error with classes",
     tryCatch(corC(1:3, 1:4), error = function(e) class(e)))
