# The worked examples as a user meets them: the demo that demo() lists and runs, the vignette's
# code, which must run from any folder (its tangled code is what R CMD check runs, and what
# source(system.file("doc", "zelk.R", package = "Zelk")) gives a user), and the vignette's
# field that `make score-map` draws. The parts that read the source tree skip where there is
# none (under R CMD check, which runs on the built package).

source_root <- function() {
  root <- normalizePath(file.path(test_path(), "..", ".."), mustWork = FALSE)
  if (file.exists(file.path(root, "vignettes", "zelk.Rmd"))) root else NULL
}

zelk_lib <- function() dirname(find.package("Zelk"))

# An R script run by a new Rscript in `dir` (a new empty folder by default), with this
# session's libraries and without the user's profile: its status and output.
run_elsewhere <- function(code, dir = NULL) {
  work <- tempfile("zelk-docs-")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE))
  script <- file.path(work, "run.R")
  writeLines(c("grDevices::pdf(NULL)", code), script)
  libs <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  old <- setwd(if (is.null(dir)) work else dir)
  on.exit(setwd(old), add = TRUE, after = FALSE)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("--no-init-file", shQuote(script)), env = libs,
                                  stdout = TRUE, stderr = TRUE))
  list(status = if (is.null(attr(out, "status"))) 0L else attr(out, "status"), output = out)
}

test_that("the demo is installed, listed by demo() and runs", {
  listed <- demo(package = "Zelk", lib.loc = zelk_lib())$results
  expect_true("zelk-demo" %in% listed[, "Item"])
  run <- run_elsewhere(sprintf(
    'demo("zelk-demo", package = "Zelk", lib.loc = "%s", ask = FALSE, echo = FALSE)',
    zelk_lib()))
  expect_identical(run$status, 0L, info = paste(run$output, collapse = "\n"))
  expect_true(any(grepl("a failure says what to do", run$output, fixed = TRUE)))
})

test_that("the build keeps the demo and the vignette's files", {
  root <- source_root()
  skip_if(is.null(root), "no source tree")
  ignore <- readLines(file.path(root, ".Rbuildignore"))
  for (file in c("demo/00Index", "demo/zelk-demo.R", "vignettes/zelk.Rmd")) {
    expect_false(any(vapply(ignore, grepl, logical(1), x = file, perl = TRUE)), info = file)
  }
})

test_that("the vignette holds its own code: no chunk is left for a file to fill", {
  rmd <- system.file("doc", "zelk.Rmd", package = "Zelk")
  if (!nzchar(rmd)) {
    skip_if(is.null(source_root()), "no built vignette and no source tree")
    rmd <- file.path(source_root(), "vignettes", "zelk.Rmd")
  }
  lines <- readLines(rmd)
  starts <- grep("^```\\{r", lines)
  fences <- which(lines == "```")
  ends <- vapply(starts, function(s) fences[fences > s][1], integer(1))
  body_lines <- mapply(function(s, e) sum(nzchar(trimws(lines[seq_len(e - s - 1) + s]))),
                       starts, ends)
  expect_identical(lines[starts][body_lines == 0], character())
  expect_false(any(grepl("read_chunk|source\\(", lines)))
})

test_that("the vignette's tangled code runs from a folder of its own", {
  skip_if_not_installed("knitr")
  tangled <- system.file("doc", "zelk.R", package = "Zelk")
  if (!nzchar(tangled)) {
    skip_if(is.null(source_root()), "no built vignette and no source tree")
    tangled <- tempfile(fileext = ".R")
    on.exit(unlink(tangled))
    knitr::purl(file.path(source_root(), "vignettes", "zelk.Rmd"), output = tangled,
                quiet = TRUE)
  }
  run <- run_elsewhere(c(
    sprintf('source("%s", echo = FALSE, print.eval = TRUE)', tangled),
    'cat("planted cells:", length(planted), "\\n")',
    'cat("split identical:", identical(fieldScores(resp, pred), cell_score), "\\n")',
    # The two rules, as the prose says: the stuck station NA where cor() is NA and the same
    # values elsewhere, the raw sums infinite on it; the kelvin field within 1e-13 of cor(),
    # the raw sums not.
    'cat("stuck as cor():", identical(is.na(r_stuck), is.na(r_base)),',
    '    isTRUE(all.equal(r_stuck, r_base)), all(is.na(r_stuck[, "stuck"])), "\\n")',
    'cat("stuck raw sums:", sum(is.infinite(predRsquaredSum(pred, stuck_field, TRUE))), "\\n")',
    'cat("kelvin as cor():", isTRUE(all.equal(r_centred, r_cor, tolerance = 1e-13)),',
    '    isTRUE(all.equal(r_raw, r_cor, tolerance = 1e-13, check.attributes = FALSE)), "\\n")'))
  expect_identical(run$status, 0L, info = paste(run$output, collapse = "\n"))
  expect_true("split identical: TRUE " %in% run$output)
  expect_true("stuck as cor(): TRUE TRUE TRUE " %in% run$output)
  expect_true("stuck raw sums: 7 " %in% run$output)
  expect_true("kelvin as cor(): TRUE FALSE " %in% run$output)
  # Every check the vignette prints says what its prose promises: none prints FALSE.
  expect_false("[1] FALSE" %in% run$output, info = paste(run$output, collapse = "\n"))
})

