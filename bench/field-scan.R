# Benchmark of fields scanned block by block (fieldScores with a source in place of `resp`):
# sourced by bench/run.R, whose main() it extends; `ZELK_BENCH_ONLY=scan` runs this section
# alone. Writes <out>.md, <out> defaulting to bench/results-scan.
#
#   1. A netCDF file of CELLS x TIMES doubles, written here with ncdf4 and removed afterwards,
#      scanned with PRED predictor rows: peak resident memory (VmHWM of the process that scans)
#      and response rows per second, against the in-memory call on the file's first rows.
#      The same file read without scoring (what the reading alone costs), and the same field
#      through a reader function that makes its blocks on the fly.
#   2. The chain over WORKERS PSOCK workers on localhost, each reading its own slab through a
#      reader: the call against the single in-memory call, and its critical path (the sums
#      handed from worker to worker, each folding its terms) as a share of the call.
# Each measurement runs in a process of its own (this script again, ZELK_BENCH_ROLE=scan-child),
# so that its peak memory is its own.
#
# Knobs (environment variables):
#   ZELK_BENCH_SCAN_SIZE   "full" (default): 2,000,000 x 1,000 (16 GB) with 500 predictor rows,
#                          chain 500 x 400,000 x 500; "reduced": 20,000 x 1,000 with 50, chain
#                          50 x 40,000 x 500.
#   ZELK_BENCH_SCAN_CELLS, _TIMES, _PRED, _CHAIN_PRED, _CHAIN_ROWS, _CHAIN_TIMES, _WORKERS
#                          override the preset's numbers one by one
#   ZELK_BENCH_SCAN_MEMORY bytes per block (options(Zelk.blockMemory)); default the package's
#                          2^28 (full) or 2^24 (reduced)
#   ZELK_BENCH_SCAN_JOBS   which runs: any of memory,read,ncdf,reader,chain (default: all)
#   ZELK_BENCH_SCAN_DIR    where the netCDF file is written (default: tempdir())
#   ZELK_BENCH_SCAN_OUT    output prefix (default bench/results-scan)

SCAN_PRESETS <- list(
  full = c(cells = 2e6, times = 1000, pred = 500, chain_pred = 500, chain_rows = 4e5,
           chain_times = 500, workers = 4, memory = 2^28),
  reduced = c(cells = 2e4, times = 1000, pred = 50, chain_pred = 50, chain_rows = 4e4,
              chain_times = 500, workers = 4, memory = 2^24))

scan_knobs <- function() {
  size <- Sys.getenv("ZELK_BENCH_SCAN_SIZE", "full")
  if (!size %in% names(SCAN_PRESETS)) stop("ZELK_BENCH_SCAN_SIZE must be full or reduced")
  k <- SCAN_PRESETS[[size]]
  for (name in names(k)) {
    v <- Sys.getenv(paste0("ZELK_BENCH_SCAN_", toupper(name)), "")
    if (nzchar(v)) k[[name]] <- as.numeric(v)
  }
  c(as.list(k), size = size,
    dir = Sys.getenv("ZELK_BENCH_SCAN_DIR", tempdir()),
    jobs = list(trimws(strsplit(Sys.getenv("ZELK_BENCH_SCAN_JOBS",
                                           "memory,read,ncdf,reader,chain"), ",")[[1]])),
    out = Sys.getenv("ZELK_BENCH_SCAN_OUT", file.path(BENCH_DIR, "results-scan")))
}

fmt_count <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)

# ---------------------------------------------------------------------------------------------
# The field: block i holds rows made from seed i, the same in the file, the reader and memory.

scan_block_rows <- function(k) max(1, floor(k$memory / (8 * k$times)))

make_block <- function(i, rows, times) {
  set.seed(5000 + i)
  matrix(rnorm(rows * times), rows, times)
}

# The reader over `cells` rows in blocks of `rows`, self-contained so that a worker can run it.
block_reader <- function(cells, rows, times) {
  blocks <- ceiling(cells / rows)
  fun <- function(i) {
    if (i > blocks) return(NULL)
    make_block(i, min(rows, cells - (i - 1) * rows), times)
  }
  environment(fun) <- list2env(list(cells = cells, rows = rows, times = times, blocks = blocks,
                                    make_block = make_block), parent = globalenv())
  list(fun = fun, blocks = blocks)
}

