# The progress lines of work that spans many field calls: a whole fieldTest, a scan's read of a
# source in this process. Each is a handle on the library's own line (src/common/progress.cpp,
# through Zelk_progressC), the one drawer of every line Zelk shows: "Zelk:  42% done, about
# 12 s left" on stderr, nothing for the first 2 seconds, redrawn over itself with \r at most 4
# times a second, padded over a longer one drawn before, blanked by clear(), which the caller
# makes on every way out, an interrupt included. The field calls inside such work draw none of
# their own (library_settings(at, progress = FALSE)).
#
#   line <- test_progress(enabled, total)     total units of work (draws)
#   line$show(done)                           after `done` units are finished
#   line <- source_progress(enabled, total)   total blocks to read, NA when unknown: while it
#                                             is, the line counts them, "Zelk: 12 blocks read"
#   line$block()                              after each block
#   line$known(total)                         once the total is known (after a first pass)
#   line$done()                               the blocks read so far
#   line$clear()

test_progress <- function(enabled, total) {
  line <- progress_line(enabled && total > 0)
  list(show = function(done) line$share(done, total), clear = line$clear)
}

source_progress <- function(enabled, total) {
  line <- progress_line(enabled)
  done <- 0
  block <- function() {
    done <<- done + 1
    if (identical(total, 0)) return(invisible())
    if (is.na(total)) line$count(done) else line$share(done, total)
  }
  known <- function(n) {
    total <<- n
    invisible()
  }
  list(block = block, known = known, clear = line$clear, done = function() done)
}

# A handle on one native line, its quiet start counted from now; nothing at all when off.
progress_line <- function(enabled) {
  if (!enabled) {
    nothing <- function(...) invisible()
    return(list(share = nothing, count = nothing, clear = nothing))
  }
  handle <- .Call("Zelk_progressC", NULL, "new", NULL, NULL, PACKAGE = "Zelk")
  draw <- function(op, done = 0, total = 0) {
    invisible(.Call("Zelk_progressC", handle, op, as.double(done), as.double(total),
                    PACKAGE = "Zelk"))
  }
  list(share = function(done, total) draw("share", done, total),
       count = function(done) draw("count", done),
       clear = function() draw("clear"))
}
