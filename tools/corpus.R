# The results of every entry point on a fixed corpus.
#
#   Rscript tools/corpus.R LIB FILE           writes them, from the package installed in LIB
#   Rscript tools/corpus.R --compare A B      compares two such files made on different platforms
#
# Two builds on one platform agree to the bit when their files are byte-identical
# (tools/check-builds.sh). Across platforms (tools/check-arm64.sh) the files are compared value by
# value instead: every number must have the same bits, and a NaN must be of the same kind, NA or
# not NA, but not of the same sign or payload: a NaN made by arithmetic (0 / 0, Inf - Inf, and
# R's own NaN, which R makes that way) is 0xfff8... on x86-64 and 0x7ff8... on arm64, and neither
# R nor the library tells NaNs apart by their bits.
#
# The inputs are made from runif(), sample(), integers and written-out constants only, combined
# by exact operations (products with powers of two, floor): every platform makes the same bits
# for them. rnorm() does not (its inversion goes through libm, which differs between platforms).
args <- commandArgs(trailingOnly = TRUE)

kind <- function(v) ifelse(is.nan(v), "NaN", ifelse(is.na(v), "NA", "number"))

compare_files <- function(a_file, b_file) {
  read <- function(f) unserialize(readBin(f, "raw", file.info(f)$size))
  a <- read(a_file); b <- read(b_file)
  count <- c(number = 0, "NA" = 0, "NaN" = 0)
  diffs <- character()
  note <- function(...) diffs <<- c(diffs, sprintf(...))
  walk <- function(x, y, at) {
    if (!identical(typeof(x), typeof(y)) || length(x) != length(y)) {
      return(note("%s: %s of length %d against %s of length %d", at, typeof(x), length(x),
                  typeof(y), length(y)))
    }
    if (is.list(x)) {
      keys <- if (is.null(names(x))) seq_along(x) else names(x)
      for (i in seq_along(x)) walk(x[[i]], y[[i]], sprintf("%s[[%s]]", at, deparse(keys[[i]])))
    } else if (is.double(x)) {
      kx <- kind(x); ky <- kind(y)
      count[] <<- count + table(factor(kx, c("number", "NA", "NaN")))
      bx <- matrix(writeBin(x, raw(), size = 8), 8); by <- matrix(writeBin(y, raw(), size = 8), 8)
      same <- kx == ky & (kx != "number" | colSums(bx != by) == 0)
      for (i in which(!same)) {
        note("%s[%d]: %s (0x%s) against %s (0x%s)", at, i, format(x[i], digits = 17),
             paste(rev(bx[, i]), collapse = ""), format(y[i], digits = 17),
             paste(rev(by[, i]), collapse = ""))
      }
    } else if (!identical(x, y)) {
      note("%s: differs", at)
    }
  }
  walk(a, b, "corpus")
  cat(sprintf("corpus: %d numbers compared by their bits, %d NA and %d NaN by kind; %d differ\n",
              count[["number"]], count[["NA"]], count[["NaN"]], length(diffs)))
  if (length(diffs) > 0) {
    writeLines(head(diffs, 40))
    if (length(diffs) > 40) cat(sprintf("... and %d more\n", length(diffs) - 40))
    quit(status = 1)
  }
}

if (identical(args[[1]], "--compare")) {
  compare_files(args[[2]], args[[3]])
  quit(status = 0)
}

library(Zelk, lib.loc = args[[1]])
# The entry points and their variants come from the tests' table of entry points.
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
  here <- if (length(file) > 0) dirname(file[1]) else "tools"
  sys.source(file.path(here, "..", "tests", "testthat", "helper-entries.R"), envir = globalenv())
})

set.seed(20261220)
specials <- c(NA, NaN, Inf, -Inf, -0, 0)
scales <- c(1 / 1024, 1 / 32, 1, 32, 1024)
# Values over six orders of magnitude, with a share p of special values.
messy <- function(n, p = 0.02) {
  x <- (runif(n) - 0.5) * scales[sample(length(scales), n, replace = TRUE)]
  hit <- runif(n) < p
  x[hit] <- specials[sample(length(specials), sum(hit), replace = TRUE)]
  x
}
# Small whole numbers: level steps and exact sums.
whole <- function(n) floor(runif(n) * 9) - 4

# The field kernels on each shape's four inputs: the score kernels first, then the
# regression; each variant on the inputs its `corpus` names, input by input.
fields <- field_entries()
fields <- fields[order(vapply(fields, function(e) e$split == "resp", NA))]
field_calls <- function(inputs) {
  out <- list()
  for (e in fields) {
    for (input in names(inputs)) {
      for (v in e$variants) {
        if (!is.null(v$corpus) && !input %in% v$corpus) next
        out[[length(out) + 1]] <- entry_call(e$name, c(inputs[[input]], v$args))
      }
    }
  }
  out
}
# Every series kernel on x, or on x and y.
series_calls <- function(x, y) {
  lapply(series_entries(), function(e) entry_call(e$name, list(x, y)[seq_along(e$args)]))
}

shapes <- list(c(1, 1, 1), c(1, 37, 65), c(13, 1, 64), c(7, 9, 0), c(25, 77, 130), c(241, 301, 33))
out <- list()
for (s in shapes) {
  pred <- matrix(messy(s[1] * s[3]), s[1]); resp <- matrix(messy(s[2] * s[3]), s[2])
  clean_pred <- matrix(messy(s[1] * s[3], 0), s[1]); clean_resp <- matrix(messy(s[2] * s[3], 0), s[2])
  soup_pred <- matrix(messy(s[1] * s[3], 0.3), s[1]); soup_resp <- matrix(messy(s[2] * s[3], 0.3), s[2])
  whole_pred <- matrix(whole(s[1] * s[3]), s[1]); whole_resp <- matrix(whole(s[2] * s[3]), s[2])
  key <- paste(s, collapse = "x")
  out[[key]] <- field_calls(list(messy = list(pred, resp), clean = list(clean_pred, clean_resp),
                                 soup = list(soup_pred, soup_resp),
                                 whole = list(whole_pred, whole_resp)))
}
for (n in c(0, 1, 2, 17, 1000)) {
  x <- messy(n); y <- messy(n)
  out[[paste0("series", n)]] <- unname(series_calls(x, y))
}
# Series where NA and NaN meet often: which of the two a result carries is part of its value.
out$soup <- lapply(1:200, function(i) {
  n <- 2 + i %% 9
  x <- messy(n, 0.5); y <- messy(n, 0.5)
  unname(series_calls(x, y))
})
writeBin(serialize(out, NULL, xdr = FALSE), args[[2]])
