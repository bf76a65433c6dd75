# ---- fieldScan, scanBlock, scanResult: the whole field's scores, block by block -------------

test_that("fieldScan over blocks of 1, 7, 65, 241 and all rows gives the single call's bits", {
  for (f in list(scan_field(), scan_field(21, np = 3, nr = 130, m = 3))) {
    for (use in face_uses[1:2]) {
      for (score in face_scores) {
        whole <- expect_face_warnings(fieldScores(f$pred, f$resp, score, use = use),
                                      ref_face_warnings(f$pred, f$resp, use),
                                      info = paste(use, score))
        oracle <- ref_field_scores(f$pred, f$resp, score, use)
        expect_bits(unname(whole), oracle, info = paste(use, score))
        for (size in scan_block_sizes) {
          # The scan warns once, at scanResult, as the single call does.
          got <- expect_face_warnings(scan_by(f$pred, f$resp, size, score, use),
                                      ref_face_warnings(f$pred, f$resp, use),
                                      info = paste(use, score, size))
          expect_bits(got, whole, info = paste(use, score, size))
        }
      }
    }
  }
})

test_that("fieldScan: NA and NaN blocks reach the scores as in the single call", {
  f <- scan_field()
  # Agreement under "everything": the NA rows (100-106) make every score NA, whichever block
  # holds them; the NaN rows after them change nothing more.
  warned <- ref_face_warnings(f$pred, f$resp, "everything")
  got <- expect_face_warnings(scan_by(f$pred, f$resp, 7, "agreement", "everything"), warned)
  expect_true(all(is.na(got) & !is.nan(got)))
  expect_bits(got, expect_face_warnings(fieldScores(f$pred, f$resp, "agreement"), warned))
  # A series of one observation (whose agreements were NaN, 0 / 0) is refused as in the single
  # call: a series needs 3.
  one <- list(pred = f$pred[, 1, drop = FALSE], resp = f$resp[, 1, drop = FALSE])
  expect_s3_class(outcome(scan_by(one$pred, one$resp, 65, "agreement", "everything")),
                  "zelk_short_series_error")
  expect_s3_class(outcome(fieldScores(one$pred, one$resp, "agreement")),
                  "zelk_short_series_error")
  # An undefined term is NA (the raw rule counted it 0): a block wholly NA or NaN makes every
  # score NA, as in the single call.
  for (score in c("r2", "r2var")) {
    got <- suppressWarnings(scan_by(f$pred, f$resp[1:110, ], 11, score, "everything"))
    expect_true(all(is.na(got)), info = score)
    expect_bits(got, suppressWarnings(fieldScores(f$pred, f$resp[1:110, ], score)), info = score)
  }
})

test_that("fieldScan: a block may be a plain vector (one row), empty, or of integers", {
  f <- scan_field(nr = 12)
  s <- fieldScan(f$pred, "r2var")
  s <- scanBlock(s, f$resp[1, ])
  s <- scanBlock(s, f$resp[0, , drop = FALSE])
  s <- scanBlock(s, f$resp[2:12, ], from = 2)
  expect_bits(scanResult(s), fieldScores(f$pred, f$resp, "r2var"))
  ints <- matrix(c(1L, 4L, 2L, 8L, 3L, 9L, 5L, 1L), 2)
  s <- fieldScan(ints, "agreement")
  scanBlock(s, ints)                         # the scan is changed in place, too
  expect_bits(scanResult(s), fieldScores(ints, ints, "agreement"))
})

test_that("fieldScan: no block scores as a field without response rows", {
  f <- scan_field(nr = 5)
  for (score in face_scores) {
    expect_bits(scanResult(fieldScan(f$pred, score)),
                fieldScores(f$pred, f$resp[0, , drop = FALSE], score), info = score)
  }
  expect_length(scanResult(fieldScan(f$pred[0, , drop = FALSE])), 0L)
})

test_that("scanResult names the scores after pred's rows and may be asked again", {
  f <- scan_field(nr = 20)
  s <- fieldScan(f$pred)
  s <- scanBlock(s, f$resp)
  expect_identical(names(scanResult(s)), rownames(f$pred))
  expect_bits(scanResult(s), scanResult(s))
  expect_null(names(scanResult(scanBlock(fieldScan(unname(f$pred)), f$resp))))
})

