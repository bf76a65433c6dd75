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
    sprintf('source("%s", echo = FALSE)', tangled),
    'cat("planted cells:", length(planted), "\\n")',
    'cat("split identical:", identical(fieldScores(resp, pred), cell_score), "\\n")'))
  expect_identical(run$status, 0L, info = paste(run$output, collapse = "\n"))
  expect_true("split identical: TRUE " %in% run$output)
})

test_that("vignettes/planted-field.R runs the vignette's field and score map", {
  root <- source_root()
  skip_if(is.null(root), "no source tree")
  # As `make score-map` runs it, from the root of the source tree.
  run <- run_elsewhere(c(
    "library(Zelk)",
    'source("vignettes/planted-field.R")',
    'cat("field:", dim(pred), dim(resp), dim(map), "\\n")',
    'cat("scores:", identical(cell_score, fieldScores(resp, pred, "r2")), "\\n")',
    'cat("disc:", mean(cell_score[planted]) > 3 * mean(cell_score[-planted]), "\\n")'),
    dir = root)
  expect_identical(run$status, 0L, info = paste(run$output, collapse = "\n"))
  expect_identical(grep("^(field|scores|disc):", run$output, value = TRUE),
                   c("field: 8 60 2400 60 40 60 ", "scores: TRUE ", "disc: TRUE "))
})