# The help pages of every field function and every exact function, each of which says by one
# link which rule of arithmetic it follows.
field_pages <- c("fieldCor", "fieldScores", "fieldLm", "fieldTest", "fieldScan")
exact_pages <- c("corC", "lmC", "findudC", "iodaC", "predRsquaredSum", "respLmParam", "iodaSumC")

installed_rd <- function() tools::Rd_db("Zelk", lib.loc = zelk_lib())

# The topics linked from the sections of `rd` tagged `tag` (such as "\\seealso").
rd_section_links <- function(rd, tag) {
  links <- function(x) {
    if (identical(attr(x, "Rd_tag"), "\\link")) return(paste(unlist(x), collapse = ""))
    if (is.list(x)) unlist(lapply(x, links)) else character()
  }
  unlist(lapply(Filter(function(x) identical(attr(x, "Rd_tag"), tag), rd), links))
}

test_that("?zelk_arithmetic is a help topic and every field and exact page links to it", {
  db <- installed_rd()
  expect_true("zelk_arithmetic.Rd" %in% names(db))
  aliases <- unlist(lapply(db, tools:::.Rd_get_metadata, "alias"))
  expect_true("zelk_arithmetic" %in% aliases)
  for (page in c(field_pages, exact_pages)) {
    rd <- db[[paste0(page, ".Rd")]]
    expect_false(is.null(rd), info = page)
    links <- c(rd_section_links(rd, "\\seealso"), rd_section_links(rd, "\\details"))
    expect_true("zelk_arithmetic" %in% links, info = page)
  }
  # The page names every function of both rules.
  text <- paste(capture.output(tools::Rd2txt(db[["zelk_arithmetic.Rd"]],
                                             options = list(underline_titles = FALSE))),
                collapse = " ")
  for (name in c(field_pages, exact_pages)) expect_true(grepl(name, text, fixed = TRUE),
                                                       info = name)
})

test_that("the examples of ?zelk_arithmetic run and show the stuck station and the kelvin field", {
  db <- installed_rd()
  code <- tempfile(fileext = ".R")
  on.exit(unlink(code))
  tools::Rd2ex(db[["zelk_arithmetic.Rd"]], code)
  run <- run_elsewhere(c(
    sprintf('library(Zelk, lib.loc = "%s")', zelk_lib()),
    sprintf('source("%s", echo = TRUE, max.deparse.length = Inf)', code)))
  expect_identical(run$status, 0L, info = paste(run$output, collapse = "\n"))
  out <- run$output
  # fieldCor's stuck column and cor()'s: NA for both predictor rows, twice.
  expect_identical(sum(grepl("^ +NA +NA *$", out)), 2L)
  # The first printed line after the echo of the call that starts with `pattern` (its
  # continuation lines, "+ ...", skipped).
  after <- function(pattern) {
    rest <- out[-seq_len(grep(pattern, out, fixed = TRUE)[1])]
    rest[!startsWith(rest, "+")][1]
  }
  expect_identical(trimws(after("> all.equal(fieldCor(kp, kelvin)")), "[1] TRUE")
  expect_identical(trimws(after("> identical(two, fieldCor(kp, kelvin))")), "[1] TRUE")
  raw <- as.numeric(sub("^\\[1\\] ", "", after("> median(abs(raw")))
  expect_gt(raw, 1e-12)
})

# A README code block with a "prints" block after it: the code run in a new session, its
# printed lines against the block's, blank lines and trailing spaces aside.
readme_examples <- function(lines) {
  fences <- which(startsWith(lines, "```"))
  blocks <- lapply(seq(1, length(fences) - 1, by = 2), function(k) {
    list(info = lines[fences[k]], body = lines[seq_len(fences[k + 1] - fences[k] - 1) +
                                                 fences[k]], end = fences[k + 1])
  })
  out <- list()
  for (k in seq_along(blocks)[-length(blocks)]) {
    code <- blocks[[k]]
    shown <- blocks[[k + 1]]
    between <- lines[seq_len(fences[2 * k + 1] - code$end - 1) + code$end]
    if (code$info == "```r" && shown$info == "```" && any(trimws(between) == "prints")) {
      out[[length(out) + 1]] <- list(code = code$body, shown = shown$body)
    }
  }
  out
}

test_that("the README's examples print what the README shows", {
  root <- source_root()
  skip_if(is.null(root), "no source tree")
  examples <- readme_examples(readLines(file.path(root, "README.md")))
  # The first example, and the two rules' stuck station and kelvin field.
  expect_gte(length(examples), 2L)
  expect_true(any(vapply(examples, function(e) any(grepl("stuck", e$code)), logical(1))))
  tidy <- function(x) {
    x <- sub(" +$", "", x)
    x[nzchar(x)]
  }
  for (e in examples) {
    code <- tempfile(fileext = ".R")
    writeLines(e$code, code)
    run <- run_elsewhere(c(sprintf('library(Zelk, lib.loc = "%s")', zelk_lib()),
                           sprintf('source("%s", print.eval = TRUE)', code)))
    unlink(code)
    expect_identical(run$status, 0L, info = paste(run$output, collapse = "\n"))
    expect_identical(tidy(run$output), tidy(e$shown), info = e$code[1])
  }
})
