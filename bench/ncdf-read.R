# The netCDF read of a correlation map: fieldCor(idx, ncdfSource(...)) end to end from the file,
# and the read alone (every block of the source, nothing scored), through the library's own
# reader and through ncdf4's (ZELK_TEST_NCDF4=1, the reader of a build without netCDF-C), in
# interleaved rounds, each measurement in an R process of its own (peak RSS is the process's
# VmHWM). Writes bench/results-ncdf-read.md (or ZELK_BENCH_NCDF_OUT).
#
#   Rscript bench/ncdf-read.R LIB      LIB: the library Zelk is installed in
#
# The field: an SST-like monthly float field, time first as CF files have it, 480 times x 180
# lat x 360 lon, land (a third of the cells) the fill value, a few gaps; written once into
# ZELK_BENCH_NCDF_DIR (default tempdir()) as netCDF-4 (contiguous) and netCDF-4 + zlib chunked
# one time by the whole grid, and read once before the rounds so that the page cache is warm.
# Knobs: ZELK_BENCH_NCDF_ROUNDS (default 3), ZELK_BENCH_NCDF_THREADS (default "1 3"),
# ZELK_BENCH_NCDF_MEMORY (the block budget, default the package's), ZELK_BENCH_NCDF_BEFORE (a
# library holding an earlier build of Zelk, measured as the reader "before" in the same rounds).

args <- commandArgs(trailingOnly = TRUE)
role <- Sys.getenv("ZELK_BENCH_NCDF_ROLE")

if (role == "child") {
  lib <- args[[1]]
  library(Zelk, lib.loc = lib)
  file <- args[[2]]
  job <- args[[3]]
  threads <- as.integer(args[[4]])
  memory <- Sys.getenv("ZELK_BENCH_NCDF_MEMORY")
  if (nzchar(memory)) options(Zelk.blockMemory = as.numeric(memory))
  options(Zelk.threads = threads)
  set.seed(1)
  idx <- matrix(sin(seq_len(480) / 7) + rnorm(480) / 4, 1)
  src <- ncdfSource(file, "sst")
  budget <- getOption("Zelk.blockMemory", 2^28)
  t0 <- proc.time()[["elapsed"]]
  if (job == "map") {
    value <- withCallingHandlers(fieldCor(idx, src), warning = function(w) {
      invokeRestart("muffleWarning")
    })
    check <- sum(value, na.rm = TRUE)
  } else {
    reader <- Zelk:::source_reader(src, budget)
    n <- Zelk:::source_blocks(src, budget)
    check <- 0
    for (i in seq_len(n)) check <- check + sum(reader$read(i)[, 1], na.rm = TRUE)
    reader$close()
  }
  t1 <- proc.time()[["elapsed"]]
  status <- readLines("/proc/self/status")
  hwm <- as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", status[grepl("^VmHWM", status)])) / 1024
  cat(sprintf("%.4f %.1f %.17g %d\n", t1 - t0, hwm, check,
              Zelk:::source_blocks(src, budget)))
  quit(save = "no")
}

lib <- args[[1]]
before <- Sys.getenv("ZELK_BENCH_NCDF_BEFORE")
dir <- Sys.getenv("ZELK_BENCH_NCDF_DIR", tempdir())
rounds <- as.integer(Sys.getenv("ZELK_BENCH_NCDF_ROUNDS", "3"))
thread_counts <- as.integer(strsplit(Sys.getenv("ZELK_BENCH_NCDF_THREADS", "1 3"), " ")[[1]])
out <- Sys.getenv("ZELK_BENCH_NCDF_OUT", "bench/results-ncdf-read.md")

