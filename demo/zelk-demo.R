# A tour of the seven entry points on a small synthetic field.
library(Zelk)

call <- function(name, ...) .Call(name, ..., PACKAGE = "Zelk")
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
show("Zelk_corC(x, y): correlation", call("Zelk_corC", x, y))
s <- call("Zelk_lmC", x, y)
show("Zelk_lmC(x, y): r, intercept, slope, t and df (residuals omitted)",
     c(r = s[[1]], intercept = s[[2]], slope = s[[3]], t = s[[5]], df = s[[6]]))
show("Zelk_findudC(x): direction of each step (+1 rise, -1 fall or level)",
     call("Zelk_findudC", x))
show("Zelk_iodaC(x, y): share of steps moving alike", call("Zelk_iodaC", x, y))

show("Zelk_predRsquaredSum(pred, resp, TRUE): summed squared correlations per predictor row",
     call("Zelk_predRsquaredSum", pred, resp, TRUE))
show("Zelk_predRsquaredSum(pred, resp, FALSE): weighted by each response row's variance",
     call("Zelk_predRsquaredSum", pred, resp, FALSE))
fits <- call("Zelk_respLmParam", pred, resp, 0L)
show("Zelk_respLmParam(pred, resp, 0L): slope of every response row on predictor row 0",
     vapply(fits, function(f) f[[3]], numeric(1)))
show("Zelk_iodaSumC(pred, resp): summed directional agreement per predictor row",
     call("Zelk_iodaSumC", pred, resp))

# Scoring blocks of predictor rows in separate processes gives exactly the one-process result.
if (.Platform$OS.type == "unix") {
  blocks <- split(seq_len(nrow(pred)), c(1, 1, 2))
  parts <- parallel::mclapply(blocks, function(rows) {
    call("Zelk_predRsquaredSum", pred[rows, , drop = FALSE], resp, TRUE)
  }, mc.cores = 2)
  show("split over two worker processes, identical to the single call",
       identical(unlist(parts, use.names = FALSE), call("Zelk_predRsquaredSum", pred, resp, TRUE)))
}

show("a failure is an R error with classes",
     tryCatch(call("Zelk_corC", 1:3, 1:4), error = function(e) class(e)))