test_that("a block that fails leaves the scan as it was, so it can be given again", {
  f <- scan_field(nr = 20)
  s <- fieldScan(f$pred, "r2")
  s <- scanBlock(s, f$resp[1:10, ])
  expect_error(scanBlock(s, f$resp[11:20, -1]), class = "zelk_block_error")
  expect_error(scanBlock(s, f$resp[11:20, ], from = 12), class = "zelk_block_error")
  s <- scanBlock(s, f$resp[11:20, ], from = 11)
  expect_bits(scanResult(s), fieldScores(f$pred, f$resp))
})

test_that("print shows what a scan has taken", {
  f <- scan_field(nr = 20)
  s <- fieldScan(f$pred, "agreement", "pairwise")
  expect_output(print(s), "4 predictor rows, score \"agreement\", use \"pairwise.complete.obs\"")
  s <- scanBlock(scanBlock(s, f$resp[1:5, ]), f$resp[6:20, ])
  expect_output(print(s), "20 response rows in 2 blocks so far; the next block starts at row 21")
  scanResult(s)
  expect_output(print(s), "result taken after 20 response rows in 2 blocks")
})

# ---- sources in place of resp: fieldScores, fieldCor, fieldLm read them block by block -------

test_that("the field functions on a blockSource give the single call's bits", {
  expect_sources_match(scan_field(nr = 80), list(7, 65, c(30, 1, 49)), known = FALSE)
  expect_sources_match(scan_gaps(), list(9), known = TRUE)
})

test_that("a blockSource read under complete.obs keeps the columns complete in every block", {
  f <- scan_gaps()
  src <- blockSource(matrix_reader(f$resp, 9))
  fit <- fieldLm(f$pred, src, 3, residuals = TRUE, use = "complete.obs")
  expect_true(all(is.na(fit$residuals[, c(2, 7)])))
  expect_bits(fit, fieldLm(f$pred, f$resp, 3, residuals = TRUE, use = "complete.obs"))
})

test_that("a blockSource's rows are named when every block has row names", {
  f <- scan_field(nr = 20)
  halves <- list(f$resp[1:10, ], unname(f$resp[11:20, ]))
  mixed <- blockSource(function(i) if (i <= 2) halves[[i]])
  expect_identical(dimnames(fieldCor(f$pred, mixed)), list(rownames(f$pred), NULL))
  expect_identical(row.names(fieldLm(f$pred, mixed)), as.character(1:20))
  named <- blockSource(matrix_reader(f$resp, 10))
  expect_identical(colnames(fieldCor(f$pred, named)), rownames(f$resp))
  expect_identical(dimnames(fieldLm(f$pred, named, residuals = TRUE)$residuals),
                   dimnames(f$resp))
})

test_that("blocks without rows change no name: every layout of the rows gives the same names", {
  f <- scan_field(nr = 12)
  none <- f$resp[0, , drop = FALSE]          # no rows, so no row names
  layouts <- list(alone = list(f$resp), first = list(none, f$resp),
                  middle = list(f$resp[1:5, ], none, none, f$resp[6:12, ]),
                  last = list(f$resp[1:11, ], f$resp[12, , drop = FALSE], none))
  for (layout in names(layouts)) {
    blocks <- layouts[[layout]]
    for (known in c(FALSE, TRUE)) {
      src <- blockSource(function(i) if (i <= length(blocks)) blocks[[i]],
                         if (known) length(blocks))
      for (call in c("cor", "lm", "lm_plain")) {
        expect_bits(source_calls[[call]](f, src, "everything", NULL),
                    source_calls[[call]](f, f$resp, "everything", NULL),
                    info = paste(layout, known, call))
      }
    }
  }
  # Unnamed rows stay unnamed beside a block without rows.
  blocks <- list(none, unname(f$resp))
  src <- blockSource(function(i) if (i <= 2) blocks[[i]])
  expect_identical(dimnames(fieldCor(f$pred, src)), list(rownames(f$pred), NULL))
})

test_that("a source without blocks is a field without response rows", {
  f <- scan_field(nr = 5)
  none <- unname(f$resp)[0, , drop = FALSE]   # no block says what the columns are called
  for (src in list(blockSource(function(i) NULL), blockSource(function(i) stop("unread"), 0))) {
    for (call in names(source_calls)) {
      expect_bits(source_calls[[call]](f, src, "everything", NULL),
                  source_calls[[call]](f, none, "everything", NULL), info = call)
    }
  }
})