scan_pred <- function(np, times) {
  set.seed(4000)
  matrix(rnorm(np * times), np, times)
}

# Writes the field to a netCDF-4 file as var(cell, time) in ncdf4's order (time the slowest
# dimension, as a record dimension is), block by block.
write_field_file <- function(k) {
  file <- file.path(k$dir, sprintf("zelk-scan-%d.nc", Sys.getpid()))
  cell <- ncdf4::ncdim_def("cell", "", seq_len(k$cells))
  time <- ncdf4::ncdim_def("time", "days", seq_len(k$times))
  nc <- ncdf4::nc_create(file, ncdf4::ncvar_def("field", "", list(cell, time), missval = -999,
                                                prec = "double"), force_v4 = TRUE)
  on.exit(ncdf4::nc_close(nc))
  reader <- block_reader(k$cells, scan_block_rows(k), k$times)
  first <- 1
  for (i in seq_len(reader$blocks)) {
    b <- reader$fun(i)
    ncdf4::ncvar_put(nc, "field", b, start = c(first, 1), count = dim(b))
    first <- first + nrow(b)
  }
  file
}

# ---------------------------------------------------------------------------------------------
# One measurement in a process of its own.

peak_rss <- function() {
  status <- readLines("/proc/self/status", warn = FALSE)
  as.numeric(sub("^VmHWM:\\s*([0-9]+) kB.*$", "\\1", grep("^VmHWM:", status, value = TRUE))) * 1024
}

run_scan_child <- function() {
  k <- readRDS(Sys.getenv("ZELK_BENCH_SCAN_KNOBS"))
  job <- Sys.getenv("ZELK_BENCH_SCAN_JOB")
  suppressPackageStartupMessages(library(Zelk))
  options(Zelk.blockMemory = k$memory)
  pred <- scan_pred(k$pred, k$times)
  t0 <- proc.time()[["elapsed"]]
  rows <- k$cells
  scores <- NULL
  if (job == "read") {
    src <- ncdfSource(k$file, "field")
    reader <- Zelk:::source_reader(src, k$memory)
    n <- Zelk:::source_blocks(src, k$memory)
    for (i in seq_len(n)) invisible(reader$read(i))
    reader$close()
  } else if (job == "ncdf") {
    scores <- fieldScores(pred, ncdfSource(k$file, "field"), "r2")
  } else if (job == "reader") {
    reader <- block_reader(k$cells, scan_block_rows(k), k$times)
    scores <- fieldScores(pred, blockSource(reader$fun, reader$blocks), "r2")
  } else if (job == "memory") {
    # The in-memory call on the field's first rows (as many as fit the comparison).
    rows <- min(k$cells, k$memory_rows)
    reader <- block_reader(k$cells, scan_block_rows(k), k$times)
    resp <- do.call(rbind, lapply(seq_len(ceiling(rows / scan_block_rows(k))), reader$fun))
    resp <- resp[seq_len(rows), , drop = FALSE]
    t0 <- proc.time()[["elapsed"]]
    scores <- fieldScores(pred, resp, "r2")
  }
  elapsed <- proc.time()[["elapsed"]] - t0
  saveRDS(list(job = job, elapsed = elapsed, rows = rows, peak = peak_rss(), scores = scores),
          Sys.getenv("ZELK_BENCH_SCAN_RESULT"))
}

in_child <- function(k, job) {
  knobs <- tempfile(fileext = ".rds")
  result <- tempfile(fileext = ".rds")
  on.exit(unlink(c(knobs, result)))
  saveRDS(k, knobs)
  message(sprintf("  scan: %s ...", job))
  status <- system2(rscript(), shQuote(SCRIPT), env = c(
    "ZELK_BENCH_ROLE=scan-child", "ZELK_BENCH_REEXECED=1", paste0("ZELK_BENCH_SCAN_JOB=", job),
    paste0("ZELK_BENCH_SCAN_KNOBS=", shQuote(knobs)),
    paste0("ZELK_BENCH_SCAN_RESULT=", shQuote(result))))
  if (status != 0 || !file.exists(result)) stop(sprintf("the scan job %s failed", job))
  r <- readRDS(result)
  message(sprintf("  scan: %-6s %8.1fs, peak %s", job, r$elapsed, fmt_bytes(r$peak)))
  r
}

