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
  line <- progress_line(enabled && total > 0)
  show <- function(done) line$draw(function(elapsed) share_done(min(1, done / total), elapsed))
  list(show = show, clear = line$clear)
}

# The drawing itself, shared by every progress line drawn in R (this one and a scan's,
# source_progress()): nothing for the first 2 seconds, then line$draw(text) redraws the line
# text(seconds gone) over itself with \r at most 4 times a second, padded over a longer one drawn
# before; line$clear() blanks it.
progress_line <- function(enabled) {
  start <- proc.time()[["elapsed"]]
  last <- start
  width <- 0L
  draw <- function(text) {
    if (!enabled) return(invisible())
    now <- proc.time()[["elapsed"]]
    if (now - start < 2 || now - last < 0.25) return(invisible())
    last <<- now
    line <- text(now - start)
    cat("\r", line, strrep(" ", max(0L, width - nchar(line))), sep = "", file = stderr())
    width <<- max(width, nchar(line))
    invisible()
  }
  clear <- function() {
    if (width > 0L) cat("\r", strrep(" ", width), "\r", sep = "", file = stderr())
    width <<- 0L
    invisible()
  }
  list(draw = draw, clear = clear)
}

# "Zelk:  42% done, about 12 s left", the time left from the share done so far.
share_done <- function(share, elapsed) {
  left <- if (share > 0) time_left(elapsed * (1 - share) / share) else "?"
  sprintf("Zelk: %3d%% done, about %s left", as.integer(share * 100), left)
}

# Seconds left in the native line's words, rounded to the nearest second (halves up).
time_left <- function(left) {
  s <- floor(left + 0.5)
  if (s < 60) return(sprintf("%d s", as.integer(s)))
  if (s < 3600) return(sprintf("%d min %02d s", as.integer(s %/% 60), as.integer(s %% 60)))
  sprintf("%d h %02d min", as.integer(s %/% 3600), as.integer((s %/% 60) %% 60))
}
