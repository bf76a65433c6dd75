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

# The CPUs this process may run on (its affinity on Linux): a call runs at most that many
# worker threads, whatever threads it is allowed, as do the child processes it starts.
usable_cpus <- function() {
  cpus <- parallel::mcaffinity()
  if (length(cpus) > 0) return(length(cpus))
  cores <- suppressWarnings(parallel::detectCores())
  if (is.na(cores)) 1L else as.integer(cores)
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
#
# The child's code finds MARK, the file it reports to (child_marks()), and GATE, a test gate
# for its calls (common/workers.h): Sys.setenv(ZELK_TEST_GATE = GATE) holds every field call
# after it at its first task until the test opens the gate (open_gate(), gate_phases()).
start_child <- function(code, env = character(), prefix = character(), group = FALSE) {
  dir <- tempfile("zelk-child-")
  dir.create(dir)
  files <- list(script = file.path(dir, "child.R"), out = file.path(dir, "out"),
                err = file.path(dir, "err"), pid = file.path(dir, "pid"),
                mark = file.path(dir, "mark"), gate = file.path(dir, "gate"), dir = dir)
  writeLines(c(sprintf(".libPaths(c(%s, .libPaths()))", deparse(zelk_library())),
               sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(files$pid)),
               sprintf("MARK <- %s", deparse(files$mark)),
               sprintf("GATE <- %s", deparse(files$gate)),
               code), files$script)
  rscript <- file.path(R.home("bin"), "Rscript")
  # The shell in front writes its process id, which every exec after it keeps, so that a child
  # that ends before R has written its own is seen at once.
  early <- file.path(dir, "early-pid")
  command <- c("sh", "-c", sprintf('echo $$ > %s; exec "$@"', shQuote(early)), "sh",
               if (group) c("setsid", "perl", "-e", "$SIG{INT} = 'DEFAULT'; exec @ARGV"),
               prefix, rscript)
  system2(command[[1]], c(shQuote(command[-1]), shQuote(files$script)),
          stdout = files$out, stderr = files$err, wait = FALSE,
          env = c("R_DEFAULT_PACKAGES=NULL", env))
  started <- tryCatch({
    files$process <- wait_for_file(early, 120)
    files$process <- wait_for_file(files$pid, 120, if (!is.na(files$process)) files)
    if (is.na(files$process)) {
      stop("the child R process did not start within 120 s; its stderr:\n", child_stderr(files),
           call. = FALSE)
    }
  }, error = function(e) e)
  if (inherits(started, "error")) {
    unlink(dir, recursive = TRUE)
    stop(started)
  }
  files
}

# Whether the child's process is still there: neither gone nor a zombie. A child started by
# system2(wait = FALSE) is a background job of a shell that has already ended, so whatever
# adopted it reaps it; one that does not leaves a zombie, which kill(pid, 0) still finds.
child_alive <- function(child) {
  pid <- as.integer(child$process)
  stat <- file.path("/proc", pid, "stat")
  if (dir.exists("/proc/self")) {
    line <- tryCatch(suppressWarnings(readLines(stat, warn = FALSE)), error = function(e) "")
    # The state follows the command's name in parentheses, which may hold blanks itself.
    state <- sub("^.*\\) ([A-Za-z]).*$", "\\1", paste(line, collapse = " "))
    return(length(line) > 0 && nzchar(line[[1]]) && !state %in% c("Z", "X"))
  }
  isTRUE(tools::pskill(pid, 0L))
}

# Waits until `done()` returns something other than NULL, and returns it; NULL after `seconds`.
# With a `child`, the wait stops as soon as the child's process is gone and fails with its
# stderr, instead of waiting out the deadline for a child that can no longer answer.
wait_until <- function(done, seconds, child = NULL, what = "an answer") {
  deadline <- Sys.time() + seconds
  repeat {
    got <- done()
    if (!is.null(got)) return(got)
    if (!is.null(child) && !child_alive(child)) {
      # It may have answered just before it ended.
      got <- done()
      if (!is.null(got)) return(got)
      stop(sprintf("the child R process %s ended before %s; its stderr:\n%s",
                   child$process, what, child_stderr(child)), call. = FALSE)
    }
    if (Sys.time() >= deadline) return(NULL)
    Sys.sleep(0.05)
  }
}

# Waits until `path` exists and holds a line; returns that line (NA after `seconds`, or an error
# once `child` is gone).
wait_for_file <- function(path, seconds, child = NULL) {
  line <- wait_until(function() {
    line <- if (file.exists(path)) readLines(path, warn = FALSE)
    if (length(line) > 0) line[[1]]
  }, seconds, child, paste("it wrote", basename(path)))
  if (is.null(line)) NA_character_ else line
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

# Waits until the child's mark file holds `n` lines (or `seconds` pass); returns them. Fails at
# once, with the child's stderr, when the child ends before it wrote them.
wait_for_marks <- function(child, n, seconds) {
  wait_until(function() {
    marks <- child_marks(child)
    if (length(marks) >= n) marks
  }, seconds, child, sprintf("it wrote %d lines to its mark file", n))
  child_marks(child)
}

child_stderr <- function(child) {
  size <- file.size(child$err)
  if (is.na(size) || size == 0) "" else readChar(child$err, size, useBytes = TRUE)
}

# The threads the child has now (Linux); NA once it is gone.
child_threads <- function(child) {
  tasks <- file.path("/proc", child$process, "task")
  if (dir.exists(tasks)) length(list.files(tasks)) else NA_integer_
}

# ---- the test gate of a child's calls ----------------------------------------------------

# The task counts of the phases the child's held calls have started, in order.
gate_phases <- function(child) {
  started <- paste0(child$gate, ".started")
  lines <- if (file.exists(started)) readLines(started, warn = FALSE) else character()
  as.integer(sub("^started ", "", lines[grepl("^started [0-9]+$", lines)]))
}

# Waits until the child's calls have started `n` phases; returns their task counts.
wait_for_phases <- function(child, n, seconds = 120) {
  phases <- wait_until(function() {
    phases <- gate_phases(child)
    if (length(phases) >= n) phases
  }, seconds, child, sprintf("its calls started %d phases", n))
  if (is.null(phases)) stop(sprintf("the child's calls did not start %d phases in %d s", n, seconds),
                            call. = FALSE)
  phases
}

# Lets the i-th phase of the child's held calls run its first tasks[i] tasks, and every phase
# after them the last of `tasks` (so a last 0 holds every later phase at its first task). The
# file is replaced whole, so the child never reads half of it.
open_gate <- function(child, tasks) {
  part <- paste0(child$gate, ".part")
  writeLines(paste(format(tasks, scientific = FALSE), collapse = " "), part)
  file.rename(part, child$gate)
}

# The shares the child's progress lines have shown so far, in percent, in order.
progress_shares <- function(child) {
  err <- child_stderr(child)
  found <- regmatches(err, gregexpr("\rZelk: +[0-9]+% done", err))[[1]]
  as.numeric(sub("\rZelk: +([0-9]+)%.*", "\\1", found))
}