test_that("the field functions on a blockSource read each block once, in order", {
  f <- scan_field(nr = 30)
  seen <- integer()
  reader <- function(i) {
    seen <<- c(seen, i)
    if (i <= 3) f$resp[(i - 1) * 10 + 1:10, ]
  }
  warned <- ref_face_warnings(f$pred, f$resp, "everything")
  expect_face_warnings(fieldScores(f$pred, blockSource(reader)), warned)
  expect_identical(seen, 1:4)
  seen <- integer()
  expect_face_warnings(fieldScores(f$pred, blockSource(reader, blocks = 3)), warned)
  # A known count asks for one block past the last, to check that the reader ends there.
  expect_identical(seen, 1:4)
})

test_that("the field functions on a blockSource give the same bits with threads", {
  f <- scan_field()
  src <- blockSource(matrix_reader(f$resp, 65))
  for (score in face_scores) {
    expect_same_outcome(face_outcome(with_threads(4L, fieldScores(f$pred, src, score), tiny = TRUE)),
                        face_outcome(fieldScores(f$pred, f$resp, score)), info = score)
  }
})

# ---- the progress line of a scan ------------------------------------------------------------

# A reader of the blocks of `size` rows of resp. The progress line's quiet start and its pause
# between draws are off in the test below (ZELK_TEST_PROGRESS_AT_ONCE, src/common/progress.h),
# so that every block read draws the line, whatever the machine's speed.
block_reader <- function(resp, size) {
  blocks <- scan_blocks(resp, size)
  function(i) if (i <= length(blocks)) blocks[[i]]
}

test_that("a scan of a source draws one progress line, cleared before the call returns", {
  skip_on_os("windows")
  f <- scan_field(nr = 40)
  old <- options(Zelk.progress = TRUE)
  on.exit(options(old), add = TRUE)
  Sys.setenv(ZELK_TEST_PROGRESS_AT_ONCE = "1")
  on.exit(Sys.unsetenv("ZELK_TEST_PROGRESS_AT_ONCE"), add = TRUE)
  # Four blocks: the line drawn after the second says half the blocks are read (a quarter under
  # complete.obs, which reads them twice).
  cases <- list(
    list(call = "r2", blocks = 4, use = "everything", line = "Zelk:  50% done, about [0-9]+ s left"),
    list(call = "cor", blocks = 4, use = "complete.obs", line = "Zelk:  25% done, about [0-9]+ s left"))
  for (case in cases) {
    src <- blockSource(block_reader(f$resp, 10), case$blocks)
    value <- NULL
    info <- paste(case$call, case$use)
    warned <- ref_face_warnings(f$pred, f$resp, case$use)
    err <- capture_stderr(value <- expect_face_warnings(
      source_calls[[case$call]](f, src, case$use, NULL), warned, info = info))
    expect_match(err, paste0("\r", case$line, " *\r"), info = info)
    # Each line drawn over the one before; the last thing written blanks it.
    expect_match(err, "^(\r[^\r]+)+\r +\r$", info = info)
    expect_bits(value, expect_face_warnings(source_calls[[case$call]](f, f$resp, case$use, NULL),
                                            warned, info = info), info = info)
    expect_true(getOption("Zelk.progress"))
  }
  # A reader that does not say how many blocks it makes has them counted; a failing block
  # clears the line too, and the option is left as it was.
  reader <- block_reader(f$resp, 10)
  failing <- blockSource(function(i) if (i == 3) stop("no block 3") else reader(i))
  err <- capture_stderr(expect_error(fieldScores(f$pred, failing), "no block 3"))
  expect_match(err, "\rZelk: 2 blocks read\r +\r$")
  expect_true(getOption("Zelk.progress"))
  # Off, nothing is drawn.
  options(Zelk.progress = FALSE)
  # (The field's missing values still warn, once: a warning is no progress line.)
  expect_identical(capture_stderr(expect_face_warnings(
    fieldScores(f$pred, blockSource(block_reader(f$resp, 10))),
    ref_face_warnings(f$pred, f$resp, "everything"))), "")
  expect_false(getOption("Zelk.progress"))
})
