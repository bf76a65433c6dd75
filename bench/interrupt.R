# How long Ctrl-C takes to reach the prompt during a long respLmParam, whose summaries only R's
# thread may make, in a session whose heap is already large (the summaries of an earlier call
# are kept): R's collector then runs long, and while it runs nothing else can.
#
#   R_LIBS=.lib Rscript bench/interrupt.R [ROWS] [THREADS] [ROUNDS]
#
# A child R process keeps one call's result, starts a second call, and the parent sends SIGINT
# a few seconds in; the child writes down when its handler ran. Prints one line per round and
# the median, and `gc.time()`'s share of the wait.
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args) >= 1) as.numeric(args[[1]]) else 12e6
threads <- if (length(args) >= 2) as.integer(args[[2]]) else 15L
rounds <- if (length(args) >= 3) as.integer(args[[3]]) else 3L

dir <- tempfile("zelk-interrupt-")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE), add = TRUE)
child <- file.path(dir, "child.R")
writeLines(c(
  "library(Zelk)",
  sprintf("options(Zelk.threads = %dL)", threads),
  "args <- commandArgs(trailingOnly = TRUE); mark <- args[[1]]",
  sprintf("rows <- %.0f", rows),
  "set.seed(1)",
  "pred <- matrix(runif(2 * 4), 2)",
  "resp <- matrix(runif(rows * 4), rows)",
  "kept <- respLmParam(pred, resp, 0L)",
  "gc0 <- gc.time()[[1]]",
  "writeLines(format(as.numeric(Sys.time()), digits = 15), paste0(mark, '.start'))",
  "how <- tryCatch({ respLmParam(pred, resp, 1L); 'finished' },",
  "                interrupt = function(e) format(as.numeric(Sys.time()), digits = 15))",
  "writeLines(c(how, format(gc.time()[[1]] - gc0)), paste0(mark, '.end'))"
), child)

wait_for <- function(path, seconds) {
  deadline <- Sys.time() + seconds
  while (!file.exists(path) && Sys.time() < deadline) Sys.sleep(0.02)
  file.exists(path)
}

latencies <- numeric()
for (round in seq_len(rounds)) {
  mark <- file.path(dir, paste0("round", round))
  pid_file <- paste0(mark, ".pid")
  system2(file.path(R.home("bin"), "Rscript"),
          c("-e", shQuote(sprintf("writeLines(as.character(Sys.getpid()), '%s'); source('%s')",
                                  pid_file, child)), shQuote(mark)),
          wait = FALSE, stdout = FALSE, stderr = FALSE,
          env = "R_DEFAULT_PACKAGES=stats,methods")
  if (!wait_for(paste0(mark, ".start"), 600)) stop("the child did not start its second call")
  pid <- as.integer(readLines(pid_file))
  Sys.sleep(as.numeric(Sys.getenv("ZELK_INTERRUPT_AFTER", "3")))
  sent <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  if (!wait_for(paste0(mark, ".end"), 600)) stop("the child did not end")
  Sys.sleep(0.1)
  end <- readLines(paste0(mark, ".end"))
  if (end[[1]] == "finished") {
    cat(sprintf("round %d: the call finished before the interrupt\n", round))
    next
  }
  latency <- as.numeric(end[[1]]) - sent
  latencies <- c(latencies, latency)
  cat(sprintf("round %d: interrupt answered after %.2f s (R's collector: %s s of the call)\n",
              round, latency, end[[2]]))
}
cat(sprintf("%s response rows x 4 columns, %d threads: median %.2f s, max %.2f s\n",
            format(rows, big.mark = ","), threads, stats::median(latencies), max(latencies)))
