# How often fieldTest rejects a true null at nominal 5%, with smooth predictors. bench/run.R
# sources this file before it calls main(); the simulation runs alone, and only when asked (it
# takes about 15 minutes on 15 threads, so the full `make bench` leaves it out):
#
#   ZELK_BENCH_ONLY=calibration make bench    writes bench/results-calibration.md
#                                             (ZELK_BENCH_CALIBRATION_OUT=<prefix>: <prefix>.md)
#
# Knobs: ZELK_BENCH_CALIBRATION_REPS (replicates per cell, default 400), _DRAWS (draws of each
# test, default 199), ZELK_BENCH_THREADS (options(Zelk.threads), default all cores).
#
# Each replicate makes, from its own seed, one predictor and one field of 1,000 rows, all
# independent stationary AR(1) series with the same coefficient phi (x[1] ~ N(0, 1), then
# x[t] = phi x[t - 1] + sqrt(1 - phi^2) e[t]): the null is true, the predictor explains nothing.
# The fields of 1, 10, 100 and 1,000 rows are its first rows. Every way of drawing the null is
# run on the same predictor and fields (score "r2"), and rejects when p <= 0.05:
#   block 1, 5, 10                    circular block permutation of that length
#   acf rule                          L = the first lag at which the predictor's sample
#                                     autocorrelation is below 0.2 (acf up to lag m - 1)
#   acf rule, at least 10 blocks      that L, at most floor(m / 10)
#   phase                             method = "phase" (Ebisuzaki 1997)
# A rejection rate over R replicates has the binomial standard error sqrt(p (1 - p) / R): at
# R = 400, 1.1 percentage points at 5%, 2.5 at 50%.

CALIBRATION_PHI <- c(0, 0.5, 0.9)
CALIBRATION_M <- c(60L, 480L)
CALIBRATION_ROWS <- c(1L, 10L, 100L, 1000L)
CALIBRATION_REPS <- as.integer(Sys.getenv("ZELK_BENCH_CALIBRATION_REPS", "400"))
CALIBRATION_DRAWS <- as.integer(Sys.getenv("ZELK_BENCH_CALIBRATION_DRAWS", "199"))
CALIBRATION_WAYS <- c("block 1", "block 5", "block 10", "acf rule",
                      "acf rule, at least 10 blocks", "phase")

ar1_rows <- function(rows, m, phi) {
  out <- matrix(0, rows, m)
  out[, 1] <- stats::rnorm(rows)
  e <- sqrt(1 - phi^2)
  for (t in 2:m) out[, t] <- phi * out[, t - 1] + e * stats::rnorm(rows)
  out
}

acf_block <- function(x) {
  r <- stats::acf(x, lag.max = length(x) - 1L, plot = FALSE)$acf[-1L]
  L <- which(r < 0.2)[1L]
  if (is.na(L)) length(x) else L
}

# One replicate: a logical matrix, ways x field sizes, of rejections, and the acf rule's L.
calibration_replicate <- function(phi, m, seed) {
  set.seed(seed)
  x <- ar1_rows(1L, m, phi)
  field <- ar1_rows(max(CALIBRATION_ROWS), m, phi)
  L <- acf_block(as.vector(x))
  blocks <- list(`block 1` = 1L, `block 5` = 5L, `block 10` = 10L, `acf rule` = L,
                 `acf rule, at least 10 blocks` = min(L, m %/% 10L))
  out <- matrix(NA, length(CALIBRATION_WAYS), length(CALIBRATION_ROWS),
                dimnames = list(CALIBRATION_WAYS, CALIBRATION_ROWS))
  for (j in seq_along(CALIBRATION_ROWS)) {
    resp <- field[seq_len(CALIBRATION_ROWS[[j]]), , drop = FALSE]
    for (way in CALIBRATION_WAYS) {
      p <- if (way == "phase") {
        Zelk::fieldTest(x, resp, n = CALIBRATION_DRAWS, method = "phase")$p.value
      } else {
        Zelk::fieldTest(x, resp, n = CALIBRATION_DRAWS, block = blocks[[way]])$p.value
      }
      out[way, j] <- p <= 0.05
    }
  }
  list(reject = out, L = L)
}

