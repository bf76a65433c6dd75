# ---- pairwise fields wider than one 64-column word of presence bits ------------------------
#
# Under "pairwise.complete.obs" the library keeps, for every row, one bit per column in 64-bit
# words (which values are present), and counts a pair's shared observations and its shared steps
# by the words' ANDs; its sums run over every column with a missing value kept out by a mask.
# These fields straddle the words: 63, 64, 65, 128 and 130 columns, with gaps (NA and NaN) on
# both sides of each boundary, rows whose only steps cross one, and an infinity on each side
# (whose pairs are summed one shared observation at a time). Five predictor rows and eleven
# response rows fill the widest tiles of predictor rows and vectors of response rows and leave
# some over.

# Columns next to the boundaries of the words, counted from 1: 64 | 65 and 128 | 129.
word_edges <- c(63, 64, 65, 66, 127, 128, 129, 130)

words_field <- function(m, seed) {
  set.seed(seed)
  edge <- word_edges[word_edges <= m]
  gap <- function(x, cols) {
    cols <- cols[cols >= 1 & cols <= m]
    x[cols] <- rep_len(c(NA, NaN), length(cols))
    x
  }
  only <- function(x, cols) gap(x, setdiff(seq_len(m), cols))
  scatter <- function(x) gap(x, which(runif(m) < 0.15))
  value <- function() round(rnorm(m) * 3, 1)
  pred <- rbind(
    value(),
    gap(value(), c(63, 64, 127, 128)),           # left of each boundary
    gap(value(), c(65, 66, 129, 130)),           # right of each boundary
    gap(value(), c(1, edge, m)),                 # on both sides, and at the ends
    replace(scatter(value()), min(64, m), Inf))  # an infinity at the boundary
  resp <- rbind(
    value(),
    gap(value(), c(64, 65)),
    gap(value(), 63),
    gap(value(), 66),
    gap(value(), c(127, 128)),
    gap(value(), c(129, 130)),
    only(value(), 63:66),                        # its only steps are at the first boundary
    only(value(), c(64, 65, 128, 129)),          # its only steps cross a boundary
    scatter(value()),
    gap(value(), c(1, m)),
    replace(gap(value(), 64), min(65, m), -Inf))
  list(pred = pred, resp = resp)
}

words_widths <- c(63, 64, 65, 128, 130)

# The thread plans every comparison runs under: one thread, three, and three with the smallest
# tasks, so that the rows of these small fields are cut between the threads.
words_plans <- list(one = list(1L, FALSE), three = list(3L, FALSE), tiny = list(3L, TRUE))

pairwise <- "pairwise.complete.obs"

test_that("pairwise scores across the words' boundaries match the compacted-series loop", {
  skip_under_valgrind()
  for (m in words_widths) {
    f <- words_field(m, seed = m)
    want <- lapply(setNames(face_scores, face_scores),
                   function(score) ref_field_scores(f$pred, f$resp, score, pairwise))
    for (plan in names(words_plans)) {
      p <- words_plans[[plan]]
      with_threads(p[[1]], tiny = p[[2]], {
        for (score in face_scores) {
          info <- paste(m, "columns", score, plan)
          got <- expect_face_warnings(fieldScores(f$pred, f$resp, score, use = pairwise),
                                      ref_face_warnings(f$pred, f$resp, pairwise), info = info)
          expect_bits(got, want[[score]], info = info)
        }
      })
    }
  }
})

test_that("the pairwise count across the words' boundaries matches the compacted-series loop", {
  skip_under_valgrind()
  for (m in words_widths) {
    f <- words_field(m, seed = m + 1)
    threshold <- vapply(seq_len(m - 2), function(df) ref_count_threshold(0.3, df), 0)
    want <- numeric(nrow(f$pred))
    for (i in seq_len(nrow(f$pred))) {
      for (j in seq_len(nrow(f$resp))) {
        want[i] <- centred_plus(want[i], ref_count_term(f$pred[i, ], f$resp[j, ], pairwise, 0.3))
      }
    }
    for (plan in names(words_plans)) {
      p <- words_plans[[plan]]
      got <- with_threads(p[[1]], tiny = p[[2]],
                          Zelk:::field_scores_values(f$pred, f$resp, "count", pairwise,
                                                     threshold = threshold))
      expect_bits(got, want, info = paste(m, "columns", plan))
    }
  }
})

test_that("pairwise fieldCor and fieldLm across the words' boundaries match the compacted loop", {
  skip_under_valgrind()
  for (m in words_widths) {
    f <- words_field(m, seed = m + 2)
    cor_want <- ref_field_cor(f$pred, f$resp, pairwise)
    lm_want <- lapply(seq_len(nrow(f$pred)),
                      function(row) ref_field_lm(f$pred, f$resp, row, pairwise))
    for (plan in names(words_plans)) {
      p <- words_plans[[plan]]
      with_threads(p[[1]], tiny = p[[2]], {
        info <- paste(m, "columns", plan)
        got <- expect_face_warnings(fieldCor(f$pred, f$resp, use = pairwise),
                                    ref_face_warnings(f$pred, f$resp, pairwise), info = info)
        expect_bits(got, cor_want, info = info)
        for (row in seq_len(nrow(f$pred))) {
          fit <- expect_face_warnings(fieldLm(f$pred, f$resp, row, residuals = TRUE, use = pairwise),
                                      ref_face_warnings(f$pred, f$resp, pairwise, row),
                                      info = paste(info, row))
          for (k in c("r", "intercept", "slope", "t", "df")) {
            expect_bits(fit$summary[[k]], lm_want[[row]][[k]], info = paste(info, row, k))
          }
          expect_bits(unname(fit$residuals), lm_want[[row]]$residuals,
                      info = paste(info, row, "residuals"))
        }
      })
    }
  }
})

test_that("the boundary fields' rows really share steps and observations across the words", {
  # The fixture itself: row 7 of resp has steps only at the first boundary, and each pair with
  # it shares 1 to 3 of them, so an agreement of that pair is decided there alone.
  f <- words_field(130, seed = 130)
  steps <- function(x, y) {
    ok <- !is.na(x) & !is.na(y)
    which(ok[-length(ok)] & ok[-1])
  }
  expect_identical(steps(f$pred[1, ], f$resp[7, ]), 63:65)
  expect_identical(steps(f$pred[1, ], f$resp[8, ]), c(64L, 128L))
  expect_identical(steps(f$pred[4, ], f$resp[7, ]), integer(0))
})
