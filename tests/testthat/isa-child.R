# Run by test-field-paths-isa.R, once per instruction-set path, in a child R process whose
# ZELK_ISA names the path:
#
#   ZELK_ISA=avx2 Rscript isa-child.R TESTDIR LIB
#
# loads Zelk from LIB (the library the parent suite loaded it from), asks it which path it took
# (Zelk_pathC), and stops with status 2 and the line "isa-child: started for PATH, runs OTHER"
# unless it is the path named by ZELK_ISA. Then it sources the suite's helpers from TESTDIR and
# runs every comparison in path_oracles (helper-oracle.R), checking bits as expect_bits does.
# Prints the differences and one closing line "isa-child: PATH (popcount P): N comparisons, D
# differ"; exits 1 when D > 0. A fault that kills the process (an illegal instruction on a path,
# say) shows as the exit status.
args <- commandArgs(trailingOnly = TRUE)
dir <- args[[1]]
lib <- args[[2]]
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(Zelk, lib.loc = lib))
wanted <- Sys.getenv("ZELK_ISA")
taken <- .Call("Zelk_pathC", PACKAGE = "Zelk")
if (!identical(taken$path, wanted)) {
  cat(sprintf("isa-child: started for %s, runs %s\n", wanted, taken$path))
  quit(status = 2)
}
for (f in sort(list.files(dir, "^helper.*\\.[rR]$", full.names = TRUE))) {
  sys.source(f, envir = globalenv())
}

checked <- 0L
differ <- character(0)
for (name in names(path_oracles)) {
  path_oracles[[name]](function(actual, expected, info = NULL) {
    checked <<- checked + 1L
    d <- bits_difference(actual, expected)
    if (!is.null(d)) differ <<- c(differ, paste0(name, " (", paste(info, collapse = " "), "): ", d))
  })
}
for (d in utils::head(differ, 20)) cat("DIFFERS:", d, "\n")
cat(sprintf("isa-child: %s (popcount %s): %d comparisons, %d differ\n", taken$path,
            taken$popcount, checked, length(differ)))
quit(status = if (length(differ) > 0) 1 else 0)
