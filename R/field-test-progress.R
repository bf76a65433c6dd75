# The progress line of a whole fieldTest, drawn in R in the format of the native calls' own
# line (src/common/progress.cpp), which the test switches off in the calls it makes: one line
# for the test, not one per chunk. "Zelk: NN% done, about X left" on stderr, nothing for the
# first 2 seconds, redrawn over itself with \r at most 4 times a second, blanked by clear(),
# which the test calls on every way out, an interrupt included.
#
#   line <- test_progress(enabled, total)   total units of work (draws)
#   line$show(done)                         after `done` units are finished
#   line$clear()

test_progress <- function(enabled, total) {
  start <- proc.time()[["elapsed"]]
  last <- start
  width <- 0L
  show <- function(done) {
    if (!enabled || total <= 0) return(invisible())
    now <- proc.time()[["elapsed"]]
    if (now - start < 2 || now - last < 0.25) return(invisible())
    last <<- now
    share <- min(1, done / total)
    left <- if (share > 0) time_left((now - start) * (1 - share) / share) else "?"
    line <- sprintf("Zelk: %3d%% done, about %s left", as.integer(share * 100), left)
    # Pad over a longer line drawn before.
    cat("\r", line, strrep(" ", max(0L, width - nchar(line))), sep = "", file = stderr())
    width <<- max(width, nchar(line))
    invisible()
  }
  clear <- function() {
    if (width > 0L) cat("\r", strrep(" ", width), "\r", sep = "", file = stderr())
    width <<- 0L
    invisible()
  }
  list(show = show, clear = clear)
}

# Seconds left in the native line's words, rounded to the nearest second (halves up).
time_left <- function(left) {
  s <- floor(left + 0.5)
  if (s < 60) return(sprintf("%d s", as.integer(s)))
  if (s < 3600) return(sprintf("%d min %02d s", as.integer(s %/% 60), as.integer(s %% 60)))
  sprintf("%d h %02d min", as.integer(s %/% 3600), as.integer((s %/% 60) %% 60))
}
