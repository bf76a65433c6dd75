# ---- the scan's and the sources' errors: message, classes and call ---------------------------

s_pred <- rbind(a = c(1, 2, 3, 5), b = c(2, 1, 2, 7))
s_resp <- rbind(x = c(2, 4, 6, 1), y = c(3, 1, 0, 2), z = c(1, 2, 3, 4))
s_open <- fieldScan(s_pred)
s_open <- scanBlock(s_open, s_resp)
s_done <- fieldScan(s_pred)
s_done <- scanBlock(s_done, s_resp)
invisible(scanResult(s_done))
s_source <- blockSource(function(i) if (i == 1) s_resp)
s_cl <- structure(list(list()), class = c("SOCKcluster", "cluster"))
s_reader <- function(what) blockSource(function(i) if (i <= length(what)) what[[i]])

# (call, message, first class); the other classes are always these, as for the field functions.
scan_classes <- c("zelk_argument_error", "zelk_error", "error", "condition")
scan_errors <- list(
  # fieldScan: pred, score and use as fieldScores takes them, use without complete.obs
  list(quote(fieldScan(as.data.frame(s_pred))),
       "fieldScan(): `pred` must be a numeric matrix (one series per row) or a numeric vector (one series), not a data frame. Convert it with `as.matrix(pred)`, or `t(as.matrix(pred))` if its series are columns.",
       "zelk_type_error"),
  list(quote(fieldScan(s_source)),
       "fieldScan(): `pred` is a source, which can stand only in place of `resp`. Give the predictor rows as a numeric matrix (one series per row).",
       "zelk_source_error"),
  list(quote(fieldScan(s_pred, "r")),
       "fieldScan(): `score` must be one of \"r2\", \"r2var\", \"agreement\", not \"r\".",
       "zelk_choice_error"),
  list(quote(fieldScan(s_pred, use = "complete.obs")),
       "fieldScan(): `use` must be one of \"everything\", \"pairwise.complete.obs\", not \"complete.obs\".",
       "zelk_choice_error"),
  # scanBlock and scanResult: a scan, still open
  list(quote(scanBlock(s_pred, s_resp)),
       "scanBlock(): `scan` must be a scan made by fieldScan(), not a 2 x 4 double matrix. Start one with `scan <- fieldScan(pred)`.",
       "zelk_scan_error"),
  list(quote(scanResult(list(state = 1))),
       "scanResult(): `scan` must be a scan made by fieldScan(), not a list of length 1. Start one with `scan <- fieldScan(pred)`.",
       "zelk_scan_error"),
  list(quote(scanBlock(s_done, s_resp)),
       "scanBlock(): the result of the scan was taken with scanResult(), after 1 block and 3 rows; a scan takes no block after that. Start a new one with fieldScan().",
       "zelk_scan_error"),
  # scanBlock: a block of whole rows, in its place
  list(quote(scanBlock(s_open, letters)),
       "scanBlock(): `block` must be a numeric matrix (one series per row) or a numeric vector (one series), not a character vector of length 26. Give the numbers as numbers: `storage.mode(block) <- \"double\"` keeps its shape.",
       "zelk_type_error"),
  list(quote(scanBlock(s_open, s_resp[, 1:3])),
       "scanBlock(): `block` has 3 columns but `pred` has 4 columns. Every block holds whole response rows, with the observations of `pred`.",
       "zelk_block_error"),
  list(quote(scanBlock(s_open, t(s_resp[, 1:3]))),
       "scanBlock(): `block` has 3 columns but `pred` has 4 columns. Every block holds whole response rows, with the observations of `pred`.",
       "zelk_block_error"),
  list(quote(scanBlock(s_open, rbind(s_resp, 0)[, 1:3])),
       "scanBlock(): `block` has 3 columns but `pred` has 4 columns. Series are rows here, one observation per column: did you mean `t(block)`?",
       "zelk_block_error"),
  list(quote(scanBlock(s_open, s_resp, from = 1)),
       "scanBlock(): `from` is 1 but the scan has taken 3 rows, so the next block starts at row 4. Give the blocks in the order of their rows, each once; this one changed nothing.",
       "zelk_block_error"),
  list(quote(scanBlock(s_open, s_resp, from = 9)),
       "scanBlock(): `from` is 9 but the scan has taken 3 rows, so the next block starts at row 4. Give the blocks in the order of their rows, each once; this one changed nothing.",
       "zelk_block_error"),
  list(quote(scanBlock(s_open, s_resp, from = 0)),
       "scanBlock(): `from` must be the number of the first response row of the block, not 0. Give a whole number from 1, or leave `from` out to take the block as the next rows.",
       "zelk_block_error"),
  list(quote(scanBlock(s_open, s_resp, from = "4")),
       "scanBlock(): `from` must be the number of the first response row of the block, not \"4\". Give a whole number from 1, or leave `from` out to take the block as the next rows.",
       "zelk_block_error"),
  # blockSource: a reader, and how many blocks it makes
  list(quote(blockSource("read_block")),
       "blockSource(): `fun` must be a function, not \"read_block\". Give a reader: `function(i)` that returns the response rows of block i as a numeric matrix, or NULL after the last block.",
       "zelk_source_error"),
  list(quote(blockSource(identity, blocks = -1)),
       "blockSource(): `blocks` must be NULL or the number of blocks, not -1. Give the number of blocks the reader makes (0 or more), or NULL if it ends by returning NULL.",
       "zelk_source_error"),
  list(quote(blockSource(identity, blocks = 2.5)),
       "blockSource(): `blocks` must be NULL or the number of blocks, not 2.5. Give the number of blocks the reader makes (0 or more), or NULL if it ends by returning NULL.",
       "zelk_source_error"),
  # the blocks a reader makes, met while the field functions read it
  list(quote(fieldScores(s_pred, s_reader(list(s_resp, "x")))),
       "fieldScores(): the reader of `resp` gave block 2 as \"x\", not a numeric matrix. A reader returns the response rows of block i as a numeric matrix (one series per row), or NULL after the last block.",
       "zelk_block_error"),
  list(quote(fieldCor(s_pred, s_reader(list(as.data.frame(s_resp))))),
       "fieldCor(): the reader of `resp` gave block 1 as a data frame, not a numeric matrix. A reader returns the response rows of block i as a numeric matrix (one series per row), or NULL after the last block.",
       "zelk_block_error"),
  list(quote(fieldLm(s_pred, s_reader(list(s_resp, s_resp[, -1])))),
       "fieldLm(): block 2 of `resp` has 3 columns but `pred` has 4 columns. Every block holds whole response rows, with the observations of `pred`.",
       "zelk_block_error"),
  list(quote(fieldScores(s_pred, s_reader(list(rbind(s_resp, 0)[, -1])))),
       "fieldScores(): block 1 of `resp` has 3 columns but `pred` has 4 columns. Series are rows here, one observation per column: does the reader transpose it?",
       "zelk_block_error"),
  list(quote(fieldScores(s_pred, blockSource(function(i) if (i == 1) s_resp, blocks = 3))),
       "fieldScores(): the reader of `resp` gave NULL for block 2, but the source has 3 blocks. Give blockSource() the number of blocks the reader makes as `blocks`, or NULL to read until the reader returns NULL.",
       "zelk_block_error"),
  # the field functions with a source: pred a matrix, a known number of blocks with cl
  list(quote(fieldCor(s_source, s_source)),
       "fieldCor(): `pred` is a source, which can stand only in place of `resp`. Give the predictor rows as a numeric matrix (one series per row).",
       "zelk_source_error"),
  list(quote(fieldScores(s_pred, s_source, cl = s_cl)),
       "fieldScores(): with `cl`, each worker reads its own share of the blocks, so their number must be known. Give blockSource() the number of blocks the reader makes as `blocks`.",
       "zelk_source_error"),
  list(quote(fieldLm(s_pred, s_source, row = 3)),
       "fieldLm(): `row` is 3 but `pred` has 2 rows. Give a number from 1 to 2, or a row name.",
       "zelk_row_error"),
  list(quote(fieldScores(s_pred, s_source, use = "all")),
       "fieldScores(): `use` must be one of \"everything\", \"pairwise.complete.obs\", \"complete.obs\", not \"all\".",
       "zelk_choice_error"),
  list(quote(fieldCor(s_pred, s_reader(list(rbind(s_resp, NA))), use = "complete.obs")),
       "fieldCor(): use = \"complete.obs\" leaves no observation: each of the 4 columns has a missing value in some row of `pred` or `resp`. Use \"pairwise.complete.obs\" to score each pair on the observations it has.",
       "zelk_observations_error")
)