# ---------------------------------------------------------------------------------------------
# The chain: in this process, with a cluster on localhost.

chain_bench <- function(k) {
  suppressPackageStartupMessages(library(Zelk))
  pred <- scan_pred(k$chain_pred, k$chain_times)
  per_block <- max(1, floor(k$chain_rows / (4 * k$workers)))
  reader <- block_reader(k$chain_rows, per_block, k$chain_times)
  src <- blockSource(reader$fun, reader$blocks)
  message(sprintf("  chain: %d workers, %s x %s x %s", k$workers, k$chain_pred,
                  fmt_count(k$chain_rows), k$chain_times))
  resp <- do.call(rbind, lapply(seq_len(reader$blocks), reader$fun))
  t0 <- proc.time()[["elapsed"]]
  single <- fieldScores(pred, resp, "r2")
  t_single <- proc.time()[["elapsed"]] - t0
  rm(resp)
  invisible(gc())
  cl <- parallel::makePSOCKcluster(k$workers)
  on.exit(parallel::stopCluster(cl))
  invisible(parallel::clusterCall(cl, function(paths) .libPaths(paths), .libPaths()))
  t0 <- proc.time()[["elapsed"]]
  chained <- fieldScores(pred, src, "r2", cl = cl)
  t_chain <- proc.time()[["elapsed"]] - t0
  # The same chain in its two steps, through the package's own pieces (the cluster runner's
  # chain, R/runner.R, on the plan of R/plan.R), to time the critical path: the slabs' terms
  # (in parallel), then the sums through the workers in order.
  at <- Zelk:::at_call("fieldScores", quote(fieldScores(pred, src, cl = cl)))
  plan <- Zelk:::plan_use(Zelk:::plan_fields(pred, src, at), "everything", cl, at)
  on.exit(Zelk:::end_plan(plan), add = TRUE)
  job <- Zelk:::slab_job(plan, "terms", score = "r2")
  job$key <- Zelk:::new_tag()
  ranges <- Zelk:::source_parts(plan)
  nodes <- cl[seq_along(ranges)]
  t0 <- proc.time()[["elapsed"]]
  plan$run$map(ranges, "slab_work", list(job = job))
  t_terms <- proc.time()[["elapsed"]] - t0
  s <- numeric(nrow(pred))
  t0 <- proc.time()[["elapsed"]]
  for (i in seq_along(nodes)) {
    s <- Zelk:::cluster_apply(nodes[i], list(s), Zelk:::run_fold, list(key = job$key),
                              at)[[1L]]
  }
  t_path <- proc.time()[["elapsed"]] - t0
  message(sprintf("  chain: single %.1fs, chain %.1fs (terms %.1fs, critical path %.2fs)",
                  t_single, t_chain, t_terms, t_path))
  data.frame(
    shape = sprintf("%s x %s x %s", k$chain_pred, fmt_count(k$chain_rows),
                    k$chain_times),
    workers = k$workers, blocks = reader$blocks, single = t_single, chain = t_chain,
    terms = t_terms, path = t_path, share = t_path / (t_terms + t_path),
    identical = identical(chained, single) && identical(s, unname(single)))
}

# ---------------------------------------------------------------------------------------------
# The section