make_field <- function(file, zlib) {
  if (file.exists(file)) return(file)
  lon <- ncdf4::ncdim_def("lon", "degrees_east", seq(0.5, 359.5, 1))
  lat <- ncdf4::ncdim_def("lat", "degrees_north", seq(-89.5, 89.5, 1))
  time <- ncdf4::ncdim_def("time", "days since 1980-01-01", (0:479) * 30.4375)
  v <- ncdf4::ncvar_def("sst", "K", list(lon, lat, time), missval = 1e20, prec = "float",
                        compression = if (zlib) 4 else NA,
                        chunksizes = if (zlib) c(360L, 180L, 1L) else NA)
  nc <- ncdf4::nc_create(file, v, force_v4 = TRUE)
  set.seed(2)
  land <- matrix(runif(360 * 180) < 1 / 3, 360, 180)
  base <- outer(seq_len(360), seq_len(180), function(i, j) 290 + 10 * cos(j / 30))
  for (t in seq_len(480)) {
    slice <- base + sin(t / 7) * outer(sin(seq_len(360) / 40), cos(seq_len(180) / 25)) +
      rnorm(360 * 180) / 3
    slice[land] <- NA
    if (t %% 50 == 0) slice[sample.int(length(slice), 200)] <- NA
    ncdf4::ncvar_put(nc, "sst", slice, start = c(1, 1, t), count = c(360, 180, 1))
  }
  ncdf4::nc_close(nc)
  file
}

files <- c(nc4 = make_field(file.path(dir, "zelk-bench-sst-nc4.nc"), FALSE),
           zlib = make_field(file.path(dir, "zelk-bench-sst-zlib.nc"), TRUE))
for (f in files) invisible(readBin(f, "raw", file.size(f)))          # the page cache warm

run_child <- function(file, job, threads, reader) {
  ncdf4 <- reader == "ncdf4"
  env <- c(ZELK_BENCH_NCDF_ROLE = "child", if (ncdf4) c(ZELK_TEST_NCDF4 = "1"))
  old <- Sys.getenv(names(env), unset = NA, names = TRUE)
  do.call(Sys.setenv, as.list(env))
  on.exit(for (n in names(env)) {
    if (is.na(old[[n]])) Sys.unsetenv(n) else do.call(Sys.setenv, stats::setNames(list(old[[n]]), n))
  })
  line <- system2(file.path(R.home("bin"), "Rscript"),
                  c("bench/ncdf-read.R", if (reader == "before") before else lib, file, job,
                    threads), stdout = TRUE)
  as.numeric(strsplit(line[length(line)], " ")[[1]])
}

readers <- c("native", "ncdf4", if (nzchar(before)) "before")
configs <- expand.grid(file = names(files), reader = readers, job = c("map", "read"),
                       threads = thread_counts, stringsAsFactors = FALSE)
configs <- configs[!(configs$job == "read" & configs$threads != thread_counts[[1]]), ]
results <- list()
for (r in seq_len(rounds)) {
  for (k in sample(nrow(configs))) {
    c <- configs[k, ]
    got <- run_child(files[[c$file]], c$job, c$threads, c$reader)
    results[[length(results) + 1L]] <- cbind(c, round = r, seconds = got[1], rss = got[2],
                                             check = got[3], blocks = got[4])
    cat(sprintf("round %d %s %s %s %d: %.3f s, %.0f MB\n", r, c$file, c$reader, c$job,
                c$threads, got[1], got[2]))
  }
}
all <- do.call(rbind, results)
agg <- aggregate(cbind(seconds, rss) ~ file + reader + job + threads + blocks, all, median)
agg <- agg[order(agg$job, agg$file, agg$threads, agg$reader), ]
same <- tapply(all$check, paste(all$file, all$job), function(x) length(unique(x)) == 1)
lines <- c("# The netCDF read of a map: the library's reader against ncdf4's",
           "",
           sprintf("Written by bench/ncdf-read.R on %s (%s), %d interleaved rounds, the median of each; load average at the start %s.",
                   format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), Sys.info()[["nodename"]],
                   rounds, paste(readLines("/proc/loadavg"), collapse = "")),
           "The field: 480 times x 180 x 360 float, time first; `map` is `fieldCor(idx, ncdfSource(...))` end to end, `read` every block of the source with nothing scored (one thread). Readers: `native` the library's own, `ncdf4` this build through ncdf4 (ZELK_TEST_NCDF4=1, as a build without netCDF-C reads), `before` the build before the native reader (through ncdf4).",
           "", "| job | file | threads | reader | blocks | seconds | peak RSS (MB) |",
           "| --- | --- | --- | --- | --- | --- | --- |",
           sprintf("| %s | %s | %d | %s | %d | %.3f | %.0f |", agg$job, agg$file, agg$threads,
                   agg$reader, agg$blocks, agg$seconds, agg$rss),
           "", sprintf("Both readers' results agree (the same checksum in every run of a file and job): %s.",
                       if (all(same)) "yes" else "NO"))
writeLines(lines, out)
cat(lines, sep = "\n")