expect_error_table <- function(cases, env = parent.frame()) {
  for (case in cases) {
    label <- deparse(case[[1]], width.cutoff = 500L)
    e <- tryCatch({ eval(case[[1]], env); NULL }, error = identity)
    expect_s3_class(e, "error")
    if (is.null(e)) next
    expect_identical(conditionMessage(e), case[[2]], label = label)
    expect_identical(class(e), c(case[[3]], scan_classes), label = label)
    expect_identical(conditionCall(e), case[[1]], label = label)
  }
}

test_that("every failure of the scan and the sources has its message, classes and the user's call", {
  expect_error_table(scan_errors)
})

test_that("a bad Zelk.blockMemory is an error of its own, before any block is read", {
  # A named reader, not a function written in the call: such a function carries its source
  # reference where the parser keeps them, and the two calls compared would then differ in it.
  unread <- function(i) stop("read")
  for (bad in list("1GB", 0, NA, c(1, 2))) {
    old <- options(Zelk.blockMemory = bad)
    e <- tryCatch(fieldScores(s_pred, blockSource(unread), "r2"), error = identity)
    options(old)
    expect_identical(class(e), c("zelk_option_error", scan_classes))
    expect_identical(conditionMessage(e), sprintf(paste(
      "fieldScores(): option Zelk.blockMemory must be a single positive number of bytes, not %s.",
      "For example `options(Zelk.blockMemory = 2^30)`."), Zelk:::describe(bad)))
    expect_identical(conditionCall(e), quote(fieldScores(s_pred, blockSource(unread), "r2")))
  }
})

