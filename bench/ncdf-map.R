# The correlation map of one index against every cell of a netCDF field, end to end from the
# file, Zelk against the tools a climate scientist would otherwise use: sourced by bench/run.R,
# whose main() it extends; `ZELK_BENCH_ONLY=ncdf` runs this section alone. Never run in CI or
# the tests. Writes <out>.md, <out> defaulting to bench/results-ncdf.
#
#   R_LIBS=<lib with Zelk> ZELK_BENCH_ONLY=ncdf Rscript bench/run.R
#
# The files (bench/ncdf-map-gen.py): an SST-like monthly field, 480 times x 180 lat x 360 lon
# ("250mb": its size as doubles) and 480 x 360 x 720 ("1gb"), dimensions time, lat, lon in the
# file (time the slowest, as CF files have it), land masked with _FillValue, 3% of the ocean
# cells with a gap of 1 to 24 months, CF time units; in seven variants: float and short-packed
# netCDF-4 without compression, float netCDF-4 with zlib chunked a time at a time (1, lat, lon)
# and with netCDF's default chunking, short-packed zlib (1, lat, lon), and netCDF-3 (64-bit
# offset) float and short. Made once in ZELK_BENCH_DATA and reused when present.
#
# The peers, each a whole command whose map is written to a file (bench/ncdf-map-peer.R and
# bench/ncdf-map-peer.py):
#   zelk-1, zelk-3   fieldCor(idx, ncdfSource(file, "sst")), options(Zelk.threads = 1 or 3)
#   cdo              cdo timcor -enlarge,<file> index.nc <file> (the index as a one-cell field
#                    on the same time axis, enlarged to the grid), CDO's default of one thread;
#                    cdo-3 the same with -P 3. Debian's CDO unpacked by bench/cdo.sh.
#   xarray-1, -3     xr.corr(index, field, dim = "time") on dask's threaded scheduler
#   terra            cor(idx, t(values(rast(file))))
#   ncdf4            cor(idx, t(m)), m the whole variable from ncvar_get() as cells x times
# Each peer that is not installed is left out with a line that says why.
#
# Timing: every file is read once before its rounds (a warm page cache); then in each round
# every peer runs once, in an order rotated from round to round, so that drift in the machine's
# load hits them alike. Wall time of the whole command (process start-up included: the
# start-up alone is timed too), peak resident memory from /usr/bin/time (%M, the largest
# process of the command), the 1-minute load average at the start of every round. Ratios to
# CDO are the medians of the per-round ratios.
#
# Agreement: a reference map on a sample of cells, the correlation computed with Rmpfr at 128
# bits from the values as the file holds them; every peer's largest absolute difference from
# it, on cells without gaps and (for the peers that use the observations each cell has) on
# cells with gaps. Zelk's map from the file against the same fieldCor() on the matrix in memory
# (the variable read raw with ncdf4 and unpacked the way ncdfSource() documents): identical()
# or not.
#
# Knobs (environment variables):
#   ZELK_BENCH_DATA            folder of the files and CDO (default /tmp/zelk-bench-ncdf)
#   ZELK_BENCH_NCDF_SIZES      any of 250mb,1gb (default both)
#   ZELK_BENCH_NCDF_VARIANTS   any of the seven variants (default all)
#   ZELK_BENCH_NCDF_ROUNDS     rounds per file (default 5 at 250mb, 3 at 1gb)
#   ZELK_BENCH_NCDF_PEERS      peers run on every file (default zelk-1,zelk-3,cdo,xarray-3)
#   ZELK_BENCH_NCDF_ALL_ON     size:variant pairs on which every peer runs (default
#                              250mb:nc4-float,250mb:nc4-float-zlib-t1,1gb:nc4-float)
#   ZELK_BENCH_NCDF_SAMPLE     cells of the reference sample (default 300, of which 1/6 gappy)
#   ZELK_BENCH_NCDF_OUT        output prefix (default bench/results-ncdf)
#   ZELK_BENCH_NCDF_FROM       a run's saved figures (<data>/maps/<basename of out>.rds): write
#                              the report from them again, running nothing
#
# A first run also writes the files (about 3.4 GB, a minute or two) and unpacks CDO (65 MB of
# Debian packages, about half a minute).

NCDF_VARIANTS <- c("nc4-float", "nc4-float-zlib-t1", "nc4-float-zlib-default", "nc4-short",
                   "nc4-short-zlib-t1", "nc3-float", "nc3-short")
