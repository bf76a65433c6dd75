# Run by test-field-isa-paths.R, once per instruction-set path, in a child R process whose
# ZELK_ISA names the path:
#
#   ZELK_ISA=avx2 Rscript isa-child.R TESTDIR LIB
#
# loads Zelk from LIB (the library the parent suite loaded it from), sources the suite's
# helpers from TESTDIR and runs every comparison in path_oracles (helper-oracle.R), checking
# bits as expect_bits does. Prints the differences and one closing line "isa-child: PATH: N
# comparisons, D differ"; exits 1 when D > 0. A fault that kills the process (an illegal
# instruction on a path, say) shows as the exit status.
args <- commandArgs(trailingOnly = TRUE)
dir <- args[[1]]
lib <- args[[2]]
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(Zelk, lib.loc = lib))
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
cat(sprintf("isa-child: %s: %d comparisons, %d differ\n", Sys.getenv("ZELK_ISA"), checked,
            length(differ)))
quit(status = if (length(differ) > 0) 1 else 0)
