# Running calls under a thread plan, and R child processes for what one process cannot show
# (interrupts, stderr, a clean start).

# Evaluates `expr` with options(Zelk.threads = threads); with `tiny`, every call is cut into the
# smallest tasks and threaded however small it is (a test-only setting of the library).
with_threads <- function(threads, expr, tiny = FALSE) {
  old <- options(Zelk.threads = threads)
  on.exit(options(old), add = TRUE)
  if (tiny) {
    Sys.setenv(ZELK_TEST_TINY_TASKS = "1")
    on.exit(Sys.unsetenv("ZELK_TEST_TINY_TASKS"), add = TRUE)
  }
  force(expr)
}

# The thread counts every threaded test runs through.
thread_counts <- function() {
  cores <- suppressWarnings(parallel::detectCores())
  unique(c(1L, 2L, 3L, 7L, if (is.na(cores)) 4L else cores))
}

# The threads this R process has now (Linux); NA elsewhere.
process_threads <- function() {
  if (!dir.exists("/proc/self/task")) return(NA_integer_)
  length(list.files("/proc/self/task"))
}

# Where the installed Zelk lives, so that a child R process loads the same build.
zelk_library <- function() dirname(find.package("Zelk"))

# Child R processes, started or forked, cannot run under a sanitizer runtime preloaded into
# this one (ThreadSanitizer refuses threads after a fork; the check sets ZELK_NO_CHILD_R=1).
skip_without_child_r <- function() {
  if (identical(Sys.getenv("ZELK_NO_CHILD_R"), "1")) skip("no child R processes in this run")
}

# The large fields' tests are left to the plain runs when the suite runs under valgrind
# (ZELK_UNDER_VALGRIND=1), where their R-level oracles would take minutes.
skip_under_valgrind <- function() {
  if (identical(Sys.getenv("ZELK_UNDER_VALGRIND"), "1")) skip("too slow under valgrind")
}

# AddressSanitizer reserves terabytes of address space for its shadow memory, so a child under
# an address-space limit cannot start with it preloaded.
skip_under_address_sanitizer <- function() {
  if (grepl("asan", Sys.getenv("LD_PRELOAD"), fixed = TRUE)) skip("under AddressSanitizer")
}

# Under qemu's user-mode emulation (tools/check-arm64.sh sets ZELK_UNDER_EMULATION=1) an
# address-space limit bounds the emulator's own mappings, not the guest's threads as the kernel
# would: every thread started there, so no refusal could be seen.
skip_under_emulation <- function() {
  if (identical(Sys.getenv("ZELK_UNDER_EMULATION"), "1")) skip("under user-mode emulation")
}

# Starts Rscript on `code` (a character vector of lines) with Zelk's library first on the path;
# stdout and stderr go to files. Returns the files and the child's process id (read from the
# file the child writes first). `prefix` is a command that starts Rscript, such as
# c("taskset", "-c", "0,1"). With `group`, the child leads a process group of its own, with
# SIGINT at its default disposition (a shell starts a background job with SIGINT ignored), as
# R is at a terminal: interrupt_child(child, group = TRUE) then reaches it and every process it
# started, as a terminal's Ctrl-C does.
start_child <- function(code, env = character(), prefix = character(), group = FALSE) {
  dir <- tempfile("zelk-child-")
  dir.create(dir)
  files <- list(script = file.path(dir, "child.R"), out = file.path(dir, "out"),
                err = file.path(dir, "err"), pid = file.path(dir, "pid"),
                mark = file.path(dir, "mark"), dir = dir)
  writeLines(c(sprintf(".libPaths(c(%s, .libPaths()))", deparse(zelk_library())),
               sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(files$pid)),
               sprintf("MARK <- %s", deparse(files$mark)),
               code), files$script)
  rscript <- file.path(R.home("bin"), "Rscript")
  command <- c(if (group) c("setsid", "perl", "-e", "$SIG{INT} = 'DEFAULT'; exec @ARGV"),
               prefix, rscript)
  system2(command[[1]], c(shQuote(command[-1]), shQuote(files$script)),
          stdout = files$out, stderr = files$err, wait = FALSE,
          env = c("R_DEFAULT_PACKAGES=NULL", env))
  files$process <- wait_for_file(files$pid, 30)
  files
}

# Waits until `path` exists and holds a line; returns that line (NA after `seconds`).
wait_for_file <- function(path, seconds) {
  deadline <- Sys.time() + seconds
  while (Sys.time() < deadline) {
    if (file.exists(path)) {
      line <- readLines(path, warn = FALSE)
      if (length(line) > 0) return(line[[1]])
    }
    Sys.sleep(0.05)
  }
  NA_character_
}

# Ctrl-C for the child alone, or (`group`) for its whole process group, as a terminal sends it.
interrupt_child <- function(child, group = FALSE) {
  pid <- as.integer(child$process)
  if (group) {
    # tools::pskill() signals positive process ids only, and dash's kill takes no "--".
    system2("/bin/kill", c("-s", "INT", "--", paste0("-", pid)))
  } else {
    tools::pskill(pid, tools::SIGINT)
  }
}

stop_child <- function(files) {
  if (!is.na(files$process)) tools::pskill(as.integer(files$process), tools::SIGKILL)
  unlink(files$dir, recursive = TRUE)
}

# The lines of a child's mark file so far.
child_marks <- function(child) {
  if (file.exists(child$mark)) readLines(child$mark, warn = FALSE) else character()
}

# Waits until the child's mark file holds `n` lines (or `seconds` pass); returns them.
wait_for_marks <- function(child, n, seconds) {
  deadline <- Sys.time() + seconds
  marks <- child_marks(child)
  while (length(marks) < n && Sys.time() < deadline) {
    Sys.sleep(0.05)
    marks <- child_marks(child)
  }
  marks
}

child_stderr <- function(child) {
  size <- file.size(child$err)
  if (is.na(size) || size == 0) "" else readChar(child$err, size, useBytes = TRUE)
}