NCDF_VARIANT_WORDS <- c(
  `nc4-float` = "netCDF-4, float, contiguous",
  `nc4-float-zlib-t1` = "netCDF-4, float, zlib 1 + shuffle, chunks (1, lat, lon)",
  `nc4-float-zlib-default` = "netCDF-4, float, zlib 1 + shuffle, netCDF's default chunks",
  `nc4-short` = "netCDF-4, short-packed, contiguous",
  `nc4-short-zlib-t1` = "netCDF-4, short-packed, zlib 1 + shuffle, chunks (1, lat, lon)",
  `nc3-float` = "netCDF-3 64-bit offset, float",
  `nc3-short` = "netCDF-3 64-bit offset, short-packed")
NCDF_PEERS <- c("zelk-1", "zelk-3", "cdo", "cdo-3", "xarray-1", "xarray-3", "terra", "ncdf4")
NCDF_PEER_WORDS <- c(
  `zelk-1` = "Zelk fieldCor(idx, ncdfSource(f, \"sst\")), 1 thread",
  `zelk-3` = "Zelk, options(Zelk.threads = 3)",
  cdo = "CDO timcor -enlarge (1 thread)",
  `cdo-3` = "CDO -P 3 timcor -enlarge",
  `xarray-1` = "xarray + dask xr.corr, 1 thread",
  `xarray-3` = "xarray + dask xr.corr, 3 threads",
  terra = "terra values() + cor()",
  ncdf4 = "ncdf4 ncvar_get() + cor(t(m))")
PYTHON <- "/usr/bin/python3"

ncdf_knobs <- function() {
  env_list <- function(name, default) {
    v <- Sys.getenv(name, "")
    trimws(strsplit(if (nzchar(v)) v else default, ",")[[1]])
  }
  sizes <- intersect(c("250mb", "1gb"), env_list("ZELK_BENCH_NCDF_SIZES", "250mb,1gb"))
  variants <- intersect(NCDF_VARIANTS, env_list("ZELK_BENCH_NCDF_VARIANTS",
                                                paste(NCDF_VARIANTS, collapse = ",")))
  rounds <- Sys.getenv("ZELK_BENCH_NCDF_ROUNDS", "")
  list(data = Sys.getenv("ZELK_BENCH_DATA", "/tmp/zelk-bench-ncdf"),
       sizes = sizes, variants = variants,
       rounds = if (nzchar(rounds)) c(`250mb` = as.integer(rounds), `1gb` = as.integer(rounds))
                else c(`250mb` = 5L, `1gb` = 3L),
       peers = intersect(NCDF_PEERS, env_list("ZELK_BENCH_NCDF_PEERS",
                                              "zelk-1,zelk-3,cdo,xarray-3")),
       all_on = env_list("ZELK_BENCH_NCDF_ALL_ON",
                         "250mb:nc4-float,250mb:nc4-float-zlib-t1,1gb:nc4-float"),
       sample = as.integer(Sys.getenv("ZELK_BENCH_NCDF_SAMPLE", "300")),
       out = Sys.getenv("ZELK_BENCH_NCDF_OUT", file.path(BENCH_DIR, "results-ncdf")))
}

ncdf_file <- function(k, size, variant) file.path(k$data, sprintf("%s-%s.nc", size, variant))
ncdf_index <- function(k, size, ext) file.path(k$data, sprintf("%s-index.%s", size, ext))
load_now <- function() {
  as.numeric(strsplit(readLines("/proc/loadavg", warn = FALSE), " ")[[1]][[1]])
}

# ---------------------------------------------------------------------------------------------
# What is there: the files (made when missing), CDO, python's xarray, R's terra.

ncdf_make_files <- function(k) {
  for (size in k$sizes) {
    wanted <- c(ncdf_file(k, size, k$variants), ncdf_index(k, size, c("txt", "nc")))
    if (all(file.exists(wanted))) next
    message(sprintf("  ncdf: writing the %s files into %s (once; reused afterwards)", size,
                    k$data))
    status <- system2(PYTHON, shQuote(c(file.path(BENCH_DIR, "ncdf-map-gen.py"), k$data, size,
                                        paste(k$variants, collapse = ","))))
    if (status != 0 || !all(file.exists(wanted))) stop("bench/ncdf-map-gen.py failed")
  }
}

