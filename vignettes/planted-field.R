# The field of the vignette and its score map, as `make score-map` draws the README's picture:
# runs the chunks "predictors", "field" and "score-map" of zelk.Rmd, where their code is (so the
# installed vignette holds it and its tangled code runs anywhere). Source it from the
# repository root or from vignettes/, with Zelk attached.
local({
  rmd <- Filter(file.exists, c("vignettes/zelk.Rmd", "zelk.Rmd"))[1]
  if (is.na(rmd)) stop("vignettes/zelk.Rmd not found: source this from the repository root")
  lines <- readLines(rmd)
  fences <- which(lines == "```")
  for (label in c("predictors", "field", "score-map")) {
    start <- grep(sprintf("^```\\{r %s[,}]", label), lines)
    if (length(start) != 1L) stop(sprintf("zelk.Rmd has no single chunk \"%s\"", label))
    end <- fences[fences > start][1]
    eval(parse(text = lines[seq(start + 1L, end - 1L)], keep.source = FALSE), globalenv())
  }
})
