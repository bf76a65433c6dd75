# The internal entry points refuse what they are given but cannot read: each failure is a
# translated C++ error whose message the frame writes, and none may leave the frame's
# random-number scope open (an R error that jumped across the frame did, so that no later call
# in the session wrote .Random.seed back).

internal_m <- matrix(as.double(1:6), 2)

# ---- Zelk_convertC and the analysis entry points: refusals --------------------------------

# The normal call's arguments of entry point `name` (helper-entries.R) with argument k replaced.
with_arg <- function(name, k, value) {
  args <- normal_args(entry_point(name))
  args[k] <- list(value)
  args
}

# Each case: the entry point, its arguments, the message.
internal_failures <- list(
  list("Zelk_convertC", list(1, list(1, 2)), "entry must be one string"),
  list("Zelk_convertC", list(character(0), list(1, 2)), "entry must be one string"),
  list("Zelk_convertC", list(NA_character_, list(1, 2)), "entry must be one string"),
  list("Zelk_convertC", list(c("Zelk_iodaSumC", "Zelk_iodaSumC"), list(1, 2)),
       "entry must be one string"),
  list("Zelk_convertC", list(NULL, list()), "entry must be one string"),
  list("Zelk_convertC", list(list("Zelk_iodaSumC"), list(1, 2)), "entry must be one string"),
  list("Zelk_convertC", list("Zelk_corC", list(1, 2)), "no field entry point named Zelk_corC"),
  # A deferred string conversion, whose element is made when it is first read.
  list("Zelk_convertC", list(as.character(1), list(1, 2)), "no field entry point named 1"),
  list("Zelk_convertC", list("Zelk_predRsquaredSum", list(internal_m, internal_m)),
       "args must be a list of the 3 arguments of Zelk_predRsquaredSum"),
  list("Zelk_convertC", list("Zelk_respLmParam", list(internal_m)),
       "args must be a list of the 3 arguments of Zelk_respLmParam"),
  list("Zelk_convertC", list("Zelk_iodaSumC", list()),
       "args must be a list of the 2 arguments of Zelk_iodaSumC"),
  list("Zelk_convertC", list("Zelk_iodaSumC", list(internal_m, internal_m, TRUE)),
       "args must be a list of the 2 arguments of Zelk_iodaSumC"),
  list("Zelk_convertC", list("Zelk_iodaSumC", c(1, 2)),
       "args must be a list of the 2 arguments of Zelk_iodaSumC"),
  list("Zelk_convertC", list("Zelk_iodaSumC", NULL),
       "args must be a list of the 2 arguments of Zelk_iodaSumC"),
  list("Zelk_convertC", list("Zelk_iodaSumC", pairlist(internal_m, internal_m)),
       "args must be a list of the 2 arguments of Zelk_iodaSumC"),
  list("Zelk_convertC", list("Zelk_iodaSumC", list(internal_m, 1)), "not a matrix"),
  list("Zelk_fieldScoresC", with_arg("Zelk_fieldScoresC", 3, "r2"), "not compatible with INTSXP"),
  list("Zelk_fieldScoresC", with_arg("Zelk_fieldScoresC", 3, integer(0)),
       "expecting a single value"),
  list("Zelk_fieldTermsC", with_arg("Zelk_fieldTermsC", 3, c(1L, 2L)), "expecting a single value"),
  list("Zelk_fieldTermsC", with_arg("Zelk_fieldTermsC", 3, NA_integer_), "no score of code NA"),
  list("Zelk_fieldTermsC", with_arg("Zelk_fieldTermsC", 3, 5L), "no score of code 5"),
  list("Zelk_checkMemoryC", list(character(0), 8, 1),
       "what must be one string, bytes and values one number"),
  list("Zelk_checkMemoryC", list("x", 8, double(0)),
       "what must be one string, bytes and values one number"),
  list("Zelk_markMissingC", list(list(1), 1), "not compatible with REALSXP"),
  list("Zelk_rowFlagsC", list(1:3, c(1, 0)), "not a matrix")
)

internal_seed_written <- function() {
  if (exists(".Random.seed", envir = globalenv())) rm(".Random.seed", envir = globalenv())
  corC(1:3, c(1, 3, 2))
  exists(".Random.seed", envir = globalenv())
}

test_that("internal entry points refuse what they cannot read, with the frame's message", {
  old <- if (exists(".Random.seed", envir = globalenv())) get(".Random.seed", envir = globalenv())
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", old, envir = globalenv()))
  for (case in internal_failures) {
    label <- paste(case[[1]], paste(vapply(case[[2]], function(a) deparse(a)[1], ""),
                                    collapse = ", "))
    e <- outcome(entry_call(case[[1]], case[[2]]))
    expect_s3_class(e, "C++Error")
    expect_identical(conditionMessage(e), case[[3]], label = label)
    # A later call still writes the generator's state back: the scope was closed.
    expect_true(internal_seed_written(), label = paste(label, "then .Random.seed"))
  }
})

test_that("a string argument R keeps as a deferred conversion is read as its plain copy", {
  expect_null(entry_call("Zelk_checkMemoryC", list(as.character(3), 8, 1)))
})

test_that("Zelk_convertC accepts an entry's arguments as the split gives them", {
  expect_null(entry_call("Zelk_convertC", list("Zelk_iodaSumC", list(internal_m, internal_m))))
  expect_null(entry_call("Zelk_convertC",
                         list("Zelk_respLmParam", list(internal_m, internal_m, 1L))))
  expect_null(entry_call("Zelk_convertC",
                         list("Zelk_predRsquaredSum", list(internal_m, internal_m, FALSE))))
})

# ---- Zelk_holdSigintC: the whole mask ------------------------------------------------------

