# ---- the split over processes: blocks of rows -------------------------------------------

test_that("row_blocks cuts rows 1..n into contiguous blocks, each row once, as even as rows allow", {
  wrong <- character(0)
  for (n in 1:40) {
    for (workers in 1:9) {
      blocks <- Zelk:::row_blocks(n, workers)
      sizes <- lengths(blocks)
      # One block per worker, never more blocks than rows, none empty; in order, each row in
      # exactly one block; sizes that differ by one row at most.
      ok <- length(blocks) == min(n, workers) && all(sizes > 0) &&
        identical(as.integer(unlist(blocks)), seq_len(n)) && max(sizes) - min(sizes) <= 1
      if (!ok) {
        wrong <- c(wrong, sprintf("%d rows over %d workers: %s", n, workers,
                                  paste(vapply(blocks, function(b) paste(range(b), collapse = ":"),
                                               ""), collapse = " ")))
      }
    }
  }
  expect_identical(wrong, character(0))
})
