# The instruction-set paths of the field kernels, which ZELK_ISA chooses when the library first
# needs one (plain: the reference loops; baseline: SSE2 on x86, generic vectors elsewhere;
# avx2; avx512), capped at what the build allows and the CPU can do. The suite runs its oracle
# comparisons once per path, each in a child process (isa-child.R), because a process picks its
# path once. Which paths there are to run is the library's to say (Zelk_pathC).

isa_paths <- c("plain", "baseline", "avx2", "avx512")

# What the loaded library reports: list(path, popcount, cpu), the path and popcount of this
# process and the paths this CPU could run.
isa_report <- function() .Call("Zelk_pathC", PACKAGE = "Zelk")

# The paths a child can be started for, from the library in `lib`: those this CPU runs, up to
# the highest this build takes (the path of a process whose ZELK_ISA names none: this one's,
# unless the suite itself runs under a ZELK_ISA that names a path). For each path left out, the
# reason.
isa_child_paths <- function(lib) {
  here <- isa_report()
  top <- here$path
  if (Sys.getenv("ZELK_ISA") %in% isa_paths && !identical(Sys.getenv("ZELK_NO_CHILD_R"), "1")) {
    top <- isa_default_path(lib)
  }
  reach <- match(top, isa_paths)
  runs <- here$cpu[match(here$cpu, isa_paths) <= reach]
  lacks <- character(0)
  for (path in setdiff(isa_paths, runs)) {
    lacks[[path]] <- if (!path %in% here$cpu) {
      sprintf("this CPU cannot run the %s path (Zelk_pathC: it runs %s)", path,
              paste(here$cpu, collapse = ", "))
    } else {
      sprintf("this build stops at the %s path (ZELK_ISA_CAP): the %s path is not tested", top,
              path)
    }
  }
  list(runs = runs, lacks = lacks)
}

# The path of a new process that loads Zelk from `lib` with ZELK_ISA empty.
isa_default_path <- function(lib) {
  rscript <- file.path(R.home("bin"), "Rscript")
  code <- sprintf("library(Zelk, lib.loc = %s); cat(.Call('Zelk_pathC', PACKAGE = 'Zelk')$path)",
                  deparse(lib))
  out <- system2(rscript, c("-e", shQuote(code)), env = "ZELK_ISA=", stdout = TRUE)
  utils::tail(out, 1)
}

# Runs isa-child.R for each path, all at once; for each, the exit status and the output.
isa_run_children <- function(paths, dir, lib) {
  rscript <- file.path(R.home("bin"), "Rscript")
  script <- file.path(dir, "isa-child.R")
  run <- function(path) {
    out <- suppressWarnings(system2(rscript, c(shQuote(script), shQuote(dir), shQuote(lib)),
                                    env = paste0("ZELK_ISA=", path), stdout = TRUE,
                                    stderr = TRUE))
    status <- attr(out, "status")
    list(status = if (is.null(status)) 0L else as.integer(status), output = as.character(out))
  }
  # R CMD check --as-cran allows two processes at a time.
  limited <- !tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", "false")) %in% c("", "false")
  cores <- if (.Platform$OS.type == "windows") 1L else if (limited) 2L else length(paths)
  runs <- parallel::mclapply(paths, run, mc.cores = cores)
  names(runs) <- paths
  runs
}