# Which peers can run, and for those that cannot, why.
ncdf_tools <- function(k) {
  why <- character()
  cdo <- NULL
  out <- suppressWarnings(system2("bash", shQuote(c(file.path(BENCH_DIR, "cdo.sh"),
                                                   file.path(k$data, "cdo"))),
                                  stdout = TRUE, stderr = FALSE))
  if (is.null(attr(out, "status")) && length(out) >= 2) {
    cdo <- list(bin = out[[length(out) - 1L]], libs = out[[length(out)]])
  } else {
    why[c("cdo", "cdo-3")] <- "CDO could not be unpacked by bench/cdo.sh"
  }
  py <- suppressWarnings(system2(PYTHON, c("-c", shQuote("import xarray, dask, netCDF4")),
                                 stdout = FALSE, stderr = FALSE))
  if (py != 0) why[c("xarray-1", "xarray-3")] <- "python3 has no xarray, dask or netCDF4"
  if (!requireNamespace("terra", quietly = TRUE)) why["terra"] <- "terra is not installed"
  if (!requireNamespace("ncdf4", quietly = TRUE)) {
    why[c("ncdf4", "zelk-1", "zelk-3")] <- "ncdf4 is not installed"
  }
  if (!requireNamespace("Rmpfr", quietly = TRUE)) {
    message("  ncdf: Rmpfr is not installed; the reference is R's cor() in double")
  }
  if (!file.exists("/usr/bin/time")) stop("the bench needs /usr/bin/time (Debian's `time`)")
  for (p in names(why)) message(sprintf("  ncdf: %s left out: %s", p, why[[p]]))
  list(cdo = cdo, why = why)
}

# The peers' versions, for the report.
ncdf_versions <- function(tools) {
  v <- c(Zelk = as.character(utils::packageVersion("Zelk")))
  for (p in c("ncdf4", "terra")) {
    if (requireNamespace(p, quietly = TRUE)) v[[p]] <- as.character(utils::packageVersion(p))
  }
  if (!is.null(tools$cdo)) {
    out <- suppressWarnings(system2("env", c(paste0("LD_LIBRARY_PATH=", shQuote(tools$cdo$libs)),
                                              shQuote(tools$cdo$bin), "--version"),
                                    stdout = TRUE, stderr = TRUE))
    line <- grep("Climate Data Operators version", out, value = TRUE)
    if (length(line)) v[["CDO"]] <- sub(".*version ([^ ]+).*", "\\1", line[[1]])
  }
  if (!"xarray-1" %in% names(tools$why)) {
    out <- suppressWarnings(system2(PYTHON, c("-c", shQuote(paste(
      "import xarray, dask, numpy, netCDF4;",
      "print(xarray.__version__, dask.__version__, numpy.__version__, netCDF4.__version__)"))),
      stdout = TRUE, stderr = FALSE))
    if (length(out)) {
      w <- strsplit(out[[1]], " ")[[1]]
      v[c("xarray", "dask", "numpy", "python netCDF4")] <- w
      # Debian's python3-xarray reports 999 for its own version: its package's is the one.
      if (identical(w[[1]], "999")) {
        deb <- suppressWarnings(system2("dpkg-query", c("-W", "-f", "'${Version}'",
                                                        "python3-xarray"),
                                        stdout = TRUE, stderr = FALSE))
        if (length(deb)) v[["xarray"]] <- sprintf("%s (Debian)", deb[[1]])
      }
    }
  }
  v
}

# ---------------------------------------------------------------------------------------------
# The commands

r_libs_env <- function() paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":")))

peer_command <- function(peer, tools, file, index, out) {
  r_peer <- function(tool, threads = 1L) {
    list(cmd = rscript(), args = c(file.path(BENCH_DIR, "ncdf-map-peer.R"), tool, file, "sst",
                                   index$txt, out, threads), env = r_libs_env())
  }
  py_peer <- function(threads) {
    list(cmd = PYTHON, args = c(file.path(BENCH_DIR, "ncdf-map-peer.py"), file, "sst",
                                index$txt, out, threads), env = character())
  }
  cdo <- function(extra) {
    list(cmd = tools$cdo$bin, args = c("-s", extra, "-b", "F64", "timcor",
                                       paste0("-enlarge,", file), index$nc, file, out),
         env = paste0("LD_LIBRARY_PATH=", shQuote(tools$cdo$libs)))
  }
  switch(peer,
         `zelk-1` = r_peer("zelk", 1L), `zelk-3` = r_peer("zelk", 3L),
         terra = r_peer("terra"), ncdf4 = r_peer("ncdf4"), memory = r_peer("memory"),
         `R start-up` = r_peer("none"),
         cdo = cdo(character()), `cdo-3` = cdo(c("-P", "3")),
         `xarray-1` = py_peer(1L), `xarray-3` = py_peer(3L), `python start-up` = py_peer(0L))
}

