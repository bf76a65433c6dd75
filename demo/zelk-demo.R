# A tour of the field analysis on a small synthetic field, then the exact functions it is built on.
library(Zelk)

show <- function(title, value) {
  cat("\n== ", title, "\n", sep = "")
  print(value)
}

set.seed(2026)
m <- 12                                   # observations per series
signal <- cumsum(rnorm(m))
pred <- rbind(copy = signal + rnorm(m, sd = 0.3),     # predictor rows: two noisy copies of the
              mirror = -signal + rnorm(m, sd = 0.3),  # signal and one unrelated series
              noise = rnorm(m))
resp <- rbind(strong = 2 * signal + rnorm(m, sd = 0.5),
              weak = signal + rnorm(m),
              none = rnorm(m),
              against = -signal + rnorm(m, sd = 0.2))
resp["weak", c(4, 9)] <- NA               # two gaps
cat("pred: ", nrow(pred), " rows x ", m, " columns; resp: ", nrow(resp), " rows\n", sep = "")

show("fieldCor(pred, resp, use = \"pairwise.complete.obs\"): every pair's correlation",
     round(fieldCor(pred, resp, use = "pairwise.complete.obs"), 3))
show("fieldScores(pred, resp): summed squared correlations (the gaps' row adds 0)",
     fieldScores(pred, resp))
show("fieldScores(..., use = \"pairwise.complete.obs\"): each pair on the observations it has",
     fieldScores(pred, resp, use = "pairwise.complete.obs"))
show("fieldScores(..., \"agreement\", use = \"pairwise.complete.obs\"): steps moving alike",
     fieldScores(pred, resp, "agreement", use = "pairwise.complete.obs"))
show("fieldLm(pred, resp, \"copy\", use = \"pairwise.complete.obs\"): each response row on copy",
     fieldLm(pred, resp, "copy", use = "pairwise.complete.obs"))

# The exact functions underneath: under use = "everything" the same bits.
show("identical(fieldScores(pred, resp, \"r2var\"), predRsquaredSum(pred, resp, FALSE)), unnamed",
     identical(unname(fieldScores(pred, resp, "r2var")), predRsquaredSum(pred, resp, FALSE)))
show("corC(x, y) of the first pair", corC(pred[1, ], resp[1, ]))

# The same field scored by two worker processes gives exactly the one-process result.
cl <- parallel::makePSOCKcluster(2)
invisible(parallel::clusterCall(cl, function(paths) .libPaths(paths), .libPaths()))
show("fieldScores(..., cl = a cluster of two): identical to the single call",
     identical(fieldScores(pred, resp, "r2var", cl = cl), fieldScores(pred, resp, "r2var")))
parallel::stopCluster(cl)

show("a failure says what to do",
     tryCatch(fieldScores(pred, t(resp)), error = conditionMessage))
