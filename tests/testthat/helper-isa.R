# The instruction-set paths of the field kernels, which ZELK_ISA chooses when the library first
# needs one (plain: the reference loops; baseline: SSE2 on x86, generic vectors elsewhere;
# avx2; avx512), capped at what the CPU can do. The suite runs its oracle comparisons once per
# path the CPU has, each in a child process (isa-child.R), because a process picks its path
# once.

isa_paths <- c("plain", "baseline", "avx2", "avx512")

# The paths this CPU has, and for each path it lacks the reason, from /proc/cpuinfo's flags.
isa_cpu_paths <- function(cpuinfo = "/proc/cpuinfo") {
  have <- c("plain", "baseline")
  wide <- c(avx2 = "avx2", avx512 = "avx512f")
  if (!R.version$arch %in% c("x86_64", "i386", "i686")) {
    return(list(have = have, lacks = vapply(names(wide), function(p) {
      paste("the", p, "path is x86 only; this CPU is", R.version$arch)
    }, "")))
  }
  info <- tryCatch(readLines(cpuinfo, warn = FALSE), error = function(e) character(0),
                   warning = function(w) character(0))
  line <- grep("^flags[[:space:]]*:", info, value = TRUE)
  if (length(line) == 0) {
    return(list(have = have, lacks = vapply(names(wide), function(p) {
      paste("cannot read the CPU's flags from", cpuinfo, "so the", p, "path is NOT tested")
    }, "")))
  }
  flags <- strsplit(sub("^flags[[:space:]]*:[[:space:]]*", "", line[1]), "[[:space:]]+")[[1]]
  found <- wide %in% flags
  list(have = c(have, names(wide)[found]),
       lacks = vapply(names(wide)[!found], function(p) {
         paste("this CPU has no", wide[[p]], "flag: the", p, "path is not tested here")
       }, ""))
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

# Whether the loaded library reads ZELK_ISA at all: the name, as the string it hands to getenv,
# is in its shared object. A build that does not gives every child the default path.
isa_library_reads_choice <- function() {
  so <- getLoadedDLLs()[["Zelk"]][["path"]]
  bytes <- readBin(so, "raw", file.size(so))
  length(grepRaw(c(charToRaw("ZELK_ISA"), as.raw(0)), bytes, fixed = TRUE)) > 0
}