# Runs one command under /usr/bin/time: wall seconds (taken here), peak resident bytes, exit
# status, and what it printed on stdout.
run_timed <- function(c) {
  rss <- tempfile()
  log <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(rss, log, err)))
  t0 <- proc.time()[["elapsed"]]
  status <- system2("env", c(c$env, "/usr/bin/time", "-f", "%M", "-o", shQuote(rss),
                             shQuote(c$cmd), shQuote(c$args)),
                    stdout = log, stderr = err)
  wall <- proc.time()[["elapsed"]] - t0
  if (status != 0) {
    # What a failed command said, less the HDF5 library's diagnostics (CDO's HDF5 prints them
    # for every attribute it looks for and does not find, on every run).
    said <- readLines(err, warn = FALSE)
    said <- said[!grepl("^HDF5-DIAG|^  ", said)]
    message(sprintf("  ncdf: %s %s failed (status %d): %s", basename(c$cmd),
                    paste(utils::tail(c$args, 3), collapse = " "), status,
                    paste(utils::tail(said, 3), collapse = " | ")))
  }
  peak <- suppressWarnings(as.numeric(tail(readLines(rss, warn = FALSE), 1))) * 1024
  list(wall = wall, peak = if (length(peak)) peak else NA_real_, status = status,
       printed = readLines(log, warn = FALSE))
}

peer_out <- function(k, size, variant, peer) {
  file.path(k$data, "maps", sprintf("%s-%s-%s.%s", size, variant, peer,
                                    if (startsWith(peer, "cdo")) "nc" else "bin"))
}

# ---------------------------------------------------------------------------------------------
# Rounds

warm <- function(files) {
  for (f in files) invisible(system2("cat", shQuote(f), stdout = FALSE))
}

time_rounds <- function(k, tools, size, variant, peers, rounds) {
  file <- ncdf_file(k, size, variant)
  index <- list(txt = ncdf_index(k, size, "txt"), nc = ncdf_index(k, size, "nc"))
  warm(c(file, unlist(index)))
  rows <- list()
  for (r in seq_len(rounds)) {
    order <- peers[(seq_along(peers) + r - 2L) %% length(peers) + 1L]
    load <- load_now()
    for (p in order) {
      out <- peer_out(k, size, variant, p)
      unlink(out)
      t <- run_timed(peer_command(p, tools, file, index, out))
      ok <- t$status == 0 && file.exists(out)
      rows[[length(rows) + 1L]] <- data.frame(size = size, variant = variant, peer = p,
                                              round = r, wall = if (ok) t$wall else NA,
                                              peak = t$peak, load = load, ok = ok)
    }
    message(sprintf("  ncdf: %s %s round %d/%d (load %.1f)", size, variant, r, rounds, load))
  }
  do.call(rbind, rows)
}

# The split of the Zelk command: the variable read whole and unpacked in R, then fieldCor on the
# matrix, timed inside the process; its map is the in-memory map the file's must equal.
memory_split <- function(k, tools, size, variant) {
  file <- ncdf_file(k, size, variant)
  index <- list(txt = ncdf_index(k, size, "txt"), nc = ncdf_index(k, size, "nc"))
  out <- peer_out(k, size, variant, "memory")
  t <- run_timed(peer_command("memory", tools, file, index, out))
  line <- grep("^read ", t$printed, value = TRUE)
  nums <- if (length(line)) as.numeric(strsplit(line, " ")[[1]][c(2, 4)]) else c(NA, NA)
  data.frame(size = size, variant = variant, read = nums[[1]], call = nums[[2]],
             peak = t$peak, ok = t$status == 0)
}

startup_rounds <- function(k, tools, rounds) {
  size <- k$sizes[[1]]
  index <- list(txt = ncdf_index(k, size, "txt"), nc = ncdf_index(k, size, "nc"))
  peers <- c("R start-up", if (!"xarray-1" %in% names(tools$why)) "python start-up")
  rows <- list()
  for (r in seq_len(rounds)) {
    for (p in peers) {
      t <- run_timed(peer_command(p, tools, ncdf_file(k, size, k$variants[[1]]), index,
                                  tempfile()))
      rows[[length(rows) + 1L]] <- data.frame(peer = p, wall = t$wall, peak = t$peak)
    }
  }
  do.call(rbind, rows)
}

# ---------------------------------------------------------------------------------------------
# Maps, in the file's cell order (lon fastest, then lat as the file has it)

