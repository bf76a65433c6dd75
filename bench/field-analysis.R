# Benchmark of the field analysis functions against what they are built on and what an R user
# would otherwise write, at the large field (500 x 20,000 x 500), one thread: sourced by
# bench/run.R, whose main() it extends; `ZELK_BENCH_ONLY=analysis` runs this section alone.
# Writes <out>.md, <out> defaulting to bench/results-analysis.
#
#   fieldCor            against cor(t(pred), t(resp)) and against predRsquaredSum on the field
#   missing values      each score under use = "pairwise.complete.obs" on the field with 1% of
#                       its cells NA, against the same field with none (which takes the exact
#                       path); iodaSumC on the field with 1% NA against it clean
# Every row of a table is timed in the same interleaved rounds as the others of its table.

ANALYSIS_DIMS <- c(np = 500, nr = 20000, m = 500)

analysis_field <- function() {
  set.seed(4000)
  d <- ANALYSIS_DIMS
  P <- matrix(runif(d[["np"]] * d[["m"]]), d[["np"]])
  R <- matrix(runif(d[["nr"]] * d[["m"]]), d[["nr"]])
  Pm <- P
  Rm <- R
  Pm[sample(length(P), length(P) / 100)] <- NA
  Rm[sample(length(R), length(R) / 100)] <- NA
  env <- list2env(list(P = P, R = R, Pm = Pm, Rm = Rm))
  parent.env(env) <- globalenv()
  env
}

analysis_table <- function(exprs, env, base) {
  r <- time_exprs(exprs, env, c(rounds = 3, iterations = 1), identity_canon, check = FALSE)
  r$ratio <- r$median / r$median[[match(base, r$impl)]]
  r
}

analysis_main <- function() {
  env <- analysis_field()
  old <- options(Zelk.threads = 1L)
  on.exit(options(old), add = TRUE)
  message("Field analysis, 500 x 20,000 x 500, one thread")
  cor_rows <- analysis_table(list(
    `predRsquaredSum(P, R, TRUE)` = quote(predRsquaredSum(P, R, TRUE)),
    `fieldCor(P, R)` = quote(fieldCor(P, R)),
    `cor(t(P), t(R))` = quote(cor(t(P), t(R)))), env, "fieldCor(P, R)")
  pairwise <- "pairwise.complete.obs"
  missing_rows <- analysis_table(list(
    `r2, no NA` = quote(fieldScores(P, R, "r2", use = pairwise)),
    `r2, 1% NA` = quote(fieldScores(Pm, Rm, "r2", use = pairwise)),
    `r2var, no NA` = quote(fieldScores(P, R, "r2var", use = pairwise)),
    `r2var, 1% NA` = quote(fieldScores(Pm, Rm, "r2var", use = pairwise)),
    `agreement, no NA` = quote(fieldScores(P, R, "agreement", use = pairwise)),
    `agreement, 1% NA` = quote(fieldScores(Pm, Rm, "agreement", use = pairwise)),
    `fieldCor, 1% NA` = quote(fieldCor(Pm, Rm, use = pairwise)),
    `iodaSumC, no NA` = quote(iodaSumC(P, R)),
    `iodaSumC, 1% NA` = quote(iodaSumC(Pm, Rm))), list2env(list(pairwise = pairwise), env),
    "r2, no NA")
  # Each 1% row against its own clean row.
  clean <- sub(", 1% NA$", ", no NA", missing_rows$impl)
  clean[missing_rows$impl == "fieldCor, 1% NA"] <- "r2, no NA"
  missing_rows$ratio <- missing_rows$median / missing_rows$median[match(clean, missing_rows$impl)]
  out <- paste0(Sys.getenv("ZELK_BENCH_ANALYSIS_OUT", file.path(BENCH_DIR, "results-analysis")),
                ".md")
  show <- function(r, what) {
    data.frame(call = r$impl, median = fmt_time(r$median), ratio = fmt_ratio(r$ratio),
               check.names = FALSE)
  }
  writeLines(c("# Zelk benchmark: the field analysis functions", "", machine_header(), "",
               "500 predictor rows x 20,000 response rows x 500 observations, runif values,",
               "options(Zelk.threads = 1); medians of 3 interleaved rounds.", "",
               "## The correlation field", "",
               "Ratio: median / fieldCor's median.", "", md_table(show(cor_rows)), "",
               "## Missing values", "",
               paste("use = \"pairwise.complete.obs\" on the field with 1% of its cells NA (at",
                     "random), against the same field with none, which takes the exact path;",
                     "ratio: median / the same call's median on the field without NA",
                     "(fieldCor's against fieldScores r2's)."),
               "", md_table(show(missing_rows)), ""), out)
  message("Done: ", out)
}

# run.R's main(), with this section after its own, or alone with ZELK_BENCH_ONLY=analysis.
analysis_grid_main <- main
main <- function() {
  if (ONLY == "analysis") {
    suppressPackageStartupMessages(library(Zelk))
    return(analysis_main())
  }
  analysis_grid_main()
  if (ROLE == "main" && ONLY == "") analysis_main()
}