calibration_rows <- function() {
  old <- options(Zelk.threads = ZELK_THREADS)
  on.exit(options(old))
  cells <- list()
  for (phi in CALIBRATION_PHI) {
    for (m in CALIBRATION_M) {
      t0 <- proc.time()[["elapsed"]]
      seeds <- 100000L * match(phi, CALIBRATION_PHI) + 10000L * match(m, CALIBRATION_M) +
        seq_len(CALIBRATION_REPS)
      reps <- lapply(seeds, function(s) calibration_replicate(phi, m, s))
      rate <- Reduce(`+`, lapply(reps, `[[`, "reject")) / CALIBRATION_REPS
      Ls <- vapply(reps, `[[`, 0, "L")
      message(sprintf("phi %.1f, m %d: %.0f s", phi, m, proc.time()[["elapsed"]] - t0))
      cells[[length(cells) + 1L]] <- list(phi = phi, m = m, rate = rate,
                                          L = stats::quantile(Ls, c(0.1, 0.5, 0.9), type = 1))
    }
  }
  cells
}

calibration_table <- function(cells) {
  rows <- lapply(cells, function(cell) {
    ways <- CALIBRATION_WAYS
    label <- ifelse(ways == "acf rule", sprintf("acf rule (L %d, %d to %d)", cell$L[[2]],
                                                cell$L[[1]], cell$L[[3]]), ways)
    label[ways == "acf rule, at least 10 blocks"] <- sprintf(
      "acf rule, at most %d (10 blocks)", cell$m %/% 10L)
    pct <- matrix(sprintf("%.1f%%", 100 * cell$rate), nrow(cell$rate))
    data.frame(phi = format(cell$phi, nsmall = 1), m = cell$m, null = label, pct,
               check.names = FALSE)
  })
  table <- do.call(rbind, rows)
  names(table)[-(1:3)] <- paste(format(CALIBRATION_ROWS, big.mark = ",", trim = TRUE), "rows")
  table
}

calibration_main <- function() {
  suppressPackageStartupMessages(library(Zelk))
  t0 <- proc.time()[["elapsed"]]
  cells <- calibration_rows()
  elapsed <- proc.time()[["elapsed"]] - t0
  se <- function(p) 100 * sqrt(p * (1 - p) / CALIBRATION_REPS)
  out <- paste0(Sys.getenv("ZELK_BENCH_CALIBRATION_OUT",
                           file.path(BENCH_DIR, "results-calibration")), ".md")
  writeLines(c(
    "# Zelk benchmark: fieldTest's rejection rate under a true null, at nominal 5%", "",
    machine_header(), "",
    sprintf(paste("Independent AR(1) predictor and field rows with the same coefficient phi;",
                  "score \"r2\", %d draws per test, %d replicates per row (one predictor and",
                  "one field of 1,000 rows each, whose first 1, 10, 100 rows are the smaller",
                  "fields; every null on the same replicates). Binomial standard error of a",
                  "rate: %.1f points at 5%%, %.1f at 20%%, %.1f at 50%%. acf rule: L the first",
                  "lag at which the predictor's own sample autocorrelation is below 0.2 (its",
                  "median, 10%% and 90%% points over the replicates in brackets). Whole run:",
                  "%.1f minutes on %d threads."),
            CALIBRATION_DRAWS, CALIBRATION_REPS, se(0.05), se(0.2), se(0.5), elapsed / 60,
            ZELK_THREADS), "",
    md_table(calibration_table(cells))), out)
  message("Done: ", out)
}

calibration_grid_main <- main
main <- function() {
  if (ONLY == "calibration") return(calibration_main())
  calibration_grid_main()
}