read_map <- function(k, size, variant, peer, grid) {
  out <- peer_out(k, size, variant, peer)
  if (!file.exists(out)) return(NULL)
  n <- length(grid$lon) * length(grid$lat)
  if (startsWith(peer, "cdo")) {
    nc <- ncdf4::nc_open(out)
    on.exit(ncdf4::nc_close(nc))
    v <- ncdf4::ncvar_get(nc, names(nc$var)[[1]], collapse_degen = FALSE)
    lat <- ncdf4::ncvar_get(nc, "lat")
    lon <- ncdf4::ncvar_get(nc, "lon")
    v <- array(v, c(length(lon), length(lat)))
    v <- v[match(grid$lon, lon), match(grid$lat, lat), drop = FALSE]
    return(as.double(v))
  }
  v <- readBin(out, "double", n)
  if (peer == "terra") {
    r <- terra::rast(ncdf_file(k, size, variant))
    xy <- terra::xyFromCell(r, seq_len(terra::ncell(r)))
    i <- match(round(xy[, 1], 6), round(grid$lon, 6))
    j <- match(round(xy[, 2], 6), round(grid$lat, 6))
    w <- rep(NA_real_, n)
    w[(j - 1) * length(grid$lon) + i] <- v
    v <- w
  }
  v[is.nan(v)] <- NA
  v
}

map_bytes <- function(k, size, variant, peer) {
  out <- peer_out(k, size, variant, peer)
  readBin(out, "raw", file.size(out))
}

ncdf_grid <- function(file) {
  nc <- ncdf4::nc_open(file)
  on.exit(ncdf4::nc_close(nc))
  list(lon = as.double(ncdf4::ncvar_get(nc, "lon")), lat = as.double(ncdf4::ncvar_get(nc, "lat")),
       times = nc$dim$time$len)
}

# The reference on a sample of cells, for one size and one value type (the variants of a type
# hold the same values): read from the contiguous netCDF-4 file of that type, unpacked in
# double, the correlation at 128 bits. Cached beside the files.
reference_sample <- function(k, size, type) {
  cache <- file.path(k$data, "maps", sprintf("%s-%s-reference-%d.rds", size, type, k$sample))
  if (file.exists(cache)) return(readRDS(cache))
  file <- ncdf_file(k, size, paste0("nc4-", type))
  idx <- scan(ncdf_index(k, size, "txt"), quiet = TRUE)
  nc <- ncdf4::nc_open(file)
  on.exit(ncdf4::nc_close(nc))
  grid <- ncdf_grid(file)
  # ncdf4 unpacks as Zelk does: missing values to NA, then raw * scale_factor + add_offset in
  # double (float values are exact in double).
  m <- ncdf4::ncvar_get(nc, "sst", collapse_degen = FALSE)
  dim(m) <- c(length(m) / grid$times, grid$times)
  have <- rowSums(!is.na(m))
  set.seed(29)
  full <- which(have == grid$times)
  gappy <- which(have > 2 & have < grid$times)
  cells <- c(sample(full, min(length(full), k$sample - k$sample %/% 6)),
             sample(gappy, min(length(gappy), k$sample %/% 6)))
  vals <- m[cells, , drop = FALSE]
  rm(m)
  has_mpfr <- requireNamespace("Rmpfr", quietly = TRUE)
  ref <- vapply(seq_along(cells), function(i) {
    y <- vals[i, ]
    keep <- !is.na(y)
    if (!has_mpfr) return(stats::cor(idx[keep], y[keep]))
    x <- Rmpfr::mpfr(idx[keep], 128)
    y <- Rmpfr::mpfr(y[keep], 128)
    # mean() on an mpfr vector needs Rmpfr attached (its S3 method is not found through the
    # namespace alone); sum() / n is the same mean.
    xc <- x - sum(x) / length(x)
    yc <- y - sum(y) / length(y)
    as.double(sum(xc * yc) / sqrt(sum(xc * xc) * sum(yc * yc)))
  }, 0)
  r <- list(cells = cells, gappy = have[cells] < grid$times, ref = ref,
            with_values = sum(have > 0), grid = grid, mpfr = has_mpfr)
  saveRDS(r, cache)
  r
}

agreement <- function(k, size, variant, peers) {
  type <- if (grepl("short", variant)) "short" else "float"
  ref <- reference_sample(k, size, type)
  grid <- ref$grid
  maps <- lapply(stats::setNames(c(peers, "memory"), c(peers, "memory")), read_map, k = k,
                 size = size, variant = variant, grid = grid)
  rows <- lapply(peers, function(p) {
    v <- maps[[p]]
    if (is.null(v)) return(NULL)
    at <- v[ref$cells]
    full <- !ref$gappy
    gap <- if (all(is.na(at[ref$gappy]))) "NA (no value for a cell with a gap)" else
      sprintf("%.2g", max(abs(at[ref$gappy] - ref$ref[ref$gappy]), na.rm = TRUE))
    # Bits, from the files as written (read_map makes NaN into NA for the differences).
    same <- if (!startsWith(p, "zelk") || is.null(maps$memory)) "" else
      if (identical(map_bytes(k, size, variant, p), map_bytes(k, size, variant, "memory"))) "yes"
      else "NO"
    data.frame(size = size, variant = variant, peer = p,
               cells = sum(!is.na(v)),
               full = sprintf("%.2g", max(abs(at[full] - ref$ref[full]))),
               gap = gap, identical = same)
  })
  do.call(rbind, rows)
}