test_that("Zelk_holdSigintC returns the same whole mask from any depth of the stack", {
  skip_if(.Platform$OS.type == "windows", "no SIGINT hold on Windows")
  top <- hold_mask(release = TRUE)
  deep <- function(n) if (n == 0) hold_mask(release = TRUE) else deep(n - 1)
  # Other native calls first, so that the stack the hold's set lies on held something else.
  corC(rnorm(50), rnorm(50))
  expect_identical(deep(40), top)
  expect_identical(hold_mask(release = TRUE), top)
})

test_that("entry: the row flags say, per row, missing (1) plus all present values equal (2)", {
  # A row with no present value (row 4; every row of a field without columns) is missing only.
  v <- rbind(c(1, 2, 3), c(NA, 4, 4), c(5, 5, 5), c(NA, NaN, NA), c(0.1, 0.1, NaN), c(-0, 0, 0),
             c(Inf, Inf, 1), c(Inf, Inf, Inf))
  expect_identical(entry_call("Zelk_rowFlagsC", list(v, c(1, 0))), c(0L, 3L, 2L, 1L, 3L, 2L, 0L, 2L))
  expect_identical(entry_call("Zelk_rowFlagsC", list(v[0, , drop = FALSE], c(1, 0))), integer(0))
  expect_identical(entry_call("Zelk_rowFlagsC", list(v[, 0, drop = FALSE], c(1, 0))), rep(0L, 8))
  # The oracle's rows, on a field with gaps and stuck rows.
  set.seed(3)
  f <- matrix(round(stats::rnorm(40 * 9), 1), 40)
  f[c(3, 9), ] <- 101325
  f[sample(length(f), 30)] <- NA
  flags <- entry_call("Zelk_rowFlagsC", list(f, c(1, 0)))
  expect_identical(which(flags >= 2L), centred_constant_rows(f))
  expect_identical(which(flags %% 2L == 1L), centred_missing_rows(f))
  # Ranges of rows on threads, with the smallest tasks too: the same flags.
  big <- f[rep(seq_len(nrow(f)), 300), ]
  one <- entry_call("Zelk_rowFlagsC", list(big, c(1, 0)))
  expect_identical(one, rep(flags, 300))
  for (tiny in c(FALSE, TRUE)) {
    expect_identical(with_threads(4, entry_call("Zelk_rowFlagsC", list(big, c(4, 0))), tiny), one)
  }
})

test_that("entry: the centred doors hand back the row flags' codes as they form the rows", {
  # Rows that test the flags (gaps, NaN first, a value between NAs, -0 and 0, infinities, all
  # NA, stuck), among ordinary ones, many enough for several runs of rows in a cell.
  odd <- rbind(c(NA, 4, 4, 4, 4, 4), c(NaN, 1, 1, 2, 1, 1), c(NA, NA, 7, NA, NA, NA),
               c(-0, 0, 0, 0, 0, 0), c(Inf, Inf, Inf, Inf, Inf, Inf), c(Inf, Inf, 1, 1, 1, 1),
               rep(NA, 6), rep(101325, 6), c(0.1, 0.1, 0.1, NaN, 0.1, 0.1), c(1, 2, 3, 4, 5, 6))
  set.seed(7)
  plain <- matrix(round(stats::rnorm(700 * 6), 1), 700)
  resp <- rbind(odd, plain, odd)[sample(720), ]
  want <- entry_call("Zelk_rowFlagsC", list(resp, c(1, 0)))
  pred <- matrix(stats::rnorm(3 * 6), 3)
  # pred with a gap: the door takes the path of the shared observations under pairwise.
  gappy <- pred
  gappy[2, 3] <- NA
  # More predictor rows than a cell takes: the rows are formed again with every block of them.
  many <- matrix(stats::rnorm(500 * 6), 500)
  codes <- function(v) attr(v, "rowCodes", exact = TRUE)
  for (threads in c(1, 4)) for (tiny in c(FALSE, TRUE)) {
    settings <- c(threads, 0)
    with_threads(threads, tiny = tiny, {
      for (p in list(pred, gappy, many)) for (shared in c(FALSE, TRUE)) {
        for (score in 1:2) {
          v <- .Call("Zelk_fieldScoresC", p, resp, score, shared, NULL, NULL, settings, TRUE,
                     FALSE, TRUE, PACKAGE = "Zelk")
          expect_identical(codes(v), want)
          # The values are those of the call that asks for no codes.
          expect_true(identical(Zelk:::drop_codes(v),
                                .Call("Zelk_fieldScoresC", p, resp, score, shared, NULL, NULL,
                                      settings, TRUE, FALSE, FALSE, PACKAGE = "Zelk")))
        }
        v <- .Call("Zelk_fieldCorC", p, resp, shared, settings, TRUE, TRUE, PACKAGE = "Zelk")
        expect_identical(codes(v), want)
      }
    })
  }
  # Where the door does not form the rows (agreement, the raw sums) it hands back none, and the
  # face counts them itself.
  expect_null(codes(.Call("Zelk_fieldScoresC", pred, resp, 3L, FALSE, NULL, NULL, c(1, 0), TRUE,
                          FALSE, TRUE, PACKAGE = "Zelk")))
  expect_null(codes(.Call("Zelk_fieldCorC", pred, resp, FALSE, c(1, 0), FALSE, TRUE,
                          PACKAGE = "Zelk")))
  # A field without predictor rows forms no response rows.
  expect_null(codes(.Call("Zelk_fieldCorC", pred[0, , drop = FALSE], resp, FALSE, c(1, 0), TRUE,
                          TRUE, PACKAGE = "Zelk")))
})

