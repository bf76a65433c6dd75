# Run by test-field-bodies-centred.R, once per instruction-set path, in a child R process whose ZELK_ISA
# names the path:
#
#   ZELK_ISA=avx2 Rscript centred-child.R TESTDIR LIB OUT
#
# loads Zelk from LIB, stops with status 2 unless it took the path named by ZELK_ISA, makes the
# cases of helper-centred-cases.R and saves to OUT the list, per run (threads 1 and 3, the
# second also with ZELK_TEST_TINY_TASKS=1), of every case's native centred values.
args <- commandArgs(trailingOnly = TRUE)
dir <- args[[1]]
lib <- args[[2]]
out <- args[[3]]
suppressPackageStartupMessages(library(Zelk, lib.loc = lib))
wanted <- Sys.getenv("ZELK_ISA")
taken <- .Call("Zelk_pathC", PACKAGE = "Zelk")
if (!identical(taken$path, wanted)) {
  cat(sprintf("centred-child: started for %s, runs %s\n", wanted, taken$path))
  quit(status = 2)
}
sys.source(file.path(dir, "helper-centred-cases.R"), envir = globalenv())
cases <- centred_case_table()
runs <- list()
for (plan in list(list(threads = 1L, tiny = ""), list(threads = 3L, tiny = "1"))) {
  options(Zelk.threads = plan$threads)
  Sys.setenv(ZELK_TEST_TINY_TASKS = plan$tiny)
  label <- sprintf("%s, %d threads%s", wanted, plan$threads,
                   if (nzchar(plan$tiny)) ", tiny" else "")
  runs[[label]] <- lapply(cases, centred_native_values)
}
saveRDS(runs, out)
