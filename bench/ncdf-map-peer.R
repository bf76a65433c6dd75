# One R peer of the netCDF map bench (bench/ncdf-map.R), as a whole command: the correlation
# map of the index with every cell of a netCDF variable, end to end from the file.
#
#   Rscript bench/ncdf-map-peer.R TOOL FILE VAR INDEX OUT [THREADS]
#
# TOOL is one of
#   zelk      fieldCor(idx, ncdfSource(FILE, VAR)) with options(Zelk.threads = THREADS)
#   terra     cor(idx, t(values(rast(FILE))))
#   ncdf4     cor(idx, t(m)), m the variable read whole by ncvar_get() as cells x times
#   memory    Zelk on the matrix in memory: the variable read raw with ncdf4 and unpacked the
#             way ncdfSource() documents it (missing values to NA, then * scale_factor, then
#             + add_offset), then fieldCor(idx, m); prints the seconds of the read and of the
#             call, so that the bench can split the time (not a timed peer)
#   none      loads what the Zelk command loads and stops: R's own start-up
# INDEX is a text file of one value per line. The map goes to OUT as raw doubles (writeBin),
# one per cell in the order of the command's own result (the file's order, lon varying
# fastest, for all but terra, whose order is its raster's: the bench matches the cells).

args <- commandArgs(TRUE)
tool <- args[[1]]
file <- args[[2]]
var <- args[[3]]
idx <- scan(args[[4]], quiet = TRUE)
out <- args[[5]]
threads <- if (length(args) >= 6) as.integer(args[[6]]) else 1L

put <- function(r) writeBin(as.double(r), out)

if (tool == "zelk") {
  suppressPackageStartupMessages(library(Zelk))
  options(Zelk.threads = threads)
  put(fieldCor(matrix(idx, 1L), ncdfSource(file, var)))
} else if (tool == "terra") {
  suppressPackageStartupMessages(library(terra))
  r <- rast(file)
  put(cor(idx, t(values(r))))
} else if (tool == "ncdf4") {
  library(ncdf4)
  nc <- nc_open(file)
  m <- ncvar_get(nc, var, collapse_degen = FALSE)
  nc_close(nc)
  d <- dim(m)
  dim(m) <- c(prod(d[-length(d)]), d[[length(d)]])
  put(cor(idx, t(m)))
} else if (tool == "memory") {
  suppressPackageStartupMessages(library(Zelk))
  library(ncdf4)
  options(Zelk.threads = threads)
  t0 <- proc.time()[["elapsed"]]
  nc <- nc_open(file)
  m <- ncvar_get(nc, var, raw_datavals = TRUE, collapse_degen = FALSE)
  att <- function(name) {
    a <- ncatt_get(nc, var, name)
    if (isTRUE(a$hasatt)) as.double(a$value)
  }
  fill <- c(att("_FillValue"), att("missing_value"))
  type <- nc$var[[var]]$prec
  scale <- att("scale_factor")
  offset <- att("add_offset")
  nc_close(nc)
  storage.mode(m) <- "double"
  # Compared in the variable's own type, as ncdfSource() does: a float's 1e20 is float(1e20).
  if (type == "float") fill <- readBin(writeBin(fill, raw(), size = 4L), "double", n = length(fill), size = 4L)
  m[m %in% fill] <- NA
  if (!is.null(scale)) m <- m * scale
  if (!is.null(offset)) m <- m + offset
  d <- dim(m)
  dim(m) <- c(prod(d[-length(d)]), d[[length(d)]])
  t1 <- proc.time()[["elapsed"]]
  r <- fieldCor(matrix(idx, 1L), m)
  t2 <- proc.time()[["elapsed"]]
  put(r)
  cat(sprintf("read %.4f call %.4f\n", t1 - t0, t2 - t1))
} else if (tool == "none") {
  suppressPackageStartupMessages(library(Zelk))
  library(ncdf4)
  put(numeric())
} else {
  stop("unknown tool ", tool)
}