scan_main <- function() {
  k <- scan_knobs()
  message(sprintf("Block-wise scan (%s size)", k$size))
  rows <- NULL
  if (!requireNamespace("ncdf4", quietly = TRUE)) {
    message("  scan: ncdf4 is not installed; the netCDF rows are left out")
  } else {
    t0 <- proc.time()[["elapsed"]]
    k$file <- write_field_file(k)
    on.exit(unlink(k$file), add = TRUE)
    written <- proc.time()[["elapsed"]] - t0
    message(sprintf("  scan: wrote %s (%s) in %.0fs", k$file, fmt_bytes(file.size(k$file)),
                    written))
    k$memory_rows <- min(k$cells, 2e4)
    wanted <- intersect(c("memory", "read", "ncdf", "reader"), k$jobs)
    jobs <- lapply(stats::setNames(wanted, wanted), function(job) in_child(k, job))
    unlink(k$file)
    rows <- jobs
  }
  chain <- if ("chain" %in% k$jobs) tryCatch(chain_bench(k), error = function(e) {
    message("  chain FAILED: ", conditionMessage(e))
    NULL
  })
  write_scan_markdown(k, rows, chain, paste0(k$out, ".md"))
  message("Done: ", k$out, ".md")
}

write_scan_markdown <- function(k, jobs, chain, path) {
  body <- c("# Zelk benchmark: fields scanned block by block", "", machine_header(), "",
            sprintf(paste("Size preset `%s`; block budget `options(Zelk.blockMemory = %s)`",
                          "(%s rows of %s columns per block)."), k$size, fmt_count(k$memory),
                    fmt_count(scan_block_rows(k)), fmt_count(k$times)), "")
  if (length(jobs)) {
    base <- if (!is.null(jobs$memory)) jobs$memory$rows / jobs$memory$elapsed else NA
    line <- function(j, what) {
      rate <- j$rows / j$elapsed
      data.frame(run = what, rows = fmt_count(j$rows), time = fmt_time(j$elapsed),
                 `rows / s` = fmt_count(signif(rate, 3)),
                 `of in-memory` = if (is.na(base)) "" else sprintf("%.3g", rate / base),
                 `peak resident` = fmt_bytes(j$peak), check.names = FALSE)
    }
    same <- if (all(c("ncdf", "reader") %in% names(jobs))) {
      if (identical(jobs$ncdf$scores, jobs$reader$scores)) "yes" else "NO"
    } else "not compared"
    what <- c(memory = "in-memory fieldScores on the first rows",
              read = "netCDF: read every block, no scoring",
              ncdf = "netCDF: fieldScores(pred, ncdfSource(...))",
              reader = "reader: fieldScores(pred, blockSource(...))")
    shown <- do.call(rbind, lapply(names(jobs), function(j) line(jobs[[j]], what[[j]])))
    body <- c(body, "## A netCDF file scanned in one process", "",
              sprintf(paste("%s x %s doubles (%s on disk, netCDF-4, time the slowest dimension),",
                            "%s predictor rows, score r2. Each run in a process of its own;",
                            "peak resident = its VmHWM. The netCDF and reader scores are",
                            "identical(): %s."),
                      fmt_count(k$cells), fmt_count(k$times),
                      fmt_bytes(8 * k$cells * k$times), format(k$pred), same),
              "", md_table(shown), "")
  }
  if (!is.null(chain)) {
    shown <- data.frame(shape = chain$shape, workers = chain$workers, blocks = chain$blocks,
                        `single call` = fmt_time(chain$single), chain = fmt_time(chain$chain),
                        `terms (parallel)` = fmt_time(chain$terms),
                        `critical path` = fmt_time(chain$path),
                        `path share` = sprintf("%.1f%%", 100 * chain$share),
                        `identical()` = if (chain$identical) "yes" else "NO",
                        check.names = FALSE)
    body <- c(body, "## The chain over workers on localhost", "",
              paste("Each worker reads its own slab through a reader that makes blocks on the",
                    "fly and keeps its terms; then the sums travel through the workers in row",
                    "order. Single call: fieldScores on the whole field in memory. Critical",
                    "path: the hand-offs and folds of the sums, timed apart; path share = path /",
                    "(terms + path)."),
              "", md_table(shown), "")
  }
  writeLines(body, path)
}

# run.R's main(), with this section after its own, or alone with ZELK_BENCH_ONLY=scan; the
# measuring children run only their job.
grid_main <- main
main <- function() {
  if (ROLE == "scan-child") return(run_scan_child())
  if (ONLY == "scan") {
    suppressPackageStartupMessages(loadNamespace("Zelk"))
    return(scan_main())
  }
  grid_main()
  if (ROLE == "main" && ONLY == "") scan_main()
}