# ---------------------------------------------------------------------------------------------
# The section

ncdf_main <- function() {
  k <- ncdf_knobs()
  from <- Sys.getenv("ZELK_BENCH_NCDF_FROM", "")
  if (nzchar(from)) {
    res <- readRDS(from)
    res$k$out <- k$out
    write_ncdf_markdown(res, paste0(k$out, ".md"))
    return(message("Written from ", from, ": ", k$out, ".md"))
  }
  t0 <- proc.time()[["elapsed"]]
  load_start <- load_now()
  message(sprintf("netCDF map bench: sizes %s, %d file variants, data in %s",
                  paste(k$sizes, collapse = ","), length(k$variants), k$data))
  dir.create(file.path(k$data, "maps"), recursive = TRUE, showWarnings = FALSE)
  ncdf_make_files(k)
  tools <- ncdf_tools(k)
  runnable <- function(peers) setdiff(peers, names(tools$why))
  # One untimed run of each command first, so that the libraries they load are cached too.
  first <- ncdf_file(k, k$sizes[[1]], k$variants[[1]])
  invisible(lapply(runnable(NCDF_PEERS), function(p) run_timed(peer_command(
    p, tools, first, list(txt = ncdf_index(k, k$sizes[[1]], "txt"),
                          nc = ncdf_index(k, k$sizes[[1]], "nc")), tempfile()))))
  startup <- startup_rounds(k, tools, 5L)
  times <- list()
  splits <- list()
  agree <- list()
  for (size in k$sizes) {
    for (variant in k$variants) {
      all <- paste0(size, ":", variant) %in% k$all_on
      peers <- runnable(if (all) NCDF_PEERS else k$peers)
      times[[length(times) + 1L]] <- time_rounds(k, tools, size, variant, peers,
                                                 k$rounds[[size]])
      splits[[length(splits) + 1L]] <- memory_split(k, tools, size, variant)
      agree[[length(agree) + 1L]] <- agreement(k, size, variant, peers)
    }
  }
  res <- list(k = k, header = machine_header(), versions = ncdf_versions(tools), times = do.call(rbind, times), splits = do.call(rbind, splits),
              agree = do.call(rbind, agree), startup = startup, why = tools$why,
              load_start = load_start, load_end = load_now(),
              elapsed = proc.time()[["elapsed"]] - t0)
  # Named after the report, so that a trial run with another ZELK_BENCH_NCDF_OUT keeps the
  # figures of the main one.
  saved <- file.path(k$data, "maps", paste0(basename(k$out), ".rds"))
  saveRDS(res, saved)
  message("  ncdf: figures saved in ", saved)
  write_ncdf_markdown(res, paste0(k$out, ".md"))
  message(sprintf("Done in %.1f min: %s.md", res$elapsed / 60, k$out))
}

# ---------------------------------------------------------------------------------------------
# Report

fmt_s <- function(x) ifelse(is.na(x), "n/a", sprintf("%.2f", x))
fmt_mb <- function(b) ifelse(is.na(b), "n/a", sprintf("%.0f MB", b / 1e6))

ncdf_summary <- function(times) {
  keys <- unique(times[, c("size", "variant", "peer")])
  rows <- lapply(seq_len(nrow(keys)), function(i) {
    s <- times[times$size == keys$size[i] & times$variant == keys$variant[i] &
                 times$peer == keys$peer[i], ]
    cdo <- times[times$size == keys$size[i] & times$variant == keys$variant[i] &
                   times$peer == "cdo", ]
    ratio <- if (nrow(cdo)) stats::median(s$wall[order(s$round)] / cdo$wall[order(cdo$round)],
                                          na.rm = TRUE) else NA
    data.frame(keys[i, ], median = stats::median(s$wall, na.rm = TRUE),
               min = min(s$wall, na.rm = TRUE), max = max(s$wall, na.rm = TRUE),
               peak = max(s$peak, na.rm = TRUE), ratio = ratio, runs = sum(s$ok))
  })
  do.call(rbind, rows)
}