test_that("every failure of ncdfSource has its message, classes and the user's call", {
  skip_if_not_installed("ncdf4")
  fx <- ncdf_fixture()
  text <- tempfile(fileext = ".nc")
  writeLines("not a netCDF file", text)
  on.exit(unlink(c(fx$file, text)), add = TRUE)
  x <- ncdf4::ncdim_def("x", "", 1:2)
  n <- ncdf4::ncdim_def("n", "", 1:3)
  chars <- tempfile(fileext = ".nc")
  nc <- ncdf4::nc_create(chars, list(ncdf4::ncvar_def("label", "", list(n, x), prec = "char")))
  ncdf4::nc_close(nc)
  on.exit(unlink(chars), add = TRUE)
  nc_file <- fx$file
  missing_file <- file.path(tempdir(), "no-such-file.nc")
  q <- function(x) encodeString(x, quote = "\"")
  cases <- list(
    list(quote(ncdfSource(1, "tas")),
         "ncdfSource(): `file` must be the path of a netCDF file, or the paths of several, not 1. Give one path as a string, or the files of one variable as a character vector.",
         "zelk_source_error"),
    list(quote(ncdfSource(missing_file, "tas")),
         sprintf("ncdfSource(): `file` is %s, which does not exist. Give the path of a netCDF file (the working directory is %s).",
                 q(missing_file), q(getwd())),
         "zelk_source_error"),
    list(quote(ncdfSource(nc_file, c("tas", "deep"))),
         "ncdfSource(): `var` must be a name, as a string, not a character vector of length 2. Give the name of the variable in the file.",
         "zelk_source_error"),
    list(quote(ncdfSource(nc_file, "tas", time = NA)),
         "ncdfSource(): `time` must be a name, as a string, not NA. Give the name of the time dimension in the file.",
         "zelk_source_error"),
    list(quote(ncdfSource(nc_file, "pr")),
         "ncdfSource(): `var` is \"pr\", which is not a variable of the file. Give one of \"tas\", \"packed\", \"deep\".",
         "zelk_source_error"),
    list(quote(ncdfSource(nc_file, "packed")),
         "ncdfSource(): `time` is \"time\", which is not a dimension of \"packed\". Give the one of \"when\", \"x\" that counts the observations.",
         "zelk_source_error"),
    list(quote(ncdfSource(chars, "label", "x")),
         "ncdfSource(): `var` \"label\" holds text (char), not numbers. Give a numeric variable.",
         "zelk_source_error"),
    list(quote(fieldScores(s_pred, ncdfSource(nc_file, "tas"))),
         "fieldScores(): `resp` has 6 times per series (netCDF variable \"tas\", dimension \"time\") but `pred` has 4 columns. Give `pred` one column per time of the file, in the order of the file.",
         "zelk_source_error")
  )
  expect_error_table(cases)
  e <- tryCatch(ncdfSource(text, "tas"), error = identity)
  expect_identical(class(e), c("zelk_source_error", scan_classes))
  expect_match(conditionMessage(e), sprintf(
    "^ncdfSource\\(\\): `file` %s cannot be opened as netCDF: .+\\. Give a netCDF file \\(classic, 64-bit offset or netCDF-4\\)\\.$",
    gsub("([.\\\\])", "\\\\\\1", q(text))))
})