write_ncdf_markdown <- function(res, path) {
  k <- res$k
  sm <- ncdf_summary(res$times)
  loads <- res$times$load[!duplicated(res$times[, c("size", "variant", "round")])]
  # The machine line as the run took it (a report written again later keeps it).
  body <- c("# Zelk benchmark: the correlation map from a netCDF file", "",
            if (is.null(res$header)) machine_header() else res$header, "",
            if (!is.null(res$versions)) c(paste0("Versions: ", paste(sprintf(
              "%s %s", names(res$versions), res$versions), collapse = ", "), "."), ""),
            sprintf(paste("Load average (1 minute) at the start of the rounds: min %.1f, median",
                          "%.1f, max %.1f (%.1f when the run started, %.1f at its end); the",
                          "machine is shared with other work. Whole run: %.1f minutes."),
                    min(loads), stats::median(loads), max(loads), res$load_start,
                    res$load_end, res$elapsed / 60), "",
            "Rerun (the files are made once in ZELK_BENCH_DATA and reused):", "",
            "    R_LIBS=<library with Zelk> ZELK_BENCH_ONLY=ncdf Rscript bench/run.R", "",
            paste("Every time is a whole command, end to end from the file (process start-up",
                  "included), from a warm page cache; every peer of a file ran once per round,",
                  "in an order rotated between rounds. Median and [min, max] over the rounds;",
                  "x CDO is the median of the per-round ratios to `cdo timcor` (below 1: faster",
                  "than CDO). Peak RSS: the largest process of the command (/usr/bin/time %M).",
                  "The field: 480 monthly times; 250mb is 180 x 360 cells (1 degree), 1gb",
                  "360 x 720 (half a degree); dimensions time, lat, lon in the file; 33% land",
                  "(_FillValue), 3% of the ocean cells with a gap of 1 to 24 months."), "")
  if (length(res$why)) {
    body <- c(body, paste0("Left out: ", paste(sprintf("%s (%s)", names(res$why), res$why),
                                              collapse = "; "), "."), "")
  }
  su <- res$startup
  body <- c(body, paste0("Start-up alone (the command loads its libraries and stops), 5 runs: ",
            paste(vapply(unique(su$peer), function(p) {
              w <- su$wall[su$peer == p]
              sprintf("%s %.2f s [%.2f, %.2f], peak %s", p, stats::median(w), min(w), max(w),
                      fmt_mb(max(su$peak[su$peer == p])))
            }, ""), collapse = "; "), "."), "")
  # In a few lines: the range of Zelk's ratios and peaks, and whether its maps kept their bits.
  range_of <- function(peer, col, size = k$sizes) {
    x <- sm[sm$peer == peer & sm$size %in% size, col]
    if (length(x)) range(x, na.rm = TRUE) else c(NA, NA)
  }
  r1 <- range_of("zelk-1", "ratio")
  r3 <- range_of("zelk-3", "ratio")
  big <- if ("1gb" %in% k$sizes) range_of("zelk-1", "peak", "1gb") else c(NA, NA)
  zelk_same <- res$agree$identical[startsWith(res$agree$peer, "zelk")]
  body <- c(body, "## In short", "",
            sprintf("- Zelk on 1 thread took %.2f to %.2f times CDO's time (target: at most 1).",
                    r1[[1]], r1[[2]]),
            sprintf("- Zelk on 3 threads took %.2f to %.2f times CDO's time (target: at most 0.7).",
                    r3[[1]], r3[[2]]),
            if (!is.na(big[[1]])) sprintf(paste("- Zelk's peak RSS at the 1gb files: %s to %s",
                                                "(target: at most 300 MB)."),
                                          fmt_mb(big[[1]]), fmt_mb(big[[2]])),
            sprintf(paste("- Zelk's map from the file identical() to the in-memory call: %s of",
                          "%d maps."), if (all(zelk_same == "yes")) "all" else
                            as.character(sum(zelk_same == "yes")), length(zelk_same)), "")
  # The targets: Zelk on 1 thread at most CDO's time, on 3 threads at most 0.7 of it, peak RSS
  # at most 300 MB at the 1 GB file.
  body <- c(body, "## Zelk against CDO, every file", "",
            "Targets: zelk-1 x CDO <= 1, zelk-3 x CDO <= 0.7, peak RSS <= 300 MB at 1gb.", "")
  for (size in k$sizes) {
    rows <- lapply(k$variants, function(v) {
      get <- function(p, col) {
        x <- sm[sm$size == size & sm$variant == v & sm$peer == p, col]
        if (length(x)) x else NA
      }
      data.frame(file = v, `MB on disk` = sprintf("%.0f", file.size(ncdf_file(k, size, v)) / 1e6),
                 cdo = fmt_s(get("cdo", "median")), `zelk-1` = fmt_s(get("zelk-1", "median")),
                 `zelk-3` = fmt_s(get("zelk-3", "median")),
                 `zelk-1 x CDO` = sprintf("%.2f", get("zelk-1", "ratio")),
                 `zelk-3 x CDO` = sprintf("%.2f", get("zelk-3", "ratio")),
                 `xarray-3 x CDO` = sprintf("%.2f", get("xarray-3", "ratio")),
                 `zelk-1 peak` = fmt_mb(get("zelk-1", "peak")), `cdo peak` = fmt_mb(get("cdo", "peak")),
                 check.names = FALSE)
    })
    body <- c(body, sprintf("### %s (seconds)", size), "", md_table(do.call(rbind, rows)), "")
  }
  body <- c(body, "## Every peer, every file", "")
  shown <- data.frame(size = sm$size, file = sm$variant, peer = sm$peer,
                      median = fmt_s(sm$median),
                      `[min, max]` = sprintf("[%s, %s]", fmt_s(sm$min), fmt_s(sm$max)),
                      `x CDO` = ifelse(is.na(sm$ratio), "", sprintf("%.2f", sm$ratio)),
                      `peak RSS` = fmt_mb(sm$peak), runs = sm$runs, check.names = FALSE)
  body <- c(body, md_table(shown), "",
            paste0("Peers: ", paste(sprintf("`%s` %s", names(NCDF_PEER_WORDS), NCDF_PEER_WORDS),
                                    collapse = "; "), "."), "",
            paste0("Files: ", paste(sprintf("`%s` %s", names(NCDF_VARIANT_WORDS),
                                            NCDF_VARIANT_WORDS), collapse = "; "), "."), "")
  failed <- res$times[!res$times$ok, ]
  if (nrow(failed)) {
    body <- c(body, paste0("Failed runs (left out of the medians and ratios; the run prints what",
                           " they said): ", paste(sprintf("%s %s %s round %d", failed$size,
                           failed$variant, failed$peer, failed$round), collapse = "; "), "."), "")
  }
  sp <- res$splits
  body <- c(body, "## Where Zelk's time goes", "",
            paste("The same map in one R process, timed inside it: the variable read whole with",
                  "ncdf4 (raw values) and unpacked in R, then fieldCor() on the matrix in",
                  "memory, one thread. Not end to end: no start-up; the read here is R's and",
                  "ncdf4's, not ncdfSource()'s."), "",
            md_table(data.frame(size = sp$size, file = sp$variant, `read + unpack (s)` = fmt_s(sp$read),
                                `fieldCor in memory (s)` = fmt_s(sp$call),
                                `peak RSS` = fmt_mb(sp$peak), check.names = FALSE)), "")
  ag <- res$agree
  body <- c(body, "## Agreement of the maps", "",
            sprintf(paste("Reference: the correlation at 128 bits (Rmpfr%s) from the values as the",
                          "file holds them (unpacked in double), on %d sampled ocean cells without",
                          "gaps and %d with gaps, where it uses the times each cell has. `cells`:",
                          "cells with a value in the map (%s of the cells have values at some time).",
                          "`identical`: Zelk's map from the file is identical() to fieldCor() on",
                          "the matrix in memory (same unpacking)."),
                    "", k$sample - k$sample %/% 6, k$sample %/% 6,
                    paste(unique(vapply(k$sizes, function(s) {
                      r <- readRDS(file.path(k$data, "maps", sprintf("%s-float-reference-%d.rds",
                                                                    s, k$sample)))
                      sprintf("%s: %s", s, format(r$with_values, big.mark = ","))
                    }, "")), collapse = ", ")), "",
            md_table(data.frame(size = ag$size, file = ag$variant, peer = ag$peer,
                                cells = format(ag$cells, big.mark = ",", trim = TRUE),
                                `max abs diff, no gaps` = ag$full,
                                `max abs diff, gaps` = ag$gap, identical = ag$identical,
                                check.names = FALSE)), "")
  writeLines(body, path)
}

# run.R's main(), with this section alone under ZELK_BENCH_ONLY=ncdf (it never runs otherwise:
# it takes minutes and several GB of files).
ncdf_grid_main <- main
main <- function() {
  if (ONLY == "ncdf") {
    suppressPackageStartupMessages(loadNamespace("Zelk"))
    return(ncdf_main())
  }
  ncdf_grid_main()
}
